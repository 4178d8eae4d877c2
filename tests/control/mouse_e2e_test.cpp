// The mouse and dropped files end to end: each action of the key script's
// mouse tokens leaves the screen exactly as the same action by keys does.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/fax_stream.h"
#include "support/qob_process.h"
#include "t4enc/t4enc.h"

namespace qob::e2e {
namespace {

using t4enc::Bitmap;

// A fine A4 page with marks all over, so that every scroll position shows
// differently.
Bitmap MarkedPage(int height, int variant = 0) {
  Bitmap page(1728, height);
  for (int y = 0; y + 40 <= height; y += 96) {
    for (int x = 0; x + 40 <= 1728; x += 136) {
      page.FillRect(x + (y / 96) % 5 * 8, y + variant * 8, 16 + (x / 136) % 3 * 8, 24, true);
    }
  }
  return page;
}

std::vector<uint8_t> StarfaxFile(const std::vector<Bitmap>& pages) {
  std::vector<std::vector<uint8_t>> coded;
  for (const Bitmap& page : pages) coded.push_back(t4enc::EncodePage(page, {}));
  return t4enc::WriteStarfax(coded, true, false);
}

// The middle of menu entry n's button in the normal layout.
std::string MenuClick(int n) {
  return "click:60," + std::to_string(91 + 29 * (n - 1) + 12);
}

// A point in the middle of entry k's cell of the selector's list page.
std::string SelectorPoint(int k) {
  return std::to_string(164 + 224 * (k / 15) + 100) + "," + std::to_string(53 + 20 * (k % 15) + 10);
}

class MouseTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ::setenv("QOB_BUILD_DIR", QOB_BUILD_DIR, 0);
    faxtest::TempDirectory warmUp;
    RunQob({"/NONE"}, "esc", warmUp.path());
  }
  void SetUp() override {
    scratch_.Write("P1.FAX", StarfaxFile({MarkedPage(1600), MarkedPage(1600, 1)}));
  }
  // Runs the viewer in the scratch directory and returns the screenshot its
  // script's single shot:SHOT token takes.
  Shot ScreenAfter(const std::vector<std::string>& arguments, const std::string& keys,
                   const Environment& extra = {}) {
    const std::string shot = shots_.path() + "/" + std::to_string(++runs_) + ".png";
    std::string script = keys;
    for (size_t at; (at = script.find("SHOT")) != std::string::npos;) {
      script.replace(at, 4, shot);
    }
    const ProcessResult run = RunQob(arguments, script.c_str(), scratch_.path(), extra);
    EXPECT_EQ(run.status, 0) << keys << "\n" << run.err;
    return ReadShot(shot);
  }
  // Whether the mouse's script and the keys' script end on the same screen.
  void ExpectSameScreen(const std::vector<std::string>& arguments, const std::string& mouse,
                        const std::string& keys, const Environment& extra = {}) {
    const Shot byMouse = ScreenAfter(arguments, mouse + " shot:SHOT f10", extra);
    const Shot byKeys = ScreenAfter(arguments, keys + " shot:SHOT f10", extra);
    ASSERT_TRUE(byMouse.valid() && byKeys.valid()) << mouse;
    EXPECT_TRUE(byMouse.SameRegion(byKeys, 0, 0, 640, 400)) << mouse << " vs " << keys;
  }

  faxtest::TempDirectory scratch_;
  faxtest::TempDirectory shots_;
  int runs_ = 0;
};

