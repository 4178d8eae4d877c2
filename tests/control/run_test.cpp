// The critical-error handler: its messages, its prompt in the message box
// (also over an open status box), the key it waits for, the retry and ESC's
// failure; and the message of a decode log that cannot be created.
#include "control/run.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "container/fax_file.h"
#include "container/identify.h"
#include "control/run_settings.h"
#include "control/view_file.h"
#include "pc98/keyboard.h"
#include "pc98/text.h"
#include "platform/codepage.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/gfx.h"
#include "platform/machine.h"
#include "platform/vram.h"
#include "store/page_store.h"
#include "support/fax_stream.h"
#include "t4/decode_log.h"
#include "t4/decode_page.h"
#include "ui/frame.h"
#include "ui/windows.h"

namespace qob::control {
namespace {

using Picture = std::vector<uint8_t>;

// The shown page's pixels in the message box's area (180, 186, 408, 28).
Picture MessageBoxArea() {
  // Row by row from the top, one byte a pixel: 28 rows of 408 give 11424 bytes, so two pictures
  // compare equal only when every pixel's index is the same.
  Picture picture;
  for (int y = 186; y < 186 + 28; ++y) {
    for (int x = 180; x < 180 + 408; ++x) {
      picture.push_back(static_cast<uint8_t>(platform::MachineVram().ShownPixelIndex(x, y)));
    }
  }
  return picture;
}

// Taken before an operation and again after it, to prove that closing the box put back everything
// it had covered.
Picture WholeScreen() {
  Picture picture;
  for (int y = 0; y < platform::kScreenHeight; ++y) {
    for (int x = 0; x < platform::kScreenWidth; ++x) {
      picture.push_back(static_cast<uint8_t>(platform::MachineVram().ShownPixelIndex(x, y)));
    }
  }
  return picture;
}

// A front end that, each time the program waits for a key, notes what the
// message box shows and types the answer (a space unless told).
class PromptWatcher : public platform::FrontEnd {
 public:
  void ShowGraphics(bool) override {}
  // Only a read with nothing typed ahead counts as a prompt. The picture is taken before the
  // answer is typed, while the box is still open, and the typed byte then satisfies the waiting
  // read, so each wait adds one entry to prompts.
  void Service(platform::InputRequest request) override {
    if (request != platform::InputRequest::Read || platform::console::PendingInput() > 0) return;
    prompts.push_back(MessageBoxArea());
    platform::console::TypeByte(answer);
  }
  void SetTitle(const std::string&) override {}
  bool closed() const override { return false; }
  void Close() override {}
  std::vector<Picture> prompts;
  // A space lets the handler retry the failed operation; 0x1B (ESC) makes it fail.
  uint8_t answer = ' ';
};

// Sets up the framed screen, a small file to open and the handler under test. A test injects
// errors into platform::dos and calls it; the handler then prompts, the watcher records the box
// and answers, and the test compares the record with a box drawn by PromptOf.
class CriticalErrorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pc98::LoadAnkFont((directory_.path() + "/qob").c_str());
    platform::gfx::SetGraphicsMode();
    platform::gfx::LoadPalette(ui::DefaultPalette());
    ui::ReadScreenResolution();
    ui::DrawScreenFrame(ui::EgcUse::Off);
    // Two bytes are enough: the tests only open this file or read two bytes from it.
    directory_.Write("P1.FAX", {'S', 'F'});
    auto watcher = std::make_unique<PromptWatcher>();
    // The raw pointer is fetched before the move, since InstallFrontEnd takes over ownership. It
    // is valid only as long as the installed front end lives.
    watcher_ = watcher.get();
    platform::InstallFrontEnd(std::move(watcher));
    platform::dos::SetCriticalErrorHandler(CriticalErrorHandler);
  }
  // The message box as it looks with `text` in it, drawn on its own.
  Picture PromptOf(const char* text, ui::MessageBoxKind kind) {
    // Uses the same drawing calls as the program but waits for no key, so it adds nothing to the
    // watcher's prompts. The kind must match the box the prompt appeared in, because the paper
    // differs. The text goes through "%s" so that a percent sign in it is not taken as a format.
    ui::OpenMessageBox(kind);
    ui::MessagePrintCentred("%s", text);
    Picture picture = MessageBoxArea();
    ui::CloseMessageBox();
    return picture;
  }
  std::string File() const { return directory_.path() + "/P1.FAX"; }

  // Declared first, so it is built before the other members and destroyed after them.
  platform::FreshMachine machine_;
  faxtest::TempDirectory directory_;
  PromptWatcher* watcher_ = nullptr;
};

