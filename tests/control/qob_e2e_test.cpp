// The viewer end to end, as a user runs it: the program as a subprocess,
// headless, its keys from a script, its screen from the screenshots it takes.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <utime.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "pc98/text.h"
#include "platform/codepage.h"
#include "platform/gfx.h"
#include "platform/machine.h"
#include "support/fax_stream.h"
#include "support/qob_process.h"
#include "t4enc/t4enc.h"
#include "ui/frame.h"
#include "ui/windows.h"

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

TEST_F(QobTest, HelpAndVersionGoToStandardOutput) {
  for (const char* help : {"--help", "-h"}) {
    ProcessResult run = Run({help}, "");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    // The usage screen as the original prints it, then the summary.
    EXPECT_EQ(run.out.rfind("QOB Version 1.08", 0), 0u) << run.out;
    for (const char* part :
         {"  Usage: QOB [path] [option]", "/ANY", "QOB_VIDEO", "Keys in the page view"}) {
      EXPECT_NE(run.out.find(part), std::string::npos) << part;
    }
  }
  ProcessResult version = Run({"--version"}, "");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("qob 1.08", 0), 0u) << version.out;
  EXPECT_NE(version.out.find("LIBTIFF"), std::string::npos) << version.out;
}

// A file whose signature is another container's (here a TIFF named as a
// STARFAX file) is read as what it is: the same page shows as from STARFAX.
TEST_F(QobTest, AFileOfAnotherContainerIsReadAsWhatItIs) {
  const Bitmap page = MarkedPage(64);
  WriteFile("P1.FAX", StarfaxFile({page}));
  ASSERT_TRUE(t4enc::WritePbmFile(Path("p.pbm"), page));
  ASSERT_EQ(std::system(("pnmtotiff -g4 -xresolution 204 -yresolution 196 '" + Path("p.pbm") +
                         "' > '" + Path("P2.FAX") + "' 2>/dev/null")
                            .c_str()),
            0);
  ProcessResult starfax = Run({"P1.FAX"}, "shot:a.png f10");
  const Shot fromStarfax = ShotOf("a.png");
  ProcessResult tiff = Run({"P2.FAX"}, "shot:b.png f10");
  EXPECT_EQ(tiff.status, 0) << tiff.err;
  ASSERT_TRUE(fromStarfax.valid());
  ASSERT_TRUE(ShotOf("b.png").valid());
  EXPECT_TRUE(fromStarfax.index == ShotOf("b.png").index);
}

