// The one-line decoders for Modified Huffman and Modified READ data and the
// end-of-page pair checks, over the bit reader. One line is decoded at a time,
// in fixed state, and every line leaves a whole row behind.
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
// Fill zeros that may stand before an EOL when EOLs are aligned to a byte or
// a word boundary.
constexpr uint32_t kMaxFillBits = 15;
// Where a line that found no EOL leaves the position: the window's last bit.
constexpr uint32_t kLastWindowBit = kSearchWindowBits - 1;

struct LineDecoder {
  // Set once per page by SetupLineDecoder.
  uint16_t width = 0;
  const uint8_t* origin = nullptr;
  BitReader reader;

  // The line state, reset by every entry.
  uint8_t* row = nullptr;
  const uint8_t* referenceRow = nullptr;
  // Pixels written by runs so far. The destination position a0 is the row start
  // plus this total: both start at 0 and every run adds its length to both.
  // 16-bit: a run that moves left of the row start wraps it far beyond the width.
  uint16_t lineTotal = 0;
  // The reference scan position b1, in pixels from the reference row start.
  uint16_t referencePosition = 0;
  // The scan covers whole bytes only: floor(width / 8) * 8 pixels.
  uint16_t referenceEnd = 0;
  uint8_t colour = kBlack;  // of the last run written; black at the start of a line
  // Where the line's codes begin: after its EOL (and, for MR, its tag bit).
  BitAddress codeStart = 0;
};

LineDecoder decoder;

void SwitchColour() {
  decoder.colour = static_cast<uint8_t>(~decoder.colour);
}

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

// Sets the bits of pixels [start, end) of the row to the current colour.
void FillPixels(unsigned start, unsigned end) {
  uint8_t* const row = decoder.row;
  const uint8_t pixels = static_cast<uint8_t>(~decoder.colour);
  unsigned byte = start >> 3;
  const unsigned endByte = end >> 3;
  if (byte == endByte) {
    const uint8_t mask = FromBitMask(start & 7) & FirstBitsMask(end & 7);
    row[byte] = static_cast<uint8_t>((row[byte] & ~mask) | (pixels & mask));
    return;
  }
  if ((start & 7) != 0) {
    const uint8_t mask = FromBitMask(start & 7);
    row[byte] = static_cast<uint8_t>((row[byte] & ~mask) | (pixels & mask));
    ++byte;
  }
  // Most runs of text span a byte or two: a call to memset costs more than they do.
  const unsigned wholeBytes = endByte - byte;
  if (wholeBytes <= 8) {
    for (unsigned i = 0; i < wholeBytes; ++i) row[byte + i] = pixels;
  } else {
    std::memset(row + byte, pixels, wholeBytes);
  }
  if ((end & 7) != 0) {
    const uint8_t mask = FirstBitsMask(end & 7);
    row[endByte] = static_cast<uint8_t>((row[endByte] & ~mask) | (pixels & mask));
  }
}

// Writes a run of the current colour from a0 on and moves a0 and the line total
// by its length. A negative length (a1 left of a0) moves them back and writes
// nothing; pixels at or beyond the width are never written.
void WriteRun(int length) {
  const unsigned start = decoder.lineTotal;
  decoder.lineTotal = static_cast<uint16_t>(decoder.lineTotal + length);
  if (length <= 0 || start >= decoder.width) return;
  const unsigned end = start + static_cast<unsigned>(length);
  FillPixels(start, end < decoder.width ? end : decoder.width);
}

