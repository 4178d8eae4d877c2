// The windows drawn over the frame: the text window (a panel with an
// optional title bar and a grid of 8x20 text cells), the one-line message
// box centred in the page window, and the four-plane screen save under them.
#pragma once

#include "pc98/key_codes.h"

namespace qob::ui {

// Draws a raised window with text area (x, y, width, height), the title bar
// above it when title is not null; the cursor goes to column 0, row 0.
void OpenTextWindow(const char* title, int x, int y, int width, int height);
// Paints the last window's whole area, title bar included, in colour 0.
void CloseTextWindow();
void SetTextCursor(int column, int row);
// Draws text at the cursor and advances the column by its length in bytes.
void PutText(const char* text, int ink, int paper);
// printf-style; at most 81 bytes; ink 8 on paper 11.
void PrintText(const char* format, ...);

// The message box's two kinds: a progress box on paper 11 while work goes on,
// a prompt that waits for a key on paper 15.
enum class MessageBoxKind { Progress, Prompt };
// Opens the box, saving the screen under it; does nothing while it is open.
void OpenMessageBox(MessageBoxKind kind);
// Puts the saved screen back; does nothing while the box is closed.
void CloseMessageBox();
bool MessageBoxOpen();
// printf-style at the message cursor, ink 8 on the box's paper.
void MessagePrint(const char* format, ...);
// printf-style, drawn as one line centred in the box's 50 cells.
void MessagePrintCentred(const char* format, ...);
// Shows the message in the box, waits for a key, closes the box and drops
// keys typed ahead; returns the key.
pc98::KeyCode ShowMessage(const char* format, ...);

// Copy the rectangle's bytes of all four planes of the drawing page to the
// one set of save buffers and back (at most 68 rows of 61 bytes).
void SaveScreenRect(int x, int y, int width, int height);
void RestoreScreenRect(int x, int y, int width, int height);

}  // namespace qob::ui
