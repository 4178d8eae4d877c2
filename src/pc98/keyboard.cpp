// Keyboard input through the DOS console and the programmable-key table of
// the console extension (int DCh).
#include "pc98/keyboard.h"

#include <span>

#include "platform/codepage.h"
#include "platform/console.h"

namespace qob::pc98 {
namespace {

constexpr uint8_t kKeyPrefix = 0x7F;  // every programmable key sends 7Fh and its byte
constexpr size_t kDefinitionBytes = 386;
static_assert(kDefinitionBytes == platform::console::kKeyDefinitionBytes);

// The console's definition buffer for all keys: 10 records of 16 bytes for
// f.1-f.10, 10 for SHIFT+f.1-f.10, then 11 records of 6 bytes for the editing
// keys. A function-key record is FEh, a 5-byte label for the function-key
// line (blanks), then what the key sends: 7Fh, its byte, zeros.
constexpr std::array<uint8_t, kDefinitionBytes> BuildKeyDefinitionTable() {
  std::array<uint8_t, kDefinitionBytes> table{};
  size_t at = 0;
  auto functionKey = [&](uint8_t byte) {
    table[at] = 0xFE;
    for (int i = 1; i <= 5; ++i) table[at + i] = 0x20;
    table[at + 6] = kKeyPrefix;
    table[at + 7] = byte;
    at += 16;  // the eight bytes after the sequence stay 00h
  };
  for (uint8_t b = 0x3B; b <= 0x44; ++b) functionKey(b);  // f.1 - f.10
  for (uint8_t b = 0x54; b <= 0x5D; ++b) functionKey(b);  // SHIFT+f.1 - f.10
  // ROLL UP, ROLL DOWN, INS, DEL, up, left, right, down, HOME/CLR, HELP,
  // SHIFT+HOME/CLR.
  constexpr uint8_t kEditingKeys[11] = {0x49, 0x51, 0x52, 0x53, 0x48, 0x4B,
                                        0x4D, 0x50, 0x47, 0x4F, 0x47};
  for (uint8_t b : kEditingKeys) {
    table[at] = kKeyPrefix;
    table[at + 1] = b;
    at += 6;
  }
  return table;
}

constexpr std::array<uint8_t, kDefinitionBytes> kKeyDefinitionTable = BuildKeyDefinitionTable();

std::array<uint8_t, kDefinitionBytes> savedDefinitions{};
uint16_t definitionsInstalled = 0;

}  // namespace

const std::array<uint8_t, 386>& KeyDefinitionTable() {
  return kKeyDefinitionTable;
}

KeyCode TranslateKeySequence(uint8_t byte) {
  // The four rows of ten function keys: f.n, SHIFT+f.n and two rows no key
  // of the table sends, whose codes follow on in steps of 10h.
  struct FunctionRow {
    uint8_t first;
    KeyCode code;
  };
  constexpr KeyCode kThirdRowF1 = kKeyShiftF1 + 0x10;
  constexpr KeyCode kFourthRowF1 = kThirdRowF1 + 0x10;
  constexpr FunctionRow kRows[] = {
      {0x3B, kKeyF1}, {0x54, kKeyShiftF1}, {0x5E, kThirdRowF1}, {0x68, kFourthRowF1}};
  for (const FunctionRow& row : kRows) {
    if (byte >= row.first && byte < row.first + 10) {
      return static_cast<KeyCode>(row.code + (byte - row.first));
    }
  }
  switch (byte) {
    case 0x47:
      return kKeyHome;
    case 0x48:
      return kKeyUp;
    case 0x49:
      return kKeyRollUp;
    case 0x4B:
      return kKeyLeft;
    case 0x4D:
      return kKeyRight;
    case 0x4F:
      return kKeyHelp;
    case 0x50:
      return kKeyDown;
    case 0x51:
      return kKeyRollDown;
    case 0x52:
      return kKeyIns;
    case 0x53:
      return kKeyDel;
    default:
      return kUnknownKey;
  }
}

int TakeKeyByte() {
  if (!platform::console::InputReady()) return -1;
  return platform::console::DirectInput();
}

KeyCode PollKey() {
  const int b = TakeKeyByte();
  if (b < 0) return kNoKey;
  if (b == kKeyPrefix) return TranslateKeySequence(platform::console::DirectInput());
  if (platform::IsSjisLeadByte(static_cast<uint8_t>(b))) {
    return static_cast<KeyCode>(b << 8 | platform::console::DirectInput());
  }
  return static_cast<KeyCode>(b);
}

KeyCode ReadKey() {
  for (;;) {
    const uint8_t b = platform::console::DirectInput();
    if (platform::IsSjisLeadByte(b))
      return static_cast<KeyCode>(b << 8 | platform::console::DirectInput());
    // A 00h byte is no key (PollKey cannot tell it from empty input either);
    // dropping it keeps the promise that a read key is never kNoKey.
    if (b == 0x00) continue;
    if (b != kKeyPrefix) return b;
    // A sequence the table does not know is dropped.
    const KeyCode code = TranslateKeySequence(platform::console::DirectInput());
    if (code != kUnknownKey) return code;
  }
}

void FlushKeyboard() {
  platform::console::FlushInput();
}

int InstallKeyDefinitions() {
  if (definitionsInstalled) return 0;
  platform::console::ReadKeyDefinitions(savedDefinitions);
  platform::console::SetKeyDefinitions(kKeyDefinitionTable);
  definitionsInstalled = 1;
  return 1;
}

int RestoreKeyDefinitions() {
  if (!definitionsInstalled) return 0;
  platform::console::SetKeyDefinitions(savedDefinitions);
  definitionsInstalled = 0;
  return 1;
}

void SetConsoleCtrlKeys(int atStart) {
  platform::console::SetCtrlKeys(atStart ? 0x0000 : 0x0001);
}

}  // namespace qob::pc98