TEST_F(MouseTest, WheelStepsAsAHeldArrowDoes) {
  struct Case {
    std::vector<std::string> options;
    const char* mouse;
    const char* keys;
  };
  const Case cases[] = {
      {{}, "wheel:3", "hold:down:3"},
      {{}, "hold:down:6 wheel:-2", "hold:down:4"},
      {{}, "hwheel:2", "hold:right:2"},
      {{}, "hwheel:5 hwheel:-1", "hold:right:4"},
      // Past the limit the steps stop, as the arrows' do.
      {{}, "wheel:-3", ""},
      {{"/S3", "/SS"}, "wheel:4 hwheel:1", "hold:down:4 hold:right:1"},
      {{"/Z2", "/NOEGC"}, "wheel:5", "hold:down:5"},
      {{"/Z3", "/D2"}, "wheel:2", "hold:down:2"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = c.options;
    arguments.push_back("P1.FAX");
    ExpectSameScreen(arguments, c.mouse, c.keys);
  }
  // The steps come one a pass of the view loop: a shot straight after the
  // token already shows them all.
  const Shot before = ScreenAfter({"P1.FAX"}, "shot:SHOT f10");
  EXPECT_FALSE(
      before.SameRegion(ScreenAfter({"P1.FAX"}, "wheel:1 shot:SHOT f10"), 144, 16, 480, 368));
}

TEST_F(MouseTest, DragMovesThePageWithThePointerInWholeSteps) {
  struct Case {
    std::vector<std::string> options;
    const char* mouse;
    const char* keys;
  };
  const Case cases[] = {
      // The pointer up 64 pixels: the page goes up 64, four steps of 16.
      {{}, "drag:400,300:400,236", "hold:down:4"},
      // 70 pixels round to four steps, 40 to three (2.5 rounds up).
      {{}, "drag:400,300:400,230", "hold:down:4"},
      {{}, "drag:400,300:360,300", "hold:right:3"},
      {{}, "drag:400,300:330,250", "hold:right:4 hold:down:3"},
      // Back down again, and past the top: clamped as the arrows are.
      {{}, "hold:down:6 drag:300,100:300,164", "hold:down:2"},
      {{}, "hold:down:2 drag:300,100:300,300", ""},
      // The drag goes on when the pointer leaves the page window and the screen.
      {{}, "drag:400,300:400,-100", "hold:down:25"},
      // Other steps and ways of moving VRAM, other zooms and turns.
      {{"/S3"}, "drag:400,300:400,204", "hold:down:3"},
      {{"/S1", "/SS", "/NOEGC"}, "drag:400,300:360,260", "hold:right:5 hold:down:5"},
      {{"/Z2"}, "drag:400,300:400,200", "hold:down:6"},
      {{"/D3", "/EGC"}, "drag:300,300:400,200", "hold:down:6"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = c.options;
    arguments.push_back("P1.FAX");
    ExpectSameScreen(arguments, c.mouse, c.keys);
  }
  // A press outside the page window drags nothing; a click does nothing.
  ExpectSameScreen({"P1.FAX"}, "drag:130,20:130,0 click:300,300", "");
}

TEST_F(MouseTest, MenuButtonsAreTheirFunctionKeys) {
  ExpectSameScreen({"P1.FAX"}, MenuClick(3), "f3");
  ExpectSameScreen({"P1.FAX"}, MenuClick(2) + " " + MenuClick(7), "f2 f7");
  ExpectSameScreen({"P1.FAX"}, MenuClick(4), "f4");
  ExpectSameScreen({"P1.FAX"}, MenuClick(6), "f6");
  ExpectSameScreen({"P1.FAX"}, MenuClick(9), "f9");
  // A menu button closes the information window, as any key does.
  ExpectSameScreen({"P1.FAX"}, "f9 " + MenuClick(3), "f9 f3");
  // In the full-screen layout the menu is gone: the click is one on the page.
  ExpectSameScreen({"P1.FAX"}, "f4 " + MenuClick(3), "f4");
  // Quit from the menu.
  const ProcessResult run = RunQob({"P1.FAX"}, MenuClick(10).c_str(), scratch_.path());
  EXPECT_EQ(run.status, 0);
}

TEST_F(MouseTest, RightButtonIsEscape) {
  ExpectSameScreen({"P1.FAX"}, "f4 rclick:300,200", "f4 esc");
  ExpectSameScreen({"P1.FAX"}, "f9 rclick:300,200", "f9 esc");
  const ProcessResult run = RunQob({"P1.FAX"}, "rclick:300,200 f9", scratch_.path());
  EXPECT_EQ(run.status, 0);  // the file was left, and so was the program
}

TEST_F(MouseTest, SelectorClicksMoveTheHighlightAndOpen) {
  faxtest::TempDirectory drive;
  for (int i = 0; i < 33; ++i) {
    std::string name = "F" + std::to_string(100 + i) + ".FAX";
    drive.Write(name, StarfaxFile({MarkedPage(400, i % 4)}));
  }
  const Environment onDrive = {{"QOB_DRIVE_B", drive.path()}};
  const std::vector<std::string> selector = {"B:"};
  // A click moves the highlight, also into the second column.
  ExpectSameScreen(selector, "click:" + SelectorPoint(3), "down down down", onDrive);
  ExpectSameScreen(selector, "click:" + SelectorPoint(17), "right down down", onDrive);
  // A click past the page's entries, or beside the list, does nothing.
  ExpectSameScreen(selector, "rolldown click:" + SelectorPoint(5) + " click:620,390", "rolldown",
                   onDrive);
  // A click on the highlighted entry, or a double click, opens it.
  ExpectSameScreen(selector, "click:" + SelectorPoint(0), "ret", onDrive);
  ExpectSameScreen(selector, "dclick:" + SelectorPoint(4), "down down down down ret", onDrive);
  ExpectSameScreen(selector, "click:" + SelectorPoint(2) + " click:" + SelectorPoint(2),
                   "down down ret", onDrive);
  // One wheel notch is one list page.
  ExpectSameScreen(selector, "wheel:1", "rolldown", onDrive);
  ExpectSameScreen(selector, "wheel:2 wheel:-1", "rolldown rolldown rollup", onDrive);
  // The list comes back after viewing, the menu's buttons do nothing there,
  // and the right button ends the selector.
  ExpectSameScreen(selector, "dclick:" + SelectorPoint(1) + " rclick:300,300 " + MenuClick(3),
                   "down ret esc f3", onDrive);
  const ProcessResult run = RunQob(selector, "rclick:300,300 f9", scratch_.path(), onDrive);
  EXPECT_EQ(run.status, 0);
}

TEST_F(MouseTest, DroppedFileOpensAsIfNamedAndEscapeComesBack) {
  faxtest::TempDirectory elsewhere;
  const std::string other = elsewhere.Write("OTHER.FAX", StarfaxFile({MarkedPage(800, 3)}));
  const Environment onDrive = {{"QOB_DRIVE_B", scratch_.path()}};
  const Shot otherView = ScreenAfter({other}, "shot:SHOT f10");
  const Shot firstView = ScreenAfter({"P1.FAX"}, "shot:SHOT f10");
  const Shot selector = ScreenAfter({"B:"}, "shot:SHOT f10", onDrive);
  // From a page view in the full-screen layout: the view is left, the file
  // shown as `qob PATH` shows it; ESC goes back to the first file.
  EXPECT_TRUE(ScreenAfter({"P1.FAX"}, "f4 hold:down:3 drop:" + other + " shot:SHOT f10")
                  .SameRegion(otherView, 0, 0, 640, 400));
  EXPECT_TRUE(ScreenAfter({"P1.FAX"}, "f4 drop:" + other + " esc shot:SHOT f10")
                  .SameRegion(firstView, 0, 0, 640, 400));
  // From the selector, and back to it with its list as it was.
  EXPECT_TRUE(ScreenAfter({"B:"}, "drop:" + other + " shot:SHOT f10", onDrive)
                  .SameRegion(otherView, 0, 0, 640, 400));
  EXPECT_TRUE(ScreenAfter({"B:"}, "drop:" + other + " esc shot:SHOT f10", onDrive)
                  .SameRegion(selector, 0, 0, 612, 400));
  // A dropped directory shows its selector; ESC there comes back too.
  const Shot otherSelector = ScreenAfter({elsewhere.path() + "/"}, "shot:SHOT f10");
  EXPECT_TRUE(ScreenAfter({"P1.FAX"}, "drop:" + elsewhere.path() + " shot:SHOT f10")
                  .SameRegion(otherSelector, 0, 0, 612, 400));
  EXPECT_TRUE(ScreenAfter({"P1.FAX"}, "drop:" + elsewhere.path() + " esc shot:SHOT f10")
                  .SameRegion(firstView, 0, 0, 640, 400));
  // Quitting from the dropped file ends the program.
  const ProcessResult quit =
      RunQob({"B:"}, ("drop:" + other + " f10 shot:" + shots_.path() + "/after.png").c_str(),
             scratch_.path(), onDrive);
  EXPECT_EQ(quit.status, 0);
  EXPECT_FALSE(ReadShot(shots_.path() + "/after.png").valid());
}

TEST_F(MouseTest, RelativePathsOfSettingsAreTakenFromTheStartDirectory) {
  ASSERT_EQ(::mkdir((scratch_.path() + "/SUB").c_str(), 0755), 0);
  scratch_.Write("SUB/P2.FAX", StarfaxFile({MarkedPage(400)}));
  // The program makes SUB current before it reads the font or takes a shot.
  ASSERT_EQ(::symlink("/usr/share/unifont/unifont_jp.hex", (scratch_.path() + "/font.hex").c_str()),
            0);
  const ProcessResult run =
      RunQob({"SUB/P2.FAX"}, "shot:here.png f10", scratch_.path(), {{"QOB_FONT", "font.hex"}});
  EXPECT_EQ(run.status, 0) << run.err;
  const Shot here = ReadShot(scratch_.path() + "/here.png");
  EXPECT_FALSE(ReadShot(scratch_.path() + "/SUB/here.png").valid());
  const Shot absolute = ScreenAfter({"SUB/P2.FAX"}, "shot:SHOT f10",
                                    {{"QOB_FONT", "/usr/share/unifont/unifont_jp.hex"}});
  ASSERT_TRUE(here.valid());
  EXPECT_TRUE(here.SameRegion(absolute, 0, 0, 640, 400));
}

// The viewer's output on a terminal: "\nWait a moment." is ended by a line
// feed at exit, so that the shell's prompt starts on a line of its own.
TEST_F(MouseTest, TerminalOutputEndsWithALineEnd) {
  int terminal = -1;
  const pid_t child = ::forkpty(&terminal, nullptr, nullptr, nullptr);
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::chdir(scratch_.path().c_str());
    ::setenv("QOB_VIDEO", "headless", 1);
    ::setenv("QOB_KEYS", "f10", 1);
    ::setenv("LC_ALL", "C", 1);
    const std::string program = std::string(QOB_BUILD_DIR) + "/qob";
    ::execl(program.c_str(), program.c_str(), "P1.FAX", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  std::string output;
  char buffer[256];
  for (ssize_t got; (got = ::read(terminal, buffer, sizeof buffer)) > 0;)
    output.append(buffer, size_t(got));
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(terminal);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The terminal turns each line feed into a carriage return and a line feed.
  EXPECT_EQ(output, "\r\nWait a moment.\r\n");
}

}  // namespace
}  // namespace qob::e2e