TEST(CriticalErrorMessageTest, ChosenByErrorCodeOrTheFatBit) {
  struct Case {
    uint16_t deviceStatus;
    uint16_t errorCode;
    const char* message;
  };
  // The number shown is the error code plus one, as 2 gives "3." and 11 gives "12.", but codes 12,
  // 13 and 15 all give "13.". Bit 0x8000 of the device status overrides the code: 0x8100 with code
  // 0 gives the FAT message, while 0x0100 without that bit changes nothing.
  const Case cases[] = {
      {0x0000, 0, "1. 書き込み禁止です. Hit any key."},
      {0x0100, 2, "3. ドライブの準備ができていません. Hit any key."},
      {0x0000, 4, "5. ＣＲＣエラーが発生しました. Hit any key."},
      {0x0000, 9, "10.プリンタの用紙切れです. Hit any key."},
      {0x0000, 11, "12.ディスク異常です. Hit any key."},
      {0x0000, 12, "13.ディスク異常です. Hit any key."},
      {0x0000, 13, "13.ディスク異常です. Hit any key."},
      {0x0000, 0x0F, "13.ディスク異常です. Hit any key."},
      {0x0000, 0x1A02, "3. ドライブの準備ができていません. Hit any key."},  // the low byte
      {0x8000, 2, "ＦＡＴ不良です. このディスクは使用できません."},
      {0x8100, 0, "ＦＡＴ不良です. このディスクは使用できません."},
  };
  for (const Case& c : cases) {
    // The message is in Shift-JIS, the literals above are UTF-8, so it is converted before
    // comparing.
    EXPECT_EQ(platform::SjisToUtf8(CriticalErrorMessage(c.deviceStatus, c.errorCode)), c.message)
        << c.deviceStatus << " " << c.errorCode;
  }
}

TEST_F(CriticalErrorTest, PromptsInTheMessageBoxAndRetriesAfterEachKey) {
  Picture before = WholeScreen();
  // Three failures, each answered with a space: the open is tried four times and the last attempt
  // succeeds, which leaves three prompts and a valid handle.
  platform::dos::InjectMediumErrors(3, ENOMEDIUM);
  int handle = platform::dos::OpenRead(File());
  EXPECT_GE(handle, 0);
  platform::dos::Close(handle);
  ASSERT_EQ(watcher_->prompts.size(), 3u);
  Picture expected = PromptOf(platform::Sjis("3. ドライブの準備ができていません. Hit any key."),
                              ui::MessageBoxKind::Prompt);
  for (const Picture& prompt : watcher_->prompts) EXPECT_EQ(prompt, expected);
  // Every typed answer was consumed by its own prompt, so none is left over as a keystroke for the
  // program.
  EXPECT_EQ(platform::console::PendingInput(), 0u);
  EXPECT_FALSE(ui::MessageBoxOpen());
  EXPECT_EQ(WholeScreen(), before);  // the screen under the box is back
}

TEST_F(CriticalErrorTest, PromptOverTheStatusBoxClosesIt) {
  Picture before = WholeScreen();
  ui::OpenMessageBox(ui::MessageBoxKind::Progress);
  ui::MessagePrintCentred("%s", platform::Sjis("デコード中です"));
  // The single error is used up by the open; after the retry both the open and the read succeed.
  platform::dos::InjectMediumErrors(1, EIO);
  char buffer[2];
  int handle = platform::dos::OpenRead(File());
  EXPECT_EQ(platform::dos::Read(handle, buffer, 2), 2);
  platform::dos::Close(handle);
  ASSERT_EQ(watcher_->prompts.size(), 1u);
  // The prompt is written into the open box, on its paper 11.
  EXPECT_EQ(watcher_->prompts[0], PromptOf(platform::Sjis("12.ディスク異常です. Hit any key."),
                                           ui::MessageBoxKind::Progress));
  EXPECT_FALSE(ui::MessageBoxOpen());
  EXPECT_EQ(WholeScreen(), before);
  ui::CloseMessageBox();  // the status box's own close then does nothing
  EXPECT_EQ(WholeScreen(), before);
}

TEST_F(CriticalErrorTest, EscapeFailsTheOperationAndTheProgramGoesOn) {
  Picture before = WholeScreen();
  watcher_->answer = 0x1B;
  // Far more errors than one attempt uses, so the single prompt below shows that ESC ended the
  // retries, not that the errors ran out.
  platform::dos::InjectMediumErrors(1000, EIO);
  EXPECT_EQ(platform::dos::OpenRead(File()), -1);
  // Drops the errors still pending, so that no later call meets them.
  platform::dos::InjectMediumErrors(0, 0);
  ASSERT_EQ(watcher_->prompts.size(), 1u);
  EXPECT_EQ(watcher_->prompts[0], PromptOf(platform::Sjis("12.ディスク異常です. Hit any key."),
                                           ui::MessageBoxKind::Prompt));
  EXPECT_FALSE(ui::MessageBoxOpen());
  EXPECT_EQ(WholeScreen(), before);
}

