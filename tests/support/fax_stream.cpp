// The test stream writer and its T.4 code lists.
#include "support/fax_stream.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "t4enc/t4enc.h"

namespace qob::faxtest {
namespace {

bool PixelIsBlack(const Row& row, int x) {
  return ((row[x / 8] >> (7 - x % 8)) & 1) == 0;
}

void SetBlack(Row& row, int x) {
  row[x / 8] = static_cast<uint8_t>(row[x / 8] & ~(0x80 >> (x % 8)));
}

void Put16(std::vector<uint8_t>& bytes, size_t at, uint16_t value) {
  bytes[at] = static_cast<uint8_t>(value);
  bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}

void Put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

std::string Hex8(uint32_t value) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text(8, '0');
  for (int i = 7; i >= 0; --i, value >>= 4) text[i] = kDigits[value & 15];
  return text;
}

}  // namespace

Row WhiteRow(int width) {
  return Row(static_cast<size_t>((width + 7) / 8), 0xFF);
}

Row RowWithBlack(int width, const std::vector<std::pair<int, int>>& blackSpans) {
  Row row = WhiteRow(width);
  for (auto [first, last] : blackSpans) {
    for (int x = first; x < last && x < width; ++x) SetBlack(row, x);
  }
  return row;
}

Row PatternRow(int width, int seed) {
  // Words of black strokes of varied length, as a line of text gives.
  std::vector<std::pair<int, int>> spans;
  uint32_t state = 2654435761u * static_cast<uint32_t>(seed + 1);
  int x = static_cast<int>(state % 40);
  while (x < width) {
    state = state * 1103515245u + 12345u;
    int black = 1 + static_cast<int>((state >> 16) % 9);
    int white = 1 + static_cast<int>((state >> 8) % 23);
    if ((state >> 28) == 0) white += 300;  // now and then a long gap
    spans.push_back({x, x + black});
    x += black + white;
  }
  return RowWithBlack(width, spans);
}

FaxStream& FaxStream::Bits(const std::string& pattern) {
  for (char bit : pattern) {
    if (bit != '0' && bit != '1') throw std::invalid_argument("bit pattern: " + pattern);
    bits_.push_back(bit == '1');
  }
  return *this;
}

FaxStream& FaxStream::Eol(int fillZeros) {
  bits_.insert(bits_.end(), static_cast<size_t>(fillZeros), false);
  return Bits("000000000001");
}

FaxStream& FaxStream::WhiteRun(int length) {
  return Bits(t4enc::RunCodeBits(length, false));
}

FaxStream& FaxStream::BlackRun(int length) {
  return Bits(t4enc::RunCodeBits(length, true));
}

FaxStream& FaxStream::Runs(const Row& row, int width) {
  bool black = false;
  int x = 0;
  while (x < width) {
    int start = x;
    while (x < width && PixelIsBlack(row, x) == black) ++x;
    if (black) {
      BlackRun(x - start);
    } else {
      WhiteRun(x - start);
    }
    black = !black;
  }
  return *this;
}

FaxStream& FaxStream::LineMH(const Row& row, int width) {
  return Eol().Runs(row, width);
}

FaxStream& FaxStream::LineMR1D(const Row& row, int width) {
  return Eol().Bits("1").Runs(row, width);
}

FaxStream& FaxStream::LineMRCopy(const Row& reference, int width) {
  // Each V0 code puts a1 on b1: one per changing element of the reference
  // row, and one more that reaches the end of the line.
  Eol().Bits("0");
  bool black = false;
  for (int x = 0; x < width; ++x) {
    if (PixelIsBlack(reference, x) != black) {
      Bits("1");
      black = !black;
    }
  }
  return Bits("1");
}

FaxStream& FaxStream::Rtc(int eols, bool mr) {
  for (int i = 0; i < eols; ++i) {
    Eol();
    if (mr) Bits("1");
  }
  return *this;
}

FaxStream& FaxStream::AlignToByte() {
  while (bits_.size() % 8 != 0) bits_.push_back(false);
  return *this;
}

std::vector<uint8_t> FaxStream::Bytes(int bitOrder) const {
  std::vector<uint8_t> bytes((bits_.size() + 7) / 8, 0);
  for (size_t i = 0; i < bits_.size(); ++i) {
    if (!bits_[i]) continue;
    int bit = static_cast<int>(i % 8);
    bytes[i / 8] = static_cast<uint8_t>(bytes[i / 8] | (bitOrder == 0 ? 1 << bit : 0x80 >> bit));
  }
  return bytes;
}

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
  std::string start = "FFF0010";
  std::copy(start.begin(), start.end(), header.begin());
  std::string offset = Hex8(pageZeroOffset);
  std::copy(offset.begin(), offset.end(), header.begin() + 99);
  return header;
}

std::vector<uint8_t> FffPageHeader(bool fine, bool b4, bool mr, int bitOrder, uint32_t distance) {
  std::vector<uint8_t> header(16, '0');
  header[0] = fine ? '1' : '0';
  header[1] = b4 ? '1' : '0';
  header[3] = mr ? '1' : '0';
  header[4] = static_cast<uint8_t>('0' + bitOrder);
  std::string length = Hex8(distance);
  std::copy(length.begin(), length.end(), header.begin() + 6);
  return header;
}

std::vector<uint8_t> BtfFileHeader(uint32_t pageZeroOffset) {
  std::vector<uint8_t> header(60, 0);
  header[0] = 'F';
  header[1] = 'B';
  header[2] = 0x0A;
  Put32(header, 56, pageZeroOffset);
  return header;
}

std::vector<uint8_t> BtfPageHeader(bool fine, uint16_t width, uint32_t dataLength) {
  std::vector<uint8_t> header(16, 0);
  Put16(header, 2, fine ? 1 : 0);
  Put16(header, 4, width);
  Put32(header, 8, dataLength);
  return header;
}

std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

TempDirectory::TempDirectory() {
  std::string pattern = (std::filesystem::temp_directory_path() / "qobtest.XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDirectory::~TempDirectory() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDirectory::Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
  std::string full = path_ + "/" + name;
  std::ofstream out(full, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return full;
}

std::vector<uint8_t> TempDirectory::Read(const std::string& name) const {
  std::ifstream in(path_ + "/" + name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace qob::faxtest
