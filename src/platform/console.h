// The DOS console of the emulated machine: keyboard input (fed by the front
// end or the key script), the programmable-key definitions of interrupt DCh,
// the device settings of the standard handles, and console output.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace qob::platform::console {

inline constexpr int kKeyDefinitionBytes = 386;

// IOCTL 4406h on handle 0: true (AL = FFh) when input is waiting. An input request.
bool InputReady();
// Function 07h: direct console input without echo; waits for a byte. An input request.
uint8_t DirectInput();
// Function 0Ch with AL = 00h: discards all waiting input. Takes no script token.
void FlushInput();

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

}  // namespace qob::platform::console
