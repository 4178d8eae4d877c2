// Keyboard input through the DOS console: the programmable-key table that
// makes every function, cursor and editing key send 7Fh and one identifying
// byte, and the readers that turn the console's bytes into one KeyCode per
// key press.
#pragma once

#include <array>
#include <cstdint>

#include "pc98/key_codes.h"

namespace qob::pc98 {

// Waits for a key; never returns kNoKey or kUnknownKey.
KeyCode ReadKey();
// kNoKey at once when no input is waiting, else one key press (kUnknownKey
// for 7Fh followed by a byte the table does not know).
KeyCode PollKey();
// -1 when no input is waiting, else one byte of console input.
int TakeKeyByte();
// Discards all waiting console input.
void FlushKeyboard();

// The KeyCode of the byte that follows 7Fh, or kUnknownKey.
KeyCode TranslateKeySequence(uint8_t byte);

// Saves the console's key definitions and installs KeyDefinitionTable():
// 1 if installed now, 0 if it already was.
int InstallKeyDefinitions();
// Puts the saved definitions back: 1 if restored now, 0 if nothing was installed.
int RestoreKeyDefinitions();
// The console extension's control-key call: AX = 0 at start (atStart = 1), 1 at the end.
void SetConsoleCtrlKeys(int atStart);

// The definitions of all programmable keys in the console's 386-byte layout.
const std::array<uint8_t, 386>& KeyDefinitionTable();

}  // namespace qob::pc98
