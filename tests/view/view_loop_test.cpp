// The view loop driven by key scripts: the key mapping and the commands with
// their limits, the arrow priority, scrolling while an arrow is held, and the
// information window with the picture under it put back.
#include "view/view_loop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "container/fax_file.h"
#include "pc98/keyboard.h"
#include "pc98/text.h"
#include "platform/codepage.h"
#include "platform/console.h"
#include "platform/crtbios.h"
#include "platform/ems.h"
#include "platform/headless_front.h"
#include "platform/key_script.h"
#include "platform/machine.h"
#include "platform/mouse.h"
#include "platform/pacing.h"
#include "store/page_store.h"
#include "ui/frame.h"
#include "ui/screen_probe.h"
#include "view/page_fixture.h"
#include "view/viewport.h"

namespace qob::view {
namespace {

using container::FaxFormat;
using enum pc98::Command;

// A script that does not parse fails the test with the parser's message. The ASSERT leaves only
// this helper, so the calling test still runs on to its next statement.
void Script(const char* text) {
  std::string error;
  ASSERT_TRUE(platform::SetKeyScriptText(text, error)) << error;
}

std::vector<uint8_t> Screen() {
  return qob::testing::PlaneSnapshot();
}

// Each test gets a new machine, an open page store and a reset view. The FaxFile and the ViewState
// are shared by the whole program, so SetUp overwrites them and TearDown puts the FaxFile back.
class ViewLoopTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { pc98::ReadAnkFontFromRom(); }
  void SetUp() override {
    savedFile_ = container::CurrentFaxFile();
    platform::console::SetKeyDefinitions(pc98::KeyDefinitionTable());
    // A return of 1 means the store is open. On failure the ASSERT ends SetUp and the test body is
    // skipped, but TearDown still runs.
    ASSERT_EQ(store::OpenPageStore(store::kStorePageCount), 1);
    ui::SetPageFrame(ui::Rect{128, 0, 512, 400});
    ui::DrawScreenFrame(ui::EgcUse::Off);
    container::FaxFile& file = container::CurrentFaxFile();
    file.format = FaxFormat::Starfax;
    file.currentPage = 0;
    // With a last page of -1 the page-down key is not stopped by the page count: the command cases
    // below expect it to work from page 97 and to stop at 98.
    file.lastPage = -1;
    CurrentViewState() = ViewState{};
    // The window has to be set after the reset, which would clear it, and after the page frame has
    // been set, since it is taken from the resulting layout.
    CurrentViewState().window = ui::CurrentScreenLayout().pageWindow;
  }
  void TearDown() override {
    store::ClosePageStore();
    container::CurrentFaxFile() = savedFile_;
  }

  // An A4 page of 1152 rows in the store and the FaxFile.
  static void StorePage() {
    // The page is computed once and shared by the tests; the fixed seed gives the same pixels in
    // every run. It must still be written to the store on each call, because every test opens the
    // store anew.
    static const testing::TestPage page = testing::MakeRandomPage(1728, 1152, 11);
    page.Store();
    container::FaxFile& file = container::CurrentFaxFile();
    file.width = 1728;
    file.totalLines = 1152;
  }

