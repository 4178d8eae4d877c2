// Derives the decoder's lookup tables from the T.4 code lists at compile time and
// checks, with static_asserts, that the codes fill every table exactly as the
// table rules say: no index claimed twice, none left over but where intended.
#include "t4/code_tables.h"

#include <cstddef>

namespace qob::t4 {
namespace {

constexpr uint16_t kUnset = 0xFFFF;

// A table under construction: 16-bit entries, kUnset until a code claims them.
template <size_t Size>
struct DerivedTable {
  std::array<uint16_t, Size> entries{};
  bool conflict = false;  // an index claimed by two codes (the list is not prefix-free)

  constexpr DerivedTable() { entries.fill(kUnset); }

  constexpr int UnsetCount() const {
    int count = 0;
    for (uint16_t entry : entries) count += entry == kUnset ? 1 : 0;
    return count;
  }
};

// The table index of a bit string: its first bit in bit 0.
constexpr unsigned StreamIndex(std::string_view bits) {
  unsigned index = 0;
  for (size_t i = 0; i < bits.size(); ++i) {
    if (bits[i] == '1') index |= 1u << i;
  }
  return index;
}

// Claims, for a code of at most log2(Size) bits, every index whose first bits
// are the code: the bits after the code may be anything.
template <size_t Size>
constexpr void Claim(DerivedTable<Size>& table, std::string_view bits, uint16_t value) {
  if ((size_t{1} << bits.size()) > Size) {
    table.conflict = true;  // a code longer than the table's index
    return;
  }
  for (size_t i = StreamIndex(bits); i < Size; i += size_t{1} << bits.size()) {
    if (table.entries[i] != kUnset) table.conflict = true;
    table.entries[i] = value;
  }
}

constexpr bool StartsWith(std::string_view bits, std::string_view prefix) {
  return bits.substr(0, prefix.size()) == prefix;
}

template <size_t Size>
constexpr std::array<uint8_t, Size> Narrow(const DerivedTable<Size>& table) {
  std::array<uint8_t, Size> bytes{};
  for (size_t i = 0; i < Size; ++i) bytes[i] = static_cast<uint8_t>(table.entries[i]);
  return bytes;
}

// Fills the given indices still unset with one value.
template <size_t Size>
constexpr void FillUnset(DerivedTable<Size>& table, uint16_t value) {
  for (uint16_t& entry : table.entries) {
    if (entry == kUnset) entry = value;
  }
}

// The nine-bit white make-up codes come in pairs that share their first 8 bits;
// each pair is a group, numbered in the order of the code list.
struct NineBitGroups {
  std::array<std::string_view, 8> prefixes{};
  int count = 0;
  bool overflow = false;

