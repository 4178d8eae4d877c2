// Fuzzes the key script of QOB_KEYS, which comes from outside: any bytes
// parse or are refused with a message naming a token, and a script that
// parses is played against a view-like loop of polls, key senses and reads
// until it has run out, the mouse's events taken as the view takes them.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"
#include "platform/crtbios.h"
#include "platform/key_script.h"
#include "platform/machine.h"
#include "platform/mouse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qob::platform;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<KeyToken> tokens;
  std::string error;
  if (!ParseKeyScript(text, tokens, error)) {
    if (error.find("token ") != 0) std::abort();
    return 0;
  }
  // A shot writes a file on the host: the play leaves shots out. A drop only
  // hands its path to whoever takes it, and stays in.
  std::vector<KeyToken> played;
  for (KeyToken& token : tokens) {
    if (token.kind != KeyToken::Kind::Shot) played.push_back(std::move(token));
  }
  FreshMachine machine;
  SetActiveKeyScript(std::make_unique<KeyScript>(std::move(played)));
  for (int pass = 0; pass < 4 * 1024 && !ActiveKeyScript()->finished(); ++pass) {
    if (console::InputReady()) {
      while (console::PendingInput() > 0) console::DirectInput();
    }
    crtbios::KeySense(7);
    mouse::TakeEvent();
    mouse::TakeDroppedFile();
    if (pass % 7 == 6) console::DirectInput();
  }
  return 0;
}
