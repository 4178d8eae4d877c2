// The converter's image output on fax pages (a letter, dense small print, a
// mostly white cover sheet): a page converted as PBM, PNG, TIFF and PDF, that is
// decoded from its coded data, read from the page store and written to a
// file; the writers alone; our T.6 encoder beside libtiff's Group 4 encoder
// on the same rows; and the PNG files for a few zlib settings, with their
// sizes. Prints, last, per page:
//   ratio image.png.PAGE png=X pbm=Y ratio=R        (R = X / Y, the targets)
//   ratio image.tif.PAGE tif=X pbm=Y ratio=R
//   ratio image.pdf.PAGE pdf=X pbm=Y ratio=R        (a document of the page)
//   ratio image.t6.PAGE ours=X libtiff=Y speedup=R  (R = Y / X)
// in microseconds a page, and one "png PAGE level=L strategy=S filter=F bytes=B us=T"
// line per zlib setting.
#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "container/fax_file.h"
#include "container/identify.h"
#include "control/converter.h"
#include "control/image_writers.h"
#include "platform/ems.h"
#include "store/page_store.h"
#include "t4/decode_page.h"
#include "t4/t6_encoder.h"
#include "time_reporter.h"
// The page drawing and the T.4 encoder are test tools, not part of the
// converter; the benchmark compiles them in.
#include "t4enc/pages.h"
#include "t4enc/t4enc.h"