uint64_t EightBytes(const uint8_t* bytes) {
  uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

// Moves b1 to the first reference pixel of the current colour at or after it,
// or to the reference end when there is none. Looks at whole bytes, skipping
// those that hold only the other colour, and reads none past the reference end.
void FindChangingElement() {
  const unsigned referenceBytes = decoder.referenceEnd >> 3;
  unsigned byte = decoder.referencePosition >> 3;
  // Also a b1 that a VL code moved left of the row start, which wrapped it.
  if (byte >= referenceBytes) return;
  const uint8_t* const reference = decoder.referenceRow;
  const uint64_t colourBytes = decoder.colour == kBlack ? ~uint64_t{0} : 0;
  // Set bits mark pixels of the current colour.
  unsigned found = (reference[byte] ^ decoder.colour) & FromBitMask(decoder.referencePosition & 7);
  while (found == 0) {
    ++byte;
    // Long stretches of the other colour are skipped eight bytes at a time.
    while (byte + 8 <= referenceBytes && EightBytes(reference + byte) == colourBytes) byte += 8;
    if (byte == referenceBytes) {
      decoder.referencePosition = decoder.referenceEnd;
      return;
    }
    found = reference[byte] ^ decoder.colour;
  }
  decoder.referencePosition =
      static_cast<uint16_t>(byte * 8 + std::countl_zero(static_cast<uint8_t>(found)));
}

// Resets the line state and takes the EOL the line starts with. Without one the
// line is not decoded: the reader skips to the next EOL.
DecodeResult StartLine(BitAddress source, uint8_t* row, const uint8_t* referenceRow) {
  decoder.reader.Open(decoder.origin, source);
  decoder.row = row;
  decoder.referenceRow = referenceRow;
  decoder.lineTotal = 0;
  decoder.referencePosition = 0;
  decoder.referenceEnd = static_cast<uint16_t>(decoder.width / 8 * 8);
  decoder.colour = kBlack;
  if (decoder.reader.TakeEolHere()) return kLineComplete;
  if (!decoder.reader.FindNextEol()) return kNoEolFound;
  decoder.reader.GoBack(kEolBits);
  return kSkippedToEol;
}

// The line's result once the runs have reached the width.
DecodeResult WidthResult() {
  return decoder.lineTotal == decoder.width ? kLineComplete : kLineTooLong;
}

// Reads a run of the colour just switched to and writes it.
DecodeResult ReadAndWriteRun() {
  const RunRead run =
      decoder.colour == kWhite ? decoder.reader.DecodeWhiteRun() : decoder.reader.DecodeBlackRun();
  if (run.result != kLineComplete) return run.result;
  WriteRun(run.length);
  return kLineComplete;
}

// Alternating white and black runs from the first pixel. Nothing after the last
// run is read: the line's trailing fill and the next EOL are left for the next call.
DecodeResult DecodeOneDimensional() {
  for (;;) {
    SwitchColour();
    const DecodeResult result = ReadAndWriteRun();
    if (result != kLineComplete) return result;
    if (decoder.lineTotal >= decoder.width) return WidthResult();
  }
}

// Moves b1 on to the next change of the current colour strictly right of where
// it stands, when it stands on a pixel of that colour.
void SkipRunAtReferencePosition() {
  SwitchColour();
  FindChangingElement();
  SwitchColour();
  FindChangingElement();
}

// V0: a1 = b1.
void VerticalZero() {
  SwitchColour();
  WriteRun(Distance(decoder.referencePosition, decoder.lineTotal));
  FindChangingElement();
}

// VRk and VLk: a1 = b1 + offset.
void Vertical(int offset) {
  const uint16_t changingElement = static_cast<uint16_t>(decoder.referencePosition + offset);  // a1
  decoder.referencePosition = changingElement;
  SwitchColour();
  WriteRun(Distance(changingElement, decoder.lineTotal));
  FindChangingElement();
  if (decoder.referencePosition <= changingElement) SkipRunAtReferencePosition();
}

// P: the run of a0's colour goes on to b2, below the end of the next reference run.
void Pass() {
  SwitchColour();
  FindChangingElement();  // b2
  WriteRun(Distance(decoder.referencePosition, decoder.lineTotal));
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
  if (decoder.referencePosition <= decoder.lineTotal) {
    decoder.referencePosition = decoder.lineTotal;
    SkipRunAtReferencePosition();
  }
  return kLineComplete;
}

// Mode codes against the reference row. The colour is that of the last run
// written, so the run that starts at a0 has the other colour, and b1 is the
// first reference pixel of the colour of the last run found from where the
// scan stood.
DecodeResult DecodeTwoDimensional() {
  FindChangingElement();
  for (;;) {
    const ModeRead code = decoder.reader.ReadModeCode();
    if (code.result != kLineComplete) return code.result;
    switch (code.mode) {
      case ModeCode::V0:
        VerticalZero();
        break;
      case ModeCode::Pass:
        Pass();
        break;
      case ModeCode::Horizontal: {
        const DecodeResult result = Horizontal();
        if (result != kLineComplete) return result;
        break;
      }
      default:
        Vertical(VerticalOffset(code.mode));
        break;
    }
    if (decoder.lineTotal >= decoder.width) return WidthResult();
  }
}

// Completes the row and the position for every result: the rest of the row is
// white but after a line that ran too long.
DecodeResult FinishLine(DecodeResult result, BitAddress& end) {
  if (result != kLineTooLong) {
    if (result == kNoEolFound) decoder.reader.SetBitOffset(kLastWindowBit);
    if (result == kEarlyEol && decoder.lineTotal == 0) result = kEmptyLine;
    // An EOL after the line's own EOL and a few fill zeros is an empty line as
    // well: files that align every EOL to a byte boundary pad the EOLs of the
    // return-to-control too. A longer run of zeros is a damaged line.
    if (result == kEarlyFillEol && decoder.lineTotal == 0 &&
        decoder.reader.Position() - decoder.codeStart <= kMaxFillBits) {
      result = kEmptyLine;
    }
    if (decoder.lineTotal < decoder.width) {
      decoder.colour = kWhite;
      WriteRun(decoder.width - decoder.lineTotal);
    }
  }
  end = decoder.reader.Position();
  return result;
}

}  // namespace

void SetupLineDecoder(uint16_t width, uint16_t bitOrder, const uint8_t* origin) {
  decoder.width = width;
  decoder.origin = origin;
  decoder.reader.SetBitOrder(BitOrderOf(bitOrder));
}

DecodeResult DecodeLineMH(BitAddress source, BitAddress& end, uint8_t* row) {
  DecodeResult result = StartLine(source, row, nullptr);
  if (result == kLineComplete) {
    decoder.codeStart = decoder.reader.Position();
    result = DecodeOneDimensional();
  }
  return FinishLine(result, end);
}

DecodeResult DecodeLineMR(BitAddress source, BitAddress& end, uint8_t* row,
                          const uint8_t* referenceRow) {
  DecodeResult result = StartLine(source, row, referenceRow);
  if (result == kLineComplete) {
    // The tag bit: 1 for a one-dimensional line, 0 for a two-dimensional one.
    const uint32_t oneDimensional = decoder.reader.PeekBits(1);
    decoder.reader.Advance(1);
    decoder.codeStart = decoder.reader.Position();
    result = oneDimensional != 0 ? DecodeOneDimensional() : DecodeTwoDimensional();
  }
  return FinishLine(result, end);
}

int CheckEolPairMH(BitAddress source, BitAddress& position) {
  BitReader& reader = decoder.reader;
  reader.Open(decoder.origin, source);
  if (!reader.TakeEolHere() || !reader.TakeEolHere()) return 0;
  reader.GoBack(kEolBits);
  position = reader.Position();
  return 1;
}

int CheckEolPairMR(BitAddress source, BitAddress& position) {
  BitReader& reader = decoder.reader;
  reader.Open(decoder.origin, source);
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
