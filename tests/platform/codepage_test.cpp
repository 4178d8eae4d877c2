// Conversions between the program's code page and the host's texts.
#include "platform/codepage.h"

#include <gtest/gtest.h>

namespace qob::platform {
namespace {

TEST(CodepageTest, TextsBecomeShiftJisOnceAndStay) {
  const char* first = Sjis("デコード中です");
  EXPECT_STREQ(first, "\x83\x66\x83\x52\x81\x5B\x83\x68\x92\x86\x82\xC5\x82\xB7");
  EXPECT_EQ(Sjis("デコード中です"), first);
  EXPECT_EQ(SjisToUtf8(first), "デコード中です");
}

TEST(CodepageTest, HostNamesAreShownInShiftJis) {
  struct Case {
    const char* what;
    std::string host, shown;
  };
  const Case cases[] = {
      {"ascii stays", "B:P1.FAX", "B:P1.FAX"},
      {"utf-8 converts", "請求書.fax", "\x90\xBF\x8B\x81\x8F\x91.fax"},
      {"shift-jis bytes stay", "\x90\xBF\x8B\x81.FAX", "\x90\xBF\x8B\x81.FAX"},
      {"broken utf-8 stays", "\xE8\xAB.fax", "\xE8\xAB.fax"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(HostNameToSjis(c.host), c.shown);
  }
}

}  // namespace
}  // namespace qob::platform
