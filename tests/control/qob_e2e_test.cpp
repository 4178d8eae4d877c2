// The viewer end to end, as a user runs it: the program as a subprocess,
// headless, its keys from a script, its screen from the screenshots it takes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "support/fax_stream.h"
#include "support/qob_process.h"
#include "t4enc/t4enc.h"

namespace qob::e2e {
namespace {

using t4enc::Bitmap;

// Geometry of the normal layout and of the file selector's cells.
constexpr int kSelectorCellX = 164;  // text area x 160, plus 4
constexpr int kSelectorCellY = 55;   // text area y 53, plus 2
constexpr int kSelectorColumnWidth = 224;
constexpr int kSelectorRowHeight = 20;
constexpr int kSelectorEntryWidth = 27 * 8;

const std::string kWaitLine = "\nWait a moment.";

// A fine A4 page with black blocks in its corners (an asymmetric picture, so
// that every turn shows differently) and a bar of text-like strokes.
Bitmap MarkedPage(int height, int variant = 0) {
  Bitmap page(1728, height);
  page.FillRect(0, 0, 64, 32, true);
  page.FillRect(1728 - 200, height - 40, 200, 40, true);
  for (int i = 0; i < 40; ++i)
    page.FillRect(100 + 24 * i, 100 + 8 * variant, 8 + i % 3 * 4, 16, true);
  return page;
}

std::vector<uint8_t> StarfaxFile(const std::vector<Bitmap>& pages) {
  std::vector<std::vector<uint8_t>> coded;
  for (const Bitmap& page : pages) coded.push_back(t4enc::EncodePage(page, {}));
  return t4enc::WriteStarfax(coded, true, false);
}

// A fine MH page of `good` white lines, then `bad` lines cut short by the
// next EOL (each an erroneous line), then the return-to-control.
std::vector<uint8_t> ErrorPageFile(int good, int bad) {
  t4enc::BitWriter out;
  Bitmap white(1728, 1);
  for (int i = 0; i < good; ++i) {
    out.PutEol();
    t4enc::EncodeRuns1D(out, white.Row(0), 1728);
  }
  for (int i = 0; i < bad; ++i) {
    out.PutEol();
    out.PutWhiteRun(64);
  }
  for (int i = 0; i < 6; ++i) out.PutEol();
  return t4enc::WriteStarfax({out.Bytes(t4enc::BitOrder::LsbFirst)}, true, false);
}

class QobTest : public ::testing::Test {
 protected:
  // One run first, so that the font cache beside the program exists before
  // runs in parallel read it.
  static void SetUpTestSuite() {
    ::setenv("QOB_BUILD_DIR", QOB_BUILD_DIR, 0);
    faxtest::TempDirectory warmUp;
    RunQob({"/NONE"}, "esc", warmUp.path());
  }
  std::string Path(const std::string& name) const { return scratch_.path() + "/" + name; }
  void WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) const {
    scratch_.Write(name, bytes);
  }
  void MakeDirectory(const std::string& name) const {
    ASSERT_EQ(::mkdir(Path(name).c_str(), 0755), 0);
  }
  // Runs the viewer in the scratch directory; shot:NAME tokens write NAME
  // into a directory of their own, so that no listing shows them.
  ProcessResult Run(const std::vector<std::string>& arguments, const std::string& keys,
                    const Environment& extra = {}) const {
    std::string script;
    size_t start = 0;
    while (start < keys.size()) {
      size_t end = keys.find(' ', start);
      if (end == std::string::npos) end = keys.size();
      std::string token = keys.substr(start, end - start);
      if (token.starts_with("shot:")) token = "shot:" + shots_.path() + "/" + token.substr(5);
      if (!token.empty()) script += (script.empty() ? "" : " ") + token;
      start = end + 1;
    }
    for (const char* name : {"a", "b", "c", "d", "e", "s", "view"}) {
      std::remove((shots_.path() + "/" + name + ".png").c_str());
    }
    return RunQob(arguments, script.c_str(), scratch_.path(), extra);
  }
  Shot ShotOf(const std::string& name) const { return ReadShot(shots_.path() + "/" + name); }
  // The selector on drive B, whose root (the scratch directory) has no "..".
  ProcessResult RunSelector(const std::string& keys, std::vector<std::string> options = {}) const {
    options.insert(options.begin(), "B:");
    return Run(options, keys, {{"QOB_DRIVE_B", scratch_.path()}});
  }

