// The one-line decoders for Modified Huffman and Modified READ data and the
// end-of-page pair checks, over the bit reader. One line is decoded at a time;
// its state lives in the entry's own variables, so that the loops keep it in
// registers, and every line leaves a whole row behind.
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
// What SetupLineDecoder sets once per page.
struct PageSetup {
  uint16_t width = 0;
  BitOrder order = BitOrder::LsbFirst;
  const uint8_t* origin = nullptr;
};

PageSetup setup;

// The signed distance between two 16-bit pixel positions, as a run length.
int Distance(uint16_t to, uint16_t from) {
  return static_cast<int16_t>(static_cast<uint16_t>(to - from));
}

// Partial-byte masks: the bits from bit n to the byte's end, and the first n bits.
constexpr uint8_t FromBitMask(unsigned n) {
  return static_cast<uint8_t>(0xFF >> n);
}
constexpr uint8_t FirstBitsMask(unsigned n) {
  return static_cast<uint8_t>(~(0xFF >> n));
}

// Writes the pixels of a row from the left, 64 at a time. The word being
// written (its leftmost pixel in the top bit) is held here until a run leaves
// it, then stored whole; memory holds every pixel written but those of that
// word. Only a run that starts elsewhere than the last one ended (after a run
// moved left) reads the row.
class RowWriter {
 public:
  explicit RowWriter(uint8_t* row) : row_(row) {}