// /ANY lists the files of every format and reads each as it is; a STARFAX
// file viewed after a Let's Beat Fax file (most significant bit first) is
// decoded with the command line's bit order, not with the other file's.
TEST_F(QobTest, AnyListsEveryFormatAndEachFileStartsFromTheCommandLine) {
  const Bitmap page = MarkedPage(64);
  t4enc::EncodeOptions msb;
  msb.bitOrder = t4enc::BitOrder::MsbFirst;
  WriteFile("A.BTF", t4enc::WriteBtf({{t4enc::EncodePage(page, msb), true, 1728, t4enc::Coding::MH,
                                       t4enc::BitOrder::MsbFirst}}));
  WriteFile("B.FAX", StarfaxFile({page}));
  WriteFile("C.TXT", {'x'});
  ProcessResult direct = Run({"B.FAX"}, "shot:a.png f10");
  const Shot expected = ShotOf("a.png");
  ProcessResult run = RunSelector("ret shot:b.png esc down ret shot:c.png esc down ret", {"/ANY"});
  EXPECT_EQ(run.status, 0) << run.err;
  ASSERT_TRUE(expected.valid());
  EXPECT_TRUE(ShotOf("b.png").index == expected.index);
  EXPECT_TRUE(ShotOf("c.png").index == expected.index);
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
      {{"B:\\FAX\\P1.FAX", "/Z5"}, 1, "Usage: QOB [path] [option]"},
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

// The message box as the viewer draws it for `utf8`, on this process's own
// machine: the box and its text, (180, 186) to (587, 213).
struct MessageBoxPicture {
  std::vector<uint8_t> index;
  bool Matches(const Shot& shot) const {
    if (!shot.valid()) return false;
    size_t i = 0;
    for (int y = 186; y < 186 + 28; ++y) {
      for (int x = 180; x < 180 + 408; ++x) {
        if (shot.At(x, y) != index[i++]) return false;
      }
    }
    return true;
  }
};

MessageBoxPicture ExpectedMessageBox(const std::string& utf8, const std::string& scratch) {
  platform::FreshMachine machine;
  pc98::LoadAnkFont((scratch + "/qob").c_str());
  platform::gfx::SetGraphicsMode();
  platform::gfx::LoadPalette(ui::DefaultPalette());
  ui::ReadScreenResolution();
  ui::DrawScreenFrame(ui::EgcUse::Off);
  ui::OpenMessageBox(ui::MessageBoxKind::Prompt);
  ui::MessagePrintCentred("%s", platform::Sjis(utf8));
  MessageBoxPicture picture;
  for (int y = 186; y < 186 + 28; ++y) {
    for (int x = 180; x < 180 + 408; ++x) {
      picture.index.push_back(static_cast<uint8_t>(platform::MachineVram().ShownPixelIndex(x, y)));
    }
  }
  ui::CloseMessageBox();
  return picture;
}

std::vector<uint8_t> Bytes(const std::string& text) {
  return {text.begin(), text.end()};
}

TEST_F(QobTest, EachFailureToOpenOrProduceAPageShowsItsMessage) {
  std::vector<uint8_t> fff = t4enc::FffFileHeader(128);
  std::vector<uint8_t> version = fff;
  version[5] = '2';
  std::vector<uint8_t> variant = fff;
  variant[6] = '1';
  std::vector<uint8_t> noEol =
      t4enc::WriteStarfax({std::vector<uint8_t>(20000, 0xFF)}, true, false);
  WriteFile("BAD.FAX", Bytes("XF this is no header"));
  WriteFile("SHORT.FAX", Bytes("SF"));
  WriteFile("V2.FFF", version);
  WriteFile("VAR.FFF", variant);
  WriteFile("EMPTY.FAX", t4enc::WriteStarfax({}, true, false));
  WriteFile("NOEOL.FAX", noEol);
  WriteFile("E300.FAX", ErrorPageFile(100, 300));
  struct Case {
    std::vector<std::string> arguments;
    const char* message;
  };
  const Case cases[] = {
      {{"NONE.FAX"}, "指定されたファイルはありません."},
      {{"BAD.FAX"}, "ファイル形式の誤りです."},
      {{"SHORT.FAX"}, "ファイル形式の誤りです."},
      {{"V2.FFF", "/FFF"}, "バージョンが違います."},
      {{"VAR.FFF", "/FFF"}, "この形式は扱えません."},
      {{"EMPTY.FAX"}, "ファイルの読込みに失敗しました."},
      {{"NOEOL.FAX"}, "データ異常です."},
      {{"E300.FAX"}, "エラーラインが 300 を越えました."},
      {{"NONE.BET", "/BET"}, "指定されたファイルはありません."},
  };
  for (const Case& c : cases) {
    ProcessResult run = Run(c.arguments, "shot:s.png");
    EXPECT_EQ(run.status, 0) << c.arguments[0];
    EXPECT_EQ(run.out, kWaitLine) << c.arguments[0];
    EXPECT_EQ(run.err, "") << c.arguments[0];
    EXPECT_TRUE(ExpectedMessageBox(c.message, shots_.path()).Matches(ShotOf("s.png")))
        << c.arguments[0] << ": " << c.message;
  }
  // A different text does not match: the comparison sees the text.
  ProcessResult run = Run({"BAD.FAX"}, "shot:s.png");
  EXPECT_FALSE(ExpectedMessageBox("データ異常です.", shots_.path()).Matches(ShotOf("s.png")));
}

// A FIFO (whose open would wait for a writer for ever, the window dead), a
// socket and a device are no fax files: each is the missing file at once.
TEST_F(QobTest, SpecialFilesAreMissingFilesAtOnce) {
  ASSERT_EQ(::mkfifo(Path("FIFO.FAX").c_str(), 0644), 0);
  ASSERT_EQ(::symlink("/dev/zero", Path("ZERO.FAX").c_str()), 0);
  int server = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(server, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", Path("SOCK.FAX").c_str());
  ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(server);  // the socket stays in the directory
  const MessageBoxPicture missing =
      ExpectedMessageBox("指定されたファイルはありません.", shots_.path());
  for (const char* name : {"FIFO.FAX", "SOCK.FAX", "ZERO.FAX", "/dev/zero"}) {
    for (const char* format : {"/SFX", "/FFF", "/BTF", "/DEF", "/BET"}) {
      SCOPED_TRACE(std::string(name) + " " + format);
      ProcessResult run = Run({name, format}, "shot:s.png");
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(run.err, "");
      EXPECT_TRUE(missing.Matches(ShotOf("s.png")));
    }
  }
}

TEST_F(QobTest, DecodeLogThatCannotBeCreatedIsToldOncePerFile) {
  WriteFile("P1.FAX", StarfaxFile({MarkedPage(400), MarkedPage(400, 1)}));
  MakeDirectory("qoblog.0");  // in the way of the logs
  MakeDirectory("qoblog.1");
  ProcessResult run = Run({"P1.FAX", "/LOG"}, "shot:a.png x shot:b.png f6 shot:c.png f10");
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(ExpectedMessageBox("ログファイル qoblog.0 を作成できません.", shots_.path())
                  .Matches(ShotOf("a.png")));
  // The page is shown after the message, and the next page without one.
  EXPECT_FALSE(MessageBoxShown(ShotOf("b.png")));
  EXPECT_FALSE(MessageBoxShown(ShotOf("c.png")));
  EXPECT_FALSE(ShotOf("b.png").SameRegion(ShotOf("c.png"), 144, 16, 480, 368));
}

// --- Viewing a file ---------------------------------------------------------

// The menu entry (1-10) whose key cap carries the mark of the active zoom,
// or 0 when none does (the full-screen layout).
int MarkedMenuEntry(const Shot& shot) {
  int marked = 0;
  for (int i = 0; i < 10; ++i) {
    if (shot.Count(23, 98 + 29 * i, 10, 10, 15) > 40) marked = marked == 0 ? i + 1 : -1;
  }
  return marked;
}

constexpr int kWindowX = 144, kWindowY = 16, kWindowWidth = 480, kWindowHeight = 368;

bool SamePageWindow(const Shot& a, const Shot& b) {
  return a.SameRegion(b, kWindowX, kWindowY, kWindowWidth, kWindowHeight);
}

TEST_F(QobTest, ZoomCommandsAndTheirMenuMark) {
  WriteFile("P1.FAX", StarfaxFile({MarkedPage(800)}));
  ProcessResult run = Run({"P1.FAX"},
                          "shot:full.png f2 shot:half.png f3 shot:quarter.png space shot:a.png "
                          "s-space shot:b.png 2 shot:c.png f2 shot:d.png 1 shot:e.png f10");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, kWaitLine);
  Shot full = ShotOf("full.png"), half = ShotOf("half.png"), quarter = ShotOf("quarter.png");
  EXPECT_EQ(MarkedMenuEntry(full), 1);
  EXPECT_EQ(MarkedMenuEntry(half), 2);
  EXPECT_EQ(MarkedMenuEntry(quarter), 3);
  EXPECT_FALSE(SamePageWindow(full, half));
  EXPECT_FALSE(SamePageWindow(half, quarter));
  // ZoomNext from the quarter view gives the full view, ZoomPrev from there the quarter.
  EXPECT_EQ(MarkedMenuEntry(ShotOf("a.png")), 1);
  EXPECT_TRUE(SamePageWindow(ShotOf("a.png"), full));
  EXPECT_EQ(MarkedMenuEntry(ShotOf("b.png")), 3);
  EXPECT_TRUE(SamePageWindow(ShotOf("b.png"), quarter));
  // The digit keys do what their function keys do; the zoom shown is ignored.
  EXPECT_EQ(MarkedMenuEntry(ShotOf("c.png")), 2);
  EXPECT_TRUE(SamePageWindow(ShotOf("c.png"), half));
  EXPECT_EQ(MarkedMenuEntry(ShotOf("d.png")), 2);
  EXPECT_EQ(MarkedMenuEntry(ShotOf("e.png")), 1);
  // The start-up zoom of the command line.
  for (const auto& [option, entry] : {std::pair{"/Z1", 1}, {"/Z2", 2}, {"/Z3", 3}}) {
    run = Run({option, "P1.FAX"}, "shot:s.png space shot:t.png f10");
    EXPECT_EQ(MarkedMenuEntry(ShotOf("s.png")), entry) << option;
    EXPECT_EQ(MarkedMenuEntry(ShotOf("t.png")), entry % 3 + 1) << option;  // ZoomNext
    EXPECT_TRUE(SamePageWindow(ShotOf("s.png"), entry == 1   ? full
                                                : entry == 2 ? half
                                                             : quarter))
        << option;
  }
  // ZoomPrev from the half view gives the full view.
  run = Run({"/Z2", "P1.FAX"}, "s-space shot:s.png f10");
  EXPECT_EQ(MarkedMenuEntry(ShotOf("s.png")), 1);
}

TEST_F(QobTest, TurnsComeRoundAndMatchTheStartDirections) {
  WriteFile("P1.FAX", StarfaxFile({MarkedPage(800)}));
  for (const char* zoom : {"/Z1", "/Z3"}) {
    ProcessResult run = Run({zoom, "P1.FAX"},
                            "shot:d0.png f7 shot:r1.png f7 shot:r2.png f7 shot:r3.png f7 "
                            "shot:r4.png f8 shot:l1.png s-ret shot:b.png ret shot:c.png f10");
    EXPECT_EQ(run.status, 0);
    Shot d0 = ShotOf("d0.png"), r1 = ShotOf("r1.png"), r2 = ShotOf("r2.png"), r3 = ShotOf("r3.png");
    EXPECT_FALSE(SamePageWindow(d0, r1)) << zoom;
    EXPECT_FALSE(SamePageWindow(r1, r2)) << zoom;
    EXPECT_FALSE(SamePageWindow(r2, r3)) << zoom;
    EXPECT_TRUE(SamePageWindow(d0, ShotOf("r4.png"))) << zoom;  // four right turns
    EXPECT_TRUE(SamePageWindow(r3, ShotOf("l1.png"))) << zoom;  // 0 -> left -> 1
    EXPECT_TRUE(SamePageWindow(d0, ShotOf("b.png"))) << zoom;   // SHIFT+RETURN turns right
    EXPECT_TRUE(SamePageWindow(r3, ShotOf("c.png"))) << zoom;   // RETURN turns left
    // /D1-/D4 start upright, rotated left, upside down, rotated right.
    const Shot* expected[] = {&d0, &r3, &r2, &r1};
    for (int d = 1; d <= 4; ++d) {
      std::string option = "/D" + std::to_string(d);
      run = Run({zoom, option, "P1.FAX"}, "shot:s.png f10");
      EXPECT_TRUE(SamePageWindow(ShotOf("s.png"), *expected[d - 1])) << zoom << " " << option;
    }
  }
}

TEST_F(QobTest, FullScreenLayoutInAndOut) {
  WriteFile("P1.FAX", StarfaxFile({MarkedPage(800)}));
  ProcessResult run = Run({"B:"},
                          "shot:sel.png ret shot:n.png f4 shot:f.png f2 shot:fh.png f4 shot:nh.png "
                          "f4 esc shot:nh2.png f1 f4 esc esc shot:sel2.png esc",
                          {{"QOB_DRIVE_B", scratch_.path()}});
  EXPECT_EQ(run.status, 0);
  Shot normal = ShotOf("n.png"), fullScreen = ShotOf("f.png");
  EXPECT_EQ(MarkedMenuEntry(normal), 1);
  EXPECT_EQ(MarkedMenuEntry(fullScreen), 0);
  // Full screen: the page window (16, 16, 608, 368) covers where the menu was,
  // and shows more of the page than the normal one.
  EXPECT_EQ(fullScreen.Count(16, 16, 608, 100, 8) + fullScreen.Count(16, 16, 608, 100, 0),
            608 * 100);
  EXPECT_TRUE(fullScreen.SameRegion(normal, 0, 0, 640, 16) == false);
  EXPECT_EQ(MarkedMenuEntry(ShotOf("fh.png")), 0);
  // The zoom changed in full screen is kept when the normal layout comes back.
  EXPECT_EQ(MarkedMenuEntry(ShotOf("nh.png")), 2);
  EXPECT_TRUE(ShotOf("nh.png").SameRegion(ShotOf("nh2.png"), 0, 0, 640, 400));
  // Escape in full screen only leaves it; a second one leaves the file.
  EXPECT_TRUE(ShotOf("sel.png").SameRegion(ShotOf("sel2.png"), 0, 0, 612, 400));
  // Quit from full screen ends the program.
  run = Run({"P1.FAX"}, "f4 f10 shot:never.png");
  EXPECT_EQ(run.status, 0);
  EXPECT_FALSE(ShotOf("never.png").valid());
}

TEST_F(QobTest, PageTurnsKeepZoomDirectionAndLayout) {
  WriteFile("P2.FAX", StarfaxFile({MarkedPage(800, 0), MarkedPage(800, 4)}));
  ProcessResult run = Run({"P2.FAX"},
                          "shot:p0.png f6 shot:p1.png f6 shot:p1b.png f5 shot:p0b.png rollup "
                          "shot:p0c.png rolldown shot:p1c.png f10");
  EXPECT_EQ(run.status, 0);
  Shot p0 = ShotOf("p0.png"), p1 = ShotOf("p1.png");
  EXPECT_FALSE(SamePageWindow(p0, p1));
  EXPECT_TRUE(SamePageWindow(p1, ShotOf("p1b.png")));  // no page after the last
  EXPECT_TRUE(SamePageWindow(p0, ShotOf("p0b.png")));
  EXPECT_TRUE(SamePageWindow(p0, ShotOf("p0c.png")));  // none before the first
  EXPECT_TRUE(SamePageWindow(p1, ShotOf("p1c.png")));
  // Zoom and direction set on one page hold on the next, and in either order.
  run = Run({"P2.FAX"}, "f2 f7 f6 shot:a.png f10");
  Shot a = ShotOf("a.png");
  run = Run({"P2.FAX"}, "f6 f2 f7 shot:b.png f10");
  EXPECT_EQ(MarkedMenuEntry(a), 2);
  EXPECT_TRUE(a.SameRegion(ShotOf("b.png"), 0, 0, 640, 400));
  run = Run({"P2.FAX"}, "f4 f6 shot:c.png f10");
  EXPECT_EQ(MarkedMenuEntry(ShotOf("c.png")), 0);  // still full screen
}

TEST_F(QobTest, InformationWindowOpensAndAnyKeyClosesIt) {
  WriteFile("P1.FAX", StarfaxFile({MarkedPage(800)}));
  ProcessResult run =
      Run({"P1.FAX"}, "shot:a.png 9 shot:i.png x shot:b.png f9 shot:i2.png esc shot:c.png f10");
  EXPECT_EQ(run.status, 0);
  Shot a = ShotOf("a.png"), info = ShotOf("i.png");
  EXPECT_FALSE(a.SameRegion(info, 0, 0, 640, 400));
  EXPECT_TRUE(a.SameRegion(info, 0, 0, 640, 150));  // the window is in the middle
  EXPECT_TRUE(a.SameRegion(ShotOf("b.png"), 0, 0, 640, 400));
  EXPECT_TRUE(info.SameRegion(ShotOf("i2.png"), 0, 0, 640, 400));
  // ESC closes the window and is not taken as leaving the file.
  EXPECT_TRUE(a.SameRegion(ShotOf("c.png"), 0, 0, 640, 400));
}

TEST_F(QobTest, MappingFailureWhileDrawingAReducedView) {
  WriteFile("P1.FAX", StarfaxFile({MarkedPage(64)}));
  // The full view shown (a.png written), a failure during the half view's
  // drawing (no b.png) is reported after the shutdown.
  bool seen = false;
  for (int n = 1; n <= 60 && !seen; ++n) {
    ProcessResult run =
        Run({"P1.FAX"}, "shot:a.png f2 shot:b.png f10", {{"QOB_EMS_FAIL_MAP", std::to_string(n)}});
    EXPECT_EQ(run.status, 0) << n;
    if (!ShotOf("a.png").valid()) {
      EXPECT_EQ(run.err, "ERROR: マッピングできません（ＥＭＳ）.\n\a") << n;
      continue;
    }
    seen = true;
    EXPECT_FALSE(ShotOf("b.png").valid()) << n;
    EXPECT_EQ(run.err, "ERROR: マッピングできません（ＥＭＳ）.\n\a") << n;
    EXPECT_EQ(run.out, kWaitLine) << n;
  }
  EXPECT_TRUE(seen);
}

TEST_F(QobTest, PathsAndDrivesOfTheCommandLine) {
  MakeDirectory("FAX");
  WriteFile("FAX/P1.FAX", StarfaxFile({MarkedPage(800)}));
  WriteFile("FAX/long name.fax", StarfaxFile({MarkedPage(800)}));
  ProcessResult reference = Run({"FAX/P1.FAX"}, "shot:ref.png f10");
  Shot page = ShotOf("ref.png");
  ASSERT_TRUE(page.valid());
  const Environment driveB = {{"QOB_DRIVE_B", scratch_.path()}};
  struct Case {
    std::vector<std::string> arguments;
    bool showsThePage;  // else the selector
  };
  const Case cases[] = {
      {{"B:\\FAX\\P1.FAX"}, true},
      {{"b:/fax/p1.fax"}, true},
      {{"B:FAX\\P1.FAX"}, true},
      {{scratch_.path() + "/FAX/P1.FAX"}, true},  // begins with '/': a path, not an option
      {{"FAX\\P1.FAX", "/Z1"}, true},
      {{"NONE.FAX", "FAX/P1.FAX"}, true},  // the later path counts
      {{"B:\\FAX\\LONGNA~1.FAX"}, true},   // an alias opens the host file
      {{"B:\\FAX"}, false},
      {{"B:"}, false},
      {{"FAX"}, false},
  };
  for (const Case& c : cases) {
    ProcessResult run = Run(c.arguments, "shot:s.png esc", driveB);
    EXPECT_EQ(run.status, 0) << c.arguments[0];
    Shot shot = ShotOf("s.png");
    if (c.showsThePage) {
      EXPECT_TRUE(SamePageWindow(shot, page)) << c.arguments[0];
    } else {
      EXPECT_NE(SelectorCells(shot).find('S'), std::string::npos) << c.arguments[0];
    }
  }
}

// --- The file selector ------------------------------------------------------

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

// Files named P000.FAX ... of one modification time in `directory`.
void MakeNumberedFiles(const std::string& directory, int first, int count) {
  for (int i = first; i < first + count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "P%03d.FAX", i);
    const std::string path = directory + "/" + name;
    std::ofstream(path) << "x";
    struct utimbuf times {};
    times.actime = times.modtime = 800000000;
    ASSERT_EQ(::utime(path.c_str(), &times), 0);
  }
}

