// The T.4 encoder and the container writers declared in t4enc.h.
#include "t4enc/t4enc.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace qob::t4enc {
namespace {

// T.4 Table 2: terminating codes, runs 0 to 63, first bit leftmost.
constexpr std::array<std::string_view, 64> kWhiteTerminating = {
    "00110101", "000111",   "0111",     "1000",     "1011",     "1100",     "1110",     "1111",
    "10011",    "10100",    "00111",    "01000",    "001000",   "000011",   "110100",   "110101",
    "101010",   "101011",   "0100111",  "0001100",  "0001000",  "0010111",  "0000011",  "0000100",
    "0101000",  "0101011",  "0010011",  "0100100",  "0011000",  "00000010", "00000011", "00011010",
    "00011011", "00010010", "00010011", "00010100", "00010101", "00010110", "00010111", "00101000",
    "00101001", "00101010", "00101011", "00101100", "00101101", "00000100", "00000101", "00001010",
    "00001011", "01010010", "01010011", "01010100", "01010101", "00100100", "00100101", "01011000",
    "01011001", "01011010", "01011011", "01001010", "01001011", "00110010", "00110011", "00110100"};

// The index is the run length, as in the white table. Short black runs have the shortest codes:
// two pixels take "11" and three take "10".
constexpr std::array<std::string_view, 64> kBlackTerminating = {
    "0000110111",   "010",          "11",           "10",           "011",          "0011",
    "0010",         "00011",        "000101",       "000100",       "0000100",      "0000101",
    "0000111",      "00000100",     "00000111",     "000011000",    "0000010111",   "0000011000",
    "0000001000",   "00001100111",  "00001101000",  "00001101100",  "00000110111",  "00000101000",
    "00000010111",  "00000011000",  "000011001010", "000011001011", "000011001100", "000011001101",
    "000001101000", "000001101001", "000001101010", "000001101011", "000011010010", "000011010011",
    "000011010100", "000011010101", "000011010110", "000011010111", "000001101100", "000001101101",
    "000011011010", "000011011011", "000001010100", "000001010101", "000001010110", "000001010111",
    "000001100100", "000001100101", "000001010010", "000001010011", "000000100100", "000000110111",
    "000000111000", "000000100111", "000000101000", "000001011000", "000001011001", "000000101011",
    "000000101100", "000001011010", "000001100110", "000001100111"};

// T.4 Table 3a: make-up codes, runs 64 to 1728 in steps of 64.
constexpr std::array<std::string_view, 27> kWhiteMakeup = {
    "11011",     "10010",     "010111",    "0110111",   "00110110",  "00110111",  "01100100",
    "01100101",  "01101000",  "01100111",  "011001100", "011001101", "011010010", "011010011",
    "011010100", "011010101", "011010110", "011010111", "011011000", "011011001", "011011010",
    "011011011", "010011000", "010011001", "010011010", "011000",    "010011011"};

// Entry i stands for a run of (i + 1) * 64 pixels, so 64 is at 0 and 1728 at 26.
constexpr std::array<std::string_view, 27> kBlackMakeup = {
    "0000001111",    "000011001000",  "000011001001",  "000001011011",  "000000110011",
    "000000110100",  "000000110101",  "0000001101100", "0000001101101", "0000001001010",
    "0000001001011", "0000001001100", "0000001001101", "0000001110010", "0000001110011",
    "0000001110100", "0000001110101", "0000001110110", "0000001110111", "0000001010010",
    "0000001010011", "0000001010100", "0000001010101", "0000001011010", "0000001011011",
    "0000001100100", "0000001100101"};

// T.4 Table 3b: make-up codes common to both colours, runs 1792 to 2560.
constexpr std::array<std::string_view, 13> kExtendedMakeup = {
    "00000001000",  "00000001100",  "00000001101",  "000000010010", "000000010011",
    "000000010100", "000000010101", "000000010110", "000000010111", "000000011100",
    "000000011101", "000000011110", "000000011111"};

// Accepts one to 13 binary digits, 13 being the longest code in these tables. It is constexpr so
// that the tables can be checked while compiling.
constexpr bool IsCode(std::string_view code) {
  if (code.empty() || code.size() > 13) return false;
  for (char c : code)
    if (c != '0' && c != '1') return false;
  return true;
}

// Also catches a table with too few entries: the array would fill up with empty views, which
// IsCode rejects.
template <size_t N>
constexpr bool AllCodes(const std::array<std::string_view, N>& table) {
  for (std::string_view code : table)
    if (!IsCode(code)) return false;
  return true;
}
static_assert(AllCodes(kWhiteTerminating) && AllCodes(kBlackTerminating));
static_assert(AllCodes(kWhiteMakeup) && AllCodes(kBlackMakeup) && AllCodes(kExtendedMakeup));
// Pins the codes for 1728 and 2560 to the last places, where RunBits looks for them.
static_assert(kWhiteMakeup[26] == "010011011" && kExtendedMakeup[12] == "000000011111");

// Needs a run of zero or more. A run of 5200 gives the 2560 code twice, leaving 80, then the
// make-up code for 64 and the terminating code for 16.
std::string RunBits(int run, const std::array<std::string_view, 64>& terminating,
                    const std::array<std::string_view, 27>& makeup) {
  std::string bits;
  // Runs beyond the largest make-up code repeat it; a terminating code always ends the run.
  while (run >= 2560) {
    bits += kExtendedMakeup[12];
    run -= 2560;
  }
  if (run >= 1792) {
    // 28 is 1792 / 64, the first run in this table. A run of 2000 has 2000 / 64 = 31, so it takes
    // entry 3, which stands for 1984, and leaves 16. The loop above keeps the index at 11 or less.
    bits += kExtendedMakeup[run / 64 - 28];
  } else if (run >= 64) {
    bits += makeup[run / 64 - 1];
  }
  // Written even when nothing is left: a run of exactly 64 is its make-up code followed by the
  // code for 0, since a make-up code alone does not end a run.
  bits += terminating[run % 64];
  return bits;
}

// Colour of pixel x of a PBM row, pixels at or beyond the width being taken as
// the colour of an imaginary white continuation.
bool PixelBlack(const uint8_t* row, int x, int width) {
  // A null row reads as white throughout, which is how EncodeRuns2D gets its all-white reference
  // line.
  if (row == nullptr || x < 0 || x >= width) return false;
  return row[x >> 3] & (0x80 >> (x & 7));
}

// The first position at or after start whose colour is not black (when black
// is true) or not white, or width when there is none.
int NextChange(const uint8_t* row, int start, int width, bool black) {
  // When the pixel at start already has the other colour, start itself is returned. A row that
  // begins with black thus gives 0 when white is being skipped, and a white run of length 0.
  int x = std::max(start, 0);
  while (x < width && PixelBlack(row, x, width) == black) ++x;
  return x;
}

}  // namespace

