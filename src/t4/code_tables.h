// The code words of ITU-T T.4 as the recommendation lists them, and the lookup
// tables the bit reader decodes them with, derived from those lists when the
// program is compiled (code_tables.cpp).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qob::t4 {

// One run-length code word: the run it stands for and its bits in stream order,
// the first bit leftmost.
struct RunCodeWord {
  uint16_t run;
  std::string_view bits;
};

// ITU-T T.4, Table 2: terminating codes, white runs 0 to 63.
inline constexpr std::array<RunCodeWord, 64> kWhiteTerminatingCodes{{
    {0, "00110101"},  {1, "000111"},    {2, "0111"},      {3, "1000"},      {4, "1011"},
    {5, "1100"},      {6, "1110"},      {7, "1111"},      {8, "10011"},     {9, "10100"},
    {10, "00111"},    {11, "01000"},    {12, "001000"},   {13, "000011"},   {14, "110100"},
    {15, "110101"},   {16, "101010"},   {17, "101011"},   {18, "0100111"},  {19, "0001100"},
    {20, "0001000"},  {21, "0010111"},  {22, "0000011"},  {23, "0000100"},  {24, "0101000"},
    {25, "0101011"},  {26, "0010011"},  {27, "0100100"},  {28, "0011000"},  {29, "00000010"},
    {30, "00000011"}, {31, "00011010"}, {32, "00011011"}, {33, "00010010"}, {34, "00010011"},
    {35, "00010100"}, {36, "00010101"}, {37, "00010110"}, {38, "00010111"}, {39, "00101000"},
    {40, "00101001"}, {41, "00101010"}, {42, "00101011"}, {43, "00101100"}, {44, "00101101"},
    {45, "00000100"}, {46, "00000101"}, {47, "00001010"}, {48, "00001011"}, {49, "01010010"},
    {50, "01010011"}, {51, "01010100"}, {52, "01010101"}, {53, "00100100"}, {54, "00100101"},
    {55, "01011000"}, {56, "01011001"}, {57, "01011010"}, {58, "01011011"}, {59, "01001010"},
    {60, "01001011"}, {61, "00110010"}, {62, "00110011"}, {63, "00110100"},
}};

// ITU-T T.4, Table 2: terminating codes, black runs 0 to 63.
inline constexpr std::array<RunCodeWord, 64> kBlackTerminatingCodes{{
    {0, "0000110111"},
    {1, "010"},
    {2, "11"},
    {3, "10"},
    {4, "011"},
    {5, "0011"},
    {6, "0010"},
    {7, "00011"},
    {8, "000101"},
    {9, "000100"},
    {10, "0000100"},
    {11, "0000101"},
    {12, "0000111"},
    {13, "00000100"},
    {14, "00000111"},
    {15, "000011000"},
    {16, "0000010111"},
    {17, "0000011000"},
    {18, "0000001000"},
    {19, "00001100111"},
    {20, "00001101000"},
    {21, "00001101100"},
    {22, "00000110111"},
    {23, "00000101000"},
    {24, "00000010111"},
    {25, "00000011000"},
    {26, "000011001010"},
    {27, "000011001011"},
    {28, "000011001100"},
    {29, "000011001101"},
    {30, "000001101000"},
    {31, "000001101001"},
    {32, "000001101010"},
    {33, "000001101011"},
    {34, "000011010010"},
    {35, "000011010011"},
    {36, "000011010100"},
    {37, "000011010101"},
    {38, "000011010110"},
    {39, "000011010111"},
    {40, "000001101100"},
    {41, "000001101101"},
    {42, "000011011010"},
    {43, "000011011011"},
    {44, "000001010100"},
    {45, "000001010101"},
    {46, "000001010110"},
    {47, "000001010111"},
    {48, "000001100100"},
    {49, "000001100101"},
    {50, "000001010010"},
    {51, "000001010011"},
    {52, "000000100100"},
    {53, "000000110111"},
    {54, "000000111000"},
    {55, "000000100111"},
    {56, "000000101000"},
    {57, "000001011000"},
    {58, "000001011001"},
    {59, "000000101011"},
    {60, "000000101100"},
    {61, "000001011010"},
    {62, "000001100110"},
    {63, "000001100111"},
}};

