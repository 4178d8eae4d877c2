// The one-line decoders for Modified Huffman and Modified READ data and the
// end-of-page pair checks, over the bit reader. One line is decoded at a time;
// its state lives in the entry's own variables, so that the loops keep it in
// registers, and every line leaves a whole row behind. A clean line, as nearly
// every line is, is decoded into the changing elements of its row and the row
// drawn from them (CleanLine); any other is decoded the careful way (Line),
// which the clean way must agree with wherever it takes a line.
#include "t4/line_decoder.h"

#include <bit>
#include <cstring>

namespace qob::t4 {
namespace {

// Colours as the decoder holds them: 0xFF black, 0x00 white. Pixels are stored
// the other way round (1 white), so a run of colour c writes the byte ~c.
constexpr uint8_t kBlack = 0xFF;
constexpr uint8_t kWhite = 0x00;

// An EOL is eleven zeros and a one: the pair checks step back over these last
// twelve bits.
constexpr uint32_t kEolBits = 12;
// Where a line that found no EOL leaves the position: the window's last bit.
constexpr uint32_t kLastWindowBit = kSearchWindowBits - 1;
// Pixel positions are 16-bit.
constexpr unsigned kPositionMask = 0xFFFF;

// The signed distance between two 16-bit pixel positions, as a run length.
int Distance(uint16_t to, uint16_t from) {
  return static_cast<int16_t>(static_cast<uint16_t>(to - from));
}

// Partial-byte mask: the first n bits.
constexpr uint8_t FirstBitsMask(unsigned n) {
  return static_cast<uint8_t>(~(0xFF >> n));
}

// Writes the pixels of a row from the left, 64 at a time. The word being
// written (its leftmost pixel in the top bit) is held here until a run leaves
// it, then stored whole; memory holds every pixel written but those of that
// word. The word's pixels from the end of the last run on are white, so that
// a white run within the word changes nothing and a black run only clears its
// pixels. Only a run that starts elsewhere than the last one ended (after a
// run moved left) reads the row.
class RowWriter {
 public:
  explicit RowWriter(uint8_t* row) : row_(row) {}

  // Sets pixels [start, end) white or black.
  void Fill(unsigned start, unsigned end, bool black) {
    if (start != end_) Reposition(start);
    FillOn(start, end, black);
  }

  // Fill for a run that starts where the last one ended.
  void FillOn(unsigned start, unsigned end, bool black) {
    const unsigned sameWord = (end >> 6) == (start >> 6);
    if (black) {
      // The pixels from the start on within the word, less those from the end on.
      const uint64_t fromStart = kAllWhite >> (start & 63);
      if (sameWord) {
        word_ &= ~(fromStart ^ (kAllWhite >> (end & 63)));
      } else {
        StoreWordsUpTo(start, end, word_ & ~fromStart, 0);
        word_ = kAllWhite >> (end & 63);
      }
    } else if (!sameWord) {
      StoreWordsUpTo(start, end, word_, kAllWhite);
      word_ = kAllWhite;
    }
    end_ = end;
  }

  // Stores the pixels of the word being written, leaving the row's other bits
  // as they were.
  void Flush() const {
    const unsigned wordByte = end_ >> 6 << 3;
    const unsigned wholeBytes = (end_ >> 3) - wordByte;
    for (unsigned i = 0; i < wholeBytes; ++i) row_[wordByte + i] = WordByte(i);
    if ((end_ & 7) != 0) {
      const uint8_t written = FirstBitsMask(end_ & 7);
      uint8_t& last = row_[end_ >> 3];
      last = static_cast<uint8_t>((last & ~written) | (WordByte(wholeBytes) & written));
    }
  }

 private:
  static constexpr uint64_t kAllWhite = ~uint64_t{0};

  // Byte i of the word being written, from the left.
  uint8_t WordByte(unsigned i) const { return static_cast<uint8_t>(word_ >> (56 - 8 * i)); }

  void StoreWord(unsigned byte, uint64_t word) {
    if constexpr (std::endian::native == std::endian::little) word = ReverseBytes(word);
    std::memcpy(row_ + byte, &word, sizeof word);
  }

  // A run from start leaves the word that holds start for the one that holds
  // end: that word is stored as `first`, the whole words after it as `whole`.
  void StoreWordsUpTo(unsigned start, unsigned end, uint64_t first, uint64_t whole) {
    unsigned byte = start >> 6 << 3;
    StoreWord(byte, first);
    for (byte += 8; byte + 8 <= end >> 3; byte += 8) StoreWord(byte, whole);
  }