 private:
  platform::FreshMachine machine_;
  container::FaxFile savedFile_;
};

TEST_F(ViewLoopTest, KeysMapToCommands) {
  struct Case {
    pc98::KeyCode key;
    bool shift;
    pc98::KeyCode mapped;
  };
  const Case cases[] = {
      {pc98::kKeyRollUp, false, kPrevPage},
      {pc98::kKeyRollDown, false, kNextPage},
      {'1', false, kZoomFull},
      {'4', true, kFullScreen},
      {'9', false, kInfo},
      {'0', false, '0'},
      {0x0D, false, kRotateLeft},
      {0x0D, true, kRotateRight},
      {0x20, false, kZoomNext},
      {0x20, true, kZoomPrev},
      {'a', false, 'a'},
      {'a', true, 'a'},
      {0x1B, true, 0x1B},
      {kZoomQuarter, false, kZoomQuarter},
      {pc98::kKeyShiftF1, false, kZoomNext},
      {pc98::kKeyUp, false, pc98::kKeyUp},
      {pc98::kUnknownKey, false, pc98::kUnknownKey},
      {0x82A0, true, 0x82A0},  // a Shift-JIS character
      {0xB1, false, 0xB1},     // a half-width katakana
  };
  for (const Case& c : cases) {
    // SHIFT comes from the host's state and not from the key code, so it is set for each case;
    // otherwise the setting of the case before would stay in force.
    platform::crtbios::SetHostShift(c.shift);
    EXPECT_EQ(mapViewKey(c.key), c.mapped) << std::hex << c.key << (c.shift ? " with SHIFT" : "");
  }
  // These two entries are compared with plain numbers, so a changed value shows up here even if
  // the named commands in the cases above change along with it.
  EXPECT_EQ(CommandKeyTable[6], 0x8D);
  EXPECT_EQ(CommandKeyTable[7], 0x0D);
}

TEST_F(ViewLoopTest, CommandsAndTheirLimits) {
  // `own` is the zoom command of the view on show, whose key must give nothing. A `command` of 0
  // means that the key was read but leaves the view loop nothing to do.
  struct Case {
    const char* script;
    uint16_t own;
    int16_t currentPage, lastPage;
    FaxFormat format;
    uint16_t command;
  };
  constexpr FaxFormat kSfx = FaxFormat::Starfax;
  constexpr FaxFormat kRaw = FaxFormat::RawBitmap;
  // Paging down stops at the last page: from 2 of 3 it gives kNextPage, from 3 of 3 it gives 0.
  // Paging up stops at page 0. A raw bitmap does not page at all, not even up from page 1. Digits
  // act like the function keys, so "f1" and "1" both give 0 when the view is already at full size.
  const Case cases[] = {
      {"f1", kZoomFull, 0, -1, kSfx, 0},
      {"1", kZoomFull, 0, -1, kSfx, 0},
      {"f1", kZoomHalf, 0, -1, kSfx, kZoomFull},
      {"1", kZoomQuarter, 0, -1, kSfx, kZoomFull},
      {"3", kZoomQuarter, 0, -1, kSfx, 0},
      {"f4", kZoomFull, 0, -1, kSfx, kFullScreen},
      {"rolldown", kZoomFull, 3, 3, kSfx, 0},
      {"rolldown", kZoomFull, 2, 3, kSfx, kNextPage},
      {"f6", kZoomFull, 97, -1, kSfx, kNextPage},
      {"6", kZoomFull, 98, -1, kSfx, 0},
      {"rolldown", kZoomFull, 0, -1, kRaw, 0},
      {"rollup", kZoomFull, 0, 3, kSfx, 0},
      {"rollup", kZoomHalf, 1, -1, kSfx, kPrevPage},
      {"5", kZoomFull, 4, 4, kSfx, kPrevPage},
      {"rollup", kZoomFull, 1, 1, kRaw, 0},
      {"f7", kZoomFull, 0, -1, kSfx, kRotateRight},
      {"s-ret", kZoomFull, 0, -1, kSfx, kRotateRight},
      {"ret", kZoomFull, 0, -1, kSfx, kRotateLeft},
      {"space", kZoomHalf, 0, -1, kSfx, kZoomNext},
      {"s-space", kZoomHalf, 0, -1, kSfx, kZoomPrev},
      {"s-f2", kZoomFull, 0, -1, kSfx, kZoomPrev},
      {"esc", kZoomQuarter, 0, -1, kSfx, kEscape},
      {"f10", kZoomFull, 0, -1, kSfx, kQuit},
      {"0", kZoomFull, 0, -1, kSfx, 0},
      {"up", kZoomFull, 0, -1, kSfx, 0},
      {"byte:7F byte:4C", kZoomFull, 0, -1, kSfx, 0},
      {"x", kZoomFull, 0, -1, kSfx, 0},
  };
  for (const Case& c : cases) {
    container::FaxFile& file = container::CurrentFaxFile();
    file.currentPage = c.currentPage;
    file.lastPage = c.lastPage;
    file.format = c.format;
    Script(c.script);
    EXPECT_EQ(readViewCommand(c.own), c.command)
        << c.script << " page " << c.currentPage << " of " << c.lastPage;
  }
  // No key waiting: nothing.
  Script("hold:up:1");
  // A held arrow is sensed by readArrowKeys and does not count as a key to read, so the call
  // returns 0 at once instead of waiting.
  EXPECT_EQ(readViewCommand(kZoomFull), 0);
}

TEST_F(ViewLoopTest, ArrowsHeldTogetherActInPriorityOrder) {
  struct Case {
    const char* script;
    pc98::KeyCode arrow;
  };
  // Right wins over the other three, and both left and down win over up. One arrow is returned
  // even when several are held, so there is no diagonal scrolling.
  const Case cases[] = {
      {"hold:right+down:1", pc98::kKeyRight},
      {"hold:left+up:1", pc98::kKeyLeft},
      {"hold:up+down:1", pc98::kKeyDown},
      {"hold:up:1", pc98::kKeyUp},
      {"hold:up+down+left+right:1", pc98::kKeyRight},
  };
  for (const Case& c : cases) {
    Script(c.script);
    EXPECT_EQ(readArrowKeys(), c.arrow) << c.script;
  }
  Script("");
  EXPECT_EQ(readArrowKeys(), 0);
}

// A held arrow scrolls one step per key sense while it is down; the own
// zoom's key does nothing and the next command ends the view.
TEST_F(ViewLoopTest, RunViewScrollsWhileAnArrowIsHeld) {
  StorePage();
  struct Case {
    ZoomLevel zoom;
    const char* script;
    uint16_t command;
    int16_t scrollX, scrollY;
  };
  // One step is 16: three senses of down give 48, and two of right give 32. In the second case
  // down is held too, but right has priority, so scrollY stays 0. In the first, "f1" and "1" both
  // name the zoom on show and are passed over until "f2" ends the view.
  const Case cases[] = {
      {ZoomLevel::Full, "hold:down:3 f1 1 f2", kZoomHalf, 0, 48},
      {ZoomLevel::Half, "hold:right+down:2 esc", kEscape, 32, 0},
      // At the top-left, up and left do nothing; the key press of an arrow
      // is ignored.
      {ZoomLevel::Quarter, "hold:up+left:4 up left f6", kNextPage, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    // Scroll positions are kept per zoom in the shared state, so without the reset a case would
    // start where an earlier one had stopped.
    CurrentViewState() = ViewState{};
    Script(c.script);
    EXPECT_EQ(runView(c.zoom, 1728, 1152), c.command);
    const ViewState& state = CurrentViewState();
    EXPECT_EQ(state.scrollX[size_t(c.zoom)], c.scrollX);
    EXPECT_EQ(state.scrollY[size_t(c.zoom)], c.scrollY);
    // The screen is the page at the position reached.
    const std::vector<uint8_t> scrolled = Screen();
    // prepareView draws the whole picture again for the same position, so equal planes show that
    // scrolling step by step left nothing wrong behind. It works on a copy, and the snapshot must
    // be taken first because the redraw overwrites the screen.
    ViewState fresh = state;
    prepareView(fresh);
    EXPECT_EQ(Screen(), scrolled);
  }
}

// A front end that paces the view loop as the window does, on a fake clock
// that each input request moves on by a little work; after `seconds` it
// types ESC. At the first request the wheel turns `notches` down.
class FakeClockFrontEnd : public platform::FrontEnd {
 public:
  // now_ and end_ both count from Start(), so the run lasts `seconds` of fake time however long
  // the test really takes.
  FakeClockFrontEnd(double refreshRate, double seconds, int notches = 0)
      : notches_(notches),
        pacer_(refreshRate),
        end_(Start() +
             std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds))) {}
  void ShowGraphics(bool) override {}
  // Each request costs 200 microseconds of fake time. A poll that the pacer takes for the loop's
  // own then moves the clock to the end of the frame, where the window would sleep. Presenting and
  // the end of the run are judged by the clock after that jump.
  void Service(platform::InputRequest request) override {
    platform::mouse::TurnWheel(0, notches_);
    // Clearing the count makes the wheel turn on the first request only.
    notches_ = 0;
    now_ += std::chrono::microseconds(200);
    if (request != platform::InputRequest::Read && request != platform::InputRequest::Wait &&
        pacer_.IsLoopPoll(request, now_)) {
      // The clock must move before StartFrame, so that the next frame begins where this one ended.
      now_ = pacer_.frameEnd();
      pacer_.StartFrame(request, now_);
    }
    if (pacer_.PresentDue(now_)) {
      pacer_.Presented(now_);
      ++presents_;
    }
    // ESC is typed only while no input is pending; otherwise every request after the end would add
    // another one to the queue.
    if (now_ >= end_ && platform::console::PendingInput() == 0) platform::console::TypeByte(0x1B);
  }
  void SetTitle(const std::string&) override {}
  bool closed() const override { return false; }
  void Close() override {}
  int presents() const { return presents_; }