  // Sets pixels [start, end) to pixels (all 1 bits for white, 0 for black).
  void Fill(unsigned start, unsigned end, uint64_t pixels) {
    if (start != end_) Reposition(start);
    // The run fills the word from its start on; bits past its end are written
    // again by the next run or never stored.
    const uint64_t fromStart = ~uint64_t{0} >> (start & 63);
    word_ = (word_ & ~fromStart) | (pixels & fromStart);
    if ((end >> 6) != (start >> 6)) {
      unsigned byte = start >> 6 << 3;
      StoreWord(byte, word_);
      // Whole words up to the word that holds the end.
      for (byte += 8; byte + 8 <= end >> 3; byte += 8) StoreWord(byte, pixels);
      word_ = pixels;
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
  // Byte i of the word being written, from the left.
  uint8_t WordByte(unsigned i) const { return static_cast<uint8_t>(word_ >> (56 - 8 * i)); }

  void StoreWord(unsigned byte, uint64_t word) {
    if constexpr (std::endian::native == std::endian::little) word = ReverseBytes(word);
    std::memcpy(row_ + byte, &word, sizeof word);
  }

  // Makes start the end of the pixels written: the word that holds it is read
  // back from the row up to start, the bytes of the row there being all the
  // memory that may be read.
  void Reposition(unsigned start) {
    Flush();
    const unsigned wordByte = start >> 6 << 3;
    word_ = 0;
    for (unsigned i = 0; i <= ((start >> 3) - wordByte); ++i) {
      word_ |= uint64_t{row_[wordByte + i]} << (56 - 8 * i);
    }
    end_ = start;
  }

  uint8_t* row_;
  uint64_t word_ = 0;  // pixels from end_ / 64 * 64 on, valid below end_
  unsigned end_ = 0;   // the pixel after the last one written
};

// The state of one line.
class Line {
 public:
  Line(BitAddress source, uint8_t* row, const uint8_t* referenceRow)
      : width_(setup.width),
        writer_(row),
        referenceRow_(referenceRow),
        referenceEnd_(static_cast<uint16_t>(setup.width / 8 * 8)) {
    reader_.SetBitOrder(setup.order);
    reader_.Open(setup.origin, source);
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
    if (readTag) {
      // The tag bit: 1 for a one-dimensional line, 0 for a two-dimensional one.
      oneDimensional = reader_.PeekBits(1) != 0;
      reader_.Advance(1);
    }
    return kLineComplete;
  }

  // Alternating white and black runs from the first pixel. After the last run
  // only the codes of zero-length runs are read: the line's trailing fill and
  // the next EOL are left for the next call.
  DecodeResult DecodeOneDimensional() {
    for (;;) {
      colour_ = kWhite;
      RunRead run = reader_.DecodeWhiteRun();
      if (run.result != kLineComplete) return run.result;
      WriteRun(run.length);
      if (lineTotal_ >= width_) return RowEndResult();
      colour_ = kBlack;
      run = reader_.DecodeBlackRun();
      if (run.result != kLineComplete) return run.result;
      WriteRun(run.length);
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
        default:  // V0, VRk, VLk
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
    lineTotal_ = static_cast<uint16_t>(lineTotal_ + length);
    if (length <= 0 || start >= width_) return;
    const unsigned end = start + static_cast<unsigned>(length);
    writer_.Fill(start, end < width_ ? end : width_, colour_ == kBlack ? 0 : ~uint64_t{0});
  }

  // Reads a run of the current colour and writes it.
  DecodeResult ReadAndWriteRun() {
    const RunRead run = colour_ == kWhite ? reader_.DecodeWhiteRun() : reader_.DecodeBlackRun();
    if (run.result != kLineComplete) return run.result;
    WriteRun(run.length);
    return kLineComplete;
  }

  // Moves b1 to the first reference pixel of the current colour at or after
  // it, or to the reference end when there is none. Looks at eight bytes at a
  // time, and reads none past the reference end.
  void FindChangingElement() {
    const unsigned referenceBytes = referenceEnd_ >> 3;
    const unsigned pixel = referencePosition_;
    unsigned byte = pixel >> 3;
    // Also a b1 that a VL code moved left of the row start, which wrapped it.
    if (byte >= referenceBytes) return;
    if (referenceBytes < 8) return FindChangingElementByBytes();
    // Set bits mark pixels of the current colour.
    const uint64_t colourWord = colour_ == kBlack ? ~uint64_t{0} : 0;
    const unsigned lastWord = referenceBytes - 8;  // the last eight bytes
    if (byte <= lastWord) {
      const uint64_t found =
          (LoadBigEndian64(referenceRow_ + byte) ^ colourWord) & (~uint64_t{0} >> (pixel & 7));
      if (found != 0) return SetReferencePosition(byte, found);
      // Whole words after it: any set bit in either byte order tells.
      for (byte += 8; byte <= lastWord; byte += 8) {
        uint64_t word;
        std::memcpy(&word, referenceRow_ + byte, sizeof word);
        if ((word ^ colourWord) != 0) {
          return SetReferencePosition(byte, LoadBigEndian64(referenceRow_ + byte) ^ colourWord);
        }
      }
    }
    if (byte < referenceBytes) {
      // The rest through the last eight bytes, without the pixels before it.
      const unsigned from = byte * 8 > pixel ? byte * 8 : pixel;
      const uint64_t found = (LoadBigEndian64(referenceRow_ + lastWord) ^ colourWord) &
                             (~uint64_t{0} >> (from - lastWord * 8));
      if (found != 0) return SetReferencePosition(lastWord, found);
    }
    referencePosition_ = referenceEnd_;
  }

  // b1 at the first set bit of found, the pixels of the eight bytes from byte.
  void SetReferencePosition(unsigned byte, uint64_t found) {
    referencePosition_ = static_cast<uint16_t>(byte * 8 + std::countl_zero(found));
  }

  // FindChangingElement on a row of fewer than eight bytes.
  void FindChangingElementByBytes() {
    const unsigned referenceBytes = referenceEnd_ >> 3;
    unsigned byte = referencePosition_ >> 3;
    unsigned found = (referenceRow_[byte] ^ colour_) & FromBitMask(referencePosition_ & 7);
    while (found == 0) {
      ++byte;
      if (byte == referenceBytes) {
        referencePosition_ = referenceEnd_;
        return;
      }
      found = referenceRow_[byte] ^ colour_;
    }
    referencePosition_ =
        static_cast<uint16_t>(byte * 8 + std::countl_zero(static_cast<uint8_t>(found)));
  }

  // Moves b1 on to the next change of the current colour strictly right of
  // where it stands, when it stands on a pixel of that colour.
  void SkipRunAtReferencePosition() {
    SwitchColour();
    FindChangingElement();
    SwitchColour();
    FindChangingElement();
  }

  // V0, VRk and VLk: a1 = b1 + offset. For V0 the run at a1 is never
  // skipped: b1 stands on a reference pixel of the colour before the switch
  // (the last scan looked for it), or outside the reference row, where the
  // scans change nothing.
  void Vertical(int offset) {
    const uint16_t changingElement = static_cast<uint16_t>(referencePosition_ + offset);  // a1
    referencePosition_ = changingElement;
    SwitchColour();
    WriteRun(Distance(changingElement, lineTotal_));
    FindChangingElement();
    if (referencePosition_ <= changingElement) SkipRunAtReferencePosition();
  }

  // P: the run of a0's colour goes on to b2, below the end of the next
  // reference run.
  void Pass() {
    SwitchColour();
    FindChangingElement();  // b2
    WriteRun(Distance(referencePosition_, lineTotal_));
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
      referencePosition_ = lineTotal_;
      SkipRunAtReferencePosition();
    }
    return kLineComplete;
  }

  BitReader reader_;
  const uint16_t width_;
  RowWriter writer_;
  const uint8_t* const referenceRow_;
  // Pixels written by runs so far. The destination position a0 is the row
  // start plus this total: both start at 0 and every run adds its length to
  // both. 16-bit: a run that moves left of the row start wraps it far beyond
  // the width.
  uint16_t lineTotal_ = 0;
  // The reference scan position b1, in pixels from the reference row start.
  uint16_t referencePosition_ = 0;
  // The scan covers whole bytes only: floor(width / 8) * 8 pixels.
  const uint16_t referenceEnd_;
  uint8_t colour_ = kBlack;  // of the last run written; black at the start of a line
};

}  // namespace

void SetupLineDecoder(uint16_t width, uint16_t bitOrder, const uint8_t* origin) {
  setup.width = width;
  setup.order = BitOrderOf(bitOrder);
  setup.origin = origin;
}

DecodeResult DecodeLineMH(BitAddress source, BitAddress& end, uint8_t* row) {
  Line line(source, row, nullptr);
  bool oneDimensional = true;
  DecodeResult result = line.Start(false, oneDimensional);
  if (result == kLineComplete) result = line.DecodeOneDimensional();
  return line.Finish(result, end);
}

DecodeResult DecodeLineMR(BitAddress source, BitAddress& end, uint8_t* row,
                          const uint8_t* referenceRow) {
  Line line(source, row, referenceRow);
  bool oneDimensional = true;
  DecodeResult result = line.Start(true, oneDimensional);
  if (result == kLineComplete) {
    result = oneDimensional ? line.DecodeOneDimensional() : line.DecodeTwoDimensional();
  }
  return line.Finish(result, end);
}

int CheckEolPairMH(BitAddress source, BitAddress& position) {
  BitReader reader;
  reader.SetBitOrder(setup.order);
  reader.Open(setup.origin, source);
  if (!reader.TakeEolHere() || !reader.TakeEolHere()) return 0;
  reader.GoBack(kEolBits);
  position = reader.Position();
  return 1;
}

int CheckEolPairMR(BitAddress source, BitAddress& position) {
  BitReader reader;
  reader.SetBitOrder(setup.order);
  reader.Open(setup.origin, source);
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
