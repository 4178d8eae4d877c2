// The test stream writer, over the encoder's bit writer.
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

// Builds test rows and fax streams from them. Rows are made in the page image's form, where 1 is
// white, and are inverted just before they go to the encoder, which takes 1 as black. The
// FaxStream methods append to one bit writer and return the stream for chaining, and Bytes packs
// the result. TempDirectory gives a test a place for its files.
void SetBlack(Row& row, int x) {
  row[x / 8] = static_cast<uint8_t>(row[x / 8] & ~(0x80 >> (x % 8)));
}

// A row in the encoder's form: 1 = black.
std::vector<uint8_t> Inverted(const Row& row) {
  std::vector<uint8_t> inverted(row.size());
  for (size_t i = 0; i < row.size(); ++i) inverted[i] = static_cast<uint8_t>(~row[i]);
  return inverted;
}

}  // namespace

// A width of 20 gives (20 + 7) / 8 = 3 bytes; the four spare bits at the end are white too.
Row WhiteRow(int width) {
  return Row(static_cast<size_t>((width + 7) / 8), 0xFF);
}

Row RowWithBlack(int width, const std::vector<std::pair<int, int>>& blackSpans) {
  Row row = WhiteRow(width);
  for (auto [first, last] : blackSpans) {
    // Spans are cut at the right edge, so callers may pass ones that run past the width. The first
    // column must not be negative.
    for (int x = first; x < last && x < width; ++x) SetBlack(row, x);
  }
  return row;
}

Row PatternRow(int width, int seed) {
  // Words of black strokes of varied length, as a line of text gives.
  std::vector<std::pair<int, int>> spans;
  // Unsigned arithmetic wraps by definition, so a seed gives the same row on every run. Seed 0
  // starts with state 2654435761, and its remainder by 40 puts the first stroke at x = 1.
  uint32_t state = 2654435761u * static_cast<uint32_t>(seed + 1);
  int x = static_cast<int>(state % 40);
  while (x < width) {
    state = state * 1103515245u + 12345u;
    // Strokes are 1 to 9 pixels and gaps 1 to 23, taken from different bits of the state. Each
    // turn moves x on by at least 2, so the loop ends.
    int black = 1 + static_cast<int>((state >> 16) % 9);
    int white = 1 + static_cast<int>((state >> 8) % 23);
    if ((state >> 28) == 0) white += 300;  // now and then a long gap
    spans.push_back({x, x + black});
    x += black + white;
  }
  return RowWithBlack(width, spans);
}

FaxStream& FaxStream::Bits(const std::string& pattern) {
  // The whole pattern is checked before a bit is appended. Spaces are refused here.
  for (char bit : pattern) {
    if (bit != '0' && bit != '1') throw std::invalid_argument("bit pattern: " + pattern);
  }
  bits_.Put(pattern);
  return *this;
}

FaxStream& FaxStream::Eol(int fillZeros) {
  for (int i = 0; i < fillZeros; ++i) bits_.Put(0, 1);
  bits_.PutEol();
  return *this;
}

FaxStream& FaxStream::WhiteRun(int length) {
  bits_.PutWhiteRun(length);
  return *this;
}

FaxStream& FaxStream::BlackRun(int length) {
  bits_.PutBlackRun(length);
  return *this;
}

FaxStream& FaxStream::Runs(const Row& row, int width) {
  // The inverted row is a temporary that lives until the end of this statement, long enough for
  // the encoder to read it.
  t4enc::EncodeRuns1D(bits_, Inverted(row).data(), width);
  return *this;
}

FaxStream& FaxStream::LineMH(const Row& row, int width) {
  return Eol().Runs(row, width);
}

FaxStream& FaxStream::LineMR1D(const Row& row, int width) {
  return Eol().Bits("1").Runs(row, width);
}

FaxStream& FaxStream::LineMRCopy(const Row& reference, int width) {
  // Coded against itself, a row is one V0 code per changing element and one
  // more that reaches the end of the line.
  Eol().Bits("0");
  const std::vector<uint8_t> row = Inverted(reference);
  // The same row serves as coding line and as reference line. The decoder gets `reference` back
  // only if the line before it in the stream decodes to that row.
  t4enc::EncodeRuns2D(bits_, row.data(), row.data(), width);
  return *this;
}

// With the defaults this is 6 x 12 = 72 bits; with the MR tags it is 78.
FaxStream& FaxStream::Rtc(int eols, bool mr) {
  for (int i = 0; i < eols; ++i) {
    Eol();
    if (mr) Bits("1");
  }
  return *this;
}

FaxStream& FaxStream::AlignToByte() {
  bits_.PadToByte();
  return *this;
}

std::vector<uint8_t> FaxStream::Bytes(int bitOrder) const {
  return bits_.Bytes(bitOrder == 0 ? t4enc::BitOrder::LsbFirst : t4enc::BitOrder::MsbFirst);
}

std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

TempDirectory::TempDirectory() {
  // mkdtemp replaces the six X characters in place, so the string must be writable and holds the
  // real name afterwards.
  std::string pattern = (std::filesystem::temp_directory_path() / "qobtest.XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDirectory::~TempDirectory() {
  // The error code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDirectory::Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
  std::string full = path_ + "/" + name;
  std::ofstream out(full, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // The stream is flushed and closed when the function returns, so the caller can open the file by
  // this name at once.
  return full;
}

// A file that cannot be opened reads as an empty vector.
std::vector<uint8_t> TempDirectory::Read(const std::string& name) const {
  std::ifstream in(path_ + "/" + name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace qob::faxtest
