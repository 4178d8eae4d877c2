// The text window, the message box and the four-plane screen save under them.
#include "ui/windows.h"

#include <array>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "pc98/keyboard.h"
#include "pc98/text.h"
#include "platform/machine.h"
#include "ui/frame.h"

namespace qob::ui {
namespace {

// Every formatted line goes through a buffer of this size: at most 81 bytes.
constexpr size_t kFormatBufferBytes = 82;

constexpr int kCellWidth = 8;
constexpr int kRowHeight = 20;
constexpr int kBlack = 0;
constexpr int kInk = 8;
constexpr int kFace = 11;
constexpr int kTitleBar = 14;
constexpr int kMessageWaitPaper = 15;

constexpr int kMessageWidth = 400;
constexpr int kMessageHeight = 20;

// The screen save: one rectangle of up to 68 rows of 61 bytes per plane.
constexpr int kSaveRows = 68;
constexpr int kSaveRowBytes = 61;
constexpr size_t kSavePlaneBytes = kSaveRows * kSaveRowBytes;  // 4148

struct TextWindow {
  int16_t x = 0, y = 0, width = 0, height = 0;
  int16_t hasTitle = 0;
  int16_t column = 0, row = 0;
};

struct MessageBox {
  int16_t open = 0;
  int16_t x = 0, y = 0, width = kMessageWidth, height = kMessageHeight;
  int16_t paper = kFace;
  int16_t column = 0, row = 0;
};

TextWindow textWindow;
MessageBox messageBox;
std::array<std::array<uint8_t, kSavePlaneBytes>, platform::kPlaneCount> screenSaveBuffers{};

using Line = char[kFormatBufferBytes];

// Formats into `line`, cut at 81 bytes.
void FormatLine(Line& line, const char* format, va_list arguments) {
  if (std::vsnprintf(line, sizeof line, format, arguments) < 0) line[0] = '\0';
}

// Draws text at a window's cursor cell and moves the cursor past it.
void DrawAtCursor(int x, int y, int16_t& column, int16_t row, const char* text, uint16_t colour) {
  pc98::DrawText(x + 4 + kCellWidth * column, y + 2 + kRowHeight * row, text, colour,
                 CurrentScreenLayout().screenWidth);
  column = static_cast<int16_t>(column + std::strlen(text));
}

void MessageDraw(const char* text) {
  DrawAtCursor(messageBox.x, messageBox.y, messageBox.column, messageBox.row, text,
               pc98::TextColour(kInk, messageBox.paper));
}

void MessageDrawCentred(const char* message) {
  const int n = static_cast<int>(std::strlen(message));
  messageBox.column = 0;
  messageBox.row = 0;
  // A field of (50 - n) / 2 for one blank: at least one blank, and the line
  // centred in the box's 50 cells.
  Line line;
  // A long message is cut at 81 bytes like every formatted line.
  if (std::snprintf(line, sizeof line, "%*s%s", (kMessageWidth / kCellWidth - n) / 2, " ",
                    message) < 0) {
    line[0] = '\0';
  }
  MessageDraw(line);
}

// The byte range of a saved rectangle in one plane line, or false when the
// rectangle is too large for the save buffers or does not lie in VRAM.
struct SaveSpan {
  long firstByte;
  int rowBytes;
};
bool ScreenSaveSpan(int x, int y, int width, int height, SaveSpan& span) {
  const int bytesPerLine = CurrentScreenLayout().bytesPerLine;
  span.rowBytes = (x + width) / 8 - x / 8 + 1;
  span.firstByte = static_cast<long>(y) * bytesPerLine + x / 8;
  if (height > kSaveRows || span.rowBytes > kSaveRowBytes) return false;
  // Outside the plane there is nothing to copy; the checks keep the copy
  // within VRAM whatever a caller passes.
  if (x < 0 || y < 0 || height <= 0 || span.rowBytes <= 0) return false;
  const long lastByte =
      span.firstByte + static_cast<long>(height - 1) * bytesPerLine + span.rowBytes;
  return lastByte <= platform::kPlaneBytes;
}

}  // namespace

void OpenTextWindow(const char* title, int x, int y, int width, int height) {
  textWindow.x = static_cast<int16_t>(x);
  textWindow.y = static_cast<int16_t>(y);
  textWindow.width = static_cast<int16_t>(width);
  textWindow.height = static_cast<int16_t>(height);
  if (title != nullptr) {
    DrawBevelBox(BevelStyle::Raised, x - 4, y - 30, width + 8, 26, 3, kTitleBar);
    const int length = static_cast<int>(std::strlen(title));
    pc98::DrawText(x + (width - 8 * length) / 2, y - 25, title, pc98::TextColour(kInk, kTitleBar),
                   CurrentScreenLayout().screenWidth);
    textWindow.hasTitle = 1;
  } else {
    textWindow.hasTitle = 0;
  }
  DrawBevelBox(BevelStyle::Raised, x - 4, y - 4, width + 8, height + 8, 3, kFace);
  textWindow.column = 0;
  textWindow.row = 0;
}

void CloseTextWindow() {
  const TextWindow& w = textWindow;
  if (w.hasTitle) {
    FillRect(w.x - 4, w.y - 30, w.width + 8, w.height + 34, kBlack, kBlack);
  } else {
    FillRect(w.x - 4, w.y - 4, w.width + 8, w.height + 8, kBlack, kBlack);
  }
}

void SetTextCursor(int column, int row) {
  textWindow.column = static_cast<int16_t>(column);
  textWindow.row = static_cast<int16_t>(row);
}

void PutText(const char* text, int ink, int paper) {
  DrawAtCursor(textWindow.x, textWindow.y, textWindow.column, textWindow.row, text,
               pc98::TextColour(ink, paper));
}

void PrintText(const char* format, ...) {
  Line line;
  va_list arguments;
  va_start(arguments, format);
  FormatLine(line, format, arguments);
  va_end(arguments);
  PutText(line, kInk, kFace);
}

void OpenMessageBox(MessageBoxKind kind) {
  if (messageBox.open) return;
  messageBox.open = 1;
  const Rect& window = CurrentScreenLayout().pageWindow;
  messageBox.width = kMessageWidth;
  messageBox.height = kMessageHeight;
  messageBox.x = static_cast<int16_t>((window.width - kMessageWidth) / 2 + window.x);
  messageBox.y = static_cast<int16_t>((window.height - kMessageHeight) / 2 + window.y);
  messageBox.paper =
      static_cast<int16_t>(kind == MessageBoxKind::Prompt ? kMessageWaitPaper : kFace);
  SaveScreenRect(messageBox.x - 4, messageBox.y - 4, kMessageWidth + 8, kMessageHeight + 8);
  DrawBevelBox(BevelStyle::Sunken, messageBox.x - 4, messageBox.y - 4, kMessageWidth + 8,
               kMessageHeight + 8, 2, messageBox.paper);
}

void CloseMessageBox() {
  if (!messageBox.open) return;
  RestoreScreenRect(messageBox.x - 4, messageBox.y - 4, kMessageWidth + 8, kMessageHeight + 8);
  messageBox.open = 0;
}

bool MessageBoxOpen() {
  return messageBox.open != 0;
}

void MessagePrint(const char* format, ...) {
  Line line;
  va_list arguments;
  va_start(arguments, format);
  FormatLine(line, format, arguments);
  va_end(arguments);
  MessageDraw(line);
}

void MessagePrintCentred(const char* format, ...) {
  Line message;
  va_list arguments;
  va_start(arguments, format);
  FormatLine(message, format, arguments);
  va_end(arguments);
  MessageDrawCentred(message);
}

pc98::KeyCode ShowMessage(const char* format, ...) {
  Line message;
  va_list arguments;
  va_start(arguments, format);
  FormatLine(message, format, arguments);
  va_end(arguments);
  OpenMessageBox(MessageBoxKind::Prompt);
  // The formatted message is drawn as it stands: a '%' in it (a file name,
  // say) is not taken as a conversion a second time.
  MessageDrawCentred(message);
  const pc98::KeyCode key = pc98::ReadKey();
  CloseMessageBox();
  pc98::FlushKeyboard();
  return key;
}

// Both copy plane by plane, straight between VRAM and the buffers (the
// charger is off outside the drawing operations), rows one after another in
// the buffer.
void SaveScreenRect(int x, int y, int width, int height) {
  SaveSpan span;
  if (!ScreenSaveSpan(x, y, width, height, span)) return;
  platform::Vram& vram = platform::MachineVram();
  const int bytesPerLine = CurrentScreenLayout().bytesPerLine;
  for (int plane = 0; plane < platform::kPlaneCount; ++plane) {
    const uint8_t* source = vram.Plane(plane) + span.firstByte;
    uint8_t* buffer = screenSaveBuffers[plane].data();
    for (int r = 0; r < height; ++r, source += bytesPerLine, buffer += span.rowBytes) {
      std::memcpy(buffer, source, static_cast<size_t>(span.rowBytes));
    }
  }
}

void RestoreScreenRect(int x, int y, int width, int height) {
  SaveSpan span;
  if (!ScreenSaveSpan(x, y, width, height, span)) return;
  platform::Vram& vram = platform::MachineVram();
  const int bytesPerLine = CurrentScreenLayout().bytesPerLine;
  for (int plane = 0; plane < platform::kPlaneCount; ++plane) {
    uint8_t* destination = vram.Plane(plane) + span.firstByte;
    const uint8_t* buffer = screenSaveBuffers[plane].data();
    for (int r = 0; r < height; ++r, destination += bytesPerLine, buffer += span.rowBytes) {
      std::memcpy(destination, buffer, static_cast<size_t>(span.rowBytes));
    }
  }
}

}  // namespace qob::ui
