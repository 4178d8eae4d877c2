// The T.4 code words as numbers an encoder writes, derived when the program is
// compiled from the code lists of code_tables.h, which stay the one place the
// codes are written down.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "t4/code_tables.h"

namespace qob::t4 {

// One code word as it goes into a stream: its length lowest bits of `bits`,
// the first bit of the stream the most significant of them.
struct CodeWord {
  uint16_t bits = 0;
  uint8_t length = 0;
};

// The code words of one colour's runs: the terminating codes by run (0 to 63)
// and the make-up codes by run / 64 (1 to 40, that is 64 to 2560; the
// extended make-up codes of 1792 and more are shared by both colours).
struct RunCodeWords {
  std::array<CodeWord, 64> terminating{};
  std::array<CodeWord, 41> makeup{};
};

// The longest run one make-up code stands for.
inline constexpr int kLongestMakeupRun = 2560;

namespace encode_tables_detail {

constexpr CodeWord ToCodeWord(std::string_view text) {
  CodeWord word;
  for (char bit : text) word.bits = static_cast<uint16_t>(word.bits << 1 | (bit == '1' ? 1 : 0));
  word.length = static_cast<uint8_t>(text.size());
  return word;
}

template <size_t TerminatingCount, size_t MakeupCount>
constexpr RunCodeWords DeriveRunCodeWords(
    const std::array<RunCodeWord, TerminatingCount>& terminating,
    const std::array<RunCodeWord, MakeupCount>& makeup) {
  RunCodeWords words;
  for (const RunCodeWord& code : terminating) words.terminating[code.run] = ToCodeWord(code.bits);
  for (const RunCodeWord& code : makeup) words.makeup[code.run / 64] = ToCodeWord(code.bits);
  for (const RunCodeWord& code : kExtendedMakeupCodes) {
    words.makeup[code.run / 64] = ToCodeWord(code.bits);
  }
  return words;
}

// Whether every run has its code: each list entry in its own place (a run out
// of order or a make-up run not a multiple of 64 leaves a hole), and every code
// between 2 and 13 bits long, as T.4 has them.
constexpr bool Complete(const RunCodeWords& words) {
  for (const CodeWord& word : words.terminating) {
    if (word.length < 2 || word.length > 13) return false;
  }
  for (size_t i = 1; i < words.makeup.size(); ++i) {
    if (words.makeup[i].length < 2 || words.makeup[i].length > 13) return false;
  }
  return true;
}

template <size_t Count>
constexpr bool RunsInPlace(const std::array<RunCodeWord, Count>& codes, int first, int step) {
  for (size_t i = 0; i < Count; ++i) {
    if (codes[i].run != first + static_cast<int>(i) * step) return false;
  }
  return true;
}

constexpr std::array<CodeWord, 10> DeriveModeCodeWords() {
  std::array<CodeWord, 10> words{};
  for (const ModeCodeWord& code : kModeCodes) {
    words[static_cast<size_t>(code.mode)] = ToCodeWord(code.bits);
  }
  return words;
}

}  // namespace encode_tables_detail

inline constexpr RunCodeWords kWhiteRunCodeWords =
    encode_tables_detail::DeriveRunCodeWords(kWhiteTerminatingCodes, kWhiteMakeupCodes);
inline constexpr RunCodeWords kBlackRunCodeWords =
    encode_tables_detail::DeriveRunCodeWords(kBlackTerminatingCodes, kBlackMakeupCodes);

// The end-of-line code; two of them end a T.6 page (EOFB).
inline constexpr CodeWord kEolCodeWord = encode_tables_detail::ToCodeWord(kEolCode);

// The two-dimensional mode codes, indexed by ModeCode (Pass to Extension).
inline constexpr std::array<CodeWord, 10> kModeCodeWords =
    encode_tables_detail::DeriveModeCodeWords();

static_assert(encode_tables_detail::RunsInPlace(kWhiteTerminatingCodes, 0, 1));
static_assert(encode_tables_detail::RunsInPlace(kBlackTerminatingCodes, 0, 1));
static_assert(encode_tables_detail::RunsInPlace(kWhiteMakeupCodes, 64, 64));
static_assert(encode_tables_detail::RunsInPlace(kBlackMakeupCodes, 64, 64));
static_assert(encode_tables_detail::RunsInPlace(kExtendedMakeupCodes, 1792, 64));
static_assert(kExtendedMakeupCodes.back().run == kLongestMakeupRun);
static_assert(encode_tables_detail::Complete(kWhiteRunCodeWords));
static_assert(encode_tables_detail::Complete(kBlackRunCodeWords));
static_assert(static_cast<size_t>(ModeCode::Extension) + 1 == kModeCodeWords.size());
// A few words as T.4 prints them, so that a slip in the conversion shows here.
static_assert(kWhiteRunCodeWords.terminating[0].bits == 0b00110101 &&
              kWhiteRunCodeWords.terminating[0].length == 8);
static_assert(kBlackRunCodeWords.terminating[2].bits == 0b11 &&
              kBlackRunCodeWords.terminating[2].length == 2);
static_assert(kBlackRunCodeWords.makeup[1].bits == 0b0000001111 &&
              kBlackRunCodeWords.makeup[1].length == 10);
static_assert(kWhiteRunCodeWords.makeup[40].bits == 0b000000011111 &&
              kWhiteRunCodeWords.makeup[40].length == 12);
static_assert(kModeCodeWords[static_cast<size_t>(ModeCode::Horizontal)].bits == 0b001 &&
              kModeCodeWords[static_cast<size_t>(ModeCode::Horizontal)].length == 3);
static_assert(kEolCodeWord.bits == 1 && kEolCodeWord.length == 12);
static_assert(kModeCodeWords[static_cast<size_t>(ModeCode::VL3)].bits == 0b0000010 &&
              kModeCodeWords[static_cast<size_t>(ModeCode::VL3)].length == 7);

}  // namespace qob::t4