  // Makes start the end of the pixels written: the word that holds it is read
  // back from the row up to start, the bytes of the row there being all the
  // memory that may be read, and is white from start on.
  void Reposition(unsigned start) {
    Flush();
    const unsigned wordByte = start >> 6 << 3;
    word_ = 0;
    for (unsigned i = 0; i <= ((start >> 3) - wordByte); ++i) {
      word_ |= uint64_t{row_[wordByte + i]} << (56 - 8 * i);
    }
    word_ |= kAllWhite >> (start & 63);
    end_ = start;
  }

  uint8_t* row_;
  uint64_t word_ = kAllWhite;  // pixels from end_ / 64 * 64 on, white from end_ on
  unsigned end_ = 0;           // the pixel after the last one written
};

// The reference end of a width: the reference scan covers whole bytes only.
uint16_t ReferenceEnd(unsigned width) {
  return static_cast<uint16_t>(width / 8 * 8);
}

// Closes a list of elements: the sentinels after its last element, at the
// reference end.
void CloseElements(ChangingElements& elements, uint16_t end) {
  elements.positions[0] = 0;
  elements.positions[elements.count + 1u] = end;
  elements.positions[elements.count + 2u] = end;
}

// The changing elements of the first referenceEnd / 8 bytes of a row; out of
// line, so that the entries that take every inner operation into their own
// code leave this one out.
[[gnu::noinline]] void ReadElements(const uint8_t* row, uint16_t referenceEnd,
                                    ChangingElements& elements) {
  const unsigned bytes = referenceEnd / 8u;
  uint16_t count = 0;
  unsigned before = 1;  // the pixel before the row is white (a 1 bit)
  for (unsigned i = 0; i < bytes; ++i) {
    const unsigned pixels = row[i];
    // Bit 7 - k set: pixel 8i + k differs from the pixel before it.
    unsigned changes = (pixels ^ (pixels >> 1 | before << 7)) & 0xFF;
    while (changes != 0) {
      const int k = std::countl_zero(static_cast<uint8_t>(changes));
      elements.positions[++count] = static_cast<uint16_t>(i * 8 + static_cast<unsigned>(k));
      changes &= ~(0x80u >> k);
    }
    before = pixels & 1;
  }
  elements.count = count;
  CloseElements(elements, referenceEnd);
}

// Whether a line records the changing elements of the row it writes: MR lines
// do, for the two-dimensional line after them.
enum class Elements { Skip, Record };

// The state of one line.
template <Elements kElements>
class Line {
 public:
  Line(const LineDecoder& decoder, BitAddress source, uint8_t* row,
       const ChangingElements* reference, ChangingElements* rowElements)
      : width_(decoder.width()),
        row_(row),
        writer_(row),
        reference_(reference),
        referenceEnd_(ReferenceEnd(width_)),
        rowElements_(rowElements) {
    reader_.SetBitOrder(decoder.order());
    reader_.Open(decoder.origin(), source);
  }

  // Takes the EOL the line starts with and, with readTag (MR), the tag bit
  // that tells whether the line is one-dimensional. Without an EOL the line is
  // not decoded: the reader skips to the next EOL.
  DecodeResult Start(bool readTag, bool& oneDimensional) {
    if (!reader_.TakeEolHere()) {
      if (!reader_.FindNextEol()) return kNoEolFound;
      reader_.GoBack(kEolBits);
      return kSkippedToEol;
    }
    // The tag bit: 1 for a one-dimensional line, 0 for a two-dimensional one.
    if (readTag) oneDimensional = reader_.TakeBit() != 0;
    return kLineComplete;
  }

  // Alternating white and black runs from the first pixel. After the last run
  // only the codes of zero-length runs are read: the line's trailing fill and
  // the next EOL are left for the next call.
  DecodeResult DecodeOneDimensional() {
    for (;;) {
      colour_ = kWhite;
      uint32_t length;
      if (!reader_.TakeShortWhiteRun(length)) {
        const RunRead run = reader_.DecodeWhiteRun();
        if (run.result != kLineComplete) return run.result;
        length = run.length;
      }
      WriteRunOn(length);
      if (lineTotal_ >= width_) return RowEndResult();
      colour_ = kBlack;
      if (!reader_.TakeShortBlackRun(length)) {
        const RunRead run = reader_.DecodeBlackRun();
        if (run.result != kLineComplete) return run.result;
        length = run.length;
      }
      WriteRunOn(length);
      if (lineTotal_ >= width_) return RowEndResult();
    }
  }

