// Key codes: what one key press reads as. Ordinary characters are their byte,
// Shift-JIS characters their lead byte and second byte, the programmable keys
// 7Fxxh codes. And the command codes, which are key codes too.
#pragma once

#include <cstdint>

namespace qob::pc98 {

using KeyCode = uint16_t;

inline constexpr KeyCode kNoKey = 0x0000;
inline constexpr KeyCode kUnknownKey = 0xFFFF;  // 7Fh and a byte the table does not know
inline constexpr KeyCode kKeyEscape = 0x001B;
inline constexpr KeyCode kKeyReturn = 0x000D;
inline constexpr KeyCode kKeySpace = 0x0020;
inline constexpr KeyCode kKeyF1 = 0x7F01;       // f.1 - f.10: 7F01h - 7F0Ah
inline constexpr KeyCode kKeyShiftF1 = 0x7F11;  // SHIFT+f.1 - f.10: 7F11h - 7F1Ah
inline constexpr KeyCode kKeyRollUp = 0x7F41;
inline constexpr KeyCode kKeyRollDown = 0x7F42;
inline constexpr KeyCode kKeyIns = 0x7F43;
inline constexpr KeyCode kKeyDel = 0x7F44;
inline constexpr KeyCode kKeyUp = 0x7F45;
inline constexpr KeyCode kKeyLeft = 0x7F46;
inline constexpr KeyCode kKeyRight = 0x7F47;
inline constexpr KeyCode kKeyDown = 0x7F48;
inline constexpr KeyCode kKeyHome = 0x7F49;
inline constexpr KeyCode kKeyHelp = 0x7F4A;

// Command codes: what a view returns to the per-file loop. The function keys'
// codes double as commands, in the order of the menu entries.
enum Command : KeyCode {
  kEscape = 0x1B,
  kZoomFull = 0x7F01,
  kZoomHalf = 0x7F02,
  kZoomQuarter = 0x7F03,
  kFullScreen = 0x7F04,
  kPrevPage = 0x7F05,
  kNextPage = 0x7F06,
  kRotateRight = 0x7F07,
  kRotateLeft = 0x7F08,
  kInfo = 0x7F09,
  kQuit = 0x7F0A,
  kZoomNext = 0x7F11,
  kZoomPrev = 0x7F12,
};

}  // namespace qob::pc98