namespace {

using namespace qob;

struct BenchPage {
  std::string name;
  control::PageBitmap bitmap;
  std::string codedPath;  // the page as MH data, a /DEF file
  double changingElements = 0;
};

std::vector<BenchPage>& Pages() {
  static std::vector<BenchPage> pages;
  return pages;
}

std::string OutputPath(const std::string& name) {
  return t4enc::ScratchDirectory() + "/" + name;
}

// The page's changing elements, all rows together: what the encoder's time
// per page grows with.
double ChangingElements(const control::PageBitmap& bitmap) {
  size_t count = 0;
  for (int row = 0; row < bitmap.rows; ++row) {
    const uint8_t* bytes = bitmap.Row(row);
    bool previous = false;  // white before the first pixel
    for (int x = 0; x < bitmap.width; ++x) {
      const bool black = (bytes[x / 8] >> (7 - x % 8) & 1) != 0;
      count += black != previous ? 1 : 0;
      previous = black;
    }
  }
  return static_cast<double>(count);
}

void AddPage(const std::string& name, const t4enc::Bitmap& image) {
  BenchPage page;
  page.name = name;
  page.bitmap.width = image.width;
  page.bitmap.rows = image.height;
  page.bitmap.resolution = 1;
  page.bitmap.bits = image.bits;
  // Counted once: a count on every run would be most of what a run of the
  // encoder's benchmark executes.
  page.changingElements = ChangingElements(page.bitmap);
  page.codedPath = OutputPath(name + ".def");
  t4enc::EncodeOptions options;
  options.coding = t4enc::Coding::MH;
  options.bitOrder = t4enc::BitOrder::MsbFirst;
  t4enc::WriteFile(page.codedPath, t4enc::EncodePage(image, options));
  Pages().push_back(std::move(page));
}

// A cover sheet: the letter's head and addresses, the rest of the page white.
t4enc::Bitmap DrawCoverSheet(int width, int height) {
  t4enc::Bitmap sheet = t4enc::DrawLetterPage(width, height, 0);
  sheet.FillRect(0, height / 6, width, height - height / 6, false);
  return sheet;
}

// Opens the page's coded data as the converter opens a /DEF file.
void SetUpDecoding(const BenchPage& page) {
  container::FaxFile& file = container::CurrentFaxFile();
  file.name = page.codedPath;
  file.format = container::FaxFormat::RawCoded;
  file.width = static_cast<int16_t>(page.bitmap.width);
  file.resolution = 1;
  file.coding = 0;
  file.bitOrder = 1;
  file.headerOffset = 0;
  file.currentPage = 0;
  file.lastPage = -1;
  container::IdentifyFaxFile();
}

// The formats the converter writes.
using Output = control::ImageFormat;

// Writes the bitmap as the converter writes one page in that format; an
// empty string when it is written.
std::string WritePage(Output output, const control::PageBitmap& bitmap, const std::string& path) {
  switch (output) {
    case Output::Pbm:
      return control::WritePbm(path + ".pbm", bitmap);
    case Output::Png:
      return control::WritePng(path + ".png", bitmap);
    case Output::Tiff: {
      control::TiffWriter writer;
      std::string problem = writer.Open(path + ".tif");
      return problem.empty() ? writer.AddPage(bitmap, 1) : problem;
    }
    case Output::Pdf: {
      // A document of the one page, written out whole.
      control::PdfWriter writer;
      std::string problem = writer.Open(path + ".pdf");
      if (problem.empty()) problem = writer.AddPage(bitmap);
      return problem.empty() ? writer.Close() : problem;
    }
  }
  return "no such output";
}

const char* OutputName(Output output) {
  switch (output) {
    case Output::Pbm:
      return "pbm";
    case Output::Png:
      return "png";
    case Output::Tiff:
      return "tif";
    case Output::Pdf:
      return "pdf";
  }
  return "?";
}

// One page as the converter handles it: decoded into the page store, read
// back as a bitmap, written.
void ConvertPage(benchmark::State& state, const BenchPage& page, Output output) {
  SetUpDecoding(page);
  const std::string path = OutputPath(std::string("convert-") + page.name);
  for (auto _ : state) {
    if (t4::DecodePage(t4::DecodeOptions{}) != 0) {
      state.SkipWithError("DecodePage did not give the page");
      break;
    }
    const control::PageBitmap bitmap = control::ReadPageBitmap();
    if (bitmap.rows != page.bitmap.rows || !WritePage(output, bitmap, path).empty()) {
      state.SkipWithError("the page was not written");
      break;
    }
  }
}

// The writer alone, on a page already read.
void WriteOnly(benchmark::State& state, const BenchPage& page, Output output) {
  const std::string path = OutputPath(std::string("write-") + page.name);
  for (auto _ : state) {
    if (!WritePage(output, page.bitmap, path).empty()) {
      state.SkipWithError("the page was not written");
      break;
    }
  }
}

void EncodeWithOurs(benchmark::State& state, const BenchPage& page) {
  const control::PageBitmap& bitmap = page.bitmap;
  std::vector<uint8_t> strip;
  for (auto _ : state) {
    strip.clear();
    t4::EncodeT6Page(bitmap.bits.data(), static_cast<size_t>(bitmap.RowBytes()), bitmap.width,
                     bitmap.rows, strip);
    benchmark::DoNotOptimize(strip.data());
  }
  state.counters["bytes"] = static_cast<double>(strip.size());
  state.counters["elements"] = page.changingElements;
}

// A TIFF in memory that libtiff writes into.
struct MemoryTiff {
  std::vector<uint8_t> bytes;
  toff_t position = 0;
};
tmsize_t MemoryRead(thandle_t, void*, tmsize_t) {
  return 0;
}
tmsize_t MemoryWrite(thandle_t handle, void* data, tmsize_t size) {
  auto* file = static_cast<MemoryTiff*>(handle);
  const size_t end = static_cast<size_t>(file->position) + static_cast<size_t>(size);
  if (file->bytes.size() < end) file->bytes.resize(end);
  std::memcpy(file->bytes.data() + file->position, data, static_cast<size_t>(size));
  file->position = end;
  return size;
}
toff_t MemorySeek(thandle_t handle, toff_t offset, int whence) {
  auto* file = static_cast<MemoryTiff*>(handle);
  if (whence == SEEK_CUR) offset += file->position;
  if (whence == SEEK_END) offset += file->bytes.size();
  file->position = offset;
  return offset;
}
int MemoryClose(thandle_t) {
  return 0;
}
toff_t MemorySize(thandle_t handle) {
  return static_cast<MemoryTiff*>(handle)->bytes.size();
}
int MemoryMap(thandle_t, void**, toff_t*) {
  return 0;
}
void MemoryUnmap(thandle_t, void*, toff_t) {}

// libtiff's Group 4 encoder over the same rows, the whole page in one strip
// written at once into a TIFF in memory.
void EncodeWithLibtiff(benchmark::State& state, const BenchPage& page) {
  const control::PageBitmap& bitmap = page.bitmap;
  std::vector<uint8_t> rows = bitmap.bits;  // libtiff wants them writable
  MemoryTiff file;
  for (auto _ : state) {
    file.bytes.clear();
    file.position = 0;
    TIFF* tiff = TIFFClientOpen("page.tif", "w", &file, MemoryRead, MemoryWrite, MemorySeek,
                                MemoryClose, MemorySize, MemoryMap, MemoryUnmap);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(bitmap.width));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(bitmap.rows));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tiff, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(bitmap.rows));
    if (TIFFWriteEncodedStrip(tiff, 0, rows.data(), static_cast<tmsize_t>(rows.size())) < 0) {
      state.SkipWithError("libtiff did not code the page");
    }
    TIFFClose(tiff);
  }
  state.counters["bytes"] = static_cast<double>(file.bytes.size());
}

