// Running the viewer as a user does, as a subprocess with its settings in the
// environment and the keys as a script, and reading the screenshots it takes.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qob::e2e {

struct ProcessResult {
  int status = -1;  // exit status; -1 when it did not end by itself in time
  std::string out;  // standard output
  std::string err;  // standard error
};

using Environment = std::vector<std::pair<std::string, std::string>>;

// Runs $QOB_BUILD_DIR/qob with the arguments in directory `workDirectory`, headless,
// under the C locale, with QOB_KEYS = keys (unset when keys is null) and the
// extra settings. Kills it after 30 seconds.
ProcessResult RunQob(const std::vector<std::string>& arguments, const char* keys,
                     const std::string& workDirectory, const Environment& extra = {});

// A screenshot: 640 x 400 palette indices and the 16 palette entries.
struct Shot {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> index;  // row by row
  std::vector<uint8_t> rgb;    // 3 bytes per palette entry
  bool valid() const { return width > 0; }
  int At(int x, int y) const { return index[static_cast<size_t>(y) * width + x]; }
  // Pixels of colour `colour` in the rectangle.
  int Count(int x, int y, int w, int h, int colour) const;
  // Whether the rectangle is the same in both shots.
  bool SameRegion(const Shot& other, int x, int y, int w, int h) const;
};

// Reads a screenshot; invalid when the file is missing or is not one.
Shot ReadShot(const std::string& path);

// A fresh scratch directory.
std::string MakeScratchDirectory();

}  // namespace qob::e2e
