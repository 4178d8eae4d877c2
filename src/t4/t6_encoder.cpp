// Two-dimensional coding of page rows as ITU-T T.6 prescribes it (T.4, 4.2.1.3
// without EOLs): changing elements found by words, the modes chosen from them.
#include "t4/t6_encoder.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "platform/byte_order.h"
#include "t4/encode_tables.h"

namespace qob::t4 {
namespace {

// Sentinels at the end of a changing-element list: a0 may stand on the last
// real element and the modes look at most three further.
constexpr int kSentinels = 3;

// The longest coding of one row, in bytes, with room for the 32-bit stores of
// the bit writer. Each pass mode (4 bits) steps over two elements of the row
// above, a vertical mode (at most 7 bits) codes one element of the row, a
// horizontal mode (3 bits and two runs of at most 25 bits, plus 12 for each
// further 2560 pixels) two of them, and one horizontal mode may end the row
// with a run of nothing: at most 30 bits a pixel and a few words more.
constexpr size_t LongestRowCoding(int width) {
  return static_cast<size_t>(width) * 4 + 32;
}

// The row's word at index, the first pixel in the top bit. The last word of a
// row may be partial: the bytes past the row read as 0.
uint64_t LoadRowWord(const uint8_t* row, int rowBytes, int index) {
  const int offset = index * 8;
  if (offset + 8 <= rowBytes) return platform::LoadBigEndian64(row + offset);
  uint64_t word = 0;
  for (int i = 0; offset + i < rowBytes; ++i) word |= uint64_t{row[offset + i]} << (56 - 8 * i);
  return word;
}

// Appends to elements the position of every pixel of word (pixels base to base
// + 63) whose colour differs from the pixel before it, as marked in changes.
int32_t* AppendChanges(uint64_t changes, int32_t base, int32_t* elements) {
  while (changes != 0) {
    const int bit = std::countl_zero(changes);
    *elements++ = base + bit;
    changes ^= (uint64_t{1} << 63) >> bit;
  }
  return elements;
}

// Writes the changing elements of a row (width pixels, 1 = black) into
// elements: the positions, left to right, of the pixels whose colour differs
// from that of the pixel before them, the pixel before the first being white.
// The list ends with kSentinels copies of the width. elements must hold
// width + kSentinels entries. Returns the number of changing elements.
int FindChangingElements(const uint8_t* row, int width, int32_t* elements) {
  int32_t* const first = elements;
  const int rowBytes = (width + 7) / 8;
  const int words = (width + 63) / 64;
  uint64_t previousPixel = 0;  // white before the first pixel
  for (int index = 0; index < words; ++index) {
    const uint64_t word = LoadRowWord(row, rowBytes, index);
    // A pixel changes where it differs from its left neighbour: the word
    // against itself shifted right by one, the last pixel of the word before
    // coming in at the top.
    uint64_t changes = word ^ (word >> 1 | previousPixel << 63);
    previousPixel = word & 1;
    if (index == words - 1) {
      // Pixels past the width are not part of the row, whatever their bits.
      const int pixelsInWord = width - index * 64;
      changes &= ~uint64_t{0} << (64 - pixelsInWord);
    }
    elements = AppendChanges(changes, index * 64, elements);
  }
  std::fill_n(elements, kSentinels, width);
  return static_cast<int>(elements - first);
}

// Code words on their way into the buffer: up to 63 bits held in a word,
// the first of them in the top bit, and stored eight bytes at a time, however
// many of them are whole, so that no branch decides when to store.
class BitSink {
 public:
  BitSink(uint8_t* cursor, uint64_t pending, int pendingBits)
      : cursor_(cursor), pending_(pending), pendingBits_(pendingBits) {}

  // Between two stores at most 56 bits may be put.
  void Put(CodeWord word) { Put(word.bits, word.length); }
  // The length (1 to 56) lowest bits of bits, the most significant first.
  void Put(uint64_t bits, int length) {
    pending_ |= bits << (64 - pendingBits_ - length);
    pendingBits_ += length;
  }
  // Stores the held bits; the whole bytes among them count as written, the
  // bits of a last partial byte stay held. Eight bytes past the cursor must
  // be writable.
  void Store() {
    platform::StoreBigEndian64(cursor_, pending_);
    const int wholeBits = pendingBits_ & ~7;
    cursor_ += wholeBits / 8;
    pending_ <<= wholeBits;
    pendingBits_ &= 7;
  }

  uint8_t* cursor() const { return cursor_; }
  uint64_t pending() const { return pending_; }
  int pendingBits() const { return pendingBits_; }

