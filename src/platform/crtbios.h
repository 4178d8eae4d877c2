// The CRT BIOS calls of interrupt 18h the viewer uses: key sense, shift
// status and the font pattern read.
#pragma once

#include <cstdint>

namespace qob::platform::crtbios {

// AH = 04h: one bit per key of the group, set while the key is down. Group 7
// holds the arrows: bit 2 up (3Ah), bit 3 left (3Bh), bit 4 right (3Ch),
// bit 5 down (3Dh); other groups read 0. Each call is an input request; a
// key-script hold counts the calls for group 7.
uint8_t KeySense(uint8_t group);

// AH = 02h: the shift keys; bit 0 = SHIFT.
uint8_t ShiftStatus();

// AH = 14h: the font pattern of `code` into buffer: two size bytes (width
// and height in units of 8 dots), then the pattern. DX = 8000h | n gives the
// 8x16 half-width glyph of code n (01h 02h and 16 rows); DX = 00nnh the 8x8
// one (01h 01h and 8 rows); a JIS code 2121h-7E7Eh the 16x16 glyph (02h 02h
// and 16 rows of 2 bytes). The buffer must hold 34 bytes.
void ReadFontPattern(uint16_t code, uint8_t* buffer);

// Key-sense group 7 bits of the arrows.
inline constexpr uint8_t kArrowUp = 0x04;
inline constexpr uint8_t kArrowLeft = 0x08;
inline constexpr uint8_t kArrowRight = 0x10;
inline constexpr uint8_t kArrowDown = 0x20;
inline constexpr uint8_t kShiftBit = 0x01;

// --- The host side: what the front end reports as held down. ---
void SetHostArrows(uint8_t group7Bits);
void SetHostShift(bool down);
uint8_t HostArrows();

// The keys the host holds down, one of the machine's units; all up at power-on.
struct KeyboardState {
  uint8_t arrows = 0;  // group 7 bits of the arrows the host holds down
  bool shift = false;  // SHIFT held on the host
};

}  // namespace qob::platform::crtbios