  // Mode codes against the reference row. The colour is that of the last run
  // written, so the run that starts at a0 has the other colour, and b1 is the
  // first reference pixel of the colour of the last run found from where the
  // scan stood.
  DecodeResult DecodeTwoDimensional() {
    FindChangingElement();
    for (;;) {
      const ModeRead code = reader_.ReadModeCode();
      if (code.result != kLineComplete) return code.result;
      switch (code.mode) {
        case ModeCode::Pass:
          Pass();
          break;
        case ModeCode::Horizontal: {
          const DecodeResult result = Horizontal();
          if (result != kLineComplete) return result;
          break;
        }
        case ModeCode::V0:
          VerticalZero();
          break;
        default:  // VRk, VLk
          Vertical(VerticalOffset(code.mode));
          break;
      }
      if (lineTotal_ >= width_) return WidthResult();
    }
  }

  // Completes the row and the position for every result: the rest of the row
  // is white but after a line that ran too long.
  DecodeResult Finish(DecodeResult result, BitAddress& end) {
    if (result != kLineTooLong) {
      if (result == kNoEolFound) reader_.SetBitOffset(kLastWindowBit);
      // An EOL after the line's own EOL and fill zeros is an empty line as
      // well, whatever the fill's length: T.4 allows any fill before an EOL,
      // and files pad the EOLs of the return-to-control as they pad the lines
      // (to a byte boundary, or to a minimum time per line).
      if ((result == kEarlyEol || result == kEarlyFillEol) && lineTotal_ == 0) result = kEmptyLine;
      if (lineTotal_ < width_) {
        colour_ = kWhite;
        WriteRun(width_ - lineTotal_);
      }
    }
    writer_.Flush();
    if constexpr (kElements == Elements::Record) {
      // The elements recorded describe the row when its runs reached the
      // width; any other row (an error row) is read back, so that the next
      // line sees what is stored.
      if (result == kLineComplete) {
        unsigned count = elementCount_;
        while (count > 0 && rowElements_->positions[count] >= referenceEnd_) --count;
        rowElements_->count = static_cast<uint16_t>(count);
        CloseElements(*rowElements_, referenceEnd_);
      } else {
        ReadElements(row_, referenceEnd_, *rowElements_);
      }
    }
    end = reader_.Position();
    return result;
  }

 private:
  void SwitchColour() { colour_ = static_cast<uint8_t>(~colour_); }

  // The line's result once the runs have reached the width.
  DecodeResult WidthResult() const { return lineTotal_ == width_ ? kLineComplete : kLineTooLong; }

  // As WidthResult for a one-dimensional line, taking the zero-length runs
  // that some encoders write after a complete row (a white 0 after a row that
  // ends black, a black 0 after one that ends white): they belong to the row,
  // and the line's EOL follows them.
  DecodeResult RowEndResult() {
    if (lineTotal_ != width_) return kLineTooLong;
    bool black = colour_ != kBlack;  // the colour of the next run
    while (reader_.TakeZeroLengthRun(black)) black = !black;
    return kLineComplete;
  }

  // Writes a run of the current colour from a0 on and moves a0 and the line
  // total by its length. A negative length (a1 left of a0) moves them back and
  // writes nothing; pixels at or beyond the width are never written.
  void WriteRun(int length) {
    const unsigned start = lineTotal_;
    lineTotal_ = (lineTotal_ + static_cast<unsigned>(length)) & kPositionMask;
    if (length <= 0 || start >= width_) {
      if (length < 0) DropElementsFrom(lineTotal_);
      return;
    }
    const unsigned end = start + static_cast<unsigned>(length);
    RecordElement(start);
    writer_.Fill(start, end < width_ ? end : width_, colour_ == kBlack);
  }

  // WriteRun(a1 - a0) for a mode that puts a1 at changingElement, a 16-bit
  // position: most put it between a0 and the width.
  void WriteRunTo(unsigned changingElement) {
    const unsigned start = lineTotal_;
    if (changingElement >= start && changingElement <= width_) {
      lineTotal_ = changingElement;
      if (changingElement != start) {
        RecordElement(start);
        writer_.Fill(start, changingElement, colour_ == kBlack);
      }
      return;
    }
    WriteRun(Distance(static_cast<uint16_t>(changingElement), static_cast<uint16_t>(start)));
  }

