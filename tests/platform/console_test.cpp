// The console: input queue and its DOS calls, the key definition buffer, the
// device settings and the PC-98 console sequences of the output.
#include "platform/console.h"

#include <gtest/gtest.h>

#include <array>

#include "platform/key_script.h"
#include "platform/machine.h"

namespace qob::platform::console {
namespace {

class ConsoleTest : public ::testing::Test {
 protected:
  // The keyboard is the (absent) user: input comes only from TypeBytes.
  void SetUp() override { SetActiveKeyScript(nullptr); }

  FreshMachine machine_;
};

TEST_F(ConsoleTest, QueueDeliversTypedBytesInOrderAndFlushDropsThem) {
  EXPECT_FALSE(InputReady());
  const uint8_t typed[] = {0x7F, 0x3B, 0x82, 0xA0};
  TypeBytes(typed);
  EXPECT_TRUE(InputReady());
  EXPECT_EQ(DirectInput(), 0x7F);
  EXPECT_EQ(DirectInput(), 0x3B);
  EXPECT_EQ(PendingInput(), 2u);
  FlushInput();
  EXPECT_FALSE(InputReady());
  // A full type-ahead drops further keys instead of growing without end.
  for (int i = 0; i < 1000; ++i) TypeByte(static_cast<uint8_t>(i));
  EXPECT_EQ(PendingInput(), 256u);
  EXPECT_EQ(DirectInput(), 0);
}

TEST_F(ConsoleTest, KeyDefinitionsAreReadAndSetWhole) {
  std::array<uint8_t, kKeyDefinitionBytes> saved{};
  ReadKeyDefinitions(saved);
  // The power-on table: every function key labelled (FEh) and sending
  // something, every editing key sending something.
  for (int shift = 0; shift < 2; ++shift) {
    for (int i = 0; i < 10; ++i) {
      EXPECT_EQ(saved[FunctionKeyOffset(i, shift != 0)], 0xFE);
      EXPECT_FALSE(DefinedKeyBytes(FunctionKeyOffset(i, shift != 0), 16).empty());
    }
  }
  for (int key = 0; key < 11; ++key) {
    EXPECT_FALSE(DefinedKeyBytes(EditKeyOffset(static_cast<EditKey>(key)), 6).empty());
  }
  std::array<uint8_t, kKeyDefinitionBytes> table{};
  for (size_t i = 0; i < table.size(); ++i) table[i] = static_cast<uint8_t>(i * 7 + 1);
  SetKeyDefinitions(table);
  std::array<uint8_t, kKeyDefinitionBytes> back{};
  ReadKeyDefinitions(back);
  EXPECT_EQ(back, table);
  SetCtrlKeys(0);
  EXPECT_EQ(CtrlKeys(), 0);
  SetCtrlKeys(1);
  EXPECT_EQ(CtrlKeys(), 1);
}

TEST_F(ConsoleTest, DefinedKeyBytesFollowTheRecordLayout) {
  std::array<uint8_t, kKeyDefinitionBytes> table{};
  // f.1 labelled: FEh, five label bytes, then what it sends up to 00h.
  const uint8_t labelled[16] = {0xFE, ' ', ' ', ' ', ' ', ' ', 0x7F, 0x3B};
  std::copy(std::begin(labelled), std::end(labelled), table.begin());
  // f.2 without a label: the record is the text itself.
  const uint8_t plain[16] = {'d', 'i', 'r', 0x0D};
  std::copy(std::begin(plain), std::end(plain), table.begin() + 16);
  // f.3 filled to its end: all 10 bytes after the label.
  std::fill(table.begin() + 32, table.begin() + 48, 0x41);
  table[32] = 0xFE;
  table[EditKeyOffset(EditKey::Up)] = 0x7F;
  table[EditKeyOffset(EditKey::Up) + 1] = 0x48;
  SetKeyDefinitions(table);
  EXPECT_EQ(DefinedKeyBytes(0, 16), (std::vector<uint8_t>{0x7F, 0x3B}));
  EXPECT_EQ(DefinedKeyBytes(16, 16), (std::vector<uint8_t>{'d', 'i', 'r', 0x0D}));
  EXPECT_EQ(DefinedKeyBytes(32, 16).size(), 10u);
  EXPECT_EQ(DefinedKeyBytes(EditKeyOffset(EditKey::Up), 6), (std::vector<uint8_t>{0x7F, 0x48}));
  EXPECT_TRUE(DefinedKeyBytes(FunctionKeyOffset(5, true), 16).empty());
  EXPECT_TRUE(DefinedKeyBytes(380, 16).empty());  // past the buffer
}

TEST_F(ConsoleTest, DeviceInformationAndBreakChecking) {
  for (int handle = 0; handle < 3; ++handle) {
    EXPECT_NE(GetDeviceInformation(handle) & 0x80, 0) << handle;  // a character device
    EXPECT_EQ(GetDeviceInformation(handle) & 0x20, 0) << handle;  // cooked
  }
  const uint16_t cooked = GetDeviceInformation(1);
  SetDeviceInformation(1, static_cast<uint16_t>((cooked | 0x20) & 0x00FF));
  EXPECT_EQ(GetDeviceInformation(1), cooked | 0x20);  // the high byte is kept
  SetDeviceInformation(1, static_cast<uint16_t>(cooked & 0x00DF));
  EXPECT_EQ(GetDeviceInformation(1), cooked);
  // A handle that is not a device reports 0 and takes no settings.
  EXPECT_EQ(GetDeviceInformation(9), 0);
  SetDeviceInformation(9, 0xA0);
  EXPECT_EQ(GetDeviceInformation(9), 0);
  EXPECT_TRUE(BreakChecking());
  SetBreakChecking(false);
  EXPECT_FALSE(BreakChecking());
  SetBreakChecking(true);
  EXPECT_TRUE(BreakChecking());
}

TEST_F(ConsoleTest, ConsoleSequencesActAndAreNotPassedOn) {
  struct Case {
    std::vector<std::string> writes;
    std::string output;
    bool cursorHidden, lineHidden;
  };
  const Case cases[] = {
      {{"\x1b[>5h\x1b[>1h"}, "", true, true},
      {{"ab\x1b[>5hcd"}, "abcd", true, false},
      {{"\x1b[>5h\x1b[>1h", "\x1b[>1l\x1b[>5l"}, "", false, false},
      {{"x\x1b[", ">1", "hy"}, "xy", false, true},             // split across writes
      {{"\x1b[2J\x1b[>3h"}, "\x1b[2J\x1b[>3h", false, false},  // others pass
      {{"\nWait a moment."}, "\nWait a moment.", false, false},
      {{"end\x1b[>"}, "end\x1b[>", false, false},  // an unfinished one at the end
  };
  for (const Case& c : cases) {
    FreshMachine machine;
    ::testing::internal::CaptureStdout();
    for (const std::string& write : c.writes) WriteOutput(write);
    FlushPendingOutput();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.output);
    EXPECT_EQ(CursorHidden(), c.cursorHidden);
    EXPECT_EQ(FunctionKeyLineHidden(), c.lineHidden);
  }
}

}  // namespace
}  // namespace qob::platform::console
