// The windows over the frame: the message box and its open and closed rules,
// centred messages, the text window, and the screen save with its limits.
#include "ui/windows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>

#include "pc98/keyboard.h"
#include "pc98/text.h"
#include "platform/codepage.h"
#include "platform/console.h"
#include "platform/gfx.h"
#include "platform/key_script.h"
#include "platform/machine.h"
#include "ui/frame.h"
#include "ui/screen_probe.h"

namespace qob::ui {
namespace {

using testing::OffColour;
using testing::Pixel;
using testing::PlaneSnapshot;
using testing::TextMismatches;

void Script(const char* text) {
  std::string error;
  ASSERT_TRUE(platform::SetKeyScriptText(text, error)) << error;
}

class Windows : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { pc98::ReadAnkFontFromRom(); }
  void SetUp() override {
    SetPageFrame(Rect{128, 0, 512, 400});
    DrawScreenFrame(EgcUse::Off);
    testing::FillPattern();  // over the page window too, to see what is put back
  }
  void TearDown() override { CloseMessageBox(); }

  platform::FreshMachine machine_;
};

TEST_F(Windows, MessageBoxIsCentredInThePageWindow) {
  struct Case {
    bool fullScreen;
    MessageBoxKind kind;
    int paper, x;
  };
  const Case cases[] = {{false, MessageBoxKind::Prompt, 15, 184},
                        {false, MessageBoxKind::Progress, 11, 184},
                        {true, MessageBoxKind::Prompt, 15, 120}};
  for (const Case& c : cases) {
    SCOPED_TRACE("x " + std::to_string(c.x) + " kind " + std::to_string(static_cast<int>(c.kind)));
    SetPageFrame(c.fullScreen ? Rect{0, 0, 640, 400} : Rect{128, 0, 512, 400});
    DrawPageFrame();
    const auto before = PlaneSnapshot();
    OpenMessageBox(c.kind);
    EXPECT_TRUE(MessageBoxOpen());
    // The text area and the face around it in the paper colour, a sunken
    // bevel of 2 around that: top edge 9, bottom 13, left 10, right 12.
    EXPECT_EQ(OffColour(c.x, 190, 400, 20, c.paper), "");
    EXPECT_EQ(Pixel(c.x + 100, 186), 9);
    EXPECT_EQ(Pixel(c.x + 100, 213), 13);
    EXPECT_EQ(Pixel(c.x - 4, 200), 10);
    EXPECT_EQ(Pixel(c.x + 403, 200), 12);
    // Nothing outside the 408x28 box changed.
    EXPECT_EQ(OffColour(c.x - 5, 185, 410, 1, 0), "");
    EXPECT_EQ(OffColour(c.x - 5, 214, 410, 1, 0), "");
    CloseMessageBox();
    EXPECT_FALSE(MessageBoxOpen());
    EXPECT_EQ(PlaneSnapshot(), before);
  }
}

TEST_F(Windows, CentredMessagesStartWithAtLeastOneBlank) {
  struct Case {
    std::string message;  // UTF-8
    int blanks;
  };
  const Case cases[] = {
      {"指定されたファイルはありません.", 9},  // 31 bytes
      {std::string(30, 'M'), 10},
      {"デコード中です", 18},  // 14 bytes
      {std::string(48, 'M'), 1},
      {std::string(49, 'M'), 1},  // the field width is 0, the one blank stays
      {"", 25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    OpenMessageBox(MessageBoxKind::Prompt);
    const char* sjis = platform::Sjis(c.message);
    MessagePrintCentred("%s", sjis);
    const int start = 184 + 4 + 8 * c.blanks;
    EXPECT_EQ(OffColour(184, 190, start - 184, 20, 15), "") << "the blanks and the margin";
    EXPECT_EQ(TextMismatches(start, 192, sjis, 8, 15), "");
    CloseMessageBox();
  }
}

TEST_F(Windows, OpeningTwiceKeepsTheFirstBackgroundAndPaper) {
  const auto before = PlaneSnapshot();
  OpenMessageBox(MessageBoxKind::Progress);  // paper 11
  MessagePrintCentred("%s", platform::Sjis("デコード中です"));
  OpenMessageBox(MessageBoxKind::Prompt);  // over it: the box stays, paper 11
  MessagePrintCentred("%s", "DISK");
  EXPECT_EQ(TextMismatches(184 + 4 + 8 * 23, 192, "DISK", 8, 11), "");
  CloseMessageBox();
  EXPECT_EQ(PlaneSnapshot(), before);
  platform::gfx::SetColour(7);
  platform::gfx::FillRectangle(150, 150, 620, 250);
  const auto painted = PlaneSnapshot();
  CloseMessageBox();
  EXPECT_EQ(PlaneSnapshot(), painted) << "a second close does nothing";
}

TEST_F(Windows, MessagePrintAdvancesTheCursorByBytes) {
  OpenMessageBox(MessageBoxKind::Prompt);
  MessagePrintCentred("%s", "AB");  // 24 blanks, then AB; the cursor after it
  MessagePrint("%d:", 42);
  MessagePrint("%s", platform::Sjis("表"));
  EXPECT_EQ(TextMismatches(188 + 8 * 24, 192, "AB42:", 8, 15), "");
  EXPECT_EQ(TextMismatches(188 + 8 * 29, 192, platform::Sjis("表"), 8, 15), "");
}

// The formatted message is shown as it stands: a '%' in it (a file name) is
// not taken as a conversion a second time.
TEST_F(Windows, ShowMessageDrawsThePercentOfAName) {
  Script("a");
  std::string shown = "not checked";
  const pc98::KeyCode key = testing::WatchingKeyReads(
      [&] { shown = TextMismatches(184 + 4 + 8 * 20, 192, "100%s.FAX", 8, 15); },
      [] { return ShowMessage("%s", "100%s.FAX"); });
  EXPECT_EQ(key, 'a');
  EXPECT_EQ(shown, "");
}

TEST_F(Windows, ShowMessageWaitsForAKeyThenRestoresAndDropsTypeAhead) {
  // f1 is made to send two keys at once: "a" and "b". The second is typed
  // ahead while the message is shown and must be gone afterwards.
  std::array<uint8_t, platform::console::kKeyDefinitionBytes> table = pc98::KeyDefinitionTable();
  table[6] = 'a';
  table[7] = 'b';
  platform::console::SetKeyDefinitions(table);
  Script("f1 c");
  const auto before = PlaneSnapshot();
  EXPECT_EQ(ShowMessage("%s", platform::Sjis("ファイルがありません.")), 'a');
  EXPECT_FALSE(MessageBoxOpen());
  EXPECT_EQ(PlaneSnapshot(), before);
  EXPECT_EQ(pc98::PollKey(), 'c');
}

TEST_F(Windows, ScreenSaveLimits) {
  struct Case {
    int x, y, width, height;
    bool saved;
  };
  const Case cases[] = {
      {180, 186, 408, 28, true},  // the message box: 52 bytes per row
      {0, 0, 480, 68, true},      // 61 bytes, 68 rows
      {3, 10, 477, 68, true},     // (480 / 8) - 0 + 1 = 61 bytes
      {0, 0, 481, 10, true},      // still 61 bytes
      {0, 0, 488, 10, false},     // 62 bytes
      {0, 0, 100, 69, false},     // 69 rows
      {600, 380, 39, 20, true},   // ends in the last byte of the plane
      {600, 390, 39, 20, false},  // would run past the plane
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y) + " " + std::to_string(c.width) +
                 "x" + std::to_string(c.height));
    testing::FillPattern();
    const auto before = PlaneSnapshot();
    SaveScreenRect(c.x, c.y, c.width, c.height);
    platform::gfx::SetColour(0);
    platform::gfx::FillRectangle(0, 0, 639, 399);
    RestoreScreenRect(c.x, c.y, c.width, c.height);
    if (!c.saved) {
      EXPECT_EQ(OffColour(c.x, c.y, c.width, std::min(c.height, 400 - c.y), 0), "");
    }
    if (c.saved) {
      // Whole bytes: from x / 8 to (x + width) / 8 on every row.
      for (int y = c.y; y < c.y + c.height && y < 400; ++y) {
        for (int x = c.x / 8 * 8; x < ((c.x + c.width) / 8 + 1) * 8 && x < 640; ++x) {
          ASSERT_EQ(Pixel(x, y), testing::PatternColour(x, y)) << x << "," << y;
        }
      }
      if (c.x >= 8) {
        EXPECT_EQ(Pixel(c.x / 8 * 8 - 1, c.y), 0) << "the byte before stays";
      }
    }
  }
}