  // WriteRun for the runs of a one-dimensional line: each starts where the
  // last ended, below the width, and none is negative. (The line total stays
  // far below 65536.)
  void WriteRunOn(unsigned length) {
    const unsigned start = lineTotal_;
    const unsigned end = start + length;
    lineTotal_ = end;
    if (length != 0) RecordElement(start);
    writer_.FillOn(start, end < width_ ? end : width_, colour_ == kBlack);
  }

  // A run of the current colour begins at start, where the runs so far end:
  // where the colour changes, that is an element of the row. The elements
  // alternate from white to black, so that the row so far ends black when
  // their count is odd. They increase: there is at most one per pixel.
  void RecordElement(unsigned start) {
    if constexpr (kElements == Elements::Record) {
      if ((colour_ == kBlack) != ((elementCount_ & 1) != 0)) {
        rowElements_->positions[++elementCount_] = static_cast<uint16_t>(start);
      }
    }
  }

  // A run moved left to `end`: the next runs write the row again from there,
  // so that the elements at or after it describe pixels about to change.
  void DropElementsFrom(unsigned end) {
    if constexpr (kElements == Elements::Record) {
      while (elementCount_ > 0 && rowElements_->positions[elementCount_] >= end) --elementCount_;
    }
  }

  // Reads a run of the current colour and writes it.
  DecodeResult ReadAndWriteRun() {
    const bool white = colour_ == kWhite;
    uint32_t length;
    if (!(white ? reader_.TakeShortWhiteRun(length) : reader_.TakeShortBlackRun(length))) {
      const RunRead run = white ? reader_.DecodeWhiteRun() : reader_.DecodeBlackRun();
      if (run.result != kLineComplete) return run.result;
      length = run.length;
    }
    WriteRun(static_cast<int>(length));
    return kLineComplete;
  }

  // Moves b1 to the first reference pixel of the current colour at or after
  // it, or to the reference end when there is none. The reference elements
  // are walked from where the last call left them: referenceIndex_ is the
  // first element right of b1.
  void FindChangingElement() {
    const uint16_t pixel = referencePosition_;
    // Also a b1 that a VL code moved left of the row start, which wrapped it.
    if (pixel >= referenceEnd_) return;
    const uint16_t* elements = reference_->positions.data();
    unsigned next = referenceIndex_;
    while (elements[next - 1] > pixel) --next;  // b1 moved left (VLk)
    while (elements[next] <= pixel) ++next;
    // Black when an odd number of elements, next - 1 of them, lie at or
    // before the pixel.
    const uint8_t pixelColour = (next & 1) == 0 ? kBlack : kWhite;
    if (pixelColour != colour_) referencePosition_ = elements[next++];
    referenceIndex_ = next;
  }

  // Moves b1 on to the next change of the current colour strictly right of
  // where it stands, when it stands on a pixel of that colour.
  void SkipRunAtReferencePosition() {
    SwitchColour();
    FindChangingElement();
    SwitchColour();
    FindChangingElement();
  }

  // V0: a1 = b1. Before every mode code b1 stands on a reference pixel of
  // the colour of the last run (the last scan looked for it, and H leaves it
  // alone or scans again), with referenceIndex_ on the element after it, or
  // outside the reference row. After the switch of colour the scan from b1
  // therefore finds the next element, which lies right of a1: the run at a1
  // is never skipped. Outside the row the scans change nothing.
  void VerticalZero() {
    const uint16_t changingElement = referencePosition_;  // a1
    SwitchColour();
    WriteRunTo(changingElement);
    if (changingElement < referenceEnd_) {
      referencePosition_ = reference_->positions[referenceIndex_++];
    }
  }

  // VRk and VLk: a1 = b1 + offset.
  void Vertical(int offset) {
    const uint16_t changingElement = static_cast<uint16_t>(referencePosition_ + offset);  // a1
    referencePosition_ = changingElement;
    SwitchColour();
    WriteRunTo(changingElement);
    FindChangingElement();
    if (referencePosition_ <= changingElement) SkipRunAtReferencePosition();
  }

  // P: the run of a0's colour goes on to b2, below the end of the next
  // reference run.
  void Pass() {
    SwitchColour();
    FindChangingElement();  // b2
    WriteRunTo(referencePosition_);
    SwitchColour();
    FindChangingElement();
  }

