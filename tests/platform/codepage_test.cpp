// Conversions between the program's code page and the host's texts.
#include "platform/codepage.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace qob::platform {
namespace {

TEST(CodepageTest, TextsBecomeShiftJisOnceAndStay) {
  const char* first = Sjis("デコード中です");
  EXPECT_STREQ(first, "\x83\x66\x83\x52\x81\x5B\x83\x68\x92\x86\x82\xC5\x82\xB7");
  // Compares two pointers, not their text: a second call for the same text must return the same
  // address, so an equal copy elsewhere fails here.
  EXPECT_EQ(Sjis("デコード中です"), first);
  EXPECT_EQ(SjisToUtf8(first), "デコード中です");
}

TEST(CodepageTest, HostNamesAreShownInShiftJis) {
  struct Case {
    const char* what;
    std::string host, shown;
  };
  // 90h cannot start a UTF-8 character, and E8 AB lacks its third byte because '.' follows, so
  // both names keep their bytes. The two UTF-8 bytes of é give a single '?', while 東 after it
  // still converts to 93 8C.
  const Case cases[] = {
      {"ascii stays", "B:P1.FAX", "B:P1.FAX"},
      {"utf-8 converts", "請求書.fax", "\x90\xBF\x8B\x81\x8F\x91.fax"},
      {"shift-jis bytes stay", "\x90\xBF\x8B\x81.FAX", "\x90\xBF\x8B\x81.FAX"},
      {"broken utf-8 stays", "\xE8\xAB.fax", "\xE8\xAB.fax"},
      {"one '?' for a character without a code", "café-東.fax", "caf?-\x93\x8C.fax"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(HostNameToSjis(c.host), c.shown);
  }
}

TEST(CodepageTest, HostNamesInFullShiftJisReplacedOrInUtf8) {
  struct Case {
    const char* what;
    std::string host;
    // Empty as soon as one character has no code, as with é; the name is not converted in part.
    std::optional<std::string> form;  // HostNameSjisForm
    std::string replaced;             // HostNameToSjisReplacing with '_'
    std::string utf8;                 // HostNameToUtf8, when the bytes say what it is
  };
  // In the last name FFh starts no character and 81h has no valid second byte in '.', so each
  // becomes its own '_'.
  const Case cases[] = {
      {"ascii", "P1.FAX", "P1.FAX", "P1.FAX", "P1.FAX"},
      {"utf-8 kanji", "請求書.fax", "\x90\xBF\x8B\x81\x8F\x91.fax", "\x90\xBF\x8B\x81\x8F\x91.fax",
       "請求書.fax"},
      {"utf-8 without a code", "café.fax", std::nullopt, "caf_.fax", "café.fax"},
      {"shift-jis bytes", "\x90\xBF.fax", "\x90\xBF.fax", "\x90\xBF.fax", "請.fax"},
      {"neither", "\xFF\x81.fax", std::nullopt, "__.fax", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(HostNameSjisForm(c.host), c.form);
    EXPECT_EQ(HostNameToSjisReplacing(c.host, '_'), c.replaced);
    // Checked for FF 81 too, whose empty utf8 field skips the exact comparison below.
    EXPECT_TRUE(IsWellFormedUtf8(HostNameToUtf8(c.host)));
    if (!c.utf8.empty()) {
      EXPECT_EQ(HostNameToUtf8(c.host), c.utf8);
    }
  }
}

// Typed text keeps every character Shift-JIS has, drops the others whole
// (all the bytes of an emoji) and goes on after them.
TEST(CodepageTest, TypedTextDropsWhatShiftJisLacks) {
  EXPECT_EQ(TypedTextToSjis("a\u3042\U0001F600b"), (std::vector<uint8_t>{'a', 0x82, 0xA0, 'b'}));
  EXPECT_EQ(TypedTextToSjis("\U0001F600"), std::vector<uint8_t>{});
  EXPECT_EQ(TypedTextToSjis(""), std::vector<uint8_t>{});
}

}  // namespace
}  // namespace qob::platform