TEST_F(QobTest, SelectorListPagesGoOnPast240Entries) {
  MakeNumberedFiles(scratch_.path(), 0, 300);
  std::string keys;
  for (int i = 0; i < 9; ++i) keys += "rolldown ";
  ProcessResult run = RunSelector(keys + "shot:a.png down rolldown shot:b.png esc");
  EXPECT_EQ(run.status, 0);
  const Shot tenth = ShotOf("a.png");
  EXPECT_EQ(SelectorCells(tenth), Cells(30, 0));
  EXPECT_EQ(SelectorCells(ShotOf("b.png")), Cells(30, 1));  // page 10 is the last
  // Page 10 shows P270 ... P299: the same as a directory of those files alone.
  faxtest::TempDirectory last;
  MakeNumberedFiles(last.path(), 270, 30);
  run = Run({"B:"}, "shot:c.png esc", {{"QOB_DRIVE_B", last.path()}});
  EXPECT_TRUE(tenth.SameRegion(ShotOf("c.png"), 0, 0, 640, 400));
  // A last page of ten entries, reached and left again.
  for (int i = 250; i < 300; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "P%03d.FAX", i);
    std::remove(Path(name).c_str());
  }
  run = RunSelector(keys + "shot:d.png rollup shot:e.png esc");
  EXPECT_EQ(SelectorCells(ShotOf("d.png")), Cells(10, 0));
  EXPECT_EQ(SelectorCells(ShotOf("e.png")), Cells(30, 0));
}

