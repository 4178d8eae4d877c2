// Two-dimensional coding of page rows as ITU-T T.6 prescribes it (T.4, 4.2.1.3
// without EOLs): changing elements found by words, the modes chosen from them.
#include "t4/t6_encoder.h"

#include <algorithm>
#include <bit>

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
// width + kSentinels entries.
void FindChangingElements(const uint8_t* row, int width, int32_t* elements) {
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
}

void StoreBigEndian32(uint8_t* bytes, uint32_t value) {
  bytes[0] = static_cast<uint8_t>(value >> 24);
  bytes[1] = static_cast<uint8_t>(value >> 16);
  bytes[2] = static_cast<uint8_t>(value >> 8);
  bytes[3] = static_cast<uint8_t>(value);
}

const CodeWord& ModeWord(ModeCode mode) {
  return kModeCodeWords[static_cast<size_t>(mode)];
}

// The vertical mode codes by a1 - b1, from -3 (VL3) to +3 (VR3).
constexpr std::array<ModeCode, 7> kVerticalModes{ModeCode::VL3, ModeCode::VL2, ModeCode::VL1,
                                                 ModeCode::V0,  ModeCode::VR1, ModeCode::VR2,
                                                 ModeCode::VR3};
static_assert(VerticalOffset(kVerticalModes[0]) == -3 && VerticalOffset(kVerticalModes[6]) == 3);

}  // namespace

T6Encoder::T6Encoder(int width, std::vector<uint8_t>& out)
    : width_(std::max(width, 0)),
      out_(out),
      used_(out.size()),
      reference_(static_cast<size_t>(width_) + kSentinels, width_),
      coding_(static_cast<size_t>(width_) + kSentinels, width_) {}

void T6Encoder::ReserveRow() {
  const size_t needed = used_ + LongestRowCoding(width_);
  if (out_.size() < needed) out_.resize(std::max(needed, out_.size() * 2));
}

// Appends the length lowest bits of bits (at most 32), the most significant
// first, and stores them four bytes at a time.
void T6Encoder::Put(uint32_t bits, int length) {
  pending_ |= uint64_t{bits} << (64 - pendingBits_ - length);
  pendingBits_ += length;
  if (pendingBits_ >= 32) {
    StoreBigEndian32(out_.data() + used_, static_cast<uint32_t>(pending_ >> 32));
    used_ += 4;
    pending_ <<= 32;
    pendingBits_ -= 32;
  }
}

// A run of one colour: make-up codes for the multiples of 64 (the longest,
// 2560, as often as needed), then the terminating code of the rest (T.4, 4.1.1).
void T6Encoder::PutRun(int run, bool black) {
  const RunCodeWords& words = black ? kBlackRunCodeWords : kWhiteRunCodeWords;
  while (run >= kLongestMakeupRun + 64) {
    const CodeWord& longest = words.makeup[kLongestMakeupRun / 64];
    Put(longest.bits, longest.length);
    run -= kLongestMakeupRun;
  }
  if (run >= 64) {
    const CodeWord& makeup = words.makeup[static_cast<size_t>(run / 64)];
    Put(makeup.bits, makeup.length);
    run %= 64;
  }
  const CodeWord& terminating = words.terminating[static_cast<size_t>(run)];
  Put(terminating.bits, terminating.length);
}

void T6Encoder::EncodeRow(const uint8_t* row) {
  // A row without pixels has nothing to code (and no byte to read).
  if (width_ == 0) return;
  FindChangingElements(row, width_, coding_.data());
  ReserveRow();
  const int32_t* coding = coding_.data();
  const int32_t* reference = reference_.data();
  // The changing element a0 starts on the imaginary white pixel before the
  // row. codingIndex is the index of a1, the first changing element of the
  // row past a0; its parity is a0's colour (even: white), since every
  // element changes the colour. referenceIndex is that of the first element of
  // the row above past a0.
  int startingElement = -1;  // a0
  size_t codingIndex = 0;
  size_t referenceIndex = 0;
  while (startingElement < width_) {
    while (reference[referenceIndex] <= startingElement) ++referenceIndex;
    // b1 is the first element above past a0 of the colour opposite to a0's,
    // that is of the parity of codingIndex; b2 the one after it.
    const size_t referenceChange = referenceIndex + ((referenceIndex ^ codingIndex) & 1);
    const int referenceChangeAbove = reference[referenceChange];      // b1
    const int referenceChangeAfter = reference[referenceChange + 1];  // b2
    const int nextChange = coding[codingIndex];                       // a1
    if (referenceChangeAfter < nextChange) {
      // The run above ends before this one does: pass mode, a0 to below b2.
      const CodeWord& pass = ModeWord(ModeCode::Pass);
      Put(pass.bits, pass.length);
      startingElement = referenceChangeAfter;
      continue;
    }
    const int offset = nextChange - referenceChangeAbove;
    if (offset >= -3 && offset <= 3) {
      const CodeWord& vertical = ModeWord(kVerticalModes[static_cast<size_t>(offset + 3)]);
      Put(vertical.bits, vertical.length);
      startingElement = nextChange;
      ++codingIndex;
      continue;
    }
    // Horizontal mode: the runs a0a1 and a1a2 coded as one-dimensional runs,
    // the first counted from the row's first pixel when a0 is imaginary.
    const int changeAfterNext = coding[codingIndex + 1];  // a2
    const bool black = (codingIndex & 1) != 0;
    const CodeWord& horizontal = ModeWord(ModeCode::Horizontal);
    Put(horizontal.bits, horizontal.length);
    PutRun(nextChange - std::max(startingElement, 0), black);
    PutRun(changeAfterNext - nextChange, !black);
    startingElement = changeAfterNext;
    codingIndex += 2;
  }
  std::swap(reference_, coding_);
}

void T6Encoder::Finish() {
  ReserveRow();
  Put(kEolCodeWord.bits, kEolCodeWord.length);
  Put(kEolCodeWord.bits, kEolCodeWord.length);
  // The bits still pending, zeros after them to the byte's end.
  for (; pendingBits_ > 0; pendingBits_ -= 8) {
    out_[used_++] = static_cast<uint8_t>(pending_ >> 56);
    pending_ <<= 8;
  }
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