TEST_F(Windows, TextWindowTitleCellsAndClosing) {
  struct Case {
    const char* title;
    int clearedAbove;
  };
  for (const Case& c : {Case{"INFO", 30}, Case{nullptr, 4}}) {
    SCOPED_TRACE(c.title ? c.title : "no title");
    testing::FillPattern();
    OpenTextWindow(c.title, 200, 100, 240, 80);
    if (c.title) {
      // Centred over the window: 200 + (240 - 32) / 2, ink 8 on the title bar's 14.
      EXPECT_EQ(TextMismatches(304, 75, "INFO", 8, 14), "");
    }
    EXPECT_EQ(OffColour(200, 100, 240, 80, 11), "") << "the text area";
    PrintText("%4d|", 7);
    PutText("X", 15, 0);
    SetTextCursor(2, 3);
    PutText(platform::Sjis("頁"), 8, 14);
    EXPECT_EQ(TextMismatches(204, 102, "   7|", 8, 11), "");
    EXPECT_EQ(TextMismatches(204 + 40, 102, "X", 15, 0), "");
    EXPECT_EQ(TextMismatches(204 + 16, 162, platform::Sjis("頁"), 8, 14), "");

    CloseTextWindow();
    EXPECT_EQ(OffColour(196, 100 - c.clearedAbove, 248, 80 + 8 + c.clearedAbove - 4, 0), "");
    // The pattern stays around the cleared area.
    for (int x = 195; x < 445; ++x) {
      EXPECT_EQ(Pixel(x, 99 - c.clearedAbove), testing::PatternColour(x, 99 - c.clearedAbove));
      EXPECT_EQ(Pixel(x, 184), testing::PatternColour(x, 184));
    }
    EXPECT_EQ(Pixel(195, 150), testing::PatternColour(195, 150));
    EXPECT_EQ(Pixel(444, 150), testing::PatternColour(444, 150));
  }
}

TEST_F(Windows, FormattedTextIsCutAt81Bytes) {
  // No write past the format buffer whatever the length; the sanitizer
  // build watches this.
  const std::string longText(300, 'W');
  OpenTextWindow(nullptr, 8, 300, 620, 40);
  PrintText("%s", longText.c_str());
  OpenMessageBox(MessageBoxKind::Prompt);
  MessagePrint("%s%s", longText.c_str(), longText.c_str());
  MessagePrintCentred("%s", longText.c_str());
  SUCCEED();
}

}  // namespace
}  // namespace qob::ui
