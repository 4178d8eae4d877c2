// The CRT BIOS calls: key sense and shift status from the front end's keyboard
// state and the key script, and the font pattern read from the host font.
#include "platform/crtbios.h"

#include <cstring>

#include "platform/kanji_rom.h"
#include "platform/key_script.h"
#include "platform/machine.h"

namespace qob::platform::crtbios {
namespace {

KeyboardState& Keyboard() {
  return CurrentMachine().keyboard;
}

}  // namespace

uint8_t KeySense(uint8_t group) {
  ServiceInputRequest(InputRequest::KeySense);
  uint8_t bits = 0;
  if (group != 7) return 0;  // only the arrows are reported
  if (KeyScript* script = ActiveKeyScript()) bits |= script->SenseHeldArrows();
  bits |= Keyboard().arrows;
  return bits;
}

uint8_t ShiftStatus() {
  bool shift = Keyboard().shift;
  if (KeyScript* script = ActiveKeyScript()) shift = shift || script->shiftHeld();
  return shift ? kShiftBit : 0;
}

void ReadFontPattern(uint16_t code, uint8_t* buffer) {
  if ((code & 0xFF00) == 0x8000) {
    uint8_t rows[16];
    HalfWidthGlyph(static_cast<uint8_t>(code), rows);
    buffer[0] = 0x01;
    buffer[1] = 0x02;
    std::memcpy(buffer + 2, rows, 16);
  } else if ((code & 0xFF00) == 0) {
    // The 8x8 pattern: every second row of the 8x16 one.
    uint8_t rows[16];
    HalfWidthGlyph(static_cast<uint8_t>(code), rows);
    buffer[0] = 0x01;
    buffer[1] = 0x01;
    for (int row = 0; row < 8; ++row) buffer[2 + row] = rows[2 * row];
  } else {
    uint8_t rows[32];
    FullWidthGlyph(code, rows);
    buffer[0] = 0x02;
    buffer[1] = 0x02;
    std::memcpy(buffer + 2, rows, 32);
  }
}

void SetHostArrows(uint8_t group7Bits) {
  Keyboard().arrows = group7Bits;
}

void SetHostShift(bool down) {
  Keyboard().shift = down;
}

uint8_t HostArrows() {
  return Keyboard().arrows;
}

}  // namespace qob::platform::crtbios
