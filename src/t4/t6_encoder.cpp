// Two-dimensional coding of page rows as ITU-T T.6 prescribes it (T.4, 4.2.1.3
// without EOLs): changing elements found by words, the modes chosen from them.
#include "t4/t6_encoder.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>

#include "platform/byte_order.h"
#include "t4/encode_tables.h"

namespace qob::t4 {
namespace {

// A changing-element list as the coder reads it: one entry before the first
// element that lies before every pixel (the element before b1 is looked at
// even when b1 is the first), then the elements, then kSentinels copies of the
// width (a0 may stand on the last real element and the modes look at most
// three further), then kEndMarkers entries past every pixel, where the search
// for b1 stops once a0 has reached the width.
constexpr int kLeadingEntries = 1;
constexpr int kSentinels = 3;
constexpr int kEndMarkers = 2;
constexpr int32_t kBeforeRow = -1;
constexpr int32_t kPastRow = INT32_MAX;

constexpr size_t ListEntries(int width) {
  return static_cast<size_t>(width) + kLeadingEntries + kSentinels + kEndMarkers;
}

// The longest coding of one row, in bytes, with room for the 32-bit stores of
// the bit writer. Each pass mode (4 bits) steps over two elements of the row
// above, a vertical mode (at most 7 bits) codes one element of the row, a
// horizontal mode (3 bits and two runs of at most 25 bits, plus 12 for each
// further 2560 pixels) two of them, and one horizontal mode may end the row
// with a run of nothing: at most 30 bits a pixel and a few words more.
constexpr size_t LongestRowCoding(int width) {
  return static_cast<size_t>(width) * 4 + 32;
}

// The row's word at index, its first pixel in the lowest bit, so that the
// pixels count up with the bits and the lowest set bit of a word is found and
// cleared in one instruction each. The last word of a row may be partial: the
// bytes past the row read as 0.
uint64_t LoadRowWord(const uint8_t* row, int rowBytes, int index) {
  const int offset = index * 8;
  uint64_t word = 0;
  if (offset + 8 <= rowBytes) {
    word = platform::LoadLittleEndian64(row + offset);
  } else {
    for (int i = 0; offset + i < rowBytes; ++i) word |= uint64_t{row[offset + i]} << (8 * i);
  }
  return platform::ReverseBitsOfEachByte(word);
}

// Appends to elements the position of every pixel of a word (pixels base to
// base + 63, the first in the lowest bit) whose colour differs from the pixel
// before it, as marked in changes.
int32_t* AppendChanges(uint64_t changes, int32_t base, int32_t* elements) {
  for (; changes != 0; changes &= changes - 1) *elements++ = base + std::countr_zero(changes);
  return elements;
}

// Writes the entries after a list's last element.
void EndList(int32_t* end, int width) {
  std::fill_n(end, kSentinels, width);
  std::fill_n(end + kSentinels, kEndMarkers, kPastRow);
}

// Writes the changing elements of a row (width pixels, 1 = black) into
// elements: the positions, left to right, of the pixels whose colour differs
// from that of the pixel before them, the pixel before the first being white.
// The list ends with kSentinels copies of the width and kEndMarkers entries
// past the row. elements must hold width + kSentinels + kEndMarkers entries.
// Returns the number of changing elements.
int FindChangingElements(const uint8_t* row, int width, int32_t* elements) {
  int32_t* const first = elements;
  const int rowBytes = (width + 7) / 8;
  const int words = (width + 63) / 64;
  uint64_t previousPixel = 0;  // white before the first pixel
  for (int index = 0; index < words; ++index) {
    const uint64_t word = LoadRowWord(row, rowBytes, index);
    // A pixel changes where it differs from its left neighbour: the word
    // against itself shifted up by one, the last pixel of the word before
    // coming in at the bottom.
    uint64_t changes = word ^ (word << 1 | previousPixel);
    previousPixel = word >> 63;
    if (index == words - 1) {
      // Pixels past the width are not part of the row, whatever their bits.
      const int pixelsInWord = width - index * 64;
      changes &= ~uint64_t{0} >> (64 - pixelsInWord);
    }
    elements = AppendChanges(changes, index * 64, elements);
  }
  EndList(elements, width);
  return static_cast<int>(elements - first);
}

// Code words on their way into the buffer: the bits not yet stored in the
// low end of a word, and stored 32 at a time, whenever as many have come
// together.
class BitSink {
 public:
  BitSink(uint8_t* cursor, uint64_t pending, int pendingBits)
      : cursor_(cursor), pending_(pending), pendingBits_(pendingBits) {}

