// The text window, the message box and the screen save (first landing: the
// interface only).
#include "ui/windows.h"

namespace qob::ui {
void OpenTextWindow(const char*, int, int, int, int) {}
void CloseTextWindow() {}
void SetTextCursor(int, int) {}
void PutText(const char*, int, int) {}
void PrintText(const char*, ...) {}
void OpenMessageBox(int) {}
void CloseMessageBox() {}
bool MessageBoxOpen() {
  return false;
}
void MessagePrint(const char*, ...) {}
void MessagePrintCentred(const char*, ...) {}
pc98::KeyCode ShowMessage(const char*, ...) {
  return pc98::kKeyEscape;
}
void SaveScreenRect(int, int, int, int) {}
void RestoreScreenRect(int, int, int, int) {}
}  // namespace qob::ui