  // H: two runs coded one-dimensionally, a0's colour first.
  DecodeResult Horizontal() {
    for (int run = 0; run < 2; ++run) {
      SwitchColour();
      const DecodeResult result = ReadAndWriteRun();
      if (result != kLineComplete) return result;
    }
    if (referencePosition_ <= lineTotal_) {
      referencePosition_ = static_cast<uint16_t>(lineTotal_);
      SkipRunAtReferencePosition();
    }
    return kLineComplete;
  }

  BitReader reader_;
  const unsigned width_;
  uint8_t* const row_;
  RowWriter writer_;
  const ChangingElements* const reference_;
  // Pixels written by runs so far. The destination position a0 is the row
  // start plus this total: both start at 0 and every run adds its length to
  // both. 16-bit (kPositionMask): a run that moves left of the row start wraps
  // it far beyond the width.
  unsigned lineTotal_ = 0;
  // The reference scan position b1, in pixels from the reference row start.
  uint16_t referencePosition_ = 0;
  // The first reference element right of b1.
  unsigned referenceIndex_ = 1;
  // The scan covers whole bytes only: floor(width / 8) * 8 pixels.
  const uint16_t referenceEnd_;
  uint8_t colour_ = kBlack;  // of the last run written; black at the start of a line
  // The elements of the row, as far as its runs have gone.
  ChangingElements* const rowElements_;
  unsigned elementCount_ = 0;
};

// An MR line decoded into the changing elements of its row alone, its row
// then drawn from them: the way of a clean line, as nearly every line of a
// page is. It follows Line step by step, as long as the line is clean: every
// code settled by the readers' common cases or read whole, every run forward
// and within the width, the runs ending on the width. For anything else it
// gives up, having written nothing but elements, and Line decodes the line.
class CleanLine {
 public:
  // reference: the reference elements (MR only); elements: room for the
  // row's, from index 1 on.
  CleanLine(const LineDecoder& decoder, BitAddress source, const uint16_t* reference,
            uint16_t* elements)
      : width_(decoder.width()),
        referenceEnd_(ReferenceEnd(width_)),
        reference_(reference),
        elements_(elements) {
    reader_.SetBitOrder(decoder.order());
    reader_.Open(decoder.origin(), source);
  }

  // The line's EOL, for MR its tag bit, and its codes; false when the line
  // is not clean.
  bool Decode(bool readTag) {
    if (!reader_.TakeEolHere()) return false;
    if (!readTag || reader_.TakeBit() != 0) return DecodeOneDimensional();
    return DecodeTwoDimensional();
  }

  // After Decode: the row's pixels, as runs from the left between the
  // elements. Each word begins white, each black run clears its pixels in
  // the word being written, which is stored when a run leaves it, and long
  // white stretches are filled at once. The last byte's bits beyond the
  // width stay as they were.
  void DrawRow(uint8_t* row) const {
    if (count_ > kDenseRowElements) return DrawDenseRow(row);
    const unsigned fullWords = width_ / 64;
    uint64_t word = kWhiteWord;
    unsigned wordIndex = 0;  // of `word`; the words before it are stored
    for (unsigned i = 1; i <= count_; i += 2) {
      const unsigned start = elements_[i];
      const unsigned end = i < count_ ? elements_[i + 1] : width_;
      if (start / 64 != wordIndex) {
        StoreRowWord(row, wordIndex, word);
        StoreWhiteWords(row, wordIndex + 1, start / 64);
        wordIndex = start / 64;
        word = kWhiteWord;
      }
      if (end / 64 == wordIndex) {
        word &= ~(kPixelsFrom[start & 63] ^ kPixelsFrom[end & 63]);
        continue;
      }
      StoreRowWord(row, wordIndex, word & ~kPixelsFrom[start & 63]);
      while (++wordIndex < end / 64) StoreRowWord(row, wordIndex, 0);
      word = kPixelsFrom[end & 63];
    }
    if (wordIndex < fullWords) {
      StoreRowWord(row, wordIndex, word);
      StoreWhiteWords(row, wordIndex + 1, fullWords);
      word = kWhiteWord;
    }
    // The bytes of the last, partial word, whose bits beyond the width stay.
    for (unsigned byte = fullWords * 8; byte * 8 < width_; ++byte) {
      const uint8_t pixels = static_cast<uint8_t>(word >> (56 - 8 * (byte - fullWords * 8)));
      const unsigned pixelsInByte = width_ - byte * 8 < 8 ? width_ - byte * 8 : 8;
      const uint8_t written = FirstBitsMask(pixelsInByte);
      row[byte] = static_cast<uint8_t>((row[byte] & ~written) | (pixels & written));
    }
  }

