// The CRT BIOS calls of interrupt 18h the viewer uses: key sense, shift
// status and the font pattern read.
#pragma once

#include <cstdint>

namespace qob::platform::crtbios {

// AH = 04h: one bit per key of the group, set while the key is down. Group 7
// holds the arrows: bit 2 up (3Ah), bit 3 left (3Bh), bit 4 right (3Ch),
// bit 5 down (3Dh). Each call is a key-sense query (the script's hold: counts them).
uint8_t KeySense(uint8_t group);

// AH = 02h: the shift keys; bit 0 = SHIFT.
uint8_t ShiftStatus();

// AH = 14h: the font pattern of `code` into buffer: two size bytes, then the
// pattern. DX = 8000h | n gives the 8x16 half-width glyph of code n (16 rows).
void ReadFontPattern(uint16_t code, uint8_t* buffer);

}  // namespace qob::platform::crtbios