// Each row is rounded up to whole bytes, so 1728 pixels take 216 bytes and 10 pixels take 2. Zero
// bits are white.
Bitmap::Bitmap(int width, int height)
    : width(width), height(height), bits(size_t((width + 7) / 8) * height, 0) {}

// Out-of-range pixels are dropped here, so FillRect and Paste can be given areas that hang over
// any edge. Pixel 10 of a row is bit 0x20 of byte 1.
void Bitmap::Set(int x, int y, bool black) {
  if (x < 0 || y < 0 || x >= width || y >= height) return;
  uint8_t mask = uint8_t(0x80 >> (x & 7));
  if (black) {
    Row(y)[x >> 3] |= mask;
  } else {
    Row(y)[x >> 3] &= uint8_t(~mask);
  }
}

// A width or height of zero or less paints nothing.
void Bitmap::FillRect(int x, int y, int rectWidth, int rectHeight, bool black) {
  for (int row = y; row < y + rectHeight; ++row)
    for (int column = x; column < x + rectWidth; ++column) Set(column, row, black);
}

// White source pixels are transparent: what is already black on the page stays black, so text can
// be laid over shading or rules.
void Bitmap::Paste(const Bitmap& source, int x, int y) {
  for (int row = 0; row < source.height; ++row)
    for (int column = 0; column < source.width; ++column)
      if (source.Black(column, row)) Set(x + column, y + row, true);
}

