// Viewing one file: producing its pages one at a time and running the view
// of the current zoom on each, acting on the command the view returns.
#pragma once

#include <cstdint>

namespace qob::control {

// Views the file (DrivePrefix is put before the name). 1: the viewing ended
// and the caller goes on; 0: the user chose Quit and the program is to end.
// Always returns with the normal layout on the screen.
int ViewFile(const char* fileName);

// Produces the current page in the page store, with the status box shown
// meanwhile: 1 when it can be shown, 0 when not (a message has been shown).
// With /LOG, a decode log that cannot be created is reported once per file:
// the message is shown when logFailureShown is false, which it then becomes.
int DecodeCurrentPage(bool& logFailureShown);

// Switch the page frame between the whole screen and the area right of the
// menu panel, and redraw.
void EnterFullScreenLayout();
void LeaveFullScreenLayout();

// The zoom code that ZoomNext (full, half, quarter, full) or ZoomPrev (full,
// quarter, half, full) leads to from `zoom`; any other command unchanged.
uint16_t ResolveZoomStep(uint16_t command, uint16_t zoom);

}  // namespace qob::control
