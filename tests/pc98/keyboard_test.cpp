// Keyboard input: the programmable-key table, its installation, the
// translation of 7Fh sequences and the readers, fed by key scripts.
#include "pc98/keyboard.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "platform/console.h"
#include "platform/key_script.h"
#include "platform/machine.h"

namespace qob::pc98 {
namespace {

using Definitions = std::array<uint8_t, platform::console::kKeyDefinitionBytes>;

// Returns a copy, so a test can keep the definitions from before a change and compare them with a
// later reading.
Definitions ConsoleDefinitions() {
  Definitions d{};
  platform::console::ReadKeyDefinitions(d);
  return d;
}

// Each call puts a new script in place of the last one. ASSERT_TRUE returns only from this helper:
// a refused script fails the test, but the caller's next lines still run.
void Script(const char* text) {
  std::string error;
  ASSERT_TRUE(platform::SetKeyScriptText(text, error)) << error;
}

class Keyboard : public ::testing::Test {
 protected:
  // The installed flag is module state, outside the machine.
  void SetUp() override { RestoreKeyDefinitions(); }
  void TearDown() override { RestoreKeyDefinitions(); }

  // As a member it is constructed before SetUp and destroyed after TearDown, so both restores run
  // while this machine exists.
  platform::FreshMachine machine_;
};

TEST(KeyDefinitionTable, LayoutOfAllRecords) {
  const auto& t = KeyDefinitionTable();
  // 20 function-key records of 16 bytes and 11 editing-key records of 6: 320 + 66 = 386.
  ASSERT_EQ(t.size(), 386u);
  // f.1-f.10 then SHIFT+f.1-f.10: FEh, five blanks, 7Fh, the key's byte, 8 zeros.
  for (int k = 0; k < 20; ++k) {
    // The key bytes form two separate runs: k = 9 gives 44h, k = 10 jumps to 54h, k = 19 gives
    // 5Dh.
    const uint8_t byte = static_cast<uint8_t>(k < 10 ? 0x3B + k : 0x54 + (k - 10));
    const uint8_t want[16] = {0xFE, 0x20, 0x20, 0x20, 0x20, 0x20, 0x7F, byte,
                              0,    0,    0,    0,    0,    0,    0,    0};
    EXPECT_EQ(0, std::memcmp(&t[16 * k], want, 16)) << "record " << k;
  }
  // The editing keys: 7Fh, the key's byte, four zeros.
  const uint8_t editing[11] = {0x49, 0x51, 0x52, 0x53, 0x48, 0x4B, 0x4D, 0x50, 0x47, 0x4F, 0x47};
  // 47h stands twice, so the records at 320 + 48 = 368 and 320 + 60 = 380 are equal.
  for (int k = 0; k < 11; ++k) {
    const uint8_t want[6] = {0x7F, editing[k], 0, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(&t[320 + 6 * k], want, 6)) << "editing key " << k;
  }
}

TEST(TranslateKeySequence, EveryByte) {
  std::map<int, KeyCode> known = {{0x47, 0x7F49}, {0x48, 0x7F45}, {0x49, 0x7F41}, {0x4B, 0x7F46},
                                  {0x4D, 0x7F47}, {0x4F, 0x7F4A}, {0x50, 0x7F48}, {0x51, 0x7F42},
                                  {0x52, 0x7F43}, {0x53, 0x7F44}};
  // Four runs of ten key bytes, 3Bh-44h, 54h-5Dh, 5Eh-67h and 68h-71h. Each run's codes start 10h
  // above the previous run's, so 44h gives 7F0Ah and 54h gives 7F11h.
  for (int i = 0; i < 10; ++i) {
    known[0x3B + i] = static_cast<KeyCode>(0x7F01 + i);
    known[0x54 + i] = static_cast<KeyCode>(0x7F11 + i);
    known[0x5E + i] = static_cast<KeyCode>(0x7F21 + i);
    known[0x68 + i] = static_cast<KeyCode>(0x7F31 + i);
  }
  // An int counter, since a uint8_t would wrap from 255 to 0 and never end the loop. Of the 256
  // bytes 50 are known; the other 206 must give FFFFh.
  for (int b = 0; b < 256; ++b) {
    const auto it = known.find(b);
    EXPECT_EQ(TranslateKeySequence(static_cast<uint8_t>(b)),
              it == known.end() ? 0xFFFF : it->second)
        << std::hex << b;
  }
}

TEST_F(Keyboard, InstallSavesTheConsolesDefinitionsOnceAndRestoreReturnsThem) {
  const Definitions before = ConsoleDefinitions();
  EXPECT_EQ(RestoreKeyDefinitions(), 0) << "nothing installed yet";
  EXPECT_EQ(ConsoleDefinitions(), before);
  EXPECT_EQ(InstallKeyDefinitions(), 1);
  EXPECT_EQ(ConsoleDefinitions(), KeyDefinitionTable());
  // Saving again here would store the installed table as the console's own, and the restore below
  // would bring back the wrong definitions.
  EXPECT_EQ(InstallKeyDefinitions(), 0) << "a second installation does nothing";
  EXPECT_EQ(RestoreKeyDefinitions(), 1);
  EXPECT_EQ(ConsoleDefinitions(), before) << "the first saved definitions came back";
  EXPECT_EQ(RestoreKeyDefinitions(), 0);
}

// The keys of a script send what the installed table defines.
TEST_F(Keyboard, KeysYieldTheirCodesFromBothReaders) {
  InstallKeyDefinitions();
  struct Case {
    const char* token;
    KeyCode code;
  };
  // The last case types its two bytes raw: no record of the installed table sends 5Eh, but the
  // translation knows it.
  const Case cases[] = {{"f1", 0x7F01},        {"f5", 0x7F05},        {"f10", 0x7F0A},
                        {"s-f1", 0x7F11},      {"s-f10", 0x7F1A},     {"rollup", 0x7F41},
                        {"rolldown", 0x7F42},  {"ins", 0x7F43},       {"del", 0x7F44},
                        {"up", 0x7F45},        {"left", 0x7F46},      {"right", 0x7F47},
                        {"down", 0x7F48},      {"home", 0x7F49},      {"help", 0x7F4A},
                        {"esc", 0x001B},       {"ret", 0x000D},       {"a", 'a'},
                        {"sjis:82A0", 0x82A0}, {"sjis:E040", 0xE040}, {"byte:7F byte:5E", 0x7F21}};
  for (const Case& c : cases) {
    Script(c.token);
    EXPECT_EQ(ReadKey(), c.code) << "ReadKey " << c.token;
    // The first reader has used up the key, so the second needs the script anew.
    Script(c.token);
    EXPECT_EQ(PollKey(), c.code) << "PollKey " << c.token;
  }
}

TEST_F(Keyboard, UnknownSequencesAndNulBytesAreSkippedByReadKey) {
  // 4Ah lies in the gap between the known 49h and 4Bh. PollKey reports such a sequence as FFFFh,
  // whereas ReadKey below reads on until f2 gives a code.
  Script("byte:7F byte:4A");
  EXPECT_EQ(PollKey(), 0xFFFF);
  Script("byte:7F byte:4A byte:7F byte:4C byte:00 f2");
  InstallKeyDefinitions();
  EXPECT_EQ(ReadKey(), 0x7F02);
}

TEST_F(Keyboard, PollKeyAndTakeKeyByteReturnAtOnceWithoutInput) {
  // While a hold is current no key is typed: nothing is waiting.
  Script("hold:up:100");
  // The two calls signal "nothing" differently: -1 lies outside the byte range, while PollKey has
  // a key code for it.
  EXPECT_EQ(TakeKeyByte(), -1);
  EXPECT_EQ(PollKey(), kNoKey);
  Script("byte:00");
  EXPECT_EQ(PollKey(), kNoKey) << "a 00h byte reads as no key";
  Script("byte:41");
  EXPECT_EQ(TakeKeyByte(), 0x41);
}

TEST_F(Keyboard, FlushKeyboardDropsWhatIsWaiting) {
  // One key that sends two bytes: the flush drops the second.
  Script("sjis:82A0 x");
  // Takes the lead byte and leaves A0h waiting. The x is a later key, not yet typed when the flush
  // comes, so it survives.
  EXPECT_EQ(TakeKeyByte(), 0x82);
  FlushKeyboard();
  EXPECT_EQ(PollKey(), 'x');
}

TEST_F(Keyboard, ConsoleCtrlKeysCallTakesAxZeroAtStartAndOneAtTheEnd) {
  // The value is inverted on its way to the console: 1 arrives as 0, and 0 as 1.
  SetConsoleCtrlKeys(1);
  EXPECT_EQ(platform::console::CtrlKeys(), 0x0000);
  SetConsoleCtrlKeys(0);
  EXPECT_EQ(platform::console::CtrlKeys(), 0x0001);
}

TEST_F(Keyboard, AfterTheScriptEveryReadIsEscape) {
  Script("a");
  EXPECT_EQ(ReadKey(), 'a');
  // Past its end the script makes ReadKey return rather than wait; the second read shows that the
  // escape is not a single one.
  EXPECT_EQ(ReadKey(), kKeyEscape);
  EXPECT_EQ(ReadKey(), kKeyEscape);
}

}  // namespace
}  // namespace qob::pc98