  faxtest::TempDirectory scratch_;
  faxtest::TempDirectory shots_;
};

// --- Start-up and the end of the run ---------------------------------------

TEST_F(QobTest, TooLittleExpandedMemoryEndsBeforeTheScreenIsTouched) {
  WriteFile("P1.FAX", StarfaxFile({MarkedPage(64)}));
  for (const char* pages : {"0", "49"}) {
    ProcessResult run = Run({"P1.FAX"}, "shot:s.png", {{"QOB_EMS_PAGES", pages}});
    EXPECT_EQ(run.status, 1) << pages;
    EXPECT_EQ(run.out, kWaitLine + "Error: ＥＭＳメモリの不足です.\a\n") << pages;
    EXPECT_EQ(run.err, "") << pages;
    EXPECT_FALSE(ShotOf("s.png").valid()) << pages;  // no input was ever asked for
  }
  ProcessResult enough = Run({"P1.FAX"}, "shot:s.png", {{"QOB_EMS_PAGES", "50"}});
  EXPECT_EQ(enough.status, 0);
  EXPECT_EQ(enough.out, kWaitLine);
  EXPECT_TRUE(ShotOf("s.png").valid());
}

TEST_F(QobTest, MappingFailureWhileDecodingEndsThroughTheShutdown) {
  WriteFile("P1.FAX", StarfaxFile({MarkedPage(64)}));
  ProcessResult run = Run({"P1.FAX"}, "shot:s.png", {{"QOB_EMS_FAIL_MAP", "1"}});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, kWaitLine);
  EXPECT_EQ(run.err, "ERROR: マッピングできません（ＥＭＳ）.\n\a");
  EXPECT_FALSE(ShotOf("s.png").valid());  // the page was never shown
}

TEST_F(QobTest, CommandLineErrorsComeBeforeTheFont) {
  MakeDirectory("FAX");
  WriteFile("FAX/P1.FAX", StarfaxFile({MarkedPage(64)}));
  struct Case {
    std::vector<std::string> arguments;
    int status;
    const char* err;  // the whole of standard error, or a part of it for the usage screen
  };
  const Case cases[] = {
      {{"B:\\NONE\\P1.FAX"}, 0, "ERROR: 指定されたパスが見つかりません.\n\a"},
      {{"NONE/P1.FAX"}, 0, "ERROR: 指定されたパスが見つかりません.\n\a"},
      {{"C:\\FAX\\P1.FAX"}, 0, "ERROR: ドライブ名の誤りです.\n\a"},
      {{"C:"}, 0, "ERROR: ドライブ名の誤りです.\n\a"},
      {{"B:\\FAX\\P1.FAX", "/Z4"}, 1, "Usage: QOB [path] [option]"},
      {{"/X"}, 1, "Usage: QOB [path] [option]"},
      {{"/DEF:A4;MH"}, 1, "Usage: QOB [path] [option]"},
  };
  for (const Case& c : cases) {
    ProcessResult run = Run(c.arguments, "shot:s.png", {{"QOB_DRIVE_B", scratch_.path()}});
    EXPECT_EQ(run.status, c.status) << c.arguments[0];
    if (c.status == 0) {
      EXPECT_EQ(run.err, c.err) << c.arguments[0];
    } else {
      EXPECT_NE(run.err.find(c.err), std::string::npos) << c.arguments[0];
    }
    EXPECT_EQ(run.out, "") << c.arguments[0];
    EXPECT_FALSE(ShotOf("s.png").valid()) << c.arguments[0];
  }
}

// --- Producing a page --------------------------------------------------------

