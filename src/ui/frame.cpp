// The screen frame (first landing: the interface only).
#include "ui/frame.h"

namespace qob::ui {
namespace {
ScreenLayout layout{
    640, 400, 80, {0, 0, 128, 48}, {0, 48, 128, 352}, {128, 0, 512, 400}, {144, 16, 480, 368}};
platform::Palette palette{};
}  // namespace
const ScreenLayout& CurrentScreenLayout() {
  return layout;
}
void SetPageFrame(Rect frame) {
  layout.pageFrame = frame;
}
void ReadScreenResolution() {}
const platform::Palette& DefaultPalette() {
  return palette;
}
const platform::Palette& MonoPalette() {
  return palette;
}
void DrawLine(int, int, int, int, int) {}
void FillRect(int, int, int, int, int, int) {}
void DrawBevelBox(int, int, int, int, int, int, int) {}
void DrawScreenFrame() {}
void DrawIconPanel() {}
void DrawMenuPanel() {}
void DrawPageFrame() {}
void DrawMenu(int, const char*, const char* const*) {}
void DrawKeyCap(int) {}
void DrawKeyDigit(int, int, int) {}
void MarkMenuEntry(uint16_t, int) {}
}  // namespace qob::ui
