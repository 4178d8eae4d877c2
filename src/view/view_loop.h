// The view loop: while a page is shown, scrolls it as long as an arrow key is
// held, opens the information window, and returns the command the per-file
// loop must carry out.
#pragma once

#include <array>
#include <cstdint>

#include "pc98/key_codes.h"
#include "view/view_types.h"

namespace qob::view {

// Entry i: the key that also gives command 7F01h + i, bit 7 set when SHIFT is
// held with it; 00h none. SHIFT+RETURN turns right, RETURN left.
inline constexpr std::array<uint8_t, 10> CommandKeyTable = {0x00, 0x00, 0x00, 0x00, 0x00,
                                                            0x00, 0x8D, 0x0D, 0x00, 0x00};
// Space gives ZoomNext, SHIFT+space ZoomPrev.
inline constexpr uint8_t kZoomNextKey = 0x20;
inline constexpr uint8_t kZoomPrevKey = 0xA0;

// Whether SHIFT is held, as the key mapping asks for it.
inline constexpr uint8_t kShiftStatusBit = 0x01;

// The command code of a zoom level (ZoomFull, ZoomHalf, ZoomQuarter).
uint16_t ZoomCommand(ZoomLevel zoom);

// Shows the page (width x height pixels, the FaxFile's width and totalLines)
// at the zoom and runs until a command comes: Escape, Quit, RotateRight,
// RotateLeft, ZoomNext, ZoomPrev, ZoomFull, ZoomHalf, ZoomQuarter (never the
// own zoom's), FullScreen, PrevPage or NextPage. The mouse scrolls too: a
// wheel notch is a step, a drag moves the page with the pointer; a file
// dropped on the window returns Escape.
uint16_t runView(ZoomLevel zoom, int width, int height);

// Whether a view was left (as by ESC) because a file was dropped on the
// window since the last call; the call clears it.
bool TakeLeftForDroppedFile();

// One poll of the keyboard: a command code, or 0 for no key or a key that
// does nothing here (the own zoom's code, a page turn past the limits, the
// information window once it is closed).
uint16_t readViewCommand(uint16_t ownZoomCode);

// ROLL UP/DOWN to the page turns, digits 1-9 to the function keys' codes,
// the keys of CommandKeyTable and space (with SHIFT as it is held now) to
// their commands; any other key unchanged.
pc98::KeyCode mapViewKey(pc98::KeyCode key);

// The arrow held down now (kKeyRight, kKeyLeft, kKeyDown, kKeyUp, in that
// order of priority) or 0.
pc98::KeyCode readArrowKeys();

// The information window over the middle of the page window: the file's
// name, paper size, resolution, coding and line counts, until any key.
void showPageInfo();

}  // namespace qob::view
