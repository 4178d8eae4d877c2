// Finding raw T.4 parameters: EOLs are searched in both bit orders, and the
// line after each EOL is read one-dimensionally under each coding; the
// reading that gives whole lines decides.
#include "t4/raw_parameters.h"

#include <array>
#include <unordered_map>
#include <vector>

#include "t4/code_tables.h"

namespace qob::t4 {
namespace {

// EOLs looked at for the coding and the width, and the most counted in a page.
constexpr size_t kLinesSampled = 400;
constexpr size_t kMaxEols = 4000;
constexpr int kEolZeros = 11;
constexpr int kLongestRunCode = 13;

// The run-length codes of one colour, keyed by their length and bits.
using RunCodes = std::unordered_map<uint32_t, int>;

constexpr uint32_t CodeKey(int length, uint32_t bits) {
  return static_cast<uint32_t>(length) << 16 | bits;
}

template <size_t N>
void AddCodes(RunCodes& codes, const std::array<RunCodeWord, N>& list) {
  for (const RunCodeWord& word : list) {
    uint32_t bits = 0;
    for (char c : word.bits) bits = bits << 1 | (c == '1' ? 1u : 0u);
    codes[CodeKey(static_cast<int>(word.bits.size()), bits)] = word.run;
  }
}

const RunCodes& WhiteCodes() {
  static const RunCodes codes = [] {
    RunCodes made;
    AddCodes(made, kWhiteTerminatingCodes);
    AddCodes(made, kWhiteMakeupCodes);
    AddCodes(made, kExtendedMakeupCodes);
    return made;
  }();
  return codes;
}

const RunCodes& BlackCodes() {
  static const RunCodes codes = [] {
    RunCodes made;
    AddCodes(made, kBlackTerminatingCodes);
    AddCodes(made, kBlackMakeupCodes);
    AddCodes(made, kExtendedMakeupCodes);
    return made;
  }();
  return codes;
}

// The data as a stream of bits in one bit order.
class Bits {
 public:
  Bits(const uint8_t* data, size_t size, bool msbFirst)
      : data_(data), bits_(size * 8), msbFirst_(msbFirst) {}
  size_t size() const { return bits_; }
  int operator[](size_t p) const {
    const uint8_t byte = data_[p / 8];
    return (msbFirst_ ? byte >> (7 - p % 8) : byte >> (p % 8)) & 1;
  }

 private:
  const uint8_t* data_;
  size_t bits_;
  bool msbFirst_;
};

struct Eol {
  size_t zerosStart;  // the first of the zeros before its 1 (fill included)
  size_t end;         // the bit after its 1
};

// Every run of at least eleven zeros followed by a one, up to kMaxEols.
std::vector<Eol> FindEols(const Bits& bits) {
  std::vector<Eol> eols;
  size_t zeros = 0;
  for (size_t p = 0; p < bits.size() && eols.size() < kMaxEols; ++p) {
    if (bits[p] == 0) {
      ++zeros;
    } else {
      if (zeros >= kEolZeros) eols.push_back({p - zeros, p + 1});
      zeros = 0;
    }
  }
  return eols;
}

// Reads a one-dimensional line from p: its width in pixels when its runs end
// at an EOL (or the end of the data), or -1 when a code is not a T.4 code or
// the runs pass 2048 pixels.
int LineWidthFrom(const Bits& bits, size_t p) {
  int width = 0;
  bool white = true;
  for (;;) {
    // An EOL (or fill before one) ends the line.
    size_t zeros = 0;
    while (zeros < kEolZeros && p + zeros < bits.size() && bits[p + zeros] == 0) ++zeros;
    if (zeros == kEolZeros || p + zeros >= bits.size()) return width;
    const RunCodes& codes = white ? WhiteCodes() : BlackCodes();
    uint32_t code = 0;
    int run = -1;
    for (int length = 1; length <= kLongestRunCode && p < bits.size(); ++length) {
      code = code << 1 | static_cast<uint32_t>(bits[p++]);
      auto found = codes.find(CodeKey(length, code));
      if (found != codes.end()) {
        run = found->second;
        break;
      }
    }
    if (run < 0) return -1;
    width += run;
    if (width > 2048) return -1;
    // A make-up code is followed by the terminating code of the same colour.
    if (run < 64) white = !white;
  }
}

struct Reading {
  int wholeLines = 0;
  int b4Lines = 0;
};

// Reads the line after each of the first EOLs as the coding would have it.
Reading ReadLines(const Bits& bits, const std::vector<Eol>& eols, bool mr) {
  Reading reading;
  for (size_t i = 0; i < eols.size() && i < kLinesSampled; ++i) {
    size_t p = eols[i].end;
    if (mr) {
      // The tag bit: 1 a one-dimensional line, 0 a two-dimensional one, which
      // this reading does not look into.
      if (p >= bits.size() || bits[p] == 0) continue;
      ++p;
    }
    // The next EOL directly after this one: an empty line, part of a
    // return-to-control, which says nothing.
    if (i + 1 < eols.size() && eols[i + 1].zerosStart == p) continue;
    const int width = LineWidthFrom(bits, p);
    if (width == 1728 || width == 2048) {
      ++reading.wholeLines;
      if (width == 2048) ++reading.b4Lines;
    }
  }
  return reading;
}

// The coded lines of the first page: EOLs up to the first two in a row after
// a line (the page's return-to-control), leading EOLs left out.
int FirstPageLines(const std::vector<Eol>& eols, bool mr) {
  int lines = 0;
  for (size_t i = 0; i < eols.size(); ++i) {
    const size_t after = eols[i].end + (mr ? 1 : 0);
    const bool emptyLine = i + 1 < eols.size() && eols[i + 1].zerosStart == after;
    if (emptyLine) {
      if (lines > 0) break;
      continue;
    }
    ++lines;
  }
  return lines;
}

}  // namespace

RawParameters DetectRawParameters(const uint8_t* data, size_t size) {
  RawParameters found;
  struct Candidate {
    int16_t bitOrder;
    int16_t coding;
    Reading reading;
    size_t eols;
  };
  std::vector<Candidate> candidates;
  std::array<std::vector<Eol>, 2> eolsByOrder;
  for (int16_t order = 0; order < 2; ++order) {
    const Bits bits(data, size, order == 1);
    eolsByOrder[static_cast<size_t>(order)] = FindEols(bits);
    const std::vector<Eol>& eols = eolsByOrder[static_cast<size_t>(order)];
    if (eols.empty()) continue;
    for (int16_t coding = 0; coding < 2; ++coding) {
      candidates.push_back({order, coding, ReadLines(bits, eols, coding == 1), eols.size()});
    }
  }
  if (candidates.empty()) return found;
  found.eolFound = true;
  // The most whole lines wins; then the more EOLs; then the order and coding
  // listed first (least significant bit first, MH), the defaults.
  const Candidate* best = &candidates.front();
  for (const Candidate& candidate : candidates) {
    if (candidate.reading.wholeLines > best->reading.wholeLines ||
        (candidate.reading.wholeLines == best->reading.wholeLines && candidate.eols > best->eols)) {
      best = &candidate;
    }
  }
  found.bitOrder = best->bitOrder;
  found.coding = best->coding;
  found.linesDecoded = best->reading.wholeLines > 0;
  found.width = 2 * best->reading.b4Lines > best->reading.wholeLines ? 2048 : 1728;
  const int lines =
      FirstPageLines(eolsByOrder[static_cast<size_t>(best->bitOrder)], best->coding == 1);
  found.resolution = lines >= kFinePageLines ? 1 : 0;
  return found;
}

}  // namespace qob::t4