// Whether the message box that waits for a key is on the screen (its text
// area on paper 15).
bool MessageBoxShown(const Shot& shot) {
  return shot.Count(184, 190, 400, 20, 15) > 4000;
}

TEST_F(QobTest, ThreeHundredErroneousLinesRefuseThePageUnlessIgnored) {
  WriteFile("E299.FAX", ErrorPageFile(100, 299));
  WriteFile("E300.FAX", ErrorPageFile(100, 300));
  struct Case {
    std::vector<std::string> arguments;
    bool shown;
  };
  const Case cases[] = {
      {{"E299.FAX"}, true},
      {{"E300.FAX"}, false},
      {{"E300.FAX", "/NOE"}, true},
      {{"/noe", "E299.FAX"}, true},
  };
  for (const Case& c : cases) {
    ProcessResult run = Run(c.arguments, "shot:s.png esc");
    EXPECT_EQ(run.status, 0);
    Shot shot = ShotOf("s.png");
    ASSERT_TRUE(shot.valid());
    EXPECT_EQ(MessageBoxShown(shot), !c.shown) << c.arguments[0];
    // A shown page is white in the full-size view.
    EXPECT_EQ(shot.Count(144, 16, 480, 100, 8) == 480 * 100, c.shown) << c.arguments[0];
  }
}

// --- The file selector ------------------------------------------------------

// What the selector's list shows: per cell of the list page, '.' blank,
// 'n' an entry, 'S' the selected entry.
std::string SelectorCells(const Shot& shot) {
  std::string cells;
  for (int k = 0; k < 30; ++k) {
    int x = kSelectorCellX + kSelectorColumnWidth * (k / 15);
    int y = kSelectorCellY + kSelectorRowHeight * (k % 15);
    int paperNormal = shot.Count(x, y, kSelectorEntryWidth, 16, 11);
    int paperSelected = shot.Count(x, y, kSelectorEntryWidth, 16, 8);
    if (paperSelected > paperNormal) {
      cells += 'S';
    } else if (paperSelected > 0) {
      cells += 'n';
    } else {
      cells += '.';
    }
  }
  return cells;
}

// Cells string for `count` entries with entry `selected` highlighted.
std::string Cells(int count, int selected) {
  std::string cells;
  for (int k = 0; k < 30; ++k) cells += k == selected ? 'S' : (k < count ? 'n' : '.');
  return cells;
}

TEST_F(QobTest, SelectorCursorMovesWithinTheListPage) {
  for (int i = 0; i < 20; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "P%02d.FAX", i);
    WriteFile(name, StarfaxFile({MarkedPage(64)}));
  }
  struct Case {
    const char* keys;
    int cursor;
  };
  const Case cases[] = {
      {"", 0},
      {"down down down down", 4},
      {"down down down down right", 19},      // 4 -> 19
      {"down down down down down right", 5},  // 20 is not on the page
      {"down down down down right left", 4},  // 19 -> 4
      {"up", 0},                              // not above the first
      {"left", 0},
      {"right right left left left", 0},
      {"right down down down down down down", 19},  // not below the last
      {"f10 f1 s-f1 home del", 0},                  // other keys do nothing
      {"rollup", 0},
      {"rolldown", 0},  // one list page only
  };
  for (const Case& c : cases) {
    std::string keys = std::string(c.keys) + " shot:s.png esc";
    ProcessResult run = RunSelector(keys);
    EXPECT_EQ(run.status, 0) << c.keys;
    EXPECT_EQ(SelectorCells(ShotOf("s.png")), Cells(20, c.cursor)) << c.keys;
  }
}

TEST_F(QobTest, SelectorListPagesOfThirty) {
  for (int i = 0; i < 31; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "P%02d.FAX", i);
    WriteFile(name, {'x'});
  }
  ProcessResult run = RunSelector(
      "shot:a.png down rolldown shot:b.png rolldown shot:c.png "
      "down rollup shot:d.png esc");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(SelectorCells(ShotOf("a.png")), Cells(30, 0));
  EXPECT_EQ(SelectorCells(ShotOf("b.png")), Cells(1, 0));
  EXPECT_EQ(SelectorCells(ShotOf("c.png")), Cells(1, 0));
  EXPECT_EQ(SelectorCells(ShotOf("d.png")), Cells(30, 0));  // a page change resets the cursor
  std::remove(Path("P30.FAX").c_str());
  run = RunSelector("rolldown shot:e.png esc");
  EXPECT_EQ(SelectorCells(ShotOf("e.png")), Cells(30, 0));
}

