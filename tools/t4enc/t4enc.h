// A small ITU-T T.4 encoder for making test streams and sample files: MH and
// MR lines from a one-bit bitmap, EOLs with optional fill, the return-to-control
// sequence, both bit orders, and writers for the containers the viewer reads.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qob::t4enc {

// A one-bit image as PBM holds it: rows of ceil(width / 8) bytes, the most
// significant bit of a byte its leftmost pixel, 1 = black.
struct Bitmap {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> bits;

  Bitmap() = default;
  Bitmap(int width, int height);  // all white
  int RowBytes() const { return (width + 7) / 8; }
  uint8_t* Row(int y) { return bits.data() + size_t(y) * RowBytes(); }
  const uint8_t* Row(int y) const { return bits.data() + size_t(y) * RowBytes(); }
  bool Black(int x, int y) const { return Row(y)[x >> 3] & (0x80 >> (x & 7)); }
  void Set(int x, int y, bool black);
  void FillRect(int x, int y, int width, int height, bool black);
  // Copies source into this bitmap with its top-left corner at (x, y), clipped.
  void Paste(const Bitmap& source, int x, int y);
  bool operator==(const Bitmap& other) const = default;
};

// Raw PBM (P4) in both directions. ParsePbm also takes the plain form (P1);
// it returns an empty bitmap (width 0) when the bytes are not a PBM image.
Bitmap ParsePbm(std::string_view bytes);
std::string FormatPbm(const Bitmap& image);
Bitmap ReadPbmFile(const std::string& path);
bool WritePbmFile(const std::string& path, const Bitmap& image);

// The first coded bit of a byte is its least significant bit (0) or its most
// significant bit (1), the values FaxFile.bitOrder holds.
enum class BitOrder : int16_t { LsbFirst = 0, MsbFirst = 1 };
enum class Coding : int16_t { MH = 0, MR = 1 };

// Collects code words in stream order. Bytes are built least significant bit
// first and reversed, if asked, when the stream is taken.
class BitWriter {
 public:
  // Appends the length lowest bits of code, its most significant bit first:
  // Put(0b0011, 4) appends 0, 0, 1, 1.
  void Put(uint32_t code, int length);
  // Appends a code written as a string of '0' and '1', first bit leftmost.
  void Put(std::string_view bits);
  // Appends zero bits up to the next byte boundary.
  void PadToByte();
  // EOL: eleven zeros and a one. With fill, zeros go before it so that the EOL
  // ends on a byte boundary.
  void PutEol(bool fill = false);
  void PutWhiteRun(int run);
  void PutBlackRun(int run);
  size_t BitCount() const { return bitCount_; }
  // The stream so far, padded with zeros to whole bytes, in the given order.
  std::vector<uint8_t> Bytes(BitOrder order) const;

 private:
  void PutBit(int bit);
  std::vector<uint8_t> bytes_;
  size_t bitCount_ = 0;
};

// The code words of a run of one colour, make-up codes first, then the
// terminating code: a string of '0' and '1', first bit leftmost.
std::string RunCodeBits(int run, bool black);

// Two-dimensional mode codes of T.4 (Table 4).
enum class Mode { Pass, Horizontal, V0, VR1, VR2, VR3, VL1, VL2, VL3, Extension };
void PutMode(BitWriter& out, Mode mode);

// The runs of one row (PBM sense, width pixels), first run white, no EOL.
void EncodeRuns1D(BitWriter& out, const uint8_t* row, int width);
// The codes of a two-dimensional line against the reference row above it
// (nullptr: an all-white reference), no EOL or tag bit.
void EncodeRuns2D(BitWriter& out, const uint8_t* row, const uint8_t* reference, int width);

struct EncodeOptions {
  Coding coding = Coding::MH;
  // MR: every k-th line, from the first, is one-dimensional (T.4 uses 2 at
  // normal and 4 at fine resolution).
  int k = 4;
  BitOrder bitOrder = BitOrder::LsbFirst;
  bool fill = false;  // fill bits so that every line's EOL ends on a byte boundary
  // EOLs (each followed by a tag bit 1 for MR) that end the page: T.4's
  // return-to-control has six; pbmtog3 writes seven; 0 leaves the page open.
  int rtcEols = 6;
  int extraLeadingEols = 0;  // additional EOLs (with MR tag 1) before the first line
};

// One page: per line an EOL (with its tag bit for MR) and the line's codes,
// then the return-to-control. The stream is padded to whole bytes.
std::vector<uint8_t> EncodePage(const Bitmap& image, const EncodeOptions& options);

// The 256-entry bit-reversal of a byte.
uint8_t ReverseBits(uint8_t byte);

// --- Containers ---------------------------------------------------------------

// One coded page and what a page header says of it.
struct CodedPage {
  std::vector<uint8_t> data;
  bool fine = true;
  int width = 1728;
  Coding coding = Coding::MH;
  BitOrder bitOrder = BitOrder::LsbFirst;
};

// The containers' headers alone, for files put together piece by piece (as
// tests do, to give a header any value). The file writers below use them.
// STARFAX: 16 bytes, 'S', 'F'; byte 9 bit 6 fine; byte 10 bit 0 width 2048.
std::vector<uint8_t> StarfaxHeader(bool fine, bool b4);
// FFF: 128 bytes of ASCII, "FFF001", variant '0', page 0's offset in 8 hex
// digits at 99.
std::vector<uint8_t> FffFileHeader(uint32_t pageZeroOffset);
// An FFF page header: 16 bytes of ASCII, resolution, width, coding, the bit
// order digit ('0' + bitOrder; FaxFile.bitOrder reads bit 0 of it) and the
// distance to the next page header in 8 hex digits (0 on the last page).
std::vector<uint8_t> FffPageHeader(bool fine, bool b4, bool mr, int bitOrder, uint32_t distance);
// Let's Beat Fax: 60 bytes, 'F', 'B', 0x0A, page 0's offset as a 32-bit number
// at 56.
std::vector<uint8_t> BtfFileHeader(uint32_t pageZeroOffset);
// A Let's Beat Fax page header: 16 bytes, the fine flag at 2, the width at 4
// and the data length at 8, little-endian.
std::vector<uint8_t> BtfPageHeader(bool fine, uint16_t width, uint32_t dataLength);

// STARFAX: the header, then the pages back to back without page headers.
std::vector<uint8_t> WriteStarfax(const std::vector<std::vector<uint8_t>>& pages, bool fine,
                                  bool b4);
// FFF: a 128-byte ASCII header ("FFF001", variant '0', page 0's offset in 8 hex
// digits at 99), then per page a 16-byte ASCII header (resolution, width,
// coding, bit order, the distance to the next header in 8 hex digits, 0 on the
// last page) and the page's data.
std::vector<uint8_t> WriteFff(const std::vector<CodedPage>& pages);
// Let's Beat Fax: a 60-byte header ('F', 'B', 0x0A, page 0's offset as a 32-bit
// number at 56), then per page a 16-byte header (fine flag at 2, width at 4,
// data length at 8, little-endian) and the page's data, which must be MH with
// the most significant bit first.
std::vector<uint8_t> WriteBtf(const std::vector<CodedPage>& pages);
// /DEF: headerOffset bytes of anything (here 'H'), then the pages back to back.
std::vector<uint8_t> WriteRawCoded(const std::vector<std::vector<uint8_t>>& pages,
                                   int headerOffset);
// /BET: the bitmap's rows as they stand (1 = black); width must be a multiple of 8.
std::vector<uint8_t> WriteRawBitmap(const Bitmap& image);

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> ReadFile(const std::string& path);

}  // namespace qob::t4enc