  constexpr int GroupOf(std::string_view code) {
    const std::string_view prefix = code.substr(0, 8);
    for (int k = 0; k < count; ++k) {
      if (prefixes[k] == prefix) return k;
    }
    if (count == 8) {
      overflow = true;
      return 0;
    }
    prefixes[count] = prefix;
    return count++;
  }
};

constexpr NineBitGroups WhiteNineBitGroups() {
  NineBitGroups groups;
  for (const RunCodeWord& code : kWhiteMakeupCodes) {
    if (code.bits.size() == 9) groups.GroupOf(code.bits);
  }
  return groups;
}

constexpr DerivedTable<256> BuildWhiteCodeTable() {
  DerivedTable<256> table;
  for (const RunCodeWord& code : kWhiteTerminatingCodes) {
    Claim(table, code.bits, static_cast<uint16_t>(code.run * 256 + code.bits.size() * 2));
  }
  NineBitGroups groups = WhiteNineBitGroups();
  for (const RunCodeWord& code : kWhiteMakeupCodes) {
    if (code.bits.size() <= 8) {
      Claim(table, code.bits,
            static_cast<uint16_t>(code.run / 64 * 256 + code.bits.size() * 4 + 1));
    } else if (code.bits[8] == '0') {  // the first code of its pair claims the shared 8 bits
      Claim(table, code.bits.substr(0, 8),
            static_cast<uint16_t>(groups.GroupOf(code.bits) * 8 + 3));
    }
  }
  // Eight zeros: the start of an EOL (or of fill, or of an invalid code).
  Claim(table, kEolCode.substr(0, 8), 0x0007);
  // 00000001: the prefix every extended make-up code shares.
  Claim(table, kExtendedMakeupCodes[0].bits.substr(0, 8), 0x000F);
  return table;
}

constexpr DerivedTable<16> BuildWhiteLongMakeupTable() {
  DerivedTable<16> table;
  NineBitGroups groups = WhiteNineBitGroups();
  for (const RunCodeWord& code : kWhiteMakeupCodes) {
    if (code.bits.size() == 9) {
      const int index = groups.GroupOf(code.bits) * 2 + (code.bits[8] == '1' ? 1 : 0);
      if (table.entries[index] != kUnset) table.conflict = true;
      table.entries[index] = static_cast<uint16_t>(code.run / 64);
    }
  }
  return table;
}

constexpr bool ExtendedCodesSharePrefix() {
  for (const RunCodeWord& code : kExtendedMakeupCodes) {
    if (!StartsWith(code.bits, "00000001")) return false;
  }
  return true;
}

constexpr DerivedTable<16> BuildExtendedMakeupTable() {
  DerivedTable<16> table;
  for (const RunCodeWord& code : kExtendedMakeupCodes) {
    const std::string_view rest = code.bits.substr(8);
    Claim(table, rest, static_cast<uint16_t>(code.run / 64 | (code.bits.size() == 12 ? 0x80 : 0)));
  }
  return table;
}

constexpr DerivedTable<16> BuildBlackShortTable() {
  DerivedTable<16> table;
  for (const RunCodeWord& code : kBlackTerminatingCodes) {
    if (code.bits.size() <= 4) {
      Claim(table, code.bits, static_cast<uint16_t>(code.run * 8 + code.bits.size()));
    }
  }
  Claim(table, "0001", kBlackBegins0001);
  Claim(table, "0000", kBlackBegins0000);
  return table;
}

constexpr DerivedTable<4> BuildBlackMiddleTable() {
  DerivedTable<4> table;
  for (const RunCodeWord& code : kBlackTerminatingCodes) {
    if (StartsWith(code.bits, "0001")) {
      const std::string_view rest = code.bits.substr(4);
      Claim(table, rest, static_cast<uint16_t>(code.run * 4 + rest.size()));
    }
  }
  return table;
}

// One black code that begins 0000, as a long-table entry.
template <size_t Count>
constexpr void ClaimBlackLong(DerivedTable<512>& table, const std::array<RunCodeWord, Count>& codes,
                              bool makeup) {
  for (const RunCodeWord& code : codes) {
    if (!StartsWith(code.bits, "0000")) continue;
    const std::string_view rest = code.bits.substr(4);
    const unsigned high = makeup ? (code.run / 64) << 1 | 1 : code.run << 1;
    Claim(table, rest, static_cast<uint16_t>(high << 8 | rest.size()));
  }
}

constexpr DerivedTable<512> BuildBlackLongTable() {
  DerivedTable<512> table;
  ClaimBlackLong(table, kBlackTerminatingCodes, false);
  ClaimBlackLong(table, kBlackMakeupCodes, true);
  ClaimBlackLong(table, kExtendedMakeupCodes, true);
  // 0000 and then seven zeros and a one: the EOL.
  Claim(table, kEolCode.substr(4), kBlackLongEol);
  // 0000 and then eight zeros: twelve or more zeros, fill before an EOL.
  Claim(table, "00000000", kBlackLongZeros);
  return table;
}

constexpr int InvalidBlackLongCount(const DerivedTable<512>& table) {
  return table.UnsetCount();
}

constexpr uint16_t PackMode(ModeCode mode, size_t length) {
  return static_cast<uint16_t>(static_cast<unsigned>(mode) << 8 | length);
}

constexpr DerivedTable<8> BuildModeTable(std::string_view prefix, size_t shortest, size_t longest) {
  DerivedTable<8> table;
  for (const ModeCodeWord& code : kModeCodes) {
    if (StartsWith(code.bits, prefix) && code.bits.size() >= shortest &&
        code.bits.size() <= longest) {
      Claim(table, code.bits.substr(prefix.size()), PackMode(code.mode, code.bits.size()));
    }
  }
  FillUnset(table, PackMode(ModeCode::Undecided, 0));
  return table;
}

template <size_t Size>
constexpr std::array<ModeStep, Size> UnpackModes(const DerivedTable<Size>& table) {
  std::array<ModeStep, Size> steps{};
  for (size_t i = 0; i < Size; ++i) {
    steps[i] = {static_cast<ModeCode>(table.entries[i] >> 8),
                static_cast<uint8_t>(table.entries[i] & 0xFF)};
  }
  return steps;
}

constexpr DerivedTable<128> BuildModeCodeTable() {
  DerivedTable<128> table;
  for (const ModeCodeWord& code : kModeCodes) {
    Claim(table, code.bits, PackMode(code.mode, code.bits.size()));
  }
  FillUnset(table, PackMode(ModeCode::Undecided, 0));
  return table;
}

template <size_t Size>
constexpr int UndecidedCount(const DerivedTable<Size>& table) {
  int count = 0;
  for (uint16_t entry : table.entries) count += (entry >> 8) == unsigned(ModeCode::Undecided);
  return count;
}

// Whether the one-lookup mode table settles every 7 bits as reading a first
// bit, then three bits after a 0 and three after 0000 does.
constexpr bool ModeTableAgreesWithSteps(const DerivedTable<128>& table,
                                        const DerivedTable<8>& afterZero,
                                        const DerivedTable<8>& afterFourZeros) {
  constexpr uint16_t kUndecided = PackMode(ModeCode::Undecided, 0);
  for (unsigned i = 0; i < 128; ++i) {
    uint16_t expected = PackMode(ModeCode::V0, 1);
    if ((i & 1) == 0) {
      expected = afterZero.entries[i >> 1 & 7];
      if (expected == kUndecided) expected = afterFourZeros.entries[i >> 4 & 7];
    }
    if (table.entries[i] != expected) return false;
  }
  return true;
}

constexpr DerivedTable<256> kWhiteCode = BuildWhiteCodeTable();
constexpr DerivedTable<16> kWhiteLongMakeup = BuildWhiteLongMakeupTable();
constexpr DerivedTable<16> kExtendedMakeup = BuildExtendedMakeupTable();
constexpr DerivedTable<16> kBlackShort = BuildBlackShortTable();
constexpr DerivedTable<4> kBlackMiddle = BuildBlackMiddleTable();
constexpr DerivedTable<512> kBlackLongClaimed = BuildBlackLongTable();
// The mode codes a first 0 and three more bits settle (VR1, VL1, H, P), and those
// the three bits after 0000 settle (VR2, VL2, VR3, VL3, the extension).
constexpr DerivedTable<8> kModeZero = BuildModeTable("0", 2, 4);
constexpr DerivedTable<8> kModeFourZeros = BuildModeTable("0000", 6, 7);
constexpr DerivedTable<128> kModeCode = BuildModeCodeTable();

// Every white index is a code, a nine-bit pair, eight zeros or the extended prefix.
static_assert(!kWhiteCode.conflict && kWhiteCode.UnsetCount() == 0);
static_assert(WhiteNineBitGroups().count == 8 && !WhiteNineBitGroups().overflow);
static_assert(!kWhiteLongMakeup.conflict && kWhiteLongMakeup.UnsetCount() == 0);
static_assert(ExtendedCodesSharePrefix());
static_assert(!kExtendedMakeup.conflict && kExtendedMakeup.UnsetCount() == 0);
static_assert(!kBlackShort.conflict && kBlackShort.UnsetCount() == 0);
static_assert(!kBlackMiddle.conflict && kBlackMiddle.UnsetCount() == 0);
// Only codes that would begin with eight, nine or ten zeros and a one are left
// invalid: 16 + 8 + 4 indices.
static_assert(!kBlackLongClaimed.conflict && InvalidBlackLongCount(kBlackLongClaimed) == 28);
// Only 0000 is left undecided after a first 0, and only seven zeros after 0000.
static_assert(!kModeZero.conflict && UndecidedCount(kModeZero) == 1);
static_assert(!kModeFourZeros.conflict && UndecidedCount(kModeFourZeros) == 1);
static_assert(kModeZero.entries[0] >> 8 == unsigned(ModeCode::Undecided));
static_assert(kModeFourZeros.entries[0] >> 8 == unsigned(ModeCode::Undecided));
// In one lookup only seven zeros are left undecided, and every mode code has
// the mode and length the step tables give it.
static_assert(!kModeCode.conflict && UndecidedCount(kModeCode) == 1);
static_assert(ModeTableAgreesWithSteps(kModeCode, kModeZero, kModeFourZeros));

constexpr DerivedTable<512> WithInvalidEntries(DerivedTable<512> table) {
  FillUnset(table, kBlackLongInvalid);
  return table;
}

}  // namespace

constinit const std::array<uint16_t, 256> kWhiteCodeTable = kWhiteCode.entries;
constinit const std::array<uint8_t, 16> kWhiteLongMakeupTable = Narrow(kWhiteLongMakeup);
constinit const std::array<uint8_t, 16> kExtendedMakeupTable = Narrow(kExtendedMakeup);
constinit const std::array<uint8_t, 16> kBlackShortTable = Narrow(kBlackShort);
constinit const std::array<uint8_t, 4> kBlackMiddleTable = Narrow(kBlackMiddle);
constinit const std::array<uint16_t, 512> kBlackLongTable =
    WithInvalidEntries(kBlackLongClaimed).entries;
constinit const std::array<ModeStep, 8> kModeAfterZero = UnpackModes(kModeZero);
constinit const std::array<ModeStep, 8> kModeAfterFourZeros = UnpackModes(kModeFourZeros);
constinit const std::array<ModeStep, 128> kModeCodeTable = UnpackModes(kModeCode);

}  // namespace qob::t4
