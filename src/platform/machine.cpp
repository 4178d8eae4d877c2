// The machine in use and its units' accessors, the settings that shape it,
// and the dispatch of input requests to the front end and the key script.
#include "platform/machine.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/headless_front.h"
#include "platform/host_settings.h"
#include "platform/key_script.h"
#include "platform/mouse.h"
#include "platform/terminal.h"

namespace qob::platform {
namespace {

// BIOS work byte 0000:054Dh, bit 6: the EGC is present.
constexpr uint8_t kEgcPresent = 0x40;

// Where the machine in use is found: the program's own machine, made on
// first use, until a FreshMachine puts another in.
Machine*& CurrentSlot() {
  static Machine programMachine;
  static Machine* current = &programMachine;
  return current;
}

// A setting that names a relative path is made absolute now, from the
// directory the program was started in: the program changes its current
// directory before it reads the font or a drive.
void AnchorPathSetting(const char* name) {
  std::optional<std::string> value = ReadSetting(name);
  if (!value || value->empty() || (*value)[0] == '/') return;
  ::setenv(name, PathFromCurrentDirectory(*value).c_str(), 1);
}

void CheckDriveSettings() {
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const std::string name = std::string("QOB_DRIVE_") + letter;
    std::optional<std::string> value = ReadSetting(name.c_str());
    if (!value) continue;
    struct stat status {};
    if (value->empty() || stat(value->c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
      RejectSetting(name.c_str(), "'" + *value + "' is not a directory");
    }
  }
}

}  // namespace

Machine::Machine() : Machine(MachineConfig{}) {}

Machine::Machine(const MachineConfig& config)
    : ems(config.emsPages, config.emsFailMap),
      keyScript(std::make_unique<KeyScript>(std::vector<KeyToken>{})),
      frontEnd(std::make_unique<HeadlessFrontEnd>()),
      biosWorkByte054D(config.egcPresent ? kEgcPresent : 0) {}

Machine::~Machine() = default;
Machine::Machine(Machine&&) = default;
Machine& Machine::operator=(Machine&&) = default;

Machine& CurrentMachine() {
  return *CurrentSlot();
}

FreshMachine::FreshMachine() : FreshMachine(MachineConfig{}) {}

FreshMachine::FreshMachine(const MachineConfig& config)
    : machine_(std::make_unique<Machine>(config)), previous_(CurrentSlot()) {
  CurrentSlot() = machine_.get();
}

FreshMachine::~FreshMachine() {
  CurrentSlot() = previous_;
}

Vram& MachineVram() {
  return CurrentMachine().vram;
}

Grcg& MachineGrcg() {
  return CurrentMachine().grcg;
}

Egc& MachineEgc() {
  return CurrentMachine().egc;
}

Ems& MachineEms() {
  return CurrentMachine().ems;
}

KanjiRom& MachineKanjiRom() {
  return CurrentMachine().kanjiRom;
}

uint8_t BiosWorkByte054D() {
  return CurrentMachine().biosWorkByte054D;
}

FrontEndSettings InitMachine(HostUse use) {
  // Every setting is checked before anything else happens.
  FrontEndSettings frontEnd;
  frontEnd.video = ReadChoiceSetting("QOB_VIDEO", "window|headless", "window") == "window"
                       ? VideoMode::Window
                       : VideoMode::Headless;
  frontEnd.scale = ReadNumberSetting("QOB_SCALE", 1, 8, 0);
  std::vector<KeyToken> tokens;
  const std::optional<std::string> keys = ReadSetting("QOB_KEYS");
  if (keys) {
    std::string error;
    if (!ParseKeyScript(*keys, tokens, error)) RejectSetting("QOB_KEYS", error);
  }
  frontEnd.keysFromHost = !keys.has_value();
  MachineConfig config;
  config.egcPresent = ReadChoiceSetting("QOB_EGC", "1|0", "1") == "1";
  config.emsPages = ReadNumberSetting("QOB_EMS_PAGES", 0, 2048, 256);
  config.emsFailMap = ReadNumberSetting("QOB_EMS_FAIL_MAP", 1, 1 << 30, 0);
  const std::optional<std::string> font = ReadSetting("QOB_FONT");
  if (font && font->empty()) RejectSetting("QOB_FONT", "the path is empty");
  AnchorPathSetting("QOB_FONT");
  CheckDriveSettings();
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    AnchorPathSetting((std::string("QOB_DRIVE_") + letter).c_str());
  }
  // Output that left a terminal's cursor mid-line ("Wait a moment.") is
  // ended at exit, so that the shell's prompt starts on a line of its own.
  static const bool lineEndRegistered = std::atexit(terminal::EndLineAtExit) == 0;
  (void)lineEndRegistered;
  CurrentMachine() = Machine(config);
  if (use == HostUse::Converter) return frontEnd;

  std::string error;
  if (!CheckFont(error)) {
    if (font) RejectSetting("QOB_FONT", error);
    std::fprintf(stderr, "qob: %s (install the unifont package or set QOB_FONT)\n", error.c_str());
    std::exit(2);
  }
  // A window without a script is the user's keyboard; headless without one
  // is an empty script.
  if (keys || frontEnd.video == VideoMode::Headless) {
    SetActiveKeyScript(std::make_unique<KeyScript>(std::move(tokens)));
  } else {
    SetActiveKeyScript(nullptr);
  }
  return frontEnd;
}

void ShutdownMachine() {
  MachineFrontEnd().Close();
}

void ResetMachine() {
  CurrentMachine() = Machine();
}

FrontEnd& MachineFrontEnd() {
  return *CurrentMachine().frontEnd;
}

std::unique_ptr<FrontEnd> InstallFrontEnd(std::unique_ptr<FrontEnd> frontEnd) {
  std::unique_ptr<FrontEnd> previous = std::move(CurrentMachine().frontEnd);
  CurrentMachine().frontEnd = std::move(frontEnd);
  return previous;
}

void SetWindowTitle(const char* fileName, int page, int pageCount) {
  std::string title = "QOB";
  if (fileName != nullptr && *fileName != '\0') {
    title += " - ";
    title += fileName;
    if (page >= 1) {
      title += " (" + std::to_string(page);
      if (pageCount >= 1) title += "/" + std::to_string(pageCount);
      title += ")";
    }
  }
  MachineFrontEnd().SetTitle(title);
}

void ServiceInputRequest(InputRequest request) {
  FrontEnd& frontEnd = MachineFrontEnd();
  frontEnd.Service(request);
  if (!frontEnd.closed()) {
    if (request == InputRequest::Read && console::PendingInput() == 0) mouse::DropEvents();
    if (KeyScript* script = ActiveKeyScript()) script->OnInputRequest(request);
    return;
  }
  // The window is gone: every key read gets ESC so that the program ends
  // through its normal shutdown; one that keeps asking is ended.
  if (request != InputRequest::KeySense && console::PendingInput() == 0) console::TypeByte(0x1B);
  if (++CurrentMachine().requestsAfterClose >= kRequestsAfterScriptEnd) {
    std::fprintf(stderr, "qob: the window was closed and the program still asks for input\n");
    terminal::NoteOutput(STDERR_FILENO, "\n");
    std::exit(3);
  }
}

}  // namespace qob::platform