 private:
  using Clock = platform::PollPacer::Clock;
  static Clock::time_point Start() { return Clock::time_point{} + std::chrono::hours(1); }
  int notches_;
  platform::PollPacer pacer_;
  Clock::time_point now_ = Start();
  Clock::time_point end_;
  int presents_ = 0;
};

TEST_F(ViewLoopTest, HeldArrowScrollsAtThePc98FrameRateWhateverTheRefresh) {
  StorePage();
  for (const double refresh : {30.0, 60.0, 144.0}) {
    SCOPED_TRACE(refresh);
    CurrentViewState() = ViewState{};
    // Small steps keep the run clear of the page's end: about 85 steps of 8 are 680 rows, while a
    // page of 1152 rows in a window of at most 400 can scroll at least 752. Steps of 16 would
    // reach the bottom and hide the pace.
    CurrentViewState().scroll.step = 8;
    platform::SetActiveKeyScript(nullptr);  // the host's keyboard
    auto frontEnd = std::make_unique<FakeClockFrontEnd>(refresh, 1.5);
    // The pointer is moved away below, so the counter is read through this reference, and only
    // until the next front end is installed.
    const FakeClockFrontEnd& paced = *frontEnd;
    platform::InstallFrontEnd(std::move(frontEnd));
    platform::crtbios::SetHostArrows(platform::crtbios::kArrowDown);
    EXPECT_EQ(runView(ZoomLevel::Full, 1728, 1152), kEscape);
    // 1.5 seconds at 56.4 steps a second, 8 pixels a step.
    EXPECT_NEAR(CurrentViewState().scrollY[0] / 8, 84.6, 1);
    // The screen is presented at most once per refresh, with one more for the start: up to 46
    // times at 30 Hz and 217 at 144 Hz.
    EXPECT_LE(paced.presents(), int(refresh * 1.5) + 1);
    // The arrow is released first, or it would scroll along with the wheel in the second run.
    platform::crtbios::SetHostArrows(0);
    // The wheel's notches come at the same pace: 0.5 seconds take 28 of 60.
    CurrentViewState() = ViewState{};
    CurrentViewState().scroll.step = 8;
    platform::InstallFrontEnd(std::make_unique<FakeClockFrontEnd>(refresh, 0.5, 60));
    EXPECT_EQ(runView(ZoomLevel::Full, 1728, 1152), kEscape);
    EXPECT_NEAR(CurrentViewState().scrollY[0] / 8, 28.2, 1);
    // About 32 of the 60 notches are still waiting here and would scroll the next run if they were
    // kept.
    platform::mouse::DropEvents();
    platform::InstallFrontEnd(std::make_unique<platform::HeadlessFrontEnd>());
  }
}

