// The machine's single instances, its settings and the dispatch of input
// requests to the front end and the key script.
#include "platform/machine.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/codepage.h"
#include "platform/console.h"
#include "platform/crtbios.h"
#include "platform/gfx.h"
#include "platform/headless_front.h"
#include "platform/host_settings.h"
#include "platform/kanji_rom.h"
#include "platform/key_script.h"
#if defined(__EMSCRIPTEN__)
#include "platform/web_front.h"
#else
#include "platform/sdl_front.h"
#endif

namespace qob::platform {
namespace {

// BIOS work byte 0000:054Dh, bit 6: the EGC is present.
constexpr uint8_t kEgcPresent = 0x40;

bool ReadEgcSetting() {
  return ReadChoiceSetting("QOB_EGC", "1|0", "1") == "1";
}

struct HostState {
  bool egcPresent = ReadEgcSetting();
  std::unique_ptr<FrontEnd> frontEnd = std::make_unique<HeadlessFrontEnd>();
  long requestsAfterClose = 0;  // input requests since the window was closed
};

HostState& Host() {
  static HostState state;
  return state;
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

Vram& MachineVram() {
  static Vram vram;
  return vram;
}

Grcg& MachineGrcg() {
  static Grcg grcg;
  return grcg;
}

Egc& MachineEgc() {
  static Egc egc;
  return egc;
}

uint8_t BiosWorkByte054D() {
  return Host().egcPresent ? kEgcPresent : 0;
}

void InitMachine(HostUse use) {
  // Every setting is checked before anything else happens.
  const std::string video = ReadChoiceSetting("QOB_VIDEO", "window|headless", "window");
  const int scale = ReadNumberSetting("QOB_SCALE", 1, 8, 2);
  std::vector<KeyToken> tokens;
  const std::optional<std::string> keys = ReadSetting("QOB_KEYS");
  if (keys) {
    std::string error;
    if (!ParseKeyScript(*keys, tokens, error)) RejectSetting("QOB_KEYS", error);
  }
  Host().egcPresent = ReadEgcSetting();
  ReadNumberSetting("QOB_EMS_PAGES", 0, 2048, 256);
  ReadNumberSetting("QOB_EMS_FAIL_MAP", 1, 1 << 30, 0);
  const std::optional<std::string> font = ReadSetting("QOB_FONT");
  if (font && font->empty()) RejectSetting("QOB_FONT", "the path is empty");
  CheckDriveSettings();
  if (use == HostUse::Converter) return;

  std::string error;
  if (!CheckFont(error)) {
    if (font) RejectSetting("QOB_FONT", error);
    std::fprintf(stderr, "qob: %s (install the unifont package or set QOB_FONT)\n", error.c_str());
    std::exit(2);
  }
  if (video == "window") {
#if defined(__EMSCRIPTEN__)
    // In the browser the window is the page's canvas.
    std::unique_ptr<FrontEnd> window = OpenWebFrontEnd(!keys.has_value());
    static_cast<void>(scale);
#else
    std::unique_ptr<FrontEnd> window = OpenSdlFrontEnd(scale, !keys.has_value(), error);
#endif
    if (!window) {
      std::fprintf(stderr,
                   "qob: cannot open a window (QOB_VIDEO=window): %s\n"
                   "qob: set QOB_VIDEO=headless to run without a window\n",
                   error.c_str());
      std::exit(2);
    }
    InstallFrontEnd(std::move(window));
  } else {
    InstallFrontEnd(std::make_unique<HeadlessFrontEnd>());
  }
  // A window without a script is the user's keyboard; headless without one
  // is an empty script.
  if (keys || video == "headless") {
    SetActiveKeyScript(std::make_unique<KeyScript>(std::move(tokens)));
  } else {
    SetActiveKeyScript(nullptr);
  }
  SetWindowTitle(nullptr);
}

void ShutdownMachine() {
  Host().frontEnd->Close();
}

void ResetMachine() {
  MachineVram().reset();
  MachineGrcg().reset();
  MachineEgc().reset();
  MachineKanjiRom().reset();
  gfx::ResetGraphics();
  console::ResetConsole();
  crtbios::ResetKeyboard();
  Host().egcPresent = ReadEgcSetting();
  Host().requestsAfterClose = 0;
}

FrontEnd& MachineFrontEnd() {
  return *Host().frontEnd;
}

std::unique_ptr<FrontEnd> InstallFrontEnd(std::unique_ptr<FrontEnd> frontEnd) {
  std::unique_ptr<FrontEnd> previous = std::move(Host().frontEnd);
  Host().frontEnd = std::move(frontEnd);
  return previous;
}

void SetWindowTitle(const char* fileName) {
  std::string title = "QOB";
  if (fileName != nullptr && *fileName != '\0') title += " - " + SjisToUtf8(fileName);
  MachineFrontEnd().SetTitle(title);
}

void ServiceInputRequest(InputRequest request) {
  FrontEnd& frontEnd = MachineFrontEnd();
  frontEnd.Service(request);
  if (!frontEnd.closed()) {
    if (KeyScript* script = ActiveKeyScript()) script->OnInputRequest(request);
    return;
  }
  // The window is gone: every key read gets ESC so that the program ends
  // through its normal shutdown; one that keeps asking is ended.
  if (request != InputRequest::KeySense && console::PendingInput() == 0) console::TypeByte(0x1B);
  if (++Host().requestsAfterClose >= kRequestsAfterScriptEnd) {
    std::fprintf(stderr, "qob: the window was closed and the program still asks for input\n");
    std::exit(3);
  }
}

}  // namespace qob::platform