  void Put(CodeWord word) { Put(word.bits, word.length); }
  // The length (0 to 32) lowest bits of bits, the most significant first;
  // the bits above them must be 0. Eight bytes past the cursor must be
  // writable.
  void Put(uint64_t bits, int length) {
    // The bits stored already move up out of the way; they are not looked at
    // again.
    pending_ = pending_ << length | bits;
    pendingBits_ += length;
    // Stored every time, without a branch the predictor could not guess, but
    // counted only once 32 bits have come together: the bytes past the
    // cursor are stored again until then. Eight bytes stored for four: the
    // four after them are stored again by the next store.
    const int storedBits = pendingBits_ & kStoredBits;  // pendingBits_ < 2 * kStoredBits
    pendingBits_ -= storedBits;
    platform::StoreBigEndian64(cursor_, pending_ >> pendingBits_ << kStoredBits);
    cursor_ += storedBits / 8;
  }
  // Stores the held bits with zero bits up to a whole byte.
  void StoreToByte() {
    Put(0, -pendingBits_ & 7);
    for (; pendingBits_ > 0; pendingBits_ -= 8) {
      *cursor_++ = static_cast<uint8_t>(pending_ >> (pendingBits_ - 8));
    }
  }

  uint8_t* cursor() const { return cursor_; }
  uint64_t pending() const { return pending_; }
  int pendingBits() const { return pendingBits_; }