// The information window in the middle of the page window shows the file's
// details, waits for any key, which it consumes, and puts the picture back.
TEST_F(ViewLoopTest, InformationWindowShowsTheFileAndPutsThePictureBack) {
  StorePage();
  struct Case {
    const char* name;
    int16_t width, resolution, coding;
    FaxFormat format;
    const char* paper;
    const char* resolutionText;
    const char* codingText;
    const char* nameShown;
  };
  // A width of 1728 shows as A4, and both 2048 and 1000 as B4. A raw bitmap shows "None" although
  // its coding is 1. The long path keeps its last 36 characters after three dots, 39 cells in all.
  const Case cases[] = {
      {"B:P1.FAX", 1728, 1, 0, FaxFormat::Starfax, "A4", "Fine", "MH", "B:P1.FAX"},
      {"B:P2.FFF", 2048, 0, 1, FaxFormat::Fff, "B4", "Normal", "MR", "B:P2.FFF"},
      {"RAW.BIN", 1728, 1, 1, FaxFormat::RawBitmap, "A4", "Fine", "None", "RAW.BIN"},
      {"ODD", 1000, 1, 0, FaxFormat::RawCoded, "B4", "Fine", "MH", "ODD"},
      {"/home/somebody/with/a/rather/long/path/to/the/fax/PAGE0001.FAX", 1728, 1, 0,
       FaxFormat::Starfax, "A4", "Fine", "MH", "...er/long/path/to/the/fax/PAGE0001.FAX"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    container::FaxFile& file = container::CurrentFaxFile();
    file.name = c.name;
    file.width = c.width;
    file.resolution = c.resolution;
    file.coding = c.coding;
    file.format = c.format;
    file.decodedLines = 1100;
    file.errorLines = 12;
    CurrentViewState() = ViewState{};
    CurrentViewState().window = ui::CurrentScreenLayout().pageWindow;
    // The view keeps the stored page's size while file.width changes from case to case, so the
    // width affects the text in the window and not the picture.
    CurrentViewState().pageWidth = 1728;
    CurrentViewState().pageHeight = 1152;
    prepareView(CurrentViewState());
    const std::vector<uint8_t> picture = Screen();

    // The starting text makes the test fail if the watcher is never called, since success is an
    // empty list of mismatches.
    std::string shown = "not shown";
    // The window is gone again when readViewCommand returns, so its text has to be checked while
    // the keys are being read. Each call replaces the result, so the last one counts.
    auto watch = [&] {
      // Cells of 8 x 20 pixels from (228, 172): ink 8 on paper 11.
      const std::string coding = std::string("符号化 : ") + c.codingText;
      shown =
          qob::testing::TextMismatches(228, 172, c.nameShown, 8, 11) +
          qob::testing::TextMismatches(228 + 16, 192,
                                       platform::Sjis(std::string("用  紙 : ") + c.paper), 8, 11) +
          qob::testing::TextMismatches(
              228 + 136, 192, platform::Sjis(std::string("分解能 : ") + c.resolutionText), 8, 11) +
          qob::testing::TextMismatches(228 + 16, 212, platform::Sjis(coding), 8, 11) +
          qob::testing::TextMismatches(228 + 136, 212, platform::Sjis("ライン : 1100 (  12)"), 8,
                                       11);
    };
    // "9" opens the window, "f1" closes it and "esc" must be left over. The last check passes
    // kZoomHalf as its own zoom, so an "f1" still waiting would come back as kZoomFull instead of
    // being ignored.
    Script("9 f1 esc");
    const uint16_t command =
        qob::testing::WatchingKeyReads(watch, [] { return readViewCommand(kZoomFull); });
    EXPECT_EQ(command, 0);
    EXPECT_EQ(shown, "");
    EXPECT_EQ(Screen(), picture) << "the picture under the window is back";
    // f1 closed the window and was consumed; the next key is ESC.
    EXPECT_EQ(readViewCommand(kZoomHalf), kEscape);
  }
}

}  // namespace
}  // namespace qob::view