// The PNG settings compared: zlib's default first, then the faster levels,
// alone and with the strategies that suit long runs of equal bytes.
constexpr control::PngCompression kPngChoices[] = {
    {6, control::ZlibStrategy::Default, control::PngRowFilter::None},
    {9, control::ZlibStrategy::Default, control::PngRowFilter::None},
    {3, control::ZlibStrategy::Default, control::PngRowFilter::None},
    {1, control::ZlibStrategy::Default, control::PngRowFilter::None},
    {1, control::ZlibStrategy::Default, control::PngRowFilter::Up},
    {1, control::ZlibStrategy::Rle, control::PngRowFilter::None},
    {1, control::ZlibStrategy::Rle, control::PngRowFilter::Up},
    {1, control::ZlibStrategy::Fixed, control::PngRowFilter::None},
};

const char* StrategyName(control::ZlibStrategy strategy) {
  switch (strategy) {
    case control::ZlibStrategy::Default:
      return "default";
    case control::ZlibStrategy::Filtered:
      return "filtered";
    case control::ZlibStrategy::HuffmanOnly:
      return "huffman";
    case control::ZlibStrategy::Rle:
      return "rle";
    case control::ZlibStrategy::Fixed:
      return "fixed";
  }
  return "?";
}

const char* FilterName(control::PngRowFilter filter) {
  return filter == control::PngRowFilter::Up ? "up" : "none";
}

std::string ChoiceName(const control::PngCompression& choice) {
  return "level" + std::to_string(choice.level) + "-" + StrategyName(choice.strategy) + "-" +
         FilterName(choice.filter);
}

void WritePngWith(benchmark::State& state, const BenchPage& page,
                  control::PngCompression compression) {
  const std::string path = OutputPath("choice-" + page.name + ".png");
  for (auto _ : state) {
    if (!control::WritePng(path, page.bitmap, compression).empty()) {
      state.SkipWithError("the page was not written");
      break;
    }
  }
  state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(path));
}

void RegisterBenchmarks() {
  for (const BenchPage& page : Pages()) {
    for (Output output : {Output::Pbm, Output::Png, Output::Tiff, Output::Pdf}) {
      benchmark::RegisterBenchmark(
          ("convert/" + std::string(OutputName(output)) + "/" + page.name).c_str(),
          [&page, output](benchmark::State& state) { ConvertPage(state, page, output); })
          ->Unit(benchmark::kMicrosecond);
    }
    for (Output output : {Output::Pbm, Output::Png, Output::Tiff}) {
      benchmark::RegisterBenchmark(
          ("write/" + std::string(OutputName(output)) + "/" + page.name).c_str(),
          [&page, output](benchmark::State& state) { WriteOnly(state, page, output); })
          ->Unit(benchmark::kMicrosecond);
    }
    benchmark::RegisterBenchmark(("t6/ours/" + page.name).c_str(), [&page](
                                                                       benchmark::State& state) {
      EncodeWithOurs(state, page);
    })->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("t6/libtiff/" + page.name).c_str(), [&page](
                                                                          benchmark::State& state) {
      EncodeWithLibtiff(state, page);
    })->Unit(benchmark::kMicrosecond);
    for (const control::PngCompression& choice : kPngChoices) {
      benchmark::RegisterBenchmark(
          ("png/" + ChoiceName(choice) + "/" + page.name).c_str(),
          [&page, choice](benchmark::State& state) { WritePngWith(state, page, choice); })
          ->Unit(benchmark::kMicrosecond);
    }
  }
}