// Reads the magic number, the two sizes and then the pixels; whatever follows the first image is
// ignored.
Bitmap ParsePbm(std::string_view bytes) {
  size_t at = 0;
  // A '#' starts a comment that runs to the end of its line and counts as white space.
  auto skipSpace = [&] {
    while (at < bytes.size()) {
      if (bytes[at] == '#') {
        while (at < bytes.size() && bytes[at] != '\n') ++at;
      } else if (bytes[at] == ' ' || bytes[at] == '\t' || bytes[at] == '\n' || bytes[at] == '\r') {
        ++at;
      } else {
        break;
      }
    }
  };
  auto number = [&]() -> int {
    skipSpace();
    long value = 0;
    bool any = false;
    // The limit on value stops the digits before they can overflow: the largest result is 9999999.
    // Having no digits at all gives -1, which the size check below refuses.
    while (at < bytes.size() && bytes[at] >= '0' && bytes[at] <= '9' && value < 1000000) {
      value = value * 10 + (bytes[at++] - '0');
      any = true;
    }
    return any ? int(value) : -1;
  };
  if (bytes.size() < 2 || bytes[0] != 'P' || (bytes[1] != '4' && bytes[1] != '1')) return {};
  bool plain = bytes[1] == '1';
  at = 2;
  int width = number();
  int height = number();
  // A height of 0 is accepted and gives an image with a width but no rows; a width of 0 is
  // refused, since it marks failure.
  if (width <= 0 || height < 0) return {};
  Bitmap image(width, height);
  if (plain) {
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        // Plain pixels may stand with or without spaces between them, so each is read as a single
        // character; anything but '1' counts as white.
        skipSpace();
        if (at >= bytes.size()) return {};
        image.Set(x, y, bytes[at++] == '1');
      }
    return image;
  }
  // Calling skipSpace here would swallow pixels, because the first raster bytes may have the value
  // of a space, a newline or '#'.
  ++at;  // the single whitespace character after the height
  // Comparing by addition stays correct when the header ends the input and at has moved past the
  // end, where a subtraction would wrap around.
  if (bytes.size() < at + image.bits.size()) return {};
  // P4 has the same row padding, bit order and sense of black as Bitmap, so the rows can be copied
  // unchanged.
  std::memcpy(image.bits.data(), bytes.data() + at, image.bits.size());
  return image;
}

std::string FormatPbm(const Bitmap& image) {
  std::string text =
      "P4\n" + std::to_string(image.width) + " " + std::to_string(image.height) + "\n";
  // Appended with an explicit length because the raster may contain zero bytes.
  text.append(reinterpret_cast<const char*>(image.bits.data()), image.bits.size());
  return text;
}