  // A row of many elements (small print): white first, then each black run
  // clears its pixels in the row's words as they stand in memory (the masks
  // byte-swapped at compile time), without a branch on where the runs
  // fall. A last word that the width ends inside is drawn apart and stored
  // byte by byte, leaving the bits beyond the width as they were.
  void DrawDenseRow(uint8_t* row) const {
    const unsigned fullWords = width_ / 64;
    std::memset(row, 0xFF, fullWords * 8);
    uint64_t partialWord = kWhiteWord;
    for (unsigned i = 1; i <= count_; i += 2) {
      const unsigned start = elements_[i];
      const unsigned end = i < count_ ? elements_[i + 1] : width_;
      const unsigned first = start / 64;
      const unsigned last = (end - 1) / 64;
      if (first == last) {
        ClearPixels(row, partialWord, first,
                    kStoredFrom[start & 63] ^ kStoredFrom[end - first * 64]);
        continue;
      }
      ClearPixels(row, partialWord, first, kStoredFrom[start & 63]);
      for (unsigned w = first + 1; w < last; ++w) ClearPixels(row, partialWord, w, kWhiteWord);
      ClearPixels(row, partialWord, last, ~kStoredFrom[end - last * 64]);
    }
    if (fullWords * 64 == width_) return;
    uint8_t drawn[8];
    std::memcpy(drawn, &partialWord, sizeof drawn);
    for (unsigned byte = fullWords * 8; byte * 8 < width_; ++byte) {
      const unsigned pixelsInByte = width_ - byte * 8 < 8 ? width_ - byte * 8 : 8;
      const uint8_t written = FirstBitsMask(pixelsInByte);
      row[byte] =
          static_cast<uint8_t>((row[byte] & ~written) | (drawn[byte - fullWords * 8] & written));
    }
  }

  // Clears the pixels of word w that the mask (in memory order) marks: in the
  // row, or in partialWord for the word that the width ends inside.
  void ClearPixels(uint8_t* row, uint64_t& partialWord, unsigned w, uint64_t mask) const {
    if (w * 64 + 64 > width_) {
      partialWord &= ~mask;
      return;
    }
    uint64_t word;
    std::memcpy(&word, row + w * 8, sizeof word);
    word &= ~mask;
    std::memcpy(row + w * 8, &word, sizeof word);
  }

  // The row's elements as a reference row, which ends at the reference end.
  void KeepElements(ChangingElements& rowElements) const {
    unsigned count = count_;
    while (count > 0 && elements_[count] >= referenceEnd_) --count;
    rowElements.count = static_cast<uint16_t>(count);
    CloseElements(rowElements, static_cast<uint16_t>(referenceEnd_));
  }

  BitAddress Position() const { return reader_.Position(); }

 private:
  // Runs of alternate colours from the first pixel. The first, white, may be
  // empty (a row that starts black); every other run begins an element, and
  // an empty one (never written by a plain encoder inside a row) is left to
  // the careful decoder.
  bool DecodeOneDimensional() {
    // The line's state in locals, so that the loop holds it in registers.
    unsigned a0 = 0;
    unsigned count = 0;
    uint16_t* const elements = elements_;
    const unsigned width = width_;
    auto finish = [&](bool lastBlack) {
      a0_ = a0;
      count_ = count;
      return RowEnds(lastBlack);
    };
    uint32_t length;
    if (!ReadRun(false, length)) return false;
    a0 += length;
    if (a0 >= width) return finish(false);
    for (;;) {
      if (!ReadRun(true, length) || length == 0) return false;
      elements[++count] = static_cast<uint16_t>(a0);
      a0 += length;
      if (a0 >= width) return finish(true);
      if (!ReadRun(false, length) || length == 0) return false;
      elements[++count] = static_cast<uint16_t>(a0);
      a0 += length;
      if (a0 >= width) return finish(false);
    }
  }

  // A run of the colour, by the common case of the readers or whole.
  bool ReadRun(bool black, uint32_t& length) {
    if (black ? reader_.TakeShortBlackRun(length) : reader_.TakeShortWhiteRun(length)) return true;
    const RunRead run = black ? reader_.DecodeBlackRun() : reader_.DecodeWhiteRun();
    length = run.length;
    return run.result == kLineComplete;
  }