TEST_F(CriticalErrorTest, AReadOnlyFileSystemPromptsOnceAndFails) {
  // The answer is still a space, which retries other errors. Here the call fails after one prompt
  // although many errors remain, so a read-only file system is not retried.
  platform::dos::InjectMediumErrors(1000, EROFS);
  EXPECT_EQ(platform::dos::Create(directory_.path() + "/qoblog.0"), -1);
  platform::dos::InjectMediumErrors(0, 0);
  ASSERT_EQ(watcher_->prompts.size(), 1u);
  EXPECT_EQ(watcher_->prompts[0], PromptOf(platform::Sjis("1. 書き込み禁止です. Hit any key."),
                                           ui::MessageBoxKind::Prompt));
}

// Decoding a page with /LOG where its log cannot be created: the page is
// decoded, and the user is told once for the file.
class DecodeLogFailureTest : public CriticalErrorTest {
 protected:
  void SetUp() override {
    CriticalErrorTest::SetUp();
    faxtest::FaxStream stream;
    // Forty coded lines of 1728 pixels and the end-of-page code: the count that the tests expect
    // in decodedLines.
    for (int i = 0; i < 40; ++i) stream.LineMH(faxtest::PatternRow(1728, i), 1728);
    stream.Rtc();
    directory_.Write("P1.FAX",
                     faxtest::Concat({t4enc::StarfaxHeader(true, false), stream.Bytes()}));
    // The working directory belongs to the whole process, so it is kept here and restored in
    // TearDown.
    char here[4096];
    ASSERT_NE(::getcwd(here, sizeof here), nullptr);
    start_ = here;
    ASSERT_EQ(::chdir(directory_.path().c_str()), 0);  // where the log goes
    // The current fax file is shared state. Its name, format and page fields are set before
    // IdentifyFaxFile, which works on them.
    container::FaxFile& fax = container::CurrentFaxFile();
    fax.name = File();
    fax.format = container::FaxFormat::Starfax;
    fax.currentPage = 0;
    fax.lastPage = -1;
    ASSERT_EQ(container::IdentifyFaxFile(), 0);
    ASSERT_EQ(store::OpenPageStore(50), 1);
    CurrentRunSettings().decodeLog = t4::DecodeLogging::On;
  }
  // Undoes what outlives the fixture: the page store, the log setting, errors left from the 1000
  // injected, and the working directory, which is left before directory_ is destroyed.
  void TearDown() override {
    store::ClosePageStore();
    CurrentRunSettings().decodeLog = t4::DecodeLogging::Off;
    platform::dos::InjectMediumErrors(0, 0);
    ASSERT_EQ(::chdir(start_.c_str()), 0);
  }
  // Asks the system directly, not through platform::dos, so injected errors cannot affect the
  // answer.
  bool LogWritten() const { return ::access((directory_.path() + "/qoblog.0").c_str(), F_OK) == 0; }
  std::string start_;
};

TEST_F(DecodeLogFailureTest, AnUnwritableDirectoryGivesOneMessagePerFile) {
  const Picture message =
      PromptOf(t4::DecodeLogFailureMessage(0).c_str(), ui::MessageBoxKind::Prompt);
  // Limited to writing calls, so the fax file itself can still be read and only the log's creation
  // fails. EACCES brings up no critical-error prompt, unlike EROFS in the next test.
  platform::dos::InjectMediumErrors(1000, EACCES, platform::dos::InjectedCalls::Writing);
  // The caller keeps this flag from page to page: the first failure sets it, and while it is set
  // the message is not shown again.
  bool shown = false;
  EXPECT_EQ(DecodeCurrentPage(shown), 1);
  EXPECT_EQ(container::CurrentFaxFile().decodedLines, 40);
  ASSERT_EQ(watcher_->prompts.size(), 1u);
  EXPECT_EQ(watcher_->prompts[0], message);
  EXPECT_TRUE(shown);
  // The same file's next page: no second message.
  EXPECT_EQ(DecodeCurrentPage(shown), 1);
  EXPECT_EQ(watcher_->prompts.size(), 1u);
  EXPECT_FALSE(LogWritten());
}

