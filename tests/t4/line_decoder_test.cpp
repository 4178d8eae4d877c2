// The line decoders and the pair checks on hand-made streams: results, rows and
// the positions left for the next call, and that no bit pattern at any width
// makes them touch memory outside the rows.
#include "t4/line_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "support/bit_writer.h"
#include "t4enc/t4enc.h"

namespace qob::t4 {
namespace {

using test::BitWriter;

constexpr BitOrder kBothOrders[] = {BitOrder::LsbFirst, BitOrder::MsbFirst};
constexpr uint8_t kUntouched = 0xA5;  // what rows hold before a line is decoded

std::string OrderName(BitOrder order) {
  return order == BitOrder::LsbFirst ? "LsbFirst" : "MsbFirst";
}

// Pixels as a string: W white, B black, from the left.
std::string Pixels(const uint8_t* row, int width) {
  std::string pixels;
  for (int x = 0; x < width; ++x) pixels += (row[x / 8] & (0x80 >> (x % 8))) != 0 ? 'W' : 'B';
  return pixels;
}

// Alternating white and black runs from the left, the rest of the width white.
std::string Runs(int width, std::initializer_list<int> runs) {
  std::string pixels;
  char colour = 'W';
  for (int run : runs) {
    pixels.append(static_cast<size_t>(run), colour);
    colour = colour == 'W' ? 'B' : 'W';
  }
  pixels.resize(static_cast<size_t>(width), 'W');
  return pixels;
}

// A row in a heap block of exactly the bytes the decoder may touch, so that the
// sanitizer build reports any access outside it.
struct Row {
  Row(size_t size, uint8_t fill) : bytes(std::make_unique<uint8_t[]>(size)), size(size) {
    std::memset(bytes.get(), fill, size);
  }
  std::unique_ptr<uint8_t[]> bytes;
  size_t size;
};

size_t DestinationBytes(int width) {
  return static_cast<size_t>(width + 7) / 8;
}
size_t ReferenceBytes(int width) {
  return static_cast<size_t>(width) / 8;
}

// A reference row of floor(width / 8) bytes from a pixel string.
Row ReferenceRow(int width, const std::string& pixels) {
  Row row(ReferenceBytes(width), 0x00);
  for (size_t x = 0; x < row.size * 8; ++x) {
    if (x < pixels.size() && pixels[x] == 'W')
      row.bytes[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
  }
  return row;
}

// Bits beyond the width in the row's last byte were left as they were.
bool TailUntouched(const Row& row, int width) {
  if (width % 8 == 0) return true;
  const uint8_t beyond = static_cast<uint8_t>(0xFF >> (width % 8));
  return (row.bytes[row.size - 1] & beyond) == (kUntouched & beyond);
}

struct Line {
  DecodeResult result;
  BitAddress end;
  std::string pixels;
  bool tailUntouched;
};

// One stream set up for the decoder at a width and a bit order.
class CodedStream {
 public:
  CodedStream(const BitWriter& writer, int width, BitOrder order)
      : bytes_(writer.Bytes(order)), width_(width) {
    decoder_.SetupLineDecoder(static_cast<uint16_t>(width), order, bytes_.data());
  }

  const LineDecoder& decoder() const { return decoder_; }

  Line MH(BitAddress source) {
    Row row(DestinationBytes(width_), kUntouched);
    BitAddress end = 0;
    const DecodeResult result = decoder_.DecodeLineMH(source, end, row.bytes.get());
    return {result, end, Pixels(row.bytes.get(), width_), TailUntouched(row, width_)};
  }

  Line MR(BitAddress source, const std::string& reference) {
    Row row(DestinationBytes(width_), kUntouched);
    const Row referenceRow = ReferenceRow(width_, reference);
    BitAddress end = 0;
    const DecodeResult result =
        decoder_.DecodeLineMR(source, end, row.bytes.get(), referenceRow.bytes.get());
    return {result, end, Pixels(row.bytes.get(), width_), TailUntouched(row, width_)};
  }

 private:
  std::vector<uint8_t> bytes_;
  int width_;
  LineDecoder decoder_;
};

const char* const kEol = "000000000001";
const char* const kWhite0 = "00110101";
const char* const kBlack0 = "0000110111";

struct LineCase {
  const char* name;
  int width;
  std::string bits;
  DecodeResult result;
  BitAddress end;
  std::string pixels;  // empty: the row is left untouched
  std::string reference = {};
};

void CheckLines(const std::vector<LineCase>& cases, bool twoDimensionalCoding) {
  for (const LineCase& c : cases) {
    for (BitOrder order : kBothOrders) {
      BitWriter writer;
      writer.Put(c.bits);
      CodedStream stream(writer, c.width, order);
      const Line line = twoDimensionalCoding ? stream.MR(0, c.reference) : stream.MH(0);
      const std::string where = std::string(c.name) + " " + OrderName(order);
      EXPECT_EQ(line.result, c.result) << where;
      EXPECT_EQ(line.end, c.end) << where;
      const std::string untouched =
          Pixels(std::vector<uint8_t>(DestinationBytes(c.width), kUntouched).data(), c.width);
      EXPECT_EQ(line.pixels, c.pixels.empty() ? untouched : c.pixels) << where;
      EXPECT_TRUE(line.tailUntouched) << where;
    }
  }
}

TEST(LineDecoder, ModifiedHuffmanLines) {
  const std::string eol = kEol;
  const std::vector<LineCase> cases = {
      {"white 1728", 1728, eol + "010011011" + kWhite0, kLineComplete, 29, Runs(1728, {})},
      {"runs add up to 1700, then an eol", 1728,
       eol + "11011 00010101" + "0000001011011" + kBlack0 + eol, kEarlyEol, 48,
       Runs(1728, {100, 1600})},
      {"eol eol", 1728, eol + eol, kEmptyLine, 12, Runs(1728, {})},
      {"runs of length 0 and an eol", 1728, eol + kWhite0 + kBlack0 + eol, kEmptyLine, 30,
       Runs(1728, {})},
      {"eol, four fill zeros, eol", 1728, eol + "0000" + eol, kEmptyLine, 16, Runs(1728, {})},
      {"eol, fifteen fill zeros, eol", 1728, eol + std::string(15, '0') + eol, kEmptyLine, 27,
       Runs(1728, {})},
      // Fill of any length: a modem that keeps 40 bytes a line writes hundreds.
      {"eol, 320 fill zeros, eol", 1728, eol + std::string(320, '0') + eol, kEmptyLine, 332,
       Runs(1728, {})},
      {"runs, then fill and an eol: a damaged line", 1728,
       eol + "0111 11" + std::string(16, '0') + eol, kEarlyFillEol, 34, Runs(1728, {2, 2})},
      // Zero-length runs after a complete row belong to it; the next line's
      // EOL follows them.
      {"row ending black, then white 0", 1728,
       eol + "010011010 00110100" + "0000001111 010" + kWhite0 + eol, kLineComplete, 50,
       Runs(1728, {1663, 65})},
      {"row ending white, then black 0 and white 0", 1728,
       eol + "010011011" + kWhite0 + kBlack0 + kWhite0 + eol, kLineComplete, 47, Runs(1728, {})},
      {"row ending white, then white 0: not a run of the row", 1728,
       eol + "010011011" + kWhite0 + kWhite0 + eol, kLineComplete, 29, Runs(1728, {})},
      {"row ending black, then black 0: not a run of the row", 16,
       eol + "0111 00000111" + kBlack0 + eol, kLineComplete, 24, Runs(16, {2, 14})},
      {"data starting in mid-line", 1728, "0111 1000 0011" + eol, kSkippedToEol, 12,
       Runs(1728, {})},
      {"no eol anywhere", 1728, "1", kNoEolFound, 65535, Runs(1728, {})},
      {"invalid code after runs", 1728, eol + "0111 10 0000000010 11" + eol, kSkippedToEol, 30,
       Runs(1728, {2, 3})},
      {"run past the width", 1000, eol + "010011011" + kWhite0, kLineTooLong, 29, Runs(1000, {})},
      {"starts black", 16, eol + kWhite0 + "0000100 1110", kLineComplete, 31, Runs(16, {0, 10, 6})},
      {"width of 13 pixels", 13, eol + "1100 000101", kLineComplete, 22, Runs(13, {5, 8})},
      {"run past a width of 13", 13, eol + "0001000", kLineTooLong, 19, Runs(13, {})},
      {"black run past a width of 13", 13, eol + "0111 0000111", kLineTooLong, 23,
       Runs(13, {2, 11})},
      {"width of 1 pixel", 1, eol + "000111", kLineComplete, 18, "W"},
  };
  CheckLines(cases, false);
}

TEST(LineDecoder, ModifiedReadLines) {
  const std::string eol = kEol;
  const std::string white = Runs(1728, {});
  const std::string black10To19 = Runs(1728, {10, 10});
  const std::vector<LineCase> cases = {
      {"eol 1 eol 1", 1728, eol + "1" + eol + "1", kEmptyLine, 13, white, white},
      {"eol 0 eol", 1728, eol + "0" + eol + "1", kEmptyLine, 13, white, white},
      {"eol 1, fill, eol 1", 1728, eol + "1" + "0000000" + eol + "1", kEmptyLine, 20, white, white},
      {"one-dimensional line", 1728, eol + "1" + "010011011" + kWhite0, kLineComplete, 30, white,
       black10To19},
      {"V0 over a white reference", 1728, eol + "0" + "1", kLineComplete, 14, white, white},
      {"P, V0 over black 10 to 19", 1728, eol + "0" + "0001" + "1", kLineComplete, 18, white,
       black10To19},
      {"V0 V0 V0 over black 10 to 19", 1728, eol + "0" + "111", kLineComplete, 16, black10To19,
       black10To19},
      {"VR2, VL1, V0 over black 10 to 19", 1728, eol + "0" + "000011" + "010" + "1", kLineComplete,
       23, Runs(1728, {12, 7}), black10To19},
      {"H with a white run of 0", 1728, eol + "0" + "001" + kWhite0 + "0011" + "1", kLineComplete,
       29, Runs(1728, {0, 5}), white},
      {"H past b1 finds b1 again", 1728, eol + "0" + "001" + "0111" + "0000111" + "111",
       kLineComplete, 30, Runs(1728, {2, 12, 16, 10}), Runs(1728, {10, 10, 10, 10})},
      {"VL3 first, b1 at pixel 0", 1728, eol + "0" + "0000010", kLineTooLong, 20, "",
       Runs(1728, {0, 40})},
      {"VR3 past the width", 16, eol + "0" + "1" + "0000011", kLineTooLong, 21, Runs(16, {4, 12}),
       Runs(16, {4, 12})},
      {"extension code", 1728, eol + "0" + "11" + "0000001 000" + eol, kSkippedToEol, 25,
       Runs(1728, {10, 10}), black10To19},
      {"eol in the codes", 1728, eol + "0" + "11" + eol, kEarlyEol, 15, Runs(1728, {10, 10}),
       black10To19},
      // A width that is no multiple of 8: the scan ends at the last whole byte,
      // so V0 stops short of the width and the next EOL ends the line early.
      {"V0 at a width of 1730", 1730, eol + "0" + "1" + eol, kEarlyEol, 14, Runs(1730, {}),
       Runs(1730, {})},
      // A line whose codes would run on past its window is given up there.
      {"codes to the window's end", 1730, eol + "0" + std::string(70000, '1'), kNoEolFound, 65535,
       Runs(1730, {}), Runs(1730, {})},
      {"VR2 to a width of 1730", 1730, eol + "0" + "000011", kLineComplete, 19, Runs(1730, {}),
       Runs(1730, {})},
  };
  CheckLines(cases, true);
}

// The line after an early EOL or a run past the width: the first decodes
// normally from that EOL, the second skips to the next EOL with a white row.
TEST(LineDecoder, LinesAfterErrors) {
  const std::string eol = kEol;
  for (BitOrder order : kBothOrders) {
    BitWriter writer;
    writer.Put(eol + "0111 11");             // 2 white, 2 black, then an EOL
    writer.Put(eol + "1000 00000100");       // 3 white, 13 black
    writer.Put(eol + "1011 00000100 1100");  // 4 white, 13 black: too long; more codes follow
    writer.Put(eol + "0111 0011").Put(eol);  // 2 white, 5 black, then an EOL
    CodedStream stream(writer, 16, order);
    Line line = stream.MH(0);
    EXPECT_EQ(line.result, kEarlyEol);
    EXPECT_EQ(line.pixels, Runs(16, {2, 2}));
    line = stream.MH(line.end);
    EXPECT_EQ(line.result, kLineComplete) << OrderName(order);
    EXPECT_EQ(line.pixels, Runs(16, {3, 13}));
    line = stream.MH(line.end);
    EXPECT_EQ(line.result, kLineTooLong);
    EXPECT_EQ(line.pixels, Runs(16, {4, 12}));
    line = stream.MH(line.end);
    EXPECT_EQ(line.result, kSkippedToEol);
    EXPECT_EQ(line.pixels, Runs(16, {}));
    line = stream.MH(line.end);
    EXPECT_EQ(line.result, kEarlyEol);
    EXPECT_EQ(line.pixels, Runs(16, {2, 5}));
  }
}

// A two-dimensional line of V0 codes only reproduces its reference row: one V0
// per change of colour, and one more for the rest of the row.
TEST(LineDecoder, VerticalZeroReproducesTheReference) {
  std::mt19937 random(1234);
  for (int width : {8, 16, 64, 1728, 2048}) {
    for (int round = 0; round < 4; ++round) {
      std::string reference;
      char colour = 'W';
      while (reference.size() < static_cast<size_t>(width)) {
        reference.append(1 + random() % (round == 0 ? 2 : 40), colour);
        colour = colour == 'W' ? 'B' : 'W';
      }
      reference.resize(static_cast<size_t>(width));
      int changes = 0;
      for (int x = 0; x < width; ++x) changes += reference[x] != (x == 0 ? 'W' : reference[x - 1]);
      for (BitOrder order : kBothOrders) {
        BitWriter writer;
        writer.Put(kEol).Put("0").Repeat("1", changes + 1).Put(kEol);
        CodedStream stream(writer, width, order);
        const Line line = stream.MR(0, reference);
        EXPECT_EQ(line.result, kLineComplete) << width << " " << OrderName(order);
        EXPECT_EQ(line.pixels, reference) << width << " " << OrderName(order);
        EXPECT_EQ(line.end, static_cast<BitAddress>(13 + changes + 1));
      }
    }
  }
}

struct PairCase {
  const char* name;
  std::string bits;
  int found;
  BitAddress position;
};

TEST(LineDecoder, EolPairChecks) {
  const std::string eol = kEol;
  const PairCase mhCases[] = {
      {"eol eol", eol + eol, 1, 12},
      {"eol, fill, eol", eol + "0000" + eol, 1, 16},
      {"eol and data", eol + "0111", 0, 0},
      {"eol and ten zeros", eol + "00000000001", 0, 0},
  };
  const PairCase mrCases[] = {
      {"eol 1 eol 1", eol + "1" + eol + "1", 1, 13},
      {"eol 1 eol 0", eol + "1" + eol + "0", 0, 0},
      {"eol 0 eol 1", eol + "0" + eol + "1", 0, 0},
      {"eol 1 data", eol + "1" + "0111", 0, 0},
  };
  for (BitOrder order : kBothOrders) {
    for (const PairCase& c : mhCases) {
      BitWriter writer;
      writer.Put(c.bits);
      CodedStream stream(writer, 1728, order);
      BitAddress position = 0;
      EXPECT_EQ(stream.decoder().CheckEolPairMH(0, position), c.found) << c.name;
      EXPECT_EQ(position, c.position) << c.name;
    }
    for (const PairCase& c : mrCases) {
      BitWriter writer;
      writer.Put(c.bits);
      CodedStream stream(writer, 1728, order);
      BitAddress position = 0;
      EXPECT_EQ(stream.decoder().CheckEolPairMR(0, position), c.found) << c.name;
      EXPECT_EQ(position, c.position) << c.name;
    }
  }
}

// A stream of code words and bits picked at random: EOLs with and without fill
// and tag bits, mode codes, run codes of both colours, stray bits.
BitWriter RandomStream(std::mt19937& random, int chunks) {
  BitWriter writer;
  for (int i = 0; i < chunks; ++i) {
    switch (random() % 8) {
      case 0:
        writer.Eol(random() % 4 == 0 ? static_cast<int>(random() % 9) : 0)
            .Put(random() % 2 ? "1" : "0");
        break;
      case 1:
        writer.Put(kModeCodes[random() % kModeCodes.size()].bits);
        break;
      case 2:
        writer.Put(kModeCodes[2 + random() % 7].bits);
        break;
      case 3:
        writer.Put(kWhiteTerminatingCodes[random() % 64].bits);
        break;
      case 4:
        writer.Put(kBlackTerminatingCodes[random() % 64].bits);
        break;
      case 5:
        writer.Put(kWhiteMakeupCodes[random() % 27].bits);
        break;
      case 6:
        writer.Put(kBlackMakeupCodes[random() % 27].bits);
        break;
      default:
        for (int bit = 0; bit < 6; ++bit) writer.Put(random() % 3 ? "1" : "0");
        break;
    }
  }
  return writer;
}

// Every width from the narrowest to the widest, every kind of code in any
// order: the decoders keep to the rows (the sanitizer build checks the bytes
// outside), leave the bits beyond the width alone, always move on, and give
// the same lines in both bit orders.
TEST(LineDecoder, AnyStreamAtAnyWidthStaysInsideTheRows) {
  const int widths[] = {1, 2, 7, 8, 9, 13, 63, 64, 65, 100, 1727, 1728, 1729, 1735, 2047, 2048};
  for (int seed = 1; seed <= 3; ++seed) {
    std::mt19937 random(static_cast<unsigned>(seed));
    const BitWriter writer = RandomStream(random, 3000);
    for (int width : widths) {
      for (bool modifiedRead : {false, true}) {
        std::vector<Line> lines[2];
        for (int o = 0; o < 2; ++o) {
          CodedStream stream(writer, width, kBothOrders[o]);
          std::string reference(static_cast<size_t>(width), 'W');
          BitAddress position = 0;
          while (position < writer.bitCount() && lines[o].size() < 5000) {
            const Line line = modifiedRead ? stream.MR(position, reference) : stream.MH(position);
            ASSERT_GT(line.end, position) << "width " << width;
            ASSERT_TRUE(line.tailUntouched) << "width " << width;
            const unsigned result = line.result;
            ASSERT_TRUE(result == 0 || (std::has_single_bit(result) && result <= kNoEolFound));
            lines[o].push_back(line);
            reference = line.pixels;
            position = line.end;
          }
        }
        ASSERT_EQ(lines[0].size(), lines[1].size()) << "width " << width;
        for (size_t i = 0; i < lines[0].size(); ++i) {
          ASSERT_EQ(lines[0][i].result, lines[1][i].result) << "width " << width << " line " << i;
          ASSERT_EQ(lines[0][i].end, lines[1][i].end) << "width " << width << " line " << i;
          ASSERT_EQ(lines[0][i].pixels, lines[1][i].pixels) << "width " << width << " line " << i;
        }
      }
    }
  }
}

// Coded pages as the encoder writes them (clean lines, which the decoders'
// fast path takes), the same with bits flipped here and there (lines it
// hands over to the careful decoder midway), and code words at random.
std::vector<BitWriter> FastPathStreams(int width, std::mt19937& random) {
  std::vector<BitWriter> streams;
  t4enc::Bitmap image(width, 120);
  for (int y = 0; y < image.height; ++y) {
    int x = static_cast<int>(random() % 30);
    while (x < width) {
      const int black = 1 + static_cast<int>(random() % (y % 7 == 0 ? 300 : 12));
      image.FillRect(x, y, black, 1, true);
      x += black + 1 + static_cast<int>(random() % (y % 5 == 0 ? 400 : 20));
    }
    // Edges that drift by a few pixels from row to row: every vertical mode.
    if (y % 3 != 0 && y > 0) {
      std::copy(image.Row(y - 1), image.Row(y - 1) + image.RowBytes(), image.Row(y));
      for (int x2 = 0; x2 < width; x2 += 50)
        image.Set(x2 + static_cast<int>(random() % 7), y, random() % 2);
    }
  }
  for (t4enc::Coding coding : {t4enc::Coding::MH, t4enc::Coding::MR}) {
    t4enc::EncodeOptions options;
    options.coding = coding;
    options.k = 3;
    const std::vector<uint8_t> page = t4enc::EncodePage(image, options);
    for (int damaged = 0; damaged < 2; ++damaged) {
      BitWriter writer;
      for (size_t i = 0; i < page.size() * 8; ++i) {
        bool bit = (page[i / 8] >> (i % 8)) & 1;
        if (damaged == 1 && random() % 1500 == 0) bit = !bit;
        writer.Put(bit ? "1" : "0");
      }
      streams.push_back(writer);
    }
  }
  streams.push_back(RandomStream(random, 3000));
  return streams;
}

// The decoders' fast path for clean lines gives exactly what decoding every
// line carefully gives: the result, where the next line starts, the row (and
// the bits beyond the width left alone) and, for MR, the row's changing
// elements, which the next line then reads.
TEST(LineDecoder, TheFastPathDecodesAsTheCarefulOne) {
  const int widths[] = {1, 9, 13, 64, 100, 1727, 1728, 1735, 2048};
  std::mt19937 random(5);
  for (int width : widths) {
    for (const BitWriter& writer : FastPathStreams(width, random)) {
      for (bool modifiedRead : {false, true}) {
        for (BitOrder order : kBothOrders) {
          const std::vector<uint8_t> bytes = writer.Bytes(order);
          LineDecoder decoder;
          decoder.SetupLineDecoder(static_cast<uint16_t>(width), order, bytes.data());
          ChangingElements fastElements[2];
          ChangingElements carefulElements[2];
          decoder.SetWhiteElements(fastElements[0]);
          decoder.SetWhiteElements(carefulElements[0]);
          BitAddress position = 0;
          for (int line = 0; line < 3000 && position < writer.bitCount(); ++line) {
            const std::string where = "width " + std::to_string(width) + " MR " +
                                      std::to_string(modifiedRead) + " " + OrderName(order) +
                                      " line " + std::to_string(line);
            Row fast(DestinationBytes(width), kUntouched);
            Row careful(DestinationBytes(width), kUntouched);
            BitAddress fastEnd = 0;
            BitAddress carefulEnd = 0;
            const int in = line % 2;
            const int out = 1 - in;
            DecodeResult fastResult;
            DecodeResult carefulResult;
            if (modifiedRead) {
              fastResult = decoder.DecodeLineMR(position, fastEnd, fast.bytes.get(),
                                                fastElements[in], fastElements[out]);
              carefulResult =
                  decoder.DecodeLineMRCarefully(position, carefulEnd, careful.bytes.get(),
                                                carefulElements[in], carefulElements[out]);
            } else {
              fastResult = decoder.DecodeLineMH(position, fastEnd, fast.bytes.get());
              carefulResult =
                  decoder.DecodeLineMHCarefully(position, carefulEnd, careful.bytes.get());
            }
            ASSERT_EQ(fastResult, carefulResult) << where;
            ASSERT_EQ(fastEnd, carefulEnd) << where;
            ASSERT_EQ(std::memcmp(fast.bytes.get(), careful.bytes.get(), fast.size), 0) << where;
            if (modifiedRead) {
              const ChangingElements& a = fastElements[out];
              const ChangingElements& b = carefulElements[out];
              ASSERT_EQ(a.count, b.count) << where;
              ASSERT_TRUE(std::equal(a.positions.begin(), a.positions.begin() + a.count + 3,
                                     b.positions.begin()))
                  << where;
              // They are the elements of the row as it stands.
              ChangingElements read;
              decoder.ReadChangingElements(careful.bytes.get(), read);
              ASSERT_EQ(read.count, b.count) << where;
              ASSERT_TRUE(std::equal(read.positions.begin(),
                                     read.positions.begin() + read.count + 3, b.positions.begin()))
                  << where;
            }
            position = carefulEnd;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace qob::t4