  // As Line::RowEndResult, the last run of the colour given.
  bool RowEnds(bool lastBlack) {
    if (a0_ != width_) return false;
    bool black = !lastBlack;
    while (reader_.TakeZeroLengthRun(black)) black = !black;
    return true;
  }

  bool DecodeTwoDimensional() {
    // The line's state in locals, so that the loop holds it in registers.
    unsigned a0 = 0;
    unsigned b1 = 0;
    unsigned next = 1;  // the first reference element right of b1
    unsigned count = 0;
    bool black = true;  // the colour of the last run, as Line::colour_
    const uint16_t* const reference = reference_;
    uint16_t* const elements = elements_;
    const unsigned width = width_;
    const unsigned referenceEnd = referenceEnd_;
    // As Run and RunTo: a run of the colour from a0, an element where the
    // colour changes; false unless it ends within the width.
    auto run = [&](unsigned length, bool runBlack) {
      if (length == 0) return;
      if (runBlack != ((count & 1) != 0)) elements[++count] = static_cast<uint16_t>(a0);
      a0 += length;
    };
    auto runTo = [&](unsigned changingElement, bool runBlack) {
      const unsigned length = changingElement - a0;
      if (length > width - a0) return false;
      run(length, runBlack);
      return true;
    };
    // As Find, b1 not moved left since the elements were last walked.
    auto find = [&](bool findBlack) {
      if (b1 >= referenceEnd) return;
      while (reference[next] <= b1) ++next;
      if (((next & 1) == 0) != findBlack) b1 = reference[next++];
    };
    auto finish = [&](bool complete) {
      a0_ = a0;
      count_ = count;
      return complete;
    };
    find(black);
    for (;;) {
      ModeStep step;
      if (!reader_.TakeModeCode(step)) return finish(false);
      switch (step.mode) {
        case ModeCode::V0: {
          // As Line::VerticalZero.
          const unsigned changingElement = b1;
          black = !black;
          if (!runTo(changingElement, black)) return finish(false);
          if (changingElement < referenceEnd) b1 = reference[next++];
          break;
        }
        case ModeCode::Pass:
          black = !black;
          find(black);  // b2
          if (!runTo(b1, black)) return finish(false);
          black = !black;
          find(black);
          break;
        case ModeCode::Horizontal:
          for (int i = 0; i < 2; ++i) {
            black = !black;
            uint32_t length;
            if (!ReadRun(black, length) || a0 + length > width) return finish(false);
            run(length, black);
          }
          if (b1 <= a0) {
            b1 = a0;
            find(!black);
            find(black);
          }
          break;
        default: {  // VRk, VLk, as Line::Vertical
          const int offset = VerticalOffset(step.mode);
          const unsigned changingElement = (b1 + static_cast<unsigned>(offset)) & kPositionMask;
          b1 = changingElement;
          black = !black;
          if (!runTo(changingElement, black)) return finish(false);
          // Only VLk moves b1 left: the elements walk back with it.
          if (offset < 0) {
            while (reference[next - 1] > b1) --next;
          }
          find(black);
          if (b1 <= changingElement) {
            find(!black);
            find(black);
          }
          break;
        }
      }
      if (a0 >= width) return finish(true);
    }
  }

  static constexpr uint64_t kWhiteWord = ~uint64_t{0};
  // The pixels of a word from pixel k on (k from 0 to 64), as the word's
  // eight bytes stand in memory.
  static constexpr std::array<uint64_t, 65> kStoredFrom = [] {
    std::array<uint64_t, 65> masks{};
    for (unsigned k = 0; k < 64; ++k) {
      uint64_t word = kWhiteWord >> k;
      if constexpr (std::endian::native == std::endian::little) word = ReverseBytes(word);
      masks[k] = word;
    }
    return masks;
  }();
  // Above this many elements a row is drawn as a dense one: the fill's cost
  // is then shared by enough runs.
  static constexpr unsigned kDenseRowElements = 200;
  // The pixels of a word from pixel k on: the word's bits from the top one
  // down, k of them left out.
  static constexpr std::array<uint64_t, 64> kPixelsFrom = [] {
    std::array<uint64_t, 64> masks{};
    for (unsigned k = 0; k < 64; ++k) masks[k] = kWhiteWord >> k;
    return masks;
  }();

  // Words [from, to) white: a long stretch, as most of a letter's rows, in
  // one fill.
  static void StoreWhiteWords(uint8_t* row, unsigned from, unsigned to) {
    if (to >= from + 4) {
      std::memset(row + from * 8, 0xFF, (to - from) * 8);
      return;
    }
    for (; from < to; ++from) StoreRowWord(row, from, kWhiteWord);
  }