TEST_F(QobTest, SelectorEntersDirectoriesAndComesBack) {
  MakeDirectory("SUB");
  MakeDirectory("SUB/DEEPER");
  WriteFile("A.FAX", {'x'});
  WriteFile("SUB/X.FAX", {'x'});
  WriteFile("SUB/Y.FAX", {'x'});
  WriteFile("SUB/notes.txt", {'x'});
  // Root: SUB, A.FAX. In SUB: .., DEEPER, X.FAX, Y.FAX.
  ProcessResult run = RunSelector(
      "shot:a.png ret shot:b.png down down down shot:c.png up up up ret shot:d.png esc");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(SelectorCells(ShotOf("a.png")), Cells(2, 0));
  EXPECT_EQ(SelectorCells(ShotOf("b.png")), Cells(4, 0));
  EXPECT_EQ(SelectorCells(ShotOf("c.png")), Cells(4, 3));
  EXPECT_EQ(SelectorCells(ShotOf("d.png")), Cells(2, 0));  // ".." lists the parent
  EXPECT_TRUE(ShotOf("a.png").SameRegion(ShotOf("d.png"), 0, 0, 640, 400));
}

TEST_F(QobTest, SelectorOnAnEmptyDirectoryReportsAndEnds) {
  MakeDirectory("EMPTY");
  WriteFile("EMPTY/notes.txt", {'x'});
  ProcessResult run = Run({"B:"}, "shot:s.png", {{"QOB_DRIVE_B", Path("EMPTY")}});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, kWaitLine);
  Shot shot = ShotOf("s.png");
  ASSERT_TRUE(shot.valid());
  // The message box waits for a key on paper 15 over the empty list.
  EXPECT_TRUE(MessageBoxShown(shot));
  std::string cells = SelectorCells(shot);
  for (int k : {6, 7, 21, 22}) cells[static_cast<size_t>(k)] = '.';  // under the box
  EXPECT_EQ(cells, Cells(0, -1));
}

TEST_F(QobTest, SelectorShowsTheSameListAfterViewingAFile) {
  WriteFile("A.FAX", StarfaxFile({MarkedPage(64)}));
  WriteFile("B.FAX", StarfaxFile({MarkedPage(64)}));
  ProcessResult run = RunSelector("down shot:a.png ret shot:view.png esc shot:b.png esc");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(SelectorCells(ShotOf("a.png")), Cells(2, 1));
  // The window is drawn again as it was (the EGC mark in the page window's
  // corner went with the page).
  EXPECT_TRUE(ShotOf("a.png").SameRegion(ShotOf("b.png"), 0, 0, 612, 400));
  EXPECT_FALSE(ShotOf("a.png").SameRegion(ShotOf("view.png"), 144, 16, 480, 368));
}

TEST_F(QobTest, SelectorListsOnlyTheFormatsFiles) {
  MakeDirectory("DIR");
  WriteFile("A.FAX", {'x'});
  WriteFile("B.FFF", {'x'});
  WriteFile("C.BTF", {'x'});
  WriteFile("d.fff", {'x'});
  struct Case {
    const char* option;
    int count;
  };
  const Case cases[] = {{"/SFX", 2}, {"/FFF", 3}, {"/BTF", 2}, {"/DEF", 5}, {"/BET", 5}};
  for (const Case& c : cases) {
    ProcessResult run = RunSelector("shot:s.png esc", {c.option});
    EXPECT_EQ(run.status, 0) << c.option;
    EXPECT_EQ(SelectorCells(ShotOf("s.png")), Cells(c.count, 0)) << c.option;
  }
}

}  // namespace
}  // namespace qob::e2e
