// Decoding speed of whole pages: DecodePage into the page store against
// libtiff's G3 decoder on the same coded data, read from memory. After the
// benchmarks one line per page and coding: ratio NAME qob=X libtiff=Y
// speedup=R, in pages per second, R = X / Y. Each benchmark runs many short
// times, the runs of all of them interleaved in random order, and the fastest
// run of each counts: on a shared machine other work only ever adds time, so
// that the fastest run is the best measure of each side, and the random order
// gives both sides of a ratio the same chances.
#include <benchmark/benchmark.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "container/fax_file.h"
#include "container/identify.h"
#include "platform/dos.h"
#include "platform/ems.h"
#include "store/page_store.h"
#include "t4/decode_page.h"
// The encoder and the page drawing are test tools, not part of the viewer;
// the benchmark compiles them in.
#include "t4enc/pages.h"
#include "t4enc/t4enc.h"

// Every allocation of the program is counted, so that the benchmark can show
// that decoding a page allocates nothing but what opening its file does.
namespace {
long allocationCount = 0;
}  // namespace

void* operator new(std::size_t size) {
  ++allocationCount;
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}
void operator delete(void* block) noexcept {
  std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
  std::free(block);
}

namespace {

using namespace qob;
using t4enc::BitOrder;
using t4enc::Coding;

struct BenchPage {
  std::string name;
  int width;
  Coding coding;
  BitOrder order;
  std::vector<uint8_t> stream;  // one page: EOL before every line, then the return-to-control
  int lines;
  std::string path;           // the stream as a /DEF file, for DecodePage
  std::vector<uint8_t> tiff;  // the stream as the one strip of a TIFF, for libtiff
};

void PutShort(std::vector<uint8_t>& out, uint16_t value) {
  out.push_back(uint8_t(value));
  out.push_back(uint8_t(value >> 8));
}
void PutLong(std::vector<uint8_t>& out, uint32_t value) {
  PutShort(out, uint16_t(value));
  PutShort(out, uint16_t(value >> 16));
}

// A little-endian TIFF of one image directory whose single strip is the
// stream: CCITT Group 3 with the T4Options for MR, min-is-white, the stream's
// bit order as its FillOrder.
std::vector<uint8_t> WrapInTiff(const BenchPage& page) {
  std::vector<uint8_t> out = {'I', 'I', 42, 0};
  uint32_t stripOffset = 8;
  uint32_t ifdOffset = uint32_t(stripOffset + page.stream.size() + 1) & ~1u;
  PutLong(out, ifdOffset);
  out.insert(out.end(), page.stream.begin(), page.stream.end());
  out.resize(ifdOffset, 0);
  struct Entry {
    uint16_t tag, type;
    uint32_t value;
  };
  const Entry entries[] = {
      {TIFFTAG_IMAGEWIDTH, TIFF_LONG, uint32_t(page.width)},
      {TIFFTAG_IMAGELENGTH, TIFF_LONG, uint32_t(page.lines)},
      {TIFFTAG_BITSPERSAMPLE, TIFF_SHORT, 1},
      {TIFFTAG_COMPRESSION, TIFF_SHORT, COMPRESSION_CCITTFAX3},
      {TIFFTAG_PHOTOMETRIC, TIFF_SHORT, PHOTOMETRIC_MINISWHITE},
      {TIFFTAG_FILLORDER, TIFF_SHORT,
       page.order == BitOrder::MsbFirst ? uint32_t(FILLORDER_MSB2LSB) : FILLORDER_LSB2MSB},
      {TIFFTAG_STRIPOFFSETS, TIFF_LONG, stripOffset},
      {TIFFTAG_SAMPLESPERPIXEL, TIFF_SHORT, 1},
      {TIFFTAG_ROWSPERSTRIP, TIFF_LONG, uint32_t(page.lines)},
      {TIFFTAG_STRIPBYTECOUNTS, TIFF_LONG, uint32_t(page.stream.size())},
      {TIFFTAG_GROUP3OPTIONS, TIFF_LONG,
       page.coding == Coding::MR ? uint32_t(GROUP3OPT_2DENCODING) : 0u},
  };
  PutShort(out, uint16_t(std::size(entries)));
  for (const Entry& entry : entries) {
    PutShort(out, entry.tag);
    PutShort(out, entry.type);
    PutLong(out, 1);
    if (entry.type == TIFF_SHORT) {
      PutShort(out, uint16_t(entry.value));
      PutShort(out, 0);
    } else {
      PutLong(out, entry.value);
    }
  }
  PutLong(out, 0);
  return out;
}

// libtiff's client procedures over a TIFF in memory.
struct MemoryFile {
  const std::vector<uint8_t>* bytes;
  toff_t position = 0;
};
tmsize_t MemoryRead(thandle_t handle, void* buffer, tmsize_t size) {
  auto* file = static_cast<MemoryFile*>(handle);
  toff_t available = file->bytes->size() - std::min<toff_t>(file->position, file->bytes->size());
  tmsize_t count = std::min<tmsize_t>(size, tmsize_t(available));
  std::memcpy(buffer, file->bytes->data() + file->position, size_t(count));
  file->position += toff_t(count);
  return count;
}
tmsize_t MemoryWrite(thandle_t, void*, tmsize_t) {
  return -1;
}
toff_t MemorySeek(thandle_t handle, toff_t offset, int whence) {
  auto* file = static_cast<MemoryFile*>(handle);
  if (whence == SEEK_CUR) offset += file->position;
  if (whence == SEEK_END) offset += file->bytes->size();
  file->position = offset;
  return offset;
}
int MemoryClose(thandle_t) {
  return 0;
}
toff_t MemorySize(thandle_t handle) {
  return static_cast<MemoryFile*>(handle)->bytes->size();
}
int MemoryMap(thandle_t, void**, toff_t*) {
  return 0;
}
void MemoryUnmap(thandle_t, void*, toff_t) {}

// Decodes every scanline of the in-memory TIFF; the number of rows read.
int DecodeWithLibtiff(const BenchPage& page, std::vector<uint8_t>& row) {
  MemoryFile file{&page.tiff};
  TIFF* tiff = TIFFClientOpen("page.tif", "rm", &file, MemoryRead, MemoryWrite, MemorySeek,
                              MemoryClose, MemorySize, MemoryMap, MemoryUnmap);
  if (tiff == nullptr) return 0;
  int rows = 0;
  for (int y = 0; y < page.lines; ++y, ++rows)
    if (TIFFReadScanline(tiff, row.data(), uint32_t(y), 0) < 0) break;
  TIFFClose(tiff);
  return rows;
}

void SetUpDecodePage(const BenchPage& page) {
  container::FaxFile& file = container::CurrentFaxFile();
  file.name = page.path;
  file.format = container::FaxFormat::RawCoded;
  file.width = int16_t(page.width);
  file.resolution = 1;
  file.coding = int16_t(page.coding);
  file.bitOrder = int16_t(page.order);
  file.headerOffset = 0;
  file.currentPage = 0;
  file.lastPage = -1;
  container::IdentifyFaxFile();
}

std::vector<BenchPage>& Pages() {
  static std::vector<BenchPage> pages;
  return pages;
}

void AddPage(const std::string& name, const t4enc::Bitmap& image, Coding coding, BitOrder order) {
  BenchPage page{name, image.width, coding, order, {}, image.height, {}, {}};
  t4enc::EncodeOptions options;
  options.coding = coding;
  options.bitOrder = order;
  page.stream = t4enc::EncodePage(image, options);
  page.path = t4enc::ScratchDirectory() + "/" + name + ".def";
  t4enc::WriteFile(page.path, page.stream);
  page.tiff = WrapInTiff(page);
  Pages().push_back(std::move(page));
}

// The allocations of one DecodePage of the page, and of opening and closing
// its file alone, which DecodePage does once.
struct PageAllocations {
  long decodePage;
  long openFile;
};

PageAllocations CountAllocations(const BenchPage& page) {
  SetUpDecodePage(page);
  long before = allocationCount;
  t4::DecodePage(t4::DecodeOptions{});
  const long decodePage = allocationCount - before;
  before = allocationCount;
  platform::dos::Close(platform::dos::OpenRead(container::CurrentFaxFile().name));
  return {decodePage, allocationCount - before};
}

// The statistic over a benchmark's repetitions that the ratios use.
constexpr const char* kFastest = "min";
double Fastest(const std::vector<double>& times) {
  return *std::min_element(times.begin(), times.end());
}

// Collects each benchmark's time per iteration while the console shows them.
class CollectingReporter : public benchmark::ConsoleReporter {
 public:
  // Colours only on a terminal, so that the ratio lines start their lines.
  CollectingReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    // With --benchmark_repetitions the fastest of the repetitions counts.
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      double seconds = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
      if (run.run_type == Run::RT_Iteration) {
        secondsPerPage.try_emplace(run.run_name.function_name, seconds);
      } else if (run.aggregate_name == kFastest) {
        secondsPerPage[run.run_name.function_name] = seconds;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> secondsPerPage;
};

// The repetitions and their interleaving, before the command line's own
// flags, which override them.
std::vector<char*> WithDefaultFlags(int argc, char** argv) {
  static char repetitions[] = "--benchmark_repetitions=15";
  static char interleaving[] = "--benchmark_enable_random_interleaving=true";
  static char aggregatesOnly[] = "--benchmark_report_aggregates_only=true";
  static char minimumTime[] = "--benchmark_min_time=0.05";
  std::vector<char*> arguments = {argv[0], repetitions, interleaving, aggregatesOnly, minimumTime};
  arguments.insert(arguments.end(), argv + 1, argv + argc);
  arguments.push_back(nullptr);
  return arguments;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> arguments = WithDefaultFlags(argc, argv);
  int argumentCount = static_cast<int>(arguments.size()) - 1;
  benchmark::Initialize(&argumentCount, arguments.data());
  TIFFSetWarningHandler(nullptr);
  platform::MachineEms().reset(256, 0);
  if (store::OpenPageStore(store::kStorePageCount) != 1) {
    std::fprintf(stderr, "decode_bench: the page store cannot be opened\n");
    return 1;
  }
  t4enc::Bitmap letter = t4enc::DrawLetterPage(1728, 2200, 0);
  t4enc::Bitmap dense = t4enc::DrawDenseTextPage(1728, 2200);
  t4enc::Bitmap b4 = t4enc::DrawLetterPage(2048, 2600, 1);
  if (letter.width == 0 || dense.width == 0 || b4.width == 0) {
    std::fprintf(stderr, "decode_bench: the pages need netpbm (pbmtext, pbmpscale)\n");
    return 1;
  }
  AddPage("letter-a4-mh", letter, Coding::MH, BitOrder::MsbFirst);
  AddPage("letter-a4-mr", letter, Coding::MR, BitOrder::MsbFirst);
  AddPage("dense-a4-mh", dense, Coding::MH, BitOrder::MsbFirst);
  AddPage("dense-a4-mr", dense, Coding::MR, BitOrder::MsbFirst);
  AddPage("letter-b4-mh", b4, Coding::MH, BitOrder::MsbFirst);
  AddPage("letter-a4-mh-lsb", letter, Coding::MH, BitOrder::LsbFirst);

  for (const BenchPage& page : Pages()) {
    benchmark::RegisterBenchmark(
        ("qob/" + page.name).c_str(),
        [&page](benchmark::State& state) {
          SetUpDecodePage(page);
          for (auto _ : state) {
            int result = t4::DecodePage(t4::DecodeOptions{});
            if (result != 0 || container::CurrentFaxFile().decodedLines != page.lines) {
              state.SkipWithError("DecodePage did not give the page");
              break;
            }
          }
          state.SetItemsProcessed(state.iterations());
        })
        ->Unit(benchmark::kMillisecond)
        ->ComputeStatistics(kFastest, Fastest);
    benchmark::RegisterBenchmark(("libtiff/" + page.name).c_str(),
                                 [&page](benchmark::State& state) {
                                   std::vector<uint8_t> row(size_t(page.width / 8));
                                   for (auto _ : state) {
                                     if (DecodeWithLibtiff(page, row) != page.lines) {
                                       state.SkipWithError("libtiff did not give the page");
                                       break;
                                     }
                                   }
                                   state.SetItemsProcessed(state.iterations());
                                 })
        ->Unit(benchmark::kMillisecond)
        ->ComputeStatistics(kFastest, Fastest);
  }
  CollectingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  std::fflush(stdout);
  for (const BenchPage& page : Pages()) {
    auto ours = reporter.secondsPerPage.find("qob/" + page.name);
    auto theirs = reporter.secondsPerPage.find("libtiff/" + page.name);
    if (ours == reporter.secondsPerPage.end() || theirs == reporter.secondsPerPage.end()) continue;
    double qob = 1.0 / ours->second;
    double libtiff = 1.0 / theirs->second;
    std::printf("ratio %s qob=%.1f libtiff=%.1f speedup=%.2f\n", page.name.c_str(), qob, libtiff,
                qob / libtiff);
  }
  // Decoding allocates nothing beyond opening the file: the name lookup of
  // the DOS layer.
  int status = 0;
  for (const BenchPage& page : Pages()) {
    const PageAllocations counted = CountAllocations(page);
    std::printf("allocations %s DecodePage=%ld OpenRead=%ld\n", page.name.c_str(),
                counted.decodePage, counted.openFile);
    if (counted.decodePage > counted.openFile) {
      std::printf("decode_bench: decoding %s allocates memory\n", page.name.c_str());
      status = 1;
    }
  }
  store::ClosePageStore();
  return status;
}