// ITU-T T.4, Table 3a: make-up codes, white runs 64 to 1728.
inline constexpr std::array<RunCodeWord, 27> kWhiteMakeupCodes{{
    {64, "11011"},       {128, "10010"},      {192, "010111"},     {256, "0110111"},
    {320, "00110110"},   {384, "00110111"},   {448, "01100100"},   {512, "01100101"},
    {576, "01101000"},   {640, "01100111"},   {704, "011001100"},  {768, "011001101"},
    {832, "011010010"},  {896, "011010011"},  {960, "011010100"},  {1024, "011010101"},
    {1088, "011010110"}, {1152, "011010111"}, {1216, "011011000"}, {1280, "011011001"},
    {1344, "011011010"}, {1408, "011011011"}, {1472, "010011000"}, {1536, "010011001"},
    {1600, "010011010"}, {1664, "011000"},    {1728, "010011011"},
}};

// ITU-T T.4, Table 3a: make-up codes, black runs 64 to 1728.
inline constexpr std::array<RunCodeWord, 27> kBlackMakeupCodes{{
    {64, "0000001111"},      {128, "000011001000"},   {192, "000011001001"},
    {256, "000001011011"},   {320, "000000110011"},   {384, "000000110100"},
    {448, "000000110101"},   {512, "0000001101100"},  {576, "0000001101101"},
    {640, "0000001001010"},  {704, "0000001001011"},  {768, "0000001001100"},
    {832, "0000001001101"},  {896, "0000001110010"},  {960, "0000001110011"},
    {1024, "0000001110100"}, {1088, "0000001110101"}, {1152, "0000001110110"},
    {1216, "0000001110111"}, {1280, "0000001010010"}, {1344, "0000001010011"},
    {1408, "0000001010100"}, {1472, "0000001010101"}, {1536, "0000001011010"},
    {1600, "0000001011011"}, {1664, "0000001100100"}, {1728, "0000001100101"},
}};

// ITU-T T.4, Table 3b: extended make-up codes, runs 1792 to 2560 of either colour.
inline constexpr std::array<RunCodeWord, 13> kExtendedMakeupCodes{{
    {1792, "00000001000"},
    {1856, "00000001100"},
    {1920, "00000001101"},
    {1984, "000000010010"},
    {2048, "000000010011"},
    {2112, "000000010100"},
    {2176, "000000010101"},
    {2240, "000000010110"},
    {2304, "000000010111"},
    {2368, "000000011100"},
    {2432, "000000011101"},
    {2496, "000000011110"},
    {2560, "000000011111"},
}};

// ITU-T T.4, Table 3a: the end-of-line code. Fill zeros may stand before it.
inline constexpr std::string_view kEolCode = "000000000001";

// The two-dimensional coding modes. Undecided marks a table entry whose bits do
// not settle the mode yet.
enum class ModeCode : uint8_t {
  Pass,
  Horizontal,
  V0,
  VR1,
  VR2,
  VR3,
  VL1,
  VL2,
  VL3,
  Extension,
  Undecided,
};

struct ModeCodeWord {
  ModeCode mode;
  std::string_view bits;
};

// ITU-T T.4, Table 4: the two-dimensional mode codes. The extension code is
// followed by three bits that select the extension; this system reads none.
inline constexpr std::array<ModeCodeWord, 10> kModeCodes{{
    {ModeCode::Pass, "0001"},
    {ModeCode::Horizontal, "001"},
    {ModeCode::V0, "1"},
    {ModeCode::VR1, "011"},
    {ModeCode::VR2, "000011"},
    {ModeCode::VR3, "0000011"},
    {ModeCode::VL1, "010"},
    {ModeCode::VL2, "000010"},
    {ModeCode::VL3, "0000010"},
    {ModeCode::Extension, "0000001"},
}};

// How far a vertical mode puts a1 from b1: VRk is +k, VLk is -k (0 for the
// other modes).
constexpr int VerticalOffset(ModeCode mode) {
  switch (mode) {
    case ModeCode::VR1:
      return 1;
    case ModeCode::VR2:
      return 2;
    case ModeCode::VR3:
      return 3;
    case ModeCode::VL1:
      return -1;
    case ModeCode::VL2:
      return -2;
    case ModeCode::VL3:
      return -3;
    default:
      return 0;
  }
}

