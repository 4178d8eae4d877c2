// Whole conversions as a user runs them: a batch of 100 fax pages (20 Group 4
// TIFF files of five pages) through qobconv /PDF beside libtiff's tiff2pdf on
// the same files, through qobconv /PNG beside netpbm's pnmtopng on the same
// pages (given to it already decoded, as PBM), and qobconv /PDF with a worker
// on every core beside one worker. Every figure is the whole batch, every
// program started as a process, in the same run. Prints, last:
//   ratio convert.pdf qobconv=X tiff2pdf=Y ratio=R    (R = X / Y, milliseconds)
//   ratio convert.png qobconv=X pnmtopng=Y ratio=R
//   ratio convert.jobs all=X one=Y speedup=R N cores  (R = Y / X)
#include <benchmark/benchmark.h>
#include <sched.h>
#include <tiffio.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "time_reporter.h"
// The page drawing is a test tool; the benchmark compiles it in.
#include "t4enc/pages.h"
#include "t4enc/t4enc.h"

namespace {

namespace fs = std::filesystem;
using namespace qob;

constexpr int kFiles = 20;
constexpr int kPagesPerFile = 5;

std::string Scratch(const std::string& name) {
  return t4enc::ScratchDirectory() + "/convert-bench/" + name;
}

std::string Qobconv() {
  return std::string(QOB_BUILD_DIR) + "/qobconv";
}

// The pages: letters, each a little different, 1728 x 2200 at fine resolution.
t4enc::Bitmap BatchPage(int n) {
  t4enc::Bitmap page = t4enc::DrawLetterPage(1728, 2200, n);
  if (page.width == 0) {
    // Without netpbm's pbmtext: ruled blocks in place of the text.
    page = t4enc::Bitmap(1728, 2200);
    for (int y = 100 + n; y < 2100; y += 37) page.FillRect(150, y, 1300 - (y * 7) % 400, 18, true);
  }
  return page;
}

// Writes the batch: kFiles multi-page G4 TIFFs (libtiff codes them) into
// tiff/, and every page as a PBM into pbm/.
bool MakeBatch() {
  fs::remove_all(Scratch(""));
  fs::create_directories(Scratch("tiff"));
  fs::create_directories(Scratch("pbm"));
  for (int file = 0; file < kFiles; ++file) {
    char name[32];
    std::snprintf(name, sizeof name, "tiff/fax%02d.tif", file);
    TIFF* tiff = TIFFOpen(Scratch(name).c_str(), "w");
    if (tiff == nullptr) return false;
    for (int p = 0; p < kPagesPerFile; ++p) {
      const int n = file * kPagesPerFile + p;
      const t4enc::Bitmap page = BatchPage(n);
      char pbm[32];
      std::snprintf(pbm, sizeof pbm, "pbm/page%03d.pbm", n);
      t4enc::WritePbmFile(Scratch(pbm), page);
      TIFFSetField(tiff, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
      TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, uint32_t(page.width));
      TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, uint32_t(page.height));
      TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 1);
      TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
      TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
      TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
      TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, uint32_t(page.height));
      TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
      TIFFSetField(tiff, TIFFTAG_XRESOLUTION, 204.0f);
      TIFFSetField(tiff, TIFFTAG_YRESOLUTION, 196.0f);
      for (int y = 0; y < page.height; ++y) {
        if (TIFFWriteScanline(tiff, const_cast<uint8_t*>(page.Row(y)), uint32_t(y), 0) != 1) {
          return false;
        }
      }
      TIFFWriteDirectory(tiff);
    }
    TIFFClose(tiff);
  }
  return true;
}

void Run(benchmark::State& state, const std::string& command) {
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError(("failed: " + command).c_str());
      return;
    }
  }
}

std::string OutDirectory(const std::string& name) {
  return Scratch("out-" + name);
}

// Every page of the batch: the same loop as a user's for each program.
std::string ForEachFile(const std::string& glob, const std::string& body) {
  return "sh -c 'for f in " + glob + "; do " + body + " || exit 1; done'";
}

int CoreCount() {
  cpu_set_t cores;
  return sched_getaffinity(0, sizeof cores, &cores) == 0 ? CPU_COUNT(&cores) : 1;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!MakeBatch()) {
    std::fprintf(stderr, "convert_bench: cannot write the batch\n");
    return 1;
  }
  for (const char* name : {"pdf", "png", "tiff2pdf", "pnmtopng", "jobs"}) {
    fs::create_directories(OutDirectory(name));
  }
  const std::string tiffs = Scratch("tiff");
  const bool havePeers = std::system("command -v tiff2pdf pnmtopng >/dev/null 2>&1") == 0;
  auto add = [](const char* name, std::string command) {
    benchmark::RegisterBenchmark(name, [command](benchmark::State& state) { Run(state, command); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(3);
  };
  add("qobconv_pdf",
      Qobconv() + " " + tiffs + " /PDF /J:1 /OUT:" + OutDirectory("pdf") + " >/dev/null 2>&1");
  add("qobconv_png",
      Qobconv() + " " + tiffs + " /PNG /J:1 /OUT:" + OutDirectory("png") + " >/dev/null 2>&1");
  add("qobconv_pdf_all_cores",
      Qobconv() + " " + tiffs + " /PDF /OUT:" + OutDirectory("jobs") + " >/dev/null 2>&1");
  if (havePeers) {
    add("tiff2pdf", ForEachFile(tiffs + "/*.tif", "tiff2pdf -o " + OutDirectory("tiff2pdf") +
                                                      "/$(basename $f .tif).pdf $f"));
    add("pnmtopng",
        ForEachFile(Scratch("pbm") + "/*.pbm",
                    "pnmtopng $f > " + OutDirectory("pnmtopng") + "/$(basename $f).png"));
  }
  qob::bench::TimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  const auto milliseconds = [&reporter](const std::string& name) {
    const auto found = reporter.nanoseconds.find(name);
    return found == reporter.nanoseconds.end() ? -1.0 : found->second / 1e6;
  };
  const double pdf = milliseconds("qobconv_pdf");
  const double png = milliseconds("qobconv_png");
  const double all = milliseconds("qobconv_pdf_all_cores");
  if (havePeers) {
    std::printf("ratio convert.pdf qobconv=%.1f tiff2pdf=%.1f ratio=%.2f\n", pdf,
                milliseconds("tiff2pdf"), pdf / milliseconds("tiff2pdf"));
    std::printf("ratio convert.png qobconv=%.1f pnmtopng=%.1f ratio=%.2f\n", png,
                milliseconds("pnmtopng"), png / milliseconds("pnmtopng"));
  }
  std::printf("ratio convert.jobs all=%.1f one=%.1f speedup=%.2f %d cores\n", all, pdf, pdf / all,
              CoreCount());
  return 0;
}