TEST_F(DecodeLogFailureTest, AReadOnlyFileSystemPromptsOnceThenTellsOfTheLog) {
  platform::dos::InjectMediumErrors(1000, EROFS, platform::dos::InjectedCalls::Writing);
  bool shown = false;
  EXPECT_EQ(DecodeCurrentPage(shown), 1);
  ASSERT_EQ(watcher_->prompts.size(), 2u);
  // The prompt is written into the open status box, then the log's message.
  EXPECT_EQ(watcher_->prompts[0], PromptOf(platform::Sjis("1. 書き込み禁止です. Hit any key."),
                                           ui::MessageBoxKind::Progress));
  // By now the status box has been closed by the first prompt, so this message has a box of its
  // own, of the Prompt kind.
  EXPECT_EQ(watcher_->prompts[1],
            PromptOf(t4::DecodeLogFailureMessage(0).c_str(), ui::MessageBoxKind::Prompt));
  EXPECT_FALSE(LogWritten());
}

// No errors are injected: the counterpart that shows the message and the flag depend on the
// failure alone.
TEST_F(DecodeLogFailureTest, AWritableDirectoryGetsTheLogWithoutAMessage) {
  bool shown = false;
  EXPECT_EQ(DecodeCurrentPage(shown), 1);
  EXPECT_TRUE(watcher_->prompts.empty());
  EXPECT_FALSE(shown);
  EXPECT_TRUE(LogWritten());
}

TEST(DecodeLogMessageTest, NamesTheLogInTheSystemsWords) {
  // The page number is appended without padding, with one digit or two.
  EXPECT_EQ(platform::SjisToUtf8(t4::DecodeLogFailureMessage(0)),
            "ログファイル qoblog.0 を作成できません.");
  EXPECT_EQ(platform::SjisToUtf8(t4::DecodeLogFailureMessage(98)),
            "ログファイル qoblog.98 を作成できません.");
}

// Start-up puts the machine into the viewer's state and the shutdown leaves
// it as the end of the run must: cursor and function-key line shown, key
// definitions back, console cooked, break checking on.
TEST(StartUpTest, StartUpAndShutdownSetAndUndoTheMachineState) {
  platform::FreshMachine machine;
  std::array<uint8_t, platform::console::kKeyDefinitionBytes> original{};
  // Kept for comparison after Shutdown, which must bring back these definitions and not just some
  // default table.
  platform::console::ReadKeyDefinitions(original);
  const uint16_t deviceBefore = platform::console::GetDeviceInformation(1);
  // The second round starts from the state the first Shutdown left, so the pair must also work
  // when repeated in one process.
  for (PaletteChoice mono : {PaletteChoice::Colour, PaletteChoice::Monochrome}) {
    StartUp(mono);
    EXPECT_TRUE(platform::console::CursorHidden());
    EXPECT_TRUE(platform::console::FunctionKeyLineHidden());
    EXPECT_FALSE(platform::console::BreakChecking());
    // In the DOS device word bit 0x80 marks a character device and bit 0x20 raw mode. Raw mode is
    // checked only if standard output is a device, not when it is redirected to a file.
    if ((deviceBefore & 0x80) != 0) {
      EXPECT_NE(platform::console::GetDeviceInformation(1) & 0x20, 0);
    }
    std::array<uint8_t, platform::console::kKeyDefinitionBytes> installed{};
    platform::console::ReadKeyDefinitions(installed);
    EXPECT_EQ(installed, pc98::KeyDefinitionTable());
    EXPECT_EQ(platform::console::CtrlKeys(), 0);
    // The cleared page 1 is shown while the frame is drawn on page 0.
    EXPECT_EQ(platform::MachineVram().shownPage(), 1);
    EXPECT_EQ(platform::MachineVram().drawPage(), 0);
    const platform::Palette& palette =
        mono == PaletteChoice::Monochrome ? ui::MonoPalette() : ui::DefaultPalette();
    for (int i = 0; i < 16; ++i) {
      EXPECT_EQ(platform::MachineVram().palette[i].red, palette[i].red)
          << static_cast<int>(mono) << " " << i;
      EXPECT_EQ(platform::MachineVram().palette[i].blue, palette[i].blue)
          << static_cast<int>(mono) << " " << i;
    }
    EXPECT_EQ(ui::CurrentScreenLayout().screenWidth, 640);
    EXPECT_EQ(ui::CurrentScreenLayout().screenHeight, 400);
    Shutdown();
    EXPECT_FALSE(platform::console::CursorHidden());
    EXPECT_FALSE(platform::console::FunctionKeyLineHidden());
    EXPECT_TRUE(platform::console::BreakChecking());
    EXPECT_EQ(platform::console::GetDeviceInformation(1) & 0x20, 0);
    std::array<uint8_t, platform::console::kKeyDefinitionBytes> restored{};
    platform::console::ReadKeyDefinitions(restored);
    EXPECT_EQ(restored, original);
    EXPECT_EQ(platform::console::CtrlKeys(), 1);
  }
}

}  // namespace
}  // namespace qob::control
