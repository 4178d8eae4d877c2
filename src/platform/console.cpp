// The DOS console of the emulated machine: the input queue the front end and
// the key script fill, the programmable-key definitions, the device settings
// and the output with its PC-98 console sequences.
#include "platform/console.h"

#include <unistd.h>

#include <algorithm>

#include "platform/codepage.h"
#include "platform/machine.h"
#include "platform/mouse.h"

namespace qob::platform::console {
namespace {

// The type-ahead a console keeps; more is dropped.
constexpr size_t kInputQueueBytes = 256;

// Device information word (IOCTL 4400h): bit 7 character device.
constexpr uint16_t kCharacterDevice = 0x0080;

ConsoleState& State() {
  return CurrentMachine().console;
}

// The console sequences of the PC-98 text screen that the console acts on.
struct ConsoleSequence {
  std::string_view bytes;
  bool* (*flag)(ConsoleState&);
  bool value;
};
bool* CursorFlag(ConsoleState& state) {
  return &state.cursorHidden;
}
bool* FunctionLineFlag(ConsoleState& state) {
  return &state.functionKeyLineHidden;
}
constexpr ConsoleSequence kSequences[] = {
    {"\x1b[>5h", CursorFlag, true},
    {"\x1b[>5l", CursorFlag, false},
    {"\x1b[>1h", FunctionLineFlag, true},
    {"\x1b[>1l", FunctionLineFlag, false},
};

}  // namespace

// The function keys send ESC and a letter under a five-character label, the
// editing keys their control codes.
std::array<uint8_t, kKeyDefinitionBytes> DefaultKeyDefinitions() {
  std::array<uint8_t, kKeyDefinitionBytes> table{};
  static constexpr char kFunctionLetters[] = "STUVWEJPQZ";
  for (int shift = 0; shift < 2; ++shift) {
    for (int i = 0; i < 10; ++i) {
      uint8_t* record = table.data() + FunctionKeyOffset(i, shift != 0);
      const std::string label = (shift ? "S" : " ") + std::string("f") + std::to_string(i + 1);
      record[0] = 0xFE;
      for (int c = 0; c < 5; ++c) {
        record[1 + c] = c < static_cast<int>(label.size()) ? static_cast<uint8_t>(label[c]) : ' ';
      }
      record[6] = 0x1B;
      record[7] = static_cast<uint8_t>(kFunctionLetters[i] + (shift ? 0x20 : 0));
    }
  }
  // ROLL UP, ROLL DOWN, INS, DEL, up, left, right, down, HOME/CLR, HELP,
  // SHIFT+HOME/CLR.
  static constexpr uint8_t kEditCodes[11] = {0x12, 0x03, 0x10, 0x7F, 0x0B, 0x08,
                                             0x0C, 0x0A, 0x1E, 0x1F, 0x1A};
  for (int i = 0; i < 11; ++i) table[kEditKeyOffset + i * kEditKeyRecordBytes] = kEditCodes[i];
  return table;
}

bool InputReady() {
  ServiceInputRequest(InputRequest::ReadyTest);
  return !State().input.empty();
}

uint8_t DirectInput() {
  for (;;) {
    ServiceInputRequest(InputRequest::Read);
    ConsoleState& state = State();
    if (!state.input.empty()) {
      const uint8_t byte = state.input.front();
      state.input.pop_front();
      return byte;
    }
  }
}

void WaitForInputOrPointer() {
  for (;;) {
    if (!State().input.empty() || mouse::EventPending() || mouse::FileDropPending()) return;
    ServiceInputRequest(InputRequest::Wait);
  }
}

void FlushInput() {
  State().input.clear();
}

void ReadKeyDefinitions(std::span<uint8_t, kKeyDefinitionBytes> buffer) {
  std::copy(State().definitions.begin(), State().definitions.end(), buffer.begin());
}

void SetKeyDefinitions(std::span<const uint8_t, kKeyDefinitionBytes> table) {
  std::copy(table.begin(), table.end(), State().definitions.begin());
}

void SetCtrlKeys(uint16_t ax) {
  State().ctrlKeys = ax;
}

uint16_t GetDeviceInformation(int handle) {
  const auto& information = State().deviceInformation;
  if (handle < 0 || handle >= static_cast<int>(information.size())) return 0;
  return information[handle];
}

void SetDeviceInformation(int handle, uint16_t information) {
  auto& table = State().deviceInformation;
  if (handle < 0 || handle >= static_cast<int>(table.size())) return;
  // Only a device's settings can be changed, and only in the low byte.
  if ((table[handle] & kCharacterDevice) == 0) return;
  table[handle] = static_cast<uint16_t>((table[handle] & 0xFF00) | (information & 0x00FF));
}

void SetBreakChecking(bool on) {
  State().breakChecking = on;
}

bool BreakChecking() {
  return State().breakChecking;
}

void WriteOutput(std::string_view bytes) {
  ConsoleState& state = State();
  std::string text = state.pendingSequence + std::string(bytes);
  state.pendingSequence.clear();
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '\x1b') {
      out.push_back(text[i++]);
      continue;
    }
    std::string_view rest = std::string_view(text).substr(i);
    bool matched = false;
    bool partial = false;
    for (const ConsoleSequence& sequence : kSequences) {
      if (rest.substr(0, sequence.bytes.size()) == sequence.bytes) {
        *sequence.flag(state) = sequence.value;
        i += sequence.bytes.size();
        matched = true;
        break;
      }
      if (rest.size() < sequence.bytes.size() && sequence.bytes.substr(0, rest.size()) == rest) {
        partial = true;
      }
    }
    if (matched) continue;
    if (partial) {
      // The sequence may end in the next write: keep its start.
      state.pendingSequence = std::string(rest);
      break;
    }
    out.push_back(text[i++]);
  }
  if (!out.empty()) WriteConsoleText(STDOUT_FILENO, out);
}

void FlushPendingOutput() {
  ConsoleState& state = State();
  if (state.pendingSequence.empty()) return;
  WriteConsoleText(STDOUT_FILENO, state.pendingSequence);
  state.pendingSequence.clear();
}

bool CursorHidden() {
  return State().cursorHidden;
}

bool FunctionKeyLineHidden() {
  return State().functionKeyLineHidden;
}

std::vector<uint8_t> DefinedKeyBytes(int offset, int size) {
  const auto& table = State().definitions;
  std::vector<uint8_t> bytes;
  if (offset < 0 || size <= 0 || offset + size > kKeyDefinitionBytes) return bytes;
  int start = offset;
  if (size == kFunctionKeyRecordBytes && table[offset] == 0xFE) start += 6;
  for (int i = start; i < offset + size && table[i] != 0; ++i) bytes.push_back(table[i]);
  return bytes;
}

void TypeBytes(std::span<const uint8_t> bytes) {
  for (uint8_t byte : bytes) TypeByte(byte);
}

void TypeByte(uint8_t byte) {
  std::deque<uint8_t>& input = State().input;
  if (input.size() < kInputQueueBytes) input.push_back(byte);
}

size_t PendingInput() {
  return State().input.size();
}

uint16_t CtrlKeys() {
  return State().ctrlKeys;
}

}  // namespace qob::platform::console