// The index of a code's bits in the lookup tables: its first bit in bit 0.
constexpr uint32_t CodeIndex(std::string_view bits) {
  uint32_t index = 0;
  for (size_t i = 0; i < bits.size(); ++i) {
    if (bits[i] == '1') index |= uint32_t{1} << i;
  }
  return index;
}

// A zero-length run of either colour, as an encoder may write one after a row
// that is already complete: its terminating code's index and length.
struct ZeroRunCode {
  uint32_t index;
  uint32_t length;
  uint32_t mask;  // the bits of the index that the code covers
};
constexpr ZeroRunCode ZeroRunCodeOf(std::string_view bits) {
  return {CodeIndex(bits), static_cast<uint32_t>(bits.size()), (uint32_t{1} << bits.size()) - 1};
}
inline constexpr ZeroRunCode kWhiteZeroRun = ZeroRunCodeOf(kWhiteTerminatingCodes[0].bits);
inline constexpr ZeroRunCode kBlackZeroRun = ZeroRunCodeOf(kBlackTerminatingCodes[0].bits);
static_assert(kWhiteTerminatingCodes[0].run == 0 && kBlackTerminatingCodes[0].run == 0);
static_assert(kWhiteZeroRun.length == 8 && kBlackZeroRun.length == 10);

// Lookup tables. Every index is made of peeked bits with the first bit of the
// stream in bit 0, so the code 0011 has the index 12.

// Next 8 bits of a white code. Low byte: kind and code length; high byte: value.
//   xxxxxxx0  terminating code of length L for run r: r * 256 + L * 2
//   xxxxxx01  make-up code of length L for run m: (m / 64) * 256 + L * 4 + 1
//   xxxxx011  first 8 bits of a pair of nine-bit make-up codes, group k: k * 8 + 3
//   00000111  eight zeros (an EOL, fill, or an invalid code)
//   00001111  00000001, the prefix of an extended make-up code
extern const std::array<uint16_t, 256> kWhiteCodeTable;

// Run / 64 of a nine-bit white make-up code, indexed by 2 * group + ninth bit.
extern const std::array<uint8_t, 16> kWhiteLongMakeupTable;

// The 4 bits after 00000001. Bits 6..0: run / 64; bit 7 set: a 12-bit code
// (4 bits after the prefix), clear: an 11-bit code (3 bits after it).
extern const std::array<uint8_t, 16> kExtendedMakeupTable;

// Next 4 bits of a black code: run * 8 + length for the codes of 2 to 4 bits,
// kBlackBegins0001 or kBlackBegins0000 for the rest.
inline constexpr uint8_t kBlackBegins0001 = 0x80;
inline constexpr uint8_t kBlackBegins0000 = 0xC0;
extern const std::array<uint8_t, 16> kBlackShortTable;

// The 2 bits after 0001: run * 4 + the code's remaining length.
extern const std::array<uint8_t, 4> kBlackMiddleTable;

// The 9 bits after 0000. Low byte bits 5..0: remaining length (3 to 9); bit 6:
// invalid code; bit 7: EOL; both: twelve or more zeros. High byte bit 0: make-up
// code; bits 7..1: the run (terminating) or run / 64 (make-up).
inline constexpr uint8_t kBlackLongInvalid = 0x40;
inline constexpr uint8_t kBlackLongEol = 0x80;
inline constexpr uint8_t kBlackLongZeros = 0xC0;
extern const std::array<uint16_t, 512> kBlackLongTable;

// A mode code decided by a table entry, with its length in bits in all.
struct ModeStep {
  ModeCode mode;
  uint8_t length;
};

// The 3 bits after a first 0 of a mode code: VR1, VL1, H (decided by two of
// them) and P; Undecided for 0000.
extern const std::array<ModeStep, 8> kModeAfterZero;

// The 3 bits after 0000: VR2, VL2, VR3, VL3 and the extension; Undecided for
// seven zeros.
extern const std::array<ModeStep, 8> kModeAfterFourZeros;

// The next 7 bits of a mode code, in one lookup: every mode code is settled
// with its length, the extension 0000001 included; seven zeros give Undecided.
extern const std::array<ModeStep, 128> kModeCodeTable;

}  // namespace qob::t4
