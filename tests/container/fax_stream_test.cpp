// The test stream writer's MH lines decode, with netpbm's g3topbm, to the
// rows they were made from: every run length of both colours occurs.
#include "support/fax_stream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace qob::faxtest {
namespace {

TEST(FaxStreamTest, MhLinesAgreeWithG3topbm) {
  if (std::system("command -v g3topbm >/dev/null 2>&1") != 0) GTEST_SKIP() << "no g3topbm";
  const int width = 2048;
  std::vector<Row> rows;
  // One row per run length 0 to 2047 for each colour, then mixed rows.
  for (int run = 1; run < width; ++run) {
    rows.push_back(RowWithBlack(width, {{0, run}}));
    rows.push_back(RowWithBlack(width, {{width - run, width}}));
  }
  for (int seed = 0; seed < 20; ++seed) rows.push_back(PatternRow(width, seed));
  FaxStream stream;
  for (const Row& row : rows) stream.LineMH(row, width);
  stream.Rtc();
  TempDirectory directory;
  directory.Write("in.g3", stream.Bytes(1));
  std::string command = "g3topbm -stop_error -width=2048 " + directory.path() + "/in.g3 > " +
                        directory.path() + "/out.pbm 2>/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::vector<uint8_t> pbm = directory.Read("out.pbm");
  std::string header = "P4\n2048 " + std::to_string(rows.size()) + "\n";
  ASSERT_GE(pbm.size(), header.size());
  ASSERT_EQ(std::string(pbm.begin(), pbm.begin() + static_cast<long>(header.size())), header);
  ASSERT_EQ(pbm.size(), header.size() + rows.size() * 256);
  for (size_t r = 0; r < rows.size(); ++r) {
    for (size_t i = 0; i < 256; ++i) {
      // PBM has 1 for black.
      ASSERT_EQ(pbm[header.size() + r * 256 + i], static_cast<uint8_t>(~rows[r][i]))
          << "row " << r << " byte " << i;
    }
  }
}

}  // namespace
}  // namespace qob::faxtest