 private:
  static constexpr int kStoredBits = 32;
  uint8_t* cursor_;
  uint64_t pending_;
  int pendingBits_;  // fewer than kStoredBits between two puts
};

// The longest run whose code is one make-up code at most.
constexpr int kLongestShortRun = kLongestMakeupRun + 63;

// The code of a run of at most kLongestShortRun pixels: the make-up code for
// its multiple of 64, if it has one (make-up entry 0 is empty), then the
// terminating code of the rest (T.4, 4.1.1). At most 25 bits.
struct RunCode {
  uint64_t bits;
  int length;
};
constexpr RunCode ShortRunCode(int run, const RunCodeWords& words) {
  const CodeWord makeup = words.makeup[static_cast<size_t>(run) / 64];
  const CodeWord terminating = words.terminating[static_cast<size_t>(run) % 64];
  return {uint64_t{makeup.bits} << terminating.length | terminating.bits,
          makeup.length + terminating.length};
}
static_assert(kWhiteRunCodeWords.makeup[0].length == 0 && kBlackRunCodeWords.makeup[0].length == 0);

// The codes of every run of at most kLongestShortRun pixels of one colour,
// worked out once, so that a horizontal mode looks each of its runs up in one
// load: the code's bits in the low kShortRunLengthShift bits of an entry, its
// length above them.
constexpr int kShortRunLengthShift = 26;
using ShortRunCodes = std::array<uint32_t, kLongestShortRun + 1>;
constexpr ShortRunCodes DeriveShortRunCodes(const RunCodeWords& words) {
  ShortRunCodes codes{};
  for (int run = 0; run <= kLongestShortRun; ++run) {
    const RunCode code = ShortRunCode(run, words);
    codes[static_cast<size_t>(run)] = static_cast<uint32_t>(code.bits) |
                                      static_cast<uint32_t>(code.length) << kShortRunLengthShift;
  }
  return codes;
}
constexpr ShortRunCodes kWhiteShortRunCodes = DeriveShortRunCodes(kWhiteRunCodeWords);
constexpr ShortRunCodes kBlackShortRunCodes = DeriveShortRunCodes(kBlackRunCodeWords);
static_assert(kBlackShortRunCodes.back() >> kShortRunLengthShift <= 25 &&
              (kWhiteShortRunCodes[0] & ((1u << kShortRunLengthShift) - 1)) ==
                  kWhiteRunCodeWords.terminating[0].bits);
constexpr uint32_t kShortRunBitsMask = (uint32_t{1} << kShortRunLengthShift) - 1;

// A run of any length: the longest make-up code as often as needed first.
// The sink goes in and out by value, so that the callers' sink, which this
// rare case shares, can stay in registers.
BitSink PutRun(BitSink sink, int run, const RunCodeWords& words) {
  for (; run > kLongestShortRun; run -= kLongestMakeupRun) {
    sink.Put(words.makeup[kLongestMakeupRun / 64]);
  }
  const RunCode code = ShortRunCode(run, words);
  sink.Put(code.bits, code.length);
  return sink;
}

constexpr CodeWord kPassCodeWord = kModeCodeWords[static_cast<size_t>(ModeCode::Pass)];
constexpr CodeWord kHorizontalCodeWord = kModeCodeWords[static_cast<size_t>(ModeCode::Horizontal)];

// The pass mode code first, then the vertical mode codes by a1 - b1, from -3
// (VL3) to +3 (VR3), at a1 - b1 + 4: the index of a mode a row codes with one
// code word, which a single comparison tells from a horizontal mode.
constexpr size_t kPassCodeIndex = 0;
constexpr int kVerticalCodeBase = 4;
constexpr std::array<CodeWord, 8> DerivePassAndVerticalCodeWords() {
  constexpr ModeCode kModes[] = {ModeCode::VL3, ModeCode::VL2, ModeCode::VL1, ModeCode::V0,
                                 ModeCode::VR1, ModeCode::VR2, ModeCode::VR3};
  std::array<CodeWord, 8> words{};
  words[kPassCodeIndex] = kPassCodeWord;
  for (int offset = -3; offset <= 3; ++offset) {
    const ModeCode mode = kModes[offset + 3];
    if (VerticalOffset(mode) != offset) return {};
    words[static_cast<size_t>(offset + kVerticalCodeBase)] =
        kModeCodeWords[static_cast<size_t>(mode)];
  }
  return words;
}
constexpr std::array<CodeWord, 8> kPassAndVerticalCodeWords = DerivePassAndVerticalCodeWords();
static_assert(kPassAndVerticalCodeWords[kPassCodeIndex].length == 4 &&
              kPassAndVerticalCodeWords[1].length == 7 &&
              kPassAndVerticalCodeWords[kVerticalCodeBase].length == 1 &&
              kPassAndVerticalCodeWords[7].length == 7);

// Codes one row from its changing elements against those of the row above
// (T.4, 4.2.1.3.3), each list laid out as FindChangingElements leaves it.
void CodeRow(const int32_t* coding, const int32_t* reference, int width, BitSink& sink) {
  // The changing element a0 starts on the imaginary white pixel before the
  // row. next is a1, the first changing element of the row past a0; its
  // index's parity is a0's colour (even: white), since every element
  // changes the colour. above is b1, the first element above past a0 of the
  // colour opposite to a0's, that is of the same parity: as the elements of
  // one parity stand in order, b1 only moves forward over them, two at a
  // time, and the row above is never scanned again.
  int startingElement = -1;  // a0
  const int32_t* next = coding;
  const int32_t* above = reference;
  while (startingElement < width) {
    const int changeAbove = above[0];       // b1
    const int changeAfterAbove = above[1];  // b2
    const int nextChange = next[0];         // a1
    if (nextChange == changeAbove) {
      // a1 right below b1: V0, half of a page's codes. a0 moves to a1 and b1
      // to the element after it, which is again the one above the next a1
      // when the rows go on alike: the elements of the row that stand one for
      // one on those above code as a run of V0s, one bit each, without the
      // modes being chosen again. The row's end (its first entry at the
      // width) is the last element of a run.
      ptrdiff_t run = 1;
      while (next[run - 1] < width && next[run] == above[run]) ++run;
      next += run;
      above += run;
      startingElement = next[-1];
      for (; run > 0; run -= 32) {
        const int length = static_cast<int>(std::min<ptrdiff_t>(run, 32));
        sink.Put((uint64_t{1} << length) - 1, length);
      }
      continue;
    }
    // Pass mode where the run above ends before this one does, else
    // vertical mode where a1 lies within three pixels of b1: as an index into
    // their code words, past them for a horizontal mode.
    const bool pass = changeAfterAbove < nextChange;
    const uint64_t passMask = uint64_t{0} - uint64_t{pass};
    // a1 - b1 + 4 from 1 to 7 where it is vertical; worked out in 64 bits
    // (also where size_t has 32) from an unsigned 32-bit a1 - b1 + 3, so
    // that an a1 - b1 of -4 or less comes out far past the table instead of
    // at the pass code.
    const uint64_t verticalIndex =
        uint64_t{static_cast<uint32_t>(nextChange - changeAbove + kVerticalCodeBase - 1)} + 1;
    const uint64_t codeIndex = verticalIndex & ~passMask;
    if (codeIndex < kPassAndVerticalCodeWords.size()) {
      // Pass and vertical modes, most of a page's codes, told apart without a
      // branch, which the predictor could not guess. Pass: a0 to below b2,
      // and b1 two elements on (the one after b2 lies past it). Vertical: a0
      // to a1, the colour turns, and b1 is the element before the old one if
      // that lies past a1, else the one after.
      sink.Put(kPassAndVerticalCodeWords[static_cast<size_t>(codeIndex)]);
      // The choices by masks, as compilers would otherwise branch on them.
      const ptrdiff_t verticalStep = above[-1] > nextChange ? -1 : 1;
      const ptrdiff_t passSteps = -static_cast<ptrdiff_t>(pass);
      above += verticalStep ^ ((verticalStep ^ 2) & passSteps);
      next += 1 & ~passSteps;
      startingElement =
          nextChange ^ ((nextChange ^ changeAfterAbove) & static_cast<int>(passSteps));
    } else {
      // Horizontal mode: the runs a0a1 and a1a2 coded as one-dimensional
      // runs, the first counted from the row's first pixel while a0 is
      // imaginary.
      const int changeAfterNext = next[1];  // a2
      const bool black = ((next - coding) & 1) != 0;
      const RunCodeWords& firstWords = black ? kBlackRunCodeWords : kWhiteRunCodeWords;
      const RunCodeWords& secondWords = black ? kWhiteRunCodeWords : kBlackRunCodeWords;
      const int firstRun = nextChange - std::max(startingElement, 0);
      const int secondRun = changeAfterNext - nextChange;
      if (std::max(firstRun, secondRun) <= kLongestShortRun) {
        // The mode code with the first run (28 bits at most), then the second.
        const ShortRunCodes& firstCodes = black ? kBlackShortRunCodes : kWhiteShortRunCodes;
        const ShortRunCodes& secondCodes = black ? kWhiteShortRunCodes : kBlackShortRunCodes;
        const uint32_t first = firstCodes[static_cast<size_t>(firstRun)];
        const uint32_t second = secondCodes[static_cast<size_t>(secondRun)];
        const int firstLength = static_cast<int>(first >> kShortRunLengthShift);
        sink.Put(uint64_t{kHorizontalCodeWord.bits} << firstLength | (first & kShortRunBitsMask),
                 kHorizontalCodeWord.length + firstLength);
        sink.Put(second & kShortRunBitsMask, static_cast<int>(second >> kShortRunLengthShift));
      } else {
        // Runs longer than 2623 pixels, in rows wider than a fax's.
        sink.Put(kHorizontalCodeWord);
        sink = PutRun(sink, firstRun, firstWords);
        sink = PutRun(sink, secondRun, secondWords);
      }
      startingElement = changeAfterNext;
      next += 2;
    }
    // b1 past the new a0: seldom more than a step, after a vertical mode over
    // runs above shorter than its offset or a horizontal mode. The end
    // markers past the sentinels stop it when a0 has reached the width.
    while (*above <= startingElement) above += 2;
  }
}

}  // namespace

T6Encoder::T6Encoder(int width, std::vector<uint8_t>& out)
    : width_(std::max(width, 0)),
      out_(out),
      used_(out.size()),
      reference_(ListEntries(width_), kBeforeRow),
      coding_(ListEntries(width_), kBeforeRow),
      rowAbove_(static_cast<size_t>(width_ + 7) / 8, 0) {
  // The row above the first is white: no changing element.
  EndList(reference_.data() + kLeadingEntries, width_);
}

void T6Encoder::ReserveRow() {
  const size_t needed = used_ + LongestRowCoding(width_);
  if (out_.size() < needed) out_.resize(std::max(needed, out_.size() * 2));
}

bool T6Encoder::RepeatsRowAbove(const uint8_t* row) const {
  const size_t wholeBytes = static_cast<size_t>(width_) / 8;
  if (std::memcmp(row, rowAbove_.data(), wholeBytes) != 0) return false;
  const int lastPixels = width_ % 8;
  if (lastPixels == 0) return true;
  // Only the pixels within the width count in the last byte.
  const uint8_t lastMask = static_cast<uint8_t>(0xFF << (8 - lastPixels));
  return ((row[wholeBytes] ^ rowAbove_[wholeBytes]) & lastMask) == 0;
}

void T6Encoder::EncodeRow(const uint8_t* row) {
  // A row without pixels has nothing to code (and no byte to read).
  if (width_ == 0) return;
  ReserveRow();
  BitSink sink(out_.data() + used_, pending_, pendingBits_);
  if (RepeatsRowAbove(row)) {
    // Each changing element is right below its twin (V0), and so is the end
    // of the row: one bit for each, all ones, without looking for them.
    for (int ones = referenceCount_ + 1; ones > 0; ones -= 32) {
      const int length = std::min(ones, 32);
      sink.Put((uint64_t{1} << length) - 1, length);
    }
  } else {
    std::memcpy(rowAbove_.data(), row, rowAbove_.size());
    referenceCount_ = FindChangingElements(row, width_, coding_.data() + kLeadingEntries);
    CodeRow(coding_.data() + kLeadingEntries, reference_.data() + kLeadingEntries, width_, sink);
    std::swap(reference_, coding_);
  }
  used_ = static_cast<size_t>(sink.cursor() - out_.data());
  pending_ = sink.pending();
  pendingBits_ = sink.pendingBits();
}

void T6Encoder::Finish() {
  ReserveRow();
  BitSink sink(out_.data() + used_, pending_, pendingBits_);
  sink.Put(kEolCodeWord);
  sink.Put(kEolCodeWord);
  sink.StoreToByte();
  used_ = static_cast<size_t>(sink.cursor() - out_.data());
  pending_ = 0;
  pendingBits_ = 0;
  out_.resize(used_);
}
void EncodeT6Page(const uint8_t* rows, size_t rowStride, int width, int rowCount,
                  std::vector<uint8_t>& out) {
  T6Encoder encoder(width, out);
  for (int row = 0; row < rowCount; ++row) {
    encoder.EncodeRow(rows + static_cast<size_t>(row) * rowStride);
  }
  encoder.Finish();
}

}  // namespace qob::t4