  static void StoreRowWord(uint8_t* row, unsigned index, uint64_t word) {
    if constexpr (std::endian::native == std::endian::little) word = ReverseBytes(word);
    std::memcpy(row + index * 8, &word, sizeof word);
  }

  BitReader reader_;
  const unsigned width_;
  const unsigned referenceEnd_;
  const uint16_t* const reference_;
  uint16_t* const elements_;
  // After Decode: the row's elements and the pixels its runs reached.
  unsigned count_ = 0;
  unsigned a0_ = 0;
};

}  // namespace

// The entries take every inner operation into their own code (the line's
// state then stays in registers), as an optimising build at -O3 does anyway.
[[gnu::flatten]] DecodeResult LineDecoder::DecodeLineMH(BitAddress source, BitAddress& end,
                                                        uint8_t* row) const {
  uint16_t elements[ChangingElements::kMaxElements + 3];
  CleanLine clean(*this, source, nullptr, elements);
  if (clean.Decode(false)) {
    clean.DrawRow(row);
    end = clean.Position();
    return kLineComplete;
  }
  return DecodeLineMHCarefully(source, end, row);
}

DecodeResult LineDecoder::DecodeLineMHCarefully(BitAddress source, BitAddress& end,
                                                uint8_t* row) const {
  Line<Elements::Skip> line(*this, source, row, nullptr, nullptr);
  bool oneDimensional = true;
  DecodeResult result = line.Start(false, oneDimensional);
  if (result == kLineComplete) result = line.DecodeOneDimensional();
  return line.Finish(result, end);
}

[[gnu::flatten]] DecodeResult LineDecoder::DecodeLineMR(BitAddress source, BitAddress& end,
                                                        uint8_t* row,
                                                        const ChangingElements& reference,
                                                        ChangingElements& rowElements) const {
  CleanLine clean(*this, source, reference.positions.data(), rowElements.positions.data());
  if (clean.Decode(true)) {
    clean.DrawRow(row);
    clean.KeepElements(rowElements);
    end = clean.Position();
    return kLineComplete;
  }
  return DecodeLineMRCarefully(source, end, row, reference, rowElements);
}

DecodeResult LineDecoder::DecodeLineMRCarefully(BitAddress source, BitAddress& end, uint8_t* row,
                                                const ChangingElements& reference,
                                                ChangingElements& rowElements) const {
  Line<Elements::Record> line(*this, source, row, &reference, &rowElements);
  bool oneDimensional = true;
  DecodeResult result = line.Start(true, oneDimensional);
  if (result == kLineComplete) {
    result = oneDimensional ? line.DecodeOneDimensional() : line.DecodeTwoDimensional();
  }
  return line.Finish(result, end);
}

DecodeResult LineDecoder::DecodeLineMR(BitAddress source, BitAddress& end, uint8_t* row,
                                       const uint8_t* referenceRow) const {
  ChangingElements reference;
  ReadChangingElements(referenceRow, reference);
  ChangingElements rowElements;
  return DecodeLineMR(source, end, row, reference, rowElements);
}

void LineDecoder::SetWhiteElements(ChangingElements& elements) const {
  elements.count = 0;
  CloseElements(elements, ReferenceEnd(width_));
}

void LineDecoder::ReadChangingElements(const uint8_t* row, ChangingElements& elements) const {
  ReadElements(row, ReferenceEnd(width_), elements);
}

int LineDecoder::CheckEolPairMH(BitAddress source, BitAddress& position) const {
  BitReader reader;
  reader.SetBitOrder(order_);
  reader.Open(origin_, source);
  if (!reader.TakeEolHere() || !reader.TakeEolHere()) return 0;
  reader.GoBack(kEolBits);
  position = reader.Position();
  return 1;
}

int LineDecoder::CheckEolPairMR(BitAddress source, BitAddress& position) const {
  BitReader reader;
  reader.SetBitOrder(order_);
  reader.Open(origin_, source);
  reader.Advance(kEolBits);
  if (reader.PeekBits(1) != 1) return 0;
  reader.Advance(1);
  if (!reader.TakeEolHere()) return 0;
  // The second EOL's tag bit must be 1 too; it is left for the next check.
  if (reader.PeekBits(1) != 1) return 0;
  reader.GoBack(kEolBits);
  position = reader.Position();
  return 1;
}

}  // namespace qob::t4