 private:
  uint8_t* cursor_;
  uint64_t pending_;
  int pendingBits_;  // 0 to 7 after a store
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
RunCode ShortRunCode(int run, const RunCodeWords& words) {
  const CodeWord makeup = words.makeup[static_cast<size_t>(run) / 64];
  const CodeWord terminating = words.terminating[static_cast<size_t>(run) % 64];
  return {uint64_t{makeup.bits} << terminating.length | terminating.bits,
          makeup.length + terminating.length};
}
static_assert(kWhiteRunCodeWords.makeup[0].length == 0 && kBlackRunCodeWords.makeup[0].length == 0);

// A run of any length: the longest make-up code as often as needed first.
// The sink goes in and out by value, so that the callers' sink, which this
// rare case shares, can stay in registers.
BitSink PutRun(BitSink sink, int run, const RunCodeWords& words) {
  for (; run > kLongestShortRun; run -= kLongestMakeupRun) {
    sink.Put(words.makeup[kLongestMakeupRun / 64]);
    sink.Store();
  }
  const RunCode code = ShortRunCode(run, words);
  sink.Put(code.bits, code.length);
  sink.Store();
  return sink;
}

constexpr CodeWord kPassCodeWord = kModeCodeWords[static_cast<size_t>(ModeCode::Pass)];
constexpr CodeWord kHorizontalCodeWord = kModeCodeWords[static_cast<size_t>(ModeCode::Horizontal)];

// The vertical mode codes by a1 - b1, from -3 (VL3) to +3 (VR3).
constexpr std::array<CodeWord, 7> DeriveVerticalCodeWords() {
  constexpr ModeCode kModes[] = {ModeCode::VL3, ModeCode::VL2, ModeCode::VL1, ModeCode::V0,
                                 ModeCode::VR1, ModeCode::VR2, ModeCode::VR3};
  std::array<CodeWord, 7> words{};
  for (size_t i = 0; i < words.size(); ++i) {
    if (VerticalOffset(kModes[i]) != static_cast<int>(i) - 3) return {};
    words[i] = kModeCodeWords[static_cast<size_t>(kModes[i])];
  }
  return words;
}
constexpr std::array<CodeWord, 7> kVerticalCodeWords = DeriveVerticalCodeWords();
static_assert(kVerticalCodeWords[0].length == 7 && kVerticalCodeWords[3].length == 1 &&
              kVerticalCodeWords[6].length == 7);

// Codes one row from its changing elements against those of the row above
// (T.4, 4.2.1.3.3), each list ended by sentinels at the width.
void CodeRow(const int32_t* coding, const int32_t* reference, int width, BitSink& sink) {
  // The changing element a0 starts on the imaginary white pixel before the
  // row. codingIndex is the index of a1, the first changing element of the
  // row past a0; its parity is a0's colour (even: white), since every
  // element changes the colour. referenceIndex is that of the first element of
  // the row above past a0.
  int startingElement = -1;  // a0
  size_t codingIndex = 0;
  size_t referenceIndex = 0;
  while (startingElement < width) {
    while (reference[referenceIndex] <= startingElement) ++referenceIndex;
    // b1 is the first element above past a0 of the colour opposite to a0's,
    // that is of the parity of codingIndex; b2 the one after it.
    const size_t referenceChange = referenceIndex + ((referenceIndex ^ codingIndex) & 1);
    const int changeAbove = reference[referenceChange];           // b1
    const int changeAfterAbove = reference[referenceChange + 1];  // b2
    const int nextChange = coding[codingIndex];                   // a1
    const int changeAfterNext = coding[codingIndex + 1];          // a2
    if (changeAfterAbove < nextChange) {
      // The run above ends before this one does: pass mode, a0 to below b2.
      sink.Put(kPassCodeWord);
      sink.Store();
      startingElement = changeAfterAbove;
      continue;
    }
    const int offset = nextChange - changeAbove;
    if (offset >= -3 && offset <= 3) {
      // a1 within three pixels of b1: vertical mode, a0 to a1.
      sink.Put(kVerticalCodeWords[static_cast<size_t>(offset + 3)]);
      sink.Store();
      startingElement = nextChange;
      ++codingIndex;
      continue;
    }
    // Horizontal mode: the runs a0a1 and a1a2 coded as one-dimensional runs,
    // the first counted from the row's first pixel while a0 is imaginary.
    const bool black = (codingIndex & 1) != 0;
    const RunCodeWords& firstWords = black ? kBlackRunCodeWords : kWhiteRunCodeWords;
    const RunCodeWords& secondWords = black ? kWhiteRunCodeWords : kBlackRunCodeWords;
    const int firstRun = nextChange - std::max(startingElement, 0);
    const int secondRun = changeAfterNext - nextChange;
    if (std::max(firstRun, secondRun) <= kLongestShortRun) {
      // The mode code and both runs together, 53 bits at most.
      const RunCode first = ShortRunCode(firstRun, firstWords);
      const RunCode second = ShortRunCode(secondRun, secondWords);
      sink.Put((uint64_t{kHorizontalCodeWord.bits} << first.length | first.bits) << second.length |
                   second.bits,
               kHorizontalCodeWord.length + first.length + second.length);
      sink.Store();
    } else {
      // Runs longer than 2623 pixels, in rows wider than a fax's.
      sink.Put(kHorizontalCodeWord);
      sink = PutRun(sink, firstRun, firstWords);
      sink = PutRun(sink, secondRun, secondWords);
    }
    startingElement = changeAfterNext;
    codingIndex += 2;
  }
}

}  // namespace

T6Encoder::T6Encoder(int width, std::vector<uint8_t>& out)
    : width_(std::max(width, 0)),
      out_(out),
      used_(out.size()),
      reference_(static_cast<size_t>(width_) + kSentinels, width_),
      coding_(static_cast<size_t>(width_) + kSentinels, width_),
      rowAbove_(static_cast<size_t>(width_ + 7) / 8, 0) {}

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
    for (int ones = referenceCount_ + 1; ones > 0; ones -= 56) {
      const int length = std::min(ones, 56);
      sink.Put((uint64_t{1} << length) - 1, length);
      sink.Store();
    }
  } else {
    std::memcpy(rowAbove_.data(), row, rowAbove_.size());
    referenceCount_ = FindChangingElements(row, width_, coding_.data());
    CodeRow(coding_.data(), reference_.data(), width_, sink);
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
  // The zeros after the last bit make up its byte.
  sink.Put(CodeWord{0, 7});
  sink.Store();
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
