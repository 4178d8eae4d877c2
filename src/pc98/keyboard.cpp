// Keyboard input through the DOS console (first landing: the interface only).
#include "pc98/keyboard.h"

namespace qob::pc98 {
namespace {
std::array<uint8_t, 386> table{};
}
KeyCode ReadKey() {
  return kKeyEscape;
}
KeyCode PollKey() {
  return kNoKey;
}
int TakeKeyByte() {
  return -1;
}
void FlushKeyboard() {}
KeyCode TranslateKeySequence(uint8_t) {
  return kUnknownKey;
}
int InstallKeyDefinitions() {
  return 0;
}
int RestoreKeyDefinitions() {
  return 0;
}
void SetConsoleCtrlKeys(int) {}
const std::array<uint8_t, 386>& KeyDefinitionTable() {
  return table;
}
}  // namespace qob::pc98