void PrintRatio(const char* what, const std::string& page, const char* oursName,
                const char* theirsName, double ours, double theirs, bool speedup) {
  char line[200];
  std::snprintf(line, sizeof line, "ratio image.%s.%s %s=%.1f %s=%.1f %s=%.2f\n", what,
                page.c_str(), oursName, ours, theirsName, theirs, speedup ? "speedup" : "ratio",
                speedup ? theirs / ours : ours / theirs);
  std::cout << line;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  TIFFSetWarningHandler(nullptr);
  platform::MachineEms().reset(256, 0);
  if (store::OpenPageStore(store::kStorePageCount) != 1) {
    std::fprintf(stderr, "image_bench: the page store cannot be opened\n");
    return 1;
  }
  const t4enc::Bitmap letter = t4enc::DrawLetterPage(1728, 2200, 0);
  const t4enc::Bitmap dense = t4enc::DrawDenseTextPage(1728, 2200);
  const t4enc::Bitmap cover = DrawCoverSheet(1728, 2200);
  if (letter.width == 0 || dense.width == 0 || cover.width == 0) {
    std::fprintf(stderr, "image_bench: the pages need netpbm (pbmtext, pbmpscale)\n");
    return 1;
  }
  AddPage("letter", letter);
  AddPage("dense", dense);
  AddPage("cover", cover);
  RegisterBenchmarks();

  qob::bench::TimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  store::ClosePageStore();

  const auto microseconds = [&reporter](const std::string& name) {
    const auto found = reporter.nanoseconds.find(name);
    return found == reporter.nanoseconds.end() ? -1.0 : found->second / 1000.0;
  };
  std::cout.flush();
  for (const BenchPage& page : Pages()) {
    for (const control::PngCompression& choice : kPngChoices) {
      const std::string path = OutputPath("choice-" + page.name + ".png");
      const double time = microseconds("png/" + ChoiceName(choice) + "/" + page.name);
      if (time < 0) continue;
      // The size is that of the file as the setting writes it.
      control::WritePng(path, page.bitmap, choice);
      char line[200];
      std::snprintf(line, sizeof line, "png %s level=%d strategy=%s filter=%s bytes=%ju us=%.1f\n",
                    page.name.c_str(), choice.level, StrategyName(choice.strategy),
                    FilterName(choice.filter),
                    static_cast<uintmax_t>(std::filesystem::file_size(path)), time);
      std::cout << line;
    }
  }
  for (const BenchPage& page : Pages()) {
    const double pbm = microseconds("convert/pbm/" + page.name);
    const double png = microseconds("convert/png/" + page.name);
    const double tif = microseconds("convert/tif/" + page.name);
    const double pdf = microseconds("convert/pdf/" + page.name);
    const double ours = microseconds("t6/ours/" + page.name);
    const double libtiff = microseconds("t6/libtiff/" + page.name);
    if (pbm > 0 && png > 0) PrintRatio("png", page.name, "png", "pbm", png, pbm, false);
    if (pbm > 0 && tif > 0) PrintRatio("tif", page.name, "tif", "pbm", tif, pbm, false);
    if (pbm > 0 && pdf > 0) PrintRatio("pdf", page.name, "pdf", "pbm", pdf, pbm, false);
    if (ours > 0 && libtiff > 0) {
      PrintRatio("t6", page.name, "ours", "libtiff", ours, libtiff, true);
    }
  }
  std::filesystem::remove_all(t4enc::ScratchDirectory());
  return 0;
}