// Names as users wrote them: a Shift-JIS name is listed as such, aliases
// stand for names that differ after their sixth character, and the
// information window shows the host name of the file whichever way it was
// opened.
TEST_F(QobTest, SelectorListsShiftJisNamesAndTheInformationWindowTheHostName) {
  WriteFile("invoice-april.fax", StarfaxFile({MarkedPage(64)}));
  WriteFile("invoice-march.fax", StarfaxFile({MarkedPage(64)}));
  WriteFile("請求書.fax", StarfaxFile({MarkedPage(64)}));
  ProcessResult run =
      RunSelector("shot:s.png down ret 9 shot:a.png x esc up ret 9 shot:b.png x esc esc");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(SelectorCells(ShotOf("s.png")), Cells(3, 0));
  const Shot march = ShotOf("a.png"), april = ShotOf("b.png");
  EXPECT_FALSE(march.SameRegion(april, 0, 0, 640, 400));
  // Opened by the host name, by the alias on the command line.
  run = Run({"B:invoice-march.fax"}, "9 shot:c.png x esc", {{"QOB_DRIVE_B", scratch_.path()}});
  EXPECT_TRUE(march.SameRegion(ShotOf("c.png"), 0, 0, 640, 400));
  run = Run({"B:INVOIC~1.FAX"}, "9 shot:d.png x esc", {{"QOB_DRIVE_B", scratch_.path()}});
  EXPECT_TRUE(april.SameRegion(ShotOf("d.png"), 0, 0, 640, 400));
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