// A file that cannot be read yields no bytes, which ParsePbm turns into an empty bitmap.
Bitmap ReadPbmFile(const std::string& path) {
  std::vector<uint8_t> bytes = ReadFile(path);
  return ParsePbm(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

bool WritePbmFile(const std::string& path, const Bitmap& image) {
  std::string text = FormatPbm(image);
  return WriteFile(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// Mirrors the byte: 0x01 becomes 0x80 and 0x16 becomes 0x68.
uint8_t ReverseBits(uint8_t byte) {
  uint8_t reversed = 0;
  for (int bit = 0; bit < 8; ++bit)
    if (byte & (1 << bit)) reversed |= uint8_t(0x80 >> bit);
  return reversed;
}

// The last byte in bytes_ is the one being filled, from its lowest bit up. It starts as zero, so
// just the ones need setting and an unfinished byte is already padded with zeros.
void BitWriter::PutBit(int bit) {
  if (bitCount_ % 8 == 0) bytes_.push_back(0);
  if (bit) bytes_.back() |= uint8_t(1 << (bitCount_ % 8));
  ++bitCount_;
}

void BitWriter::Put(uint32_t code, int length) {
  for (int bit = length - 1; bit >= 0; --bit) PutBit((code >> bit) & 1);
}

void BitWriter::Put(std::string_view bits) {
  for (char c : bits) PutBit(c == '1');
}

void BitWriter::PadToByte() {
  while (bitCount_ % 8 != 0) PutBit(0);
}

// With fill, zeros are added until 12 more bits would end a byte. After 13 bits, 7 zeros bring the
// count to 20 and the EOL ends at 32. A decoder accepts them because an EOL may be preceded by any
// number of zeros.
void BitWriter::PutEol(bool fill) {
  if (fill)
    while ((bitCount_ + 12) % 8 != 0) PutBit(0);
  Put(1, 12);
}

std::string RunCodeBits(int run, bool black) {
  return black ? RunBits(run, kBlackTerminating, kBlackMakeup)
               : RunBits(run, kWhiteTerminating, kWhiteMakeup);
}

void BitWriter::PutWhiteRun(int run) {
  Put(RunCodeBits(run, false));
}
void BitWriter::PutBlackRun(int run) {
  Put(RunCodeBits(run, true));
}

// Works on a copy, so the writer keeps its own order and more codes may be appended afterwards.
std::vector<uint8_t> BitWriter::Bytes(BitOrder order) const {
  std::vector<uint8_t> out = bytes_;
  if (order == BitOrder::MsbFirst)
    for (uint8_t& byte : out) byte = ReverseBits(byte);
  return out;
}

// VR codes place a1 to the right of b1 and VL codes to the left, by the number of pixels in their
// name.
void PutMode(BitWriter& out, Mode mode) {
  // T.4 Table 4.
  switch (mode) {
    case Mode::Pass:
      out.Put("0001");
      break;
    case Mode::Horizontal:
      out.Put("001");
      break;
    case Mode::V0:
      out.Put("1");
      break;
    case Mode::VR1:
      out.Put("011");
      break;
    case Mode::VR2:
      out.Put("000011");
      break;
    case Mode::VR3:
      out.Put("0000011");
      break;
    case Mode::VL1:
      out.Put("010");
      break;
    case Mode::VL2:
      out.Put("000010");
      break;
    case Mode::VL3:
      out.Put("0000010");
      break;
    case Mode::Extension:
      // This is the seven-bit prefix alone; a caller that uses it has to append the bits that say
      // which extension follows.
      out.Put("0000001");
      break;
  }
}

// Colours alternate from white, so a row that starts black gets a white run of 0 first. The row
// 00111100 gives white 2, black 4, white 2: "0111", "011", "0111". The loop body runs once even
// for width 0.
void EncodeRuns1D(BitWriter& out, const uint8_t* row, int width) {
  bool black = false;
  int position = 0;
  do {
    int next = NextChange(row, position, width, black);
    if (black) {
      out.PutBlackRun(next - position);
    } else {
      out.PutWhiteRun(next - position);
    }
    position = next;
    black = !black;
  } while (position < width);
}

// Each pass through the loop codes one mode and moves a0 to the right until it reaches the width.
// Both rows are read through NextChange, so a missing change counts as lying at the width.
void EncodeRuns2D(BitWriter& out, const uint8_t* row, const uint8_t* reference, int width) {
  // T.4 4.2.1.3: a0 is the reference element on the coding line, a1 the next
  // changing element after it, b1 the first changing element on the reference
  // line right of a0 of the colour opposite to a0's, b2 the next one after b1.
  // At the start a0 is an imaginary white element before the first pixel.
  int a0 = 0;
  bool black = false;  // colour of the run that starts at a0
  // Searched from pixel 0 itself, since a0 is thought of as lying before it: a black first pixel
  // gives a1 = 0. The same holds for b1.
  int a1 = NextChange(row, 0, width, false);
  int b1 = NextChange(reference, 0, width, false);
  for (;;) {
    // b2 is where the reference run that begins at b1 ends, so that run's own colour is skipped.
    int b2 = NextChange(reference, b1, width, PixelBlack(reference, b1, width));
    if (b1 >= width) b2 = width;
    // Pass mode needs the reference run to end strictly before a1; when b2 equals a1, one of the
    // other modes is used.
    if (b2 < a1) {
      PutMode(out, Mode::Pass);
      // The colour is kept: the current run goes on under b2, and a later horizontal code counts
      // just the part from b2 onward.
      a0 = b2;
    } else if (int d = a1 - b1; d >= -3 && d <= 3) {
      constexpr Mode kVertical[7] = {Mode::VL3, Mode::VL2, Mode::VL1, Mode::V0,
                                     Mode::VR1, Mode::VR2, Mode::VR3};
      // The offset -3 to 3 becomes index 0 to 6. With a1 = 12 and b1 = 10, d is 2 and entry 5 is
      // VR2.
      PutMode(out, kVertical[d + 3]);
      a0 = a1;
      // a0 now stands on the changing element, where the next run has the other colour.
      black = !black;
    } else {
      // a1 is too far from b1, so the runs a0 to a1 and a1 to a2 are written out with the
      // one-dimensional codes.
      int a2 = NextChange(row, a1, width, !black);
      PutMode(out, Mode::Horizontal);
      if (black) {
        out.PutBlackRun(a1 - a0);
        out.PutWhiteRun(a2 - a1);
      } else {
        out.PutWhiteRun(a1 - a0);
        out.PutBlackRun(a2 - a1);
      }
      // Two runs were coded, so the colour at a2 is again the one at a0 and black stays as it is.
      a0 = a2;
    }
    if (a0 >= width) break;
    a1 = NextChange(row, a0, width, black);
    // b1 must lie right of a0 and start a run of the opposite colour. The inner search leaves an
    // opposite run already under a0, and the outer one finds the start of the next. With a0 = 5 in
    // white and reference pixels 4 to 7 black, the search goes on from 8.
    b1 = NextChange(reference, NextChange(reference, a0, width, !black), width, black);
  }
}

std::vector<uint8_t> EncodePage(const Bitmap& image, const EncodeOptions& options) {
  BitWriter out;
  bool mr = options.coding == Coding::MR;
  // Keeps the remainder below from dividing by zero; k = 1 makes every MR line one-dimensional.
  int k = std::max(options.k, 1);
  for (int i = 0; i < options.extraLeadingEols; ++i) {
    out.PutEol(options.fill);
    if (mr) out.Put(1, 1);
  }
  for (int y = 0; y < image.height; ++y) {
    out.PutEol(options.fill);
    // With k = 4, rows 0, 4 and 8 are one-dimensional. Row 0 is so for any k, which is why Row(y -
    // 1) below cannot reach before the bitmap.
    bool oneDimensional = !mr || y % k == 0;
    // The tag bit comes right after the EOL and tells the decoder how the next line is coded: 1
    // for one-dimensional, 0 for two-dimensional.
    if (mr) out.Put(oneDimensional ? 1 : 0, 1);
    if (oneDimensional) {
      EncodeRuns1D(out, image.Row(y), image.width);
    } else {
      EncodeRuns2D(out, image.Row(y), image.Row(y - 1), image.width);
    }
  }
  for (int i = 0; i < options.rtcEols; ++i) {
    // Written without fill, whatever the options say, because the EOLs of a return-to-control
    // follow each other directly.
    out.Put(1, 12);
    if (mr) out.Put(1, 1);
  }
  return out.Bytes(options.bitOrder);
}

namespace {

// The number is formatted in a local buffer because snprintf adds a terminating zero, which would
// overwrite the header byte after the field. 128 becomes "00000080".
void PutHex8(std::vector<uint8_t>& out, size_t at, uint32_t value) {
  char digits[9];
  std::snprintf(digits, sizeof digits, "%08X", unsigned(value));
  std::memcpy(out.data() + at, digits, 8);
}

// Lowest byte first: 1728, or 0x06C0, is stored in two bytes as C0 06. The vector must already
// reach past the field.
void PutLittleEndian(std::vector<uint8_t>& out, size_t at, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out[at + i] = uint8_t(value >> (8 * i));
}

void Append(std::vector<uint8_t>& out, const std::vector<uint8_t>& part) {
  out.insert(out.end(), part.begin(), part.end());
}

}  // namespace

std::vector<uint8_t> StarfaxHeader(bool fine, bool b4) {
  std::vector<uint8_t> header(16, 0);
  header[0] = 'S';
  header[1] = 'F';
  header[9] = fine ? 0x40 : 0x00;
  header[10] = b4 ? 0x01 : 0x00;
  return header;
}

std::vector<uint8_t> FffFileHeader(uint32_t pageZeroOffset) {
  std::vector<uint8_t> header(128, ' ');
  std::memcpy(header.data(), "FFF0010", 7);
  // The digits fill bytes 99 to 106; what is not set stays a space, and the header closes with a
  // line end.
  PutHex8(header, 99, pageZeroOffset);
  header[126] = '\r';
  header[127] = '\n';
  return header;
}

std::vector<uint8_t> FffPageHeader(bool fine, bool b4, bool mr, int bitOrder, uint32_t distance) {
  std::vector<uint8_t> header(16, ' ');
  header[0] = fine ? '1' : '0';
  header[1] = b4 ? '1' : '0';
  header[3] = mr ? '1' : '0';
  // Fills a single character, so bitOrder has to be 0 to 9 to come out as a digit.
  header[4] = uint8_t('0' + bitOrder);
  PutHex8(header, 6, distance);
  return header;
}

std::vector<uint8_t> BtfFileHeader(uint32_t pageZeroOffset) {
  std::vector<uint8_t> header(60, 0);
  header[0] = 'F';
  header[1] = 'B';
  header[2] = 0x0A;
  // These are the last four bytes of the 60-byte header.
  PutLittleEndian(header, 56, pageZeroOffset, 4);
  return header;
}

std::vector<uint8_t> BtfPageHeader(bool fine, uint16_t width, uint32_t dataLength) {
  std::vector<uint8_t> header(16, 0);
  PutLittleEndian(header, 2, fine ? 1 : 0, 2);
  PutLittleEndian(header, 4, width, 2);
  PutLittleEndian(header, 8, dataLength, 4);
  return header;
}

// One header speaks for the whole file, so all pages must share its resolution and width. No page
// lengths are stored, which leaves the coded data itself to show where a page ends.
std::vector<uint8_t> WriteStarfax(const std::vector<std::vector<uint8_t>>& pages, bool fine,
                                  bool b4) {
  std::vector<uint8_t> out = StarfaxHeader(fine, b4);
  for (const auto& page : pages) Append(out, page);
  return out;
}

std::vector<uint8_t> WriteFff(const std::vector<CodedPage>& pages) {
  // 128 is the size of this header, so page 0 follows it directly; the two must change together.
  std::vector<uint8_t> out = FffFileHeader(128);
  for (size_t i = 0; i < pages.size(); ++i) {
    const CodedPage& page = pages[i];
    const bool last = i + 1 == pages.size();
    // The distance runs from the start of this page header to the start of the next: 16 bytes of
    // header plus the data, so 1016 for 1000 bytes. Any width other than 2048 is recorded as the
    // narrow one.
    Append(out, FffPageHeader(page.fine, page.width == 2048, page.coding == Coding::MR,
                              page.bitOrder == BitOrder::MsbFirst ? 1 : 0,
                              last ? 0 : uint32_t(16 + page.data.size())));
    Append(out, page.data);
  }
  return out;
}

std::vector<uint8_t> WriteBtf(const std::vector<CodedPage>& pages) {
  // 60 is the header's own size, which places page 0 right behind it.
  std::vector<uint8_t> out = BtfFileHeader(60);
  for (const CodedPage& page : pages) {
    // The page header has no field for coding or bit order, and page.coding and page.bitOrder are
    // not looked at: the data goes out as the caller coded it.
    Append(out, BtfPageHeader(page.fine, uint16_t(page.width), uint32_t(page.data.size())));
    Append(out, page.data);
  }
  return out;
}

std::vector<uint8_t> WriteRawCoded(const std::vector<std::vector<uint8_t>>& pages,
                                   int headerOffset) {
  // A negative offset counts as 0.
  std::vector<uint8_t> out(size_t(std::max(headerOffset, 0)), 'H');
  for (const auto& page : pages) out.insert(out.end(), page.begin(), page.end());
  return out;
}

std::vector<uint8_t> WriteRawBitmap(const Bitmap& image) {
  // Neither width nor height is stored, so a reader has to be told the row length.
  return image.bits;
}

// Replaces an existing file. A path that cannot be opened makes the write fail too, so the one
// test at the end covers both.
bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return bool(file);
}

// A file that cannot be opened and an empty file both give an empty vector.
std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), {});
}

}  // namespace qob::t4enc
