// The DOS console of the emulated machine: keyboard input (fed by the front
// end or the key script), the programmable-key definitions of interrupt DCh,
// the device settings of the standard handles, and console output.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qob::platform::console {

inline constexpr int kKeyDefinitionBytes = 386;

// IOCTL 4406h on handle 0: true (AL = FFh) when input is waiting. An input request.
bool InputReady();
// Function 07h: direct console input without echo; waits for a byte. An input request.
uint8_t DirectInput();
// Function 0Ch with AL = 00h: discards all waiting input. Takes no script token.
void FlushInput();
// Waits until a key, a mouse event or a dropped file is waiting, taking none
// of them (the host's mouse is not on the original). An input request.
void WaitForInputOrPointer();

// Interrupt DCh, CL = 0Ch / 0Dh with AX = 0000h: read or set the definitions
// of all programmable keys (386 bytes). CL = 0Fh: the control keys (AX 0 or 1).
void ReadKeyDefinitions(std::span<uint8_t, kKeyDefinitionBytes> buffer);
void SetKeyDefinitions(std::span<const uint8_t, kKeyDefinitionBytes> table);
void SetCtrlKeys(uint16_t ax);

// IOCTL 4400h / 4401h and function 3301h.
uint16_t GetDeviceInformation(int handle);
void SetDeviceInformation(int handle, uint16_t information);
void SetBreakChecking(bool on);
bool BreakChecking();

// Writes bytes to standard output through the console: the PC-98 console
// sequences (ESC [>1h, ESC [>5h and their 'l' forms) act on the emulated text
// screen (function-key line and cursor hidden or shown) and are not passed to
// the host terminal; other bytes go out in the terminal's encoding.
void WriteOutput(std::string_view bytes);
bool CursorHidden();
bool FunctionKeyLineHidden();

// The definition buffer's layout: f.1-f.10, then SHIFT+f.1-f.10, in records of
// 16 bytes; then the editing keys in records of 6 bytes in the order below.
inline constexpr int kFunctionKeyRecordBytes = 16;
inline constexpr int kShiftFunctionKeyOffset = 10 * kFunctionKeyRecordBytes;
inline constexpr int kEditKeyOffset = 20 * kFunctionKeyRecordBytes;
inline constexpr int kEditKeyRecordBytes = 6;
enum class EditKey {
  RollUp,
  RollDown,
  Ins,
  Del,
  Up,
  Left,
  Right,
  Down,
  HomeClr,
  Help,
  ShiftHomeClr
};
inline constexpr int EditKeyOffset(EditKey key) {
  return kEditKeyOffset + static_cast<int>(key) * kEditKeyRecordBytes;
}
inline constexpr int FunctionKeyOffset(int index, bool shift) {  // index 0-9 for f.1-f.10
  return (shift ? kShiftFunctionKeyOffset : 0) + index * kFunctionKeyRecordBytes;
}

// --- The host side: front ends, the key script and tests. ---

// What the key whose record starts at `offset` (of `size` bytes) sends under
// the definitions in force: a function-key record that begins with FEh has a
// five-byte label first; the text ends at the first 00h.
std::vector<uint8_t> DefinedKeyBytes(int offset, int size);
// Puts typed bytes at the end of the console input (a full queue drops them,
// as a full keyboard buffer does).
void TypeBytes(std::span<const uint8_t> bytes);
void TypeByte(uint8_t byte);
// Bytes waiting in the console input (no input request).
size_t PendingInput();
// Writes out the start of a console sequence that a write left unfinished
// (the end of the run).
void FlushPendingOutput();
// The CL=0Fh setting last made (AX), initially 0001h.
uint16_t CtrlKeys();

// The definitions a PC-98 console has before any program changes them.
std::array<uint8_t, kKeyDefinitionBytes> DefaultKeyDefinitions();

// Device information word (IOCTL 4400h) of the console handles: bit 7
// character device, bit 0 console input, bit 1 console output, bit 4 special
// device, bit 5 raw mode.
inline constexpr uint16_t kConsoleDeviceInformation = 0x80D3;

// The console's state, one of the machine's units. Its power-on state: empty
// input, the default key definitions, cooked handles, break checking on,
// cursor and function-key line shown.
struct ConsoleState {
  std::deque<uint8_t> input;  // typed bytes not yet read
  std::array<uint8_t, kKeyDefinitionBytes> definitions = DefaultKeyDefinitions();
  uint16_t ctrlKeys = 1;  // interrupt DCh CL=0Fh
  // Handles 0-4: the three console handles, AUX and PRN.
  std::array<uint16_t, 5> deviceInformation = {kConsoleDeviceInformation, kConsoleDeviceInformation,
                                               kConsoleDeviceInformation, 0x80C0, 0x80A0};
  bool breakChecking = true;
  bool cursorHidden = false;
  bool functionKeyLineHidden = false;
  std::string pendingSequence;  // the start of a console sequence split across writes
};

}  // namespace qob::platform::console
