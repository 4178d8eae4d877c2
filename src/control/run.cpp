// The run: command line, start-up, the recovery point, the viewing and the
// orderly shutdown.
#include "control/run.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "container/fax_file.h"
#include "control/command_line.h"
#include "control/path_argument.h"
#include "control/recovery.h"
#include "control/run_settings.h"
#include "control/view_file.h"
#include "pc98/key_codes.h"
#include "pc98/keyboard.h"
#include "pc98/text.h"
#include "platform/codepage.h"
#include "platform/console.h"
#include "platform/gfx.h"
#include "platform/machine.h"
#include "platform/mouse.h"
#include "store/page_store.h"
#include "ui/file_selector.h"
#include "ui/frame.h"
#include "ui/windows.h"
#include "view/view_loop.h"

namespace qob::control {
namespace {

// Logical pages of expanded memory the page store needs.
constexpr int kStorePages = 50;

// Console sequences of the PC-98 text screen.
constexpr char kHideCursor[] = "\x1b[>5h";
constexpr char kHideFunctionKeyLine[] = "\x1b[>1h";
constexpr char kShowFunctionKeyLine[] = "\x1b[>1l";
constexpr char kShowCursor[] = "\x1b[>5l";

// IOCTL device information bits.
constexpr uint16_t kCharacterDevice = 0x0080;
constexpr uint16_t kRawMode = 0x0020;

// The critical-error messages by DOS error code; codes above 12 take the last.
constexpr const char* kCriticalErrorMessages[] = {
    "1. 書き込み禁止です. Hit any key.",
    "2. このドライブは使用できません. Hit any key.",
    "3. ドライブの準備ができていません. Hit any key.",
    "4. コマンド指定の誤りです. Hit any key.",
    "5. ＣＲＣエラーが発生しました. Hit any key.",
    "6. ドライブリクエストの誤りです. Hit any key.",
    "7. シークエラーが発生しました. Hit any key.",
    "8. このディスクは扱えません. Hit any key.",
    "9. セクタが見つかりません. Hit any key.",
    "10.プリンタの用紙切れです. Hit any key.",
    "11.ディスク異常です. Hit any key.",
    "12.ディスク異常です. Hit any key.",
    "13.ディスク異常です. Hit any key.",
};
constexpr const char* kFatMessage = "ＦＡＴ不良です. このディスクは使用できません.";
// Bit 7 of the device status's high byte: the error is in the FAT.
constexpr uint16_t kFatError = 0x8000;

// A console line: Shift-JIS text and its trailing control bytes.
void WriteLine(int fileDescriptor, const char* utf8, const char* tail) {
  std::fflush(stdout);
  std::string line = platform::Sjis(utf8);
  line += tail;
  platform::WriteConsoleText(fileDescriptor, line);
}

// The full path of the running program file, for the font cache beside it;
// the argument vector's first element when the system does not tell.
std::string ProgramPath(const char* argumentZero) {
  char buffer[PATH_MAX];
  ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (length > 0) return std::string(buffer, static_cast<size_t>(length));
  return argumentZero != nullptr ? std::string(argumentZero) : std::string();
}

int ViewDroppedPath(const std::string& hostPath);

// Views a file, and then each file dropped on the window while it was shown.
// A view left for a dropped file comes back when that file's viewing ends
// (with ESC), opened anew: the user goes back to where they were.
int ViewFileAndDrops(const char* fileName) {
  int result = ViewFile(fileName);
  for (;;) {
    if (result == 0) return 0;
    const bool leftForDrop = view::TakeLeftForDroppedFile();
    const std::optional<std::string> dropped = platform::mouse::TakeDroppedFile();
    if (!dropped) return result;
    if (ViewDroppedPath(*dropped) == 0) return 0;
    if (!leftForDrop) return result;
    result = ViewFile(fileName);
  }
}

// The file selector over the current directory of the drive prefix in force.
// 0 when the user quit from a file viewed from it, 1 otherwise.
int RunSelector() {
  bool quit = false;
  auto view = [&quit](const char* fileName) {
    const int result = ViewFileAndDrops(fileName);
    if (result == 0) quit = true;
    return result;
  };
  auto viewDropped = [&quit](const std::string& hostPath) {
    const int result = ViewDroppedPath(hostPath);
    if (result == 0) quit = true;
    return result;
  };
  ui::RunFileSelector(
      {DrivePrefix(), VersionBanner(), view, viewDropped, CurrentRunSettings().formatByContent});
  return quit ? 0 : 1;
}

// A file (or a directory) dropped on the window, opened as if named on the
// command line: its directory becomes current, with no drive prefix, for as
// long as it is viewed (a directory: its selector runs); then the directory
// and the drive prefix that were in force come back, so that whatever the
// user was in goes on as before. 0 when the user quit, 1 otherwise.
int ViewDroppedPath(const std::string& hostPath) {
  const std::string prefix = DrivePrefix();
  const std::optional<std::string> directory = platform::dos::CurrentDirectory(0);
  SetDrivePrefix("");
  int result = 1;
  if (platform::dos::ChangeDirectory(hostPath) == 0) {
    // The selector's list over an empty page window, as at start.
    const ui::Rect window = ui::CurrentScreenLayout().pageWindow;
    ui::FillRect(window.x, window.y, window.width, window.height, 0, 0);
    result = RunSelector();
  } else {
    const size_t separator = hostPath.find_last_of('/');
    const std::string name =
        separator == std::string::npos ? hostPath : hostPath.substr(separator + 1);
    const std::string folder = separator == 0 ? "/" : hostPath.substr(0, separator);
    if (separator != std::string::npos && platform::dos::ChangeDirectory(folder) != 0) {
      ui::ShowMessage("%s", platform::Sjis("指定されたパスが見つかりません."));
    } else {
      result = ViewFileAndDrops(name.c_str());
    }
  }
  if (directory) platform::dos::ChangeDirectory(*directory);
  SetDrivePrefix(prefix);
  return result;
}

}  // namespace

int ProbeEgc() {
  return (platform::BiosWorkByte054D() & platform::kBiosEgcPresentBit) != 0 ? 1 : 0;
}

CommandLineOutcome ReadCommandLine(int argumentCount, const char* const* arguments,
                                   std::optional<std::string>& fileName) {
  RunSettings& settings = CurrentRunSettings();
  settings = RunSettings{};
  fileName.reset();
  for (int i = 1; i < argumentCount; ++i) {
    const char* argument = arguments[i];
    if (IsHelpArgument(argument)) return CommandLineOutcome::Help;
    if (IsVersionArgument(argument)) return CommandLineOutcome::Version;
    if (IsOptionArgument(argument)) {
      if (!ApplyOption(argument + 1)) return CommandLineOutcome::Usage;
    } else {
      settings.path = argument;
    }
  }
  FinishOptions();
  if (SplitPathArgument(settings.path, fileName) == 0) return CommandLineOutcome::PathRejected;
  return CommandLineOutcome::Run;
}

void ParseCommandLine(int argumentCount, char** arguments) {
  RunSettings& settings = CurrentRunSettings();
  std::optional<std::string> fileName;
  switch (ReadCommandLine(argumentCount, arguments, fileName)) {
    case CommandLineOutcome::Usage:
      PrintUsage();
    case CommandLineOutcome::Help:
      platform::WriteConsoleText(1, ViewerHelpText() + "\n");
      std::exit(0);
    case CommandLineOutcome::Version:
      platform::WriteConsoleText(1, VersionText("qob"));
      std::exit(0);
    case CommandLineOutcome::PathRejected:
      std::exit(0);
    case CommandLineOutcome::Run:
      break;
  }
  if (settings.egcMode == EgcChoice::Probe) {
    settings.egcMode = ProbeEgc() == 1 ? EgcChoice::Always : EgcChoice::Never;
  }
  pc98::LoadAnkFont(ProgramPath(argumentCount > 0 ? arguments[0] : nullptr).c_str());
  Run(fileName, settings.monoPalette);
  platform::ShutdownMachine();
  std::fflush(stdout);
  std::exit(0);
}

void Run(const std::optional<std::string>& fileName, PaletteChoice monoPalette) {
  StartUp(monoPalette);
  bool aborted = false;
  try {
    ui::DrawScreenFrame(EgcUseOf(CurrentRunSettings()));
    // A click on a menu button is its function key.
    platform::mouse::SetButtonHitTest(ui::MenuKeyAt);
    if (fileName) {
      ViewFileAndDrops(fileName->c_str());
    } else {
      RunSelector();
    }
  } catch (const RecoveryAbort&) {
    aborted = true;
    // A blitter may have left the charger on.
    platform::MachineGrcg().WriteMode(0);
  }
  platform::mouse::SetButtonHitTest(nullptr);
  Shutdown();
  RestoreDirectory();
  if (aborted) WriteLine(2, "ERROR: マッピングできません（ＥＭＳ）.", "\n\a");
}

void StartUp(PaletteChoice monoPalette) {
  if (store::OpenPageStore(kStorePages) == 0) {
    WriteLine(1, "Error: ＥＭＳメモリの不足です.", "\a\n");
    std::exit(1);
  }
  SetConsoleMode(1, ConsoleMode::Raw);
  platform::dos::SetCriticalErrorHandler(CriticalErrorHandler);
  SetUpScreen(monoPalette);
}

void SetUpScreen(PaletteChoice monoPalette) {
  pc98::SetConsoleCtrlKeys(1);
  platform::gfx::SetGraphicsMode();
  platform::gfx::LoadPalette(monoPalette == PaletteChoice::Monochrome ? ui::MonoPalette()
                                                                      : ui::DefaultPalette());
  // The user sees the empty page 1 while the frame is drawn on page 0.
  platform::gfx::SetDrawPage(1);
  platform::gfx::ClearScreen();
  platform::gfx::SetShownPage(1);
  platform::gfx::SetDrawPage(0);
  platform::gfx::ClearScreen();
  platform::console::WriteOutput(kHideCursor);
  platform::console::WriteOutput(kHideFunctionKeyLine);
  pc98::InstallKeyDefinitions();
  ui::ReadScreenResolution();
}

void Shutdown() {
  platform::gfx::ClearScreen();
  pc98::RestoreKeyDefinitions();
  pc98::SetConsoleCtrlKeys(0);
  platform::gfx::RestoreDefaultMode();
  platform::console::WriteOutput(kShowFunctionKeyLine);
  platform::console::WriteOutput(kShowCursor);
  if (store::ClosePageStore() == 0) WriteLine(1, "Error: Release EMS.", "\a\n");
  SetConsoleMode(1, ConsoleMode::Cooked);
}

void SetConsoleMode(int handle, ConsoleMode mode) {
  const bool raw = mode == ConsoleMode::Raw;
  uint16_t information = platform::console::GetDeviceInformation(handle);
  if ((information & kCharacterDevice) != 0) {
    information = raw ? (information | kRawMode) : (information & ~kRawMode);
    platform::console::SetDeviceInformation(handle, information & 0x00FF);
  }
  platform::console::SetBreakChecking(!raw);
}

const char* CriticalErrorMessage(uint16_t deviceStatus, uint16_t errorCode) {
  if ((deviceStatus & kFatError) != 0) return platform::Sjis(kFatMessage);
  size_t code = std::min<size_t>(errorCode & 0xFF, 12);
  return platform::Sjis(kCriticalErrorMessages[code]);
}

platform::dos::CriticalAction CriticalErrorHandler(uint16_t deviceStatus, uint16_t errorCode) {
  ui::OpenMessageBox(ui::MessageBoxKind::Prompt);
  ui::MessagePrintCentred("%s", CriticalErrorMessage(deviceStatus, errorCode));
  const pc98::KeyCode key = pc98::ReadKey();
  ui::CloseMessageBox();
  // An error that never clears would otherwise hold the user in the prompt.
  if (key == pc98::kKeyEscape) return platform::dos::CriticalAction::Fail;
  return platform::dos::CriticalAction::Retry;
}

}  // namespace qob::control
