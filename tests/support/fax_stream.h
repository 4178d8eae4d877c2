// The decoder tests' stream writer: MH lines, one-dimensional and V0-only
// two-dimensional MR lines, EOLs, fill, return-to-control and raw bits, so
// that each test builds the exact stream it needs, over the encoder of
// tools/t4enc (its bit writer and run codes; its container headers go
// around the streams).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "t4enc/t4enc.h"

namespace qob::faxtest {

// A row in the page image's form: width/8 bytes (rounded up), most
// significant bit leftmost, 1 = white.
using Row = std::vector<uint8_t>;

Row WhiteRow(int width);
// A row of the given width with black pixels from `first` to `last` - 1 of
// each [first, last) pair.
Row RowWithBlack(int width, const std::vector<std::pair<int, int>>& blackSpans);
// A row of mixed content that changes with `seed` (text-like black runs).
Row PatternRow(int width, int seed);

class FaxStream {
 public:
  // Appends bits, first bit of the stream leftmost ("0011").
  FaxStream& Bits(const std::string& pattern);
  // EOL (eleven zeros and a one), after `fillZeros` fill bits.
  FaxStream& Eol(int fillZeros = 0);
  // A complete MH line: EOL, then the row's runs from the first white run.
  FaxStream& LineMH(const Row& row, int width);
  // An MR line coded one-dimensionally: EOL, tag 1, the runs.
  FaxStream& LineMR1D(const Row& row, int width);
  // An MR line that repeats `reference` two-dimensionally: EOL, tag 0, V0s.
  FaxStream& LineMRCopy(const Row& reference, int width);
  // Just the runs of a row (no EOL): for lines built by hand.
  FaxStream& Runs(const Row& row, int width);
  FaxStream& WhiteRun(int length);
  FaxStream& BlackRun(int length);
  // A return-to-control of `eols` EOLs (each with a 1 tag bit for MR).
  FaxStream& Rtc(int eols = 6, bool mr = false);
  // Zero bits up to the next byte boundary.
  FaxStream& AlignToByte();

  size_t BitCount() const { return bits_.BitCount(); }
  // The stream packed in the given bit order (0: first bit in the least
  // significant bit, 1: in the most significant), the last byte zero-padded.
  std::vector<uint8_t> Bytes(int bitOrder = 0) const;

 private:
  t4enc::BitWriter bits_;
};

std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts);

// A fresh directory for one test's files, removed with its content.
class TempDirectory {
 public:
  TempDirectory();
  ~TempDirectory();
  TempDirectory(const TempDirectory&) = delete;
  TempDirectory& operator=(const TempDirectory&) = delete;
  const std::string& path() const { return path_; }
  // Writes a file in the directory and returns its full name.
  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) const;
  std::vector<uint8_t> Read(const std::string& name) const;

 private:
  std::string path_;
};

}  // namespace qob::faxtest
