// The DOS layer over a big directory: 10,000 files whose names share their
// first six characters, as a fax spool names them (fax0000123.g3), so that
// every one needs an alias. Measures the selector's listing, opening a file
// by the alias the listing showed, and opening one by its alias in a run
// that has not listed the directory (a command line), beside the host's own
// readdir and stat of the same directory and open of the same file. Prints,
// last, "time dos.NAME ms=T" per measurement and
// "ratio dos.NAME ours=X host=Y ratio=R" (nanoseconds) per pair.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "container/fax_file.h"
#include "platform/dos.h"
#include "platform/machine.h"
#include "time_reporter.h"
#include "ui/file_selector.h"

namespace {

using namespace qob;

constexpr int kFiles = 10000;

// The spool directory, made once for the run and removed at its end; the
// process works in it.
struct Spool {
  std::string directory;
  std::vector<std::string> hostNames;
};

const Spool& TheSpool() {
  static const Spool spool = [] {
    Spool made;
    char pattern[] = "/tmp/qob_dos_bench_XXXXXX";
    if (::mkdtemp(pattern) == nullptr) std::abort();
    made.directory = pattern;
    for (int i = 0; i < kFiles; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "fax000%04d.g3", i);
      made.hostNames.emplace_back(name);
      std::FILE* file = std::fopen((made.directory + "/" + name).c_str(), "wb");
      if (file == nullptr) std::abort();
      std::fputs(name, file);
      std::fclose(file);
    }
    if (::chdir(made.directory.c_str()) != 0) std::abort();
    return made;
  }();
  return spool;
}

// A fresh machine whose DOS has read nothing yet, listing every file ("*.*",
// as with /DEF).
void FreshDos() {
  TheSpool();
  platform::ResetMachine();
  container::CurrentFaxFile().format = container::FaxFormat::RawCoded;
}

ui::SelectorList& List() {
  static ui::SelectorList list;
  return list;
}

void BM_SelectorListing(benchmark::State& state) {
  FreshDos();
  int count = 0;
  for (auto _ : state) {
    count = ui::ScanDirectory(List(), "");
    benchmark::DoNotOptimize(count);
  }
  // The files and "..".
  if (count != kFiles + 1) state.SkipWithError("the listing is short");
}

// What the listing reads of the host: every name, and the type, size and time
// of each, in name order.
void BM_HostListing(benchmark::State& state) {
  TheSpool();
  for (auto _ : state) {
    std::vector<std::string> names;
    DIR* directory = ::opendir(".");
    while (dirent* entry = ::readdir(directory)) names.emplace_back(entry->d_name);
    struct stat info;
    long bytes = 0;
    for (const std::string& name : names) {
      if (::fstatat(dirfd(directory), name.c_str(), &info, 0) == 0) bytes += info.st_size;
    }
    ::closedir(directory);
    std::sort(names.begin(), names.end());
    benchmark::DoNotOptimize(bytes);
  }
}

// Opens the files by the aliases the listing showed, each in turn, as the
// selector does.
void BM_OpenListedAlias(benchmark::State& state) {
  FreshDos();
  const int count = ui::ScanDirectory(List(), "");
  int i = 1;  // after ".."
  for (auto _ : state) {
    int handle = platform::dos::OpenRead(List().entries[static_cast<size_t>(i)].name);
    if (handle < 0) state.SkipWithError("an alias does not open");
    platform::dos::Close(handle);
    i = i + 1 < count ? i + 1 : 1;
  }
}

// Opens a file by its alias in a machine that has not read the directory:
// the run of a command line that names an alias.
void BM_OpenAliasUnlisted(benchmark::State& state) {
  FreshDos();
  ui::ScanDirectory(List(), "");
  const std::string alias = List().entries[kFiles].name;  // the last file
  for (auto _ : state) {
    state.PauseTiming();
    platform::ResetMachine();
    state.ResumeTiming();
    int handle = platform::dos::OpenRead(alias);
    if (handle < 0) state.SkipWithError("the alias does not open");
    platform::dos::Close(handle);
  }
}

void BM_HostOpen(benchmark::State& state) {
  const Spool& spool = TheSpool();
  int i = 0;
  for (auto _ : state) {
    int handle = ::open(spool.hostNames[static_cast<size_t>(i)].c_str(), O_RDONLY | O_CLOEXEC);
    if (handle < 0) state.SkipWithError("a file does not open");
    ::close(handle);
    i = (i + 1) % kFiles;
  }
}

BENCHMARK(BM_SelectorListing)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_HostListing)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_OpenListedAlias)->Unit(benchmark::kMicrosecond)->MinTime(0.2);
BENCHMARK(BM_OpenAliasUnlisted)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_HostOpen)->Unit(benchmark::kMicrosecond)->MinTime(0.2);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  qob::bench::TimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  auto nanoseconds = [&](const char* name) {
    auto found = reporter.nanoseconds.find(name);
    return found == reporter.nanoseconds.end() ? -1.0 : found->second;
  };
  char line[200];
  const struct {
    const char* name;
    const char* ours;
    const char* host;
  } measurements[] = {
      {"listing", "BM_SelectorListing", "BM_HostListing"},
      {"open.listed", "BM_OpenListedAlias", "BM_HostOpen"},
      {"open.unlisted", "BM_OpenAliasUnlisted", "BM_HostOpen"},
  };
  for (const auto& measurement : measurements) {
    const double ours = nanoseconds(measurement.ours);
    if (ours < 0) continue;
    std::snprintf(line, sizeof line, "time dos.%s ms=%.4f\n", measurement.name, ours / 1e6);
    std::cout << line;
  }
  for (const auto& measurement : measurements) {
    const double ours = nanoseconds(measurement.ours);
    const double host = nanoseconds(measurement.host);
    if (ours < 0 || host <= 0) continue;
    std::snprintf(line, sizeof line, "ratio dos.%s ours=%.1f host=%.1f ratio=%.2f\n",
                  measurement.name, ours, host, ours / host);
    std::cout << line;
  }
  if (!TheSpool().directory.empty()) {
    if (::chdir("/") != 0) return 1;
    std::filesystem::remove_all(TheSpool().directory);
  }
  return 0;
}
