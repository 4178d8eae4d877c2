// The converter's arguments, its page loop for one file, and the batch that
// converts many files in worker processes.
#include "control/converter.h"

#include <poll.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>

#include "container/fax_file.h"
#include "control/command_line.h"
#include "control/page_producer.h"
#include "control/recovery.h"
#include "control/run_settings.h"
#include "platform/codepage.h"
#include "platform/dos.h"
#include "platform/machine.h"
#include "store/page_rows.h"
#include "store/page_store.h"
#include "t4/decode_log.h"

namespace qob::control {
namespace {

namespace fs = std::filesystem;
using container::CurrentFaxFile;
using container::FaxFile;
using container::FaxFormat;

// The viewer's view loop turns pages up to index 98 while the last page is
// not known: at most 99 pages.
constexpr int kMaxPages = 99;
constexpr int kMaxJobs = 1024;

// The converter's own options, which an argument beginning with them and ':'
// (or ending there) is taken for, whatever follows.
const std::vector<std::string_view> kOutputKeywords = {"PBM", "PNG",  "TIF", "PDF",
                                                       "OUT", "PAGE", "R",   "J"};

char FoldAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Whether text begins with keyword (upper case), ignoring the case of A-Z;
// the rest of the text in `rest`.
bool MatchKeyword(const char* text, const char* keyword, const char*& rest) {
  for (; *keyword != '\0'; ++keyword, ++text) {
    if (*text == '\0' || FoldAscii(*text) != *keyword) return false;
  }
  rest = text;
  return true;
}

// A decimal number of digits only, from 1 to `most`; 0 when it is not one.
int ReadCount(const char* digits, int most) {
  int value = 0;
  const char* digit = digits;
  for (; *digit >= '0' && *digit <= '9' && value <= most; ++digit) {
    value = value * 10 + (*digit - '0');
  }
  return *digits == '\0' || *digit != '\0' || value < 1 || value > most ? 0 : value;
}

// The output options; false when the option is not one of them. A bad
// value of one of them is a problem.
bool ApplyOutputOption(const char* option, ConverterOptions& options, std::string& problem) {
  const char* value = nullptr;
  if (MatchKeyword(option, "PBM", value) && *value == '\0') {
    options.imageFormat = ImageFormat::Pbm;
  } else if (MatchKeyword(option, "PNG", value) && *value == '\0') {
    options.imageFormat = ImageFormat::Png;
  } else if (MatchKeyword(option, "TIF", value) && *value == '\0') {
    options.imageFormat = ImageFormat::Tiff;
  } else if (MatchKeyword(option, "PDF", value) && *value == '\0') {
    options.imageFormat = ImageFormat::Pdf;
  } else if (MatchKeyword(option, "R", value) && *value == '\0') {
    options.recursive = true;
  } else if (MatchKeyword(option, "OUT:", value)) {
    if (*value == '\0') problem = "/OUT: needs a prefix or a directory";
    options.output = value;
  } else if (MatchKeyword(option, "PAGE:", value)) {
    options.page = ReadCount(value, kMaxPages);
    if (options.page == 0) problem = std::string("bad page number: ") + value + " (1 to 99)";
  } else if (MatchKeyword(option, "J:", value)) {
    options.jobs = ReadCount(value, kMaxJobs);
    if (options.jobs == 0) problem = std::string("bad number of jobs: ") + value + " (1 to 1024)";
  } else {
    return false;
  }
  return true;
}

// What converting one file gave: the lines for standard output (ASCII) and
// for standard error (Shift-JIS), the pages written and how it ended.
struct FileReport {
  std::string out;
  std::string err;
  int pages = 0;
  int pagesWithErrors = 0;
  bool failed = false;
  int status = 0;  // the exit status for this file alone
  // True: every line goes out at once instead of into `out` and `err`.
  bool immediate = false;
  // Put before each page line: in a batch, the file's name and ": ".
  std::string linePrefix;

  void Out(const std::string& line) {
    if (immediate) {
      std::printf("%s%s\n", linePrefix.c_str(), line.c_str());
      std::fflush(stdout);
    } else {
      out += linePrefix + line + "\n";
    }
  }
  void Err(const std::string& sjisLine) {
    if (immediate) {
      std::fflush(stdout);
      platform::WriteConsoleText(2, sjisLine + "\n");
    } else {
      err += sjisLine + "\n";
    }
  }
};

// "FILE: page N: english (viewer's message)".
std::string PageProblem(const std::string& file, int pageNumber, const std::string& english,
                        const char* sjis) {
  std::string line = file + ": ";
  if (pageNumber > 0) line += "page " + std::to_string(pageNumber) + ": ";
  line += english;
  if (sjis != nullptr) line += std::string(" (") + sjis + ")";
  return line;
}

std::string PageFileName(const std::string& prefix, int pageNumber, const char* extension) {
  char number[16];
  std::snprintf(number, sizeof number, "-%03d", pageNumber);
  return prefix + number + extension;
}

// The writers of one file's outputs.
struct Outputs {
  TiffWriter tiff;
  PdfWriter pdf;

  // Puts a multi-page file in place with the pages written so far.
  std::string Finish() {
    std::string problem = tiff.Close();
    std::string pdfProblem = pdf.Close();
    return problem.empty() ? pdfProblem : problem;
  }
};

// The rows of a TIFF or PDF page: at fine resolution the page itself, not a
// copy of it; at normal resolution its coded lines, made in spare.
const PageBitmap& CodedLinesOf(const PageBitmap& shown, PageBitmap& spare) {
  if (shown.resolution == 1) return shown;
  spare = CodedLines(shown);
  return spare;
}

// Writes one produced page; an empty string, else what failed.
std::string WritePage(const ConverterOptions& options, const std::string& prefix, int pageNumber,
                      const PageBitmap& bitmap, Outputs& outputs) {
  switch (options.imageFormat) {
    case ImageFormat::Pbm:
      return WritePbm(PageFileName(prefix, pageNumber, ".pbm"), bitmap);
    case ImageFormat::Png:
      return WritePng(PageFileName(prefix, pageNumber, ".png"), bitmap);
    case ImageFormat::Tiff: {
      std::string problem;
      if (!outputs.tiff.IsOpen()) problem = outputs.tiff.Open(prefix + ".tif");
      PageBitmap spare;
      return problem.empty() ? outputs.tiff.AddPage(CodedLinesOf(bitmap, spare), pageNumber)
                             : problem;
    }
    case ImageFormat::Pdf: {
      std::string problem;
      if (!outputs.pdf.IsOpen()) problem = outputs.pdf.Open(prefix + ".pdf");
      PageBitmap spare;
      return problem.empty() ? outputs.pdf.AddPage(CodedLinesOf(bitmap, spare)) : problem;
    }
  }
  return "no output format";
}

// The page loop of one file between opening the page store and closing it.
void ConvertPages(const ConverterOptions& options, const std::string& file,
                  const std::string& prefix, FileReport& report) {
  FaxFile& fax = CurrentFaxFile();
  const RunSettings& settings = CurrentRunSettings();
  fax.name = file;
  fax.currentPage = 0;
  fax.lastPage = -1;
  auto fail = [&report](const std::string& line) {
    report.Err(line);
    report.failed = true;
    report.status = 2;
  };
  const int identified = IdentifyFile(settings, FormatChoiceOf(settings, true));
  if (identified < 0) {
    fail(PageProblem(file, 0, IdentifyMessageInEnglish(identified), IdentifyMessage(identified)));
    return;
  }
  t4::DecodeOptions decode = DecodeOptionsOf(settings);
  decode.logUnavailable = [&report](int page) {
    report.Err("qobconv: cannot create the decode log " + t4::DecodeLogName(page));
  };
  Outputs outputs;
  for (int page = 0;; ++page) {
    fax.currentPage = static_cast<int16_t>(page);
    const int pageNumber = page + 1;
    const ProducedPage produced = ProducePage(decode);
    if (produced.outcome != PageOutcome::Produced) {
      fail(PageProblem(file, pageNumber, ProducedPageMessageInEnglish(produced),
                       ProducedPageMessage(produced)));
      // The pages before it stay written.
      if (std::string problem = outputs.Finish(); !problem.empty()) report.Err(problem);
      return;
    }
    if (options.page == 0 || options.page == pageNumber) {
      PageBitmap bitmap = ReadPageBitmap();
      if (bitmap.rows == 0) {
        // No image format holds an image without rows: nothing is written
        // for the page, and it is said on standard error only.
        report.Err(PageProblem(file, pageNumber, "no lines: no image written", nullptr));
      } else {
        if (std::string problem = WritePage(options, prefix, pageNumber, bitmap, outputs);
            !problem.empty()) {
          fail(PageProblem(file, pageNumber, problem, nullptr));
          return;
        }
        ++report.pages;
        if (fax.errorLines > 0) ++report.pagesWithErrors;
        report.Out(PageReportLine(pageNumber, bitmap));
      }
      if (options.page == pageNumber) break;
    }
    // The pages the viewer lets the user turn to: one for a raw bitmap, up to
    // the last once it is known, and no more than 99.
    const bool lastReached = fax.format == FaxFormat::RawBitmap ||
                             (fax.lastPage >= 0 ? page >= fax.lastPage : page >= kMaxPages - 1);
    if (lastReached) {
      if (options.page != 0 && options.page != pageNumber) {
        fail(PageProblem(file, 0,
                         "has " + std::to_string(pageNumber) + " page(s): there is no page " +
                             std::to_string(options.page),
                         nullptr));
        return;
      }
      break;
    }
  }
  if (std::string problem = outputs.Finish(); !problem.empty()) fail(problem);
}

// Converts one file in this process, with the page store open meanwhile.
void ConvertFile(const ConverterOptions& options, const std::string& file,
                 const std::string& prefix, FileReport& report) {
  if (store::OpenPageStore(store::kStorePageCount) == 0) {
    report.Err(PageProblem(file, 0, "too little expanded memory",
                           platform::Sjis("Error: ＥＭＳメモリの不足です.")));
    report.failed = true;
    report.status = 1;
    return;
  }
  try {
    ConvertPages(options, file, prefix, report);
  } catch (const RecoveryAbort&) {
    const int page = CurrentFaxFile().currentPage + 1;
    report.Err(PageProblem(file, page, "cannot map expanded memory",
                           platform::Sjis("ERROR: マッピングできません（ＥＭＳ）.")));
    report.failed = true;
    report.status = 2;
  }
  if (store::ClosePageStore() == 0) {
    report.Err("qobconv: cannot release expanded memory (Error: Release EMS.)");
  }
}

// One file of a batch and where its outputs go.
struct BatchFile {
  std::string file;    // as typed, or the directory's path joined with its name
  std::string prefix;  // the outputs' prefix, distinct from every other file's
  FileReport report;
  bool done = false;
};

// The processors this process may run on (what taskset gave it), at most
// kMaxJobs.
int CoreCount() {
  cpu_set_t cores;
  int count = 1;
  if (sched_getaffinity(0, sizeof cores, &cores) == 0) {
    count = CPU_COUNT(&cores);
  } else {
    count = static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
  }
  return std::clamp(count, 1, kMaxJobs);
}

// The fax files of a directory, sorted by name, with its subdirectories'
// when recursive.
void CollectDirectory(const fs::path& directory, bool recursive, std::vector<std::string>& files) {
  std::error_code error;
  std::vector<fs::path> entries;
  for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
    entries.push_back(it->path());
  }
  std::sort(entries.begin(), entries.end());
  for (const fs::path& entry : entries) {
    std::error_code statError;
    if (fs::is_directory(entry, statError)) {
      // Links to directories are not followed: a loop cannot form.
      if (recursive && !fs::is_symlink(entry, statError)) {
        CollectDirectory(entry, recursive, files);
      }
    } else if (fs::is_regular_file(entry, statError) && HasFaxExtension(entry.filename())) {
      files.push_back(entry.string());
    }
  }
}

// The extension a file's outputs end with.
const char* OutputExtension(ImageFormat format) {
  switch (format) {
    case ImageFormat::Pbm:
      return ".pbm";
    case ImageFormat::Png:
      return ".png";
    case ImageFormat::Tiff:
      return ".tif";
    case ImageFormat::Pdf:
      return ".pdf";
  }
  return "";
}

// The device and inode of an existing file, for telling whether two names
// are the same file.
std::pair<dev_t, ino_t> FileIdentity(const std::string& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return {0, 0};
  return {info.st_dev, info.st_ino};
}

// Prefixes distinct from each other (a second "letter" becomes "letter_2")
// whose TIFF or PDF output would not replace one of the inputs.
void AssignPrefixes(std::vector<BatchFile>& files, const std::string& directory,
                    ImageFormat format) {
  std::set<std::pair<dev_t, ino_t>> inputs;
  for (const BatchFile& file : files) {
    const auto identity = FileIdentity(platform::dos::ResolveHostPath(file.file));
    if (identity.second != 0) inputs.insert(identity);
  }
  const bool oneFileOutput = format == ImageFormat::Tiff || format == ImageFormat::Pdf;
  std::set<std::string> taken;
  for (BatchFile& file : files) {
    const std::string base = DefaultOutputPrefix(file.file);
    for (int n = 1;; ++n) {
      std::string prefix = directory + base + (n == 1 ? "" : "_" + std::to_string(n));
      std::string key = prefix;
      std::transform(key.begin(), key.end(), key.begin(), [](char c) { return FoldAscii(c); });
      const bool replacesInput =
          oneFileOutput && inputs.count(FileIdentity(prefix + OutputExtension(format))) != 0;
      if (taken.count(key) == 0 && !replacesInput) {
        taken.insert(key);
        file.prefix = prefix;
        break;
      }
    }
  }
}

// The result record a worker sends its parent: the counts, then the two
// texts.
struct ResultHeader {
  int32_t pages;
  int32_t pagesWithErrors;
  int32_t failed;
  int32_t status;
  uint32_t outBytes;
  uint32_t errBytes;
};

bool WriteAll(int descriptor, const void* data, size_t size) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t written = ::write(descriptor, bytes, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

// In the worker process: converts the file and sends the result.
[[noreturn]] void RunWorker(const ConverterOptions& options, BatchFile& file, int descriptor) {
  FileReport& report = file.report;
  ConvertFile(options, file.file, file.prefix, report);
  ResultHeader header{report.pages,
                      report.pagesWithErrors,
                      report.failed ? 1 : 0,
                      report.status,
                      static_cast<uint32_t>(report.out.size()),
                      static_cast<uint32_t>(report.err.size())};
  bool sent = WriteAll(descriptor, &header, sizeof header) &&
              WriteAll(descriptor, report.out.data(), report.out.size()) &&
              WriteAll(descriptor, report.err.data(), report.err.size());
  ::close(descriptor);
  std::fflush(nullptr);
  ::_exit(sent ? 0 : 3);
}

// The record a worker sent (false when it is incomplete).
bool ReadResult(const std::string& bytes, FileReport& report) {
  ResultHeader header;
  if (bytes.size() < sizeof header) return false;
  std::memcpy(&header, bytes.data(), sizeof header);
  if (bytes.size() != sizeof header + size_t{header.outBytes} + header.errBytes) return false;
  report.pages = header.pages;
  report.pagesWithErrors = header.pagesWithErrors;
  report.failed = header.failed != 0;
  report.status = header.status;
  report.out = bytes.substr(sizeof header, header.outBytes);
  report.err = bytes.substr(sizeof header + header.outBytes, header.errBytes);
  return true;
}

// The progress line on a terminal's standard error: "qobconv: 3/20 files".
class Progress {
 public:
  explicit Progress(int total) : total_(total), shown_(::isatty(2) == 1) {}
  void Clear() {
    if (shown_ && drawn_) WriteRaw("\r\033[K");
    drawn_ = false;
  }
  void Show(int done) {
    if (!shown_) return;
    WriteRaw("\rqobconv: " + std::to_string(done) + "/" + std::to_string(total_) + " files\033[K");
    drawn_ = true;
  }

 private:
  static void WriteRaw(const std::string& text) { WriteAll(2, text.data(), text.size()); }
  int total_;
  bool shown_;
  bool drawn_ = false;
};

// Converts the files of a batch in up to `jobs` worker processes at once:
// the decoder and the page store are the one emulated machine's, so each
// file gets a process of its own, and a file whose conversion crashes fails
// alone. The reports go out in the files' order.
int RunBatch(const ConverterOptions& options, std::vector<BatchFile>& files) {
  const int jobs = options.jobs > 0 ? options.jobs : CoreCount();
  struct Worker {
    pid_t pid;
    int descriptor;
    size_t file;
    std::string bytes;
  };
  std::vector<Worker> running;
  size_t next = 0;
  size_t printed = 0;
  int finished = 0;
  Progress progress(static_cast<int>(files.size()));
  auto printReady = [&] {
    while (printed < files.size() && files[printed].done) {
      const FileReport& report = files[printed].report;
      if (!report.out.empty() || !report.err.empty()) progress.Clear();
      std::fputs(report.out.c_str(), stdout);
      std::fflush(stdout);
      if (!report.err.empty()) platform::WriteConsoleText(2, report.err);
      ++printed;
    }
    progress.Show(finished);
  };
  std::fflush(nullptr);
  while (next < files.size() || !running.empty()) {
    while (next < files.size() && static_cast<int>(running.size()) < jobs) {
      int channel[2];
      if (::pipe(channel) != 0) break;
      const pid_t pid = ::fork();
      if (pid == 0) {
        ::close(channel[0]);
        for (const Worker& other : running) ::close(other.descriptor);
        RunWorker(options, files[next], channel[1]);
      }
      ::close(channel[1]);
      if (pid < 0) {
        ::close(channel[0]);
        break;
      }
      running.push_back({pid, channel[0], next, {}});
      ++next;
    }
    if (running.empty()) {
      // No process could be started: the rest fail.
      for (; next < files.size(); ++next) {
        files[next].report.Err(files[next].file +
                               ": cannot start a worker process: " + std::strerror(errno));
        files[next].report.failed = true;
        files[next].done = true;
        ++finished;
      }
      printReady();
      break;
    }
    std::vector<pollfd> waits;
    for (const Worker& worker : running) waits.push_back({worker.descriptor, POLLIN, 0});
    if (::poll(waits.data(), waits.size(), -1) < 0 && errno != EINTR) break;
    for (size_t i = running.size(); i-- > 0;) {
      if (waits[i].revents == 0) continue;
      Worker& worker = running[i];
      char buffer[65536];
      const ssize_t got = ::read(worker.descriptor, buffer, sizeof buffer);
      if (got > 0) {
        worker.bytes.append(buffer, static_cast<size_t>(got));
        continue;
      }
      if (got < 0 && errno == EINTR) continue;
      // The worker has closed its end: it is done.
      ::close(worker.descriptor);
      int status = 0;
      while (::waitpid(worker.pid, &status, 0) < 0 && errno == EINTR) {
      }
      BatchFile& file = files[worker.file];
      if (!ReadResult(worker.bytes, file.report)) {
        file.report = FileReport{};
        const std::string why = WIFSIGNALED(status) ? std::string("the conversion crashed (") +
                                                          strsignal(WTERMSIG(status)) + ")"
                                                    : "the conversion ended without a result";
        file.report.Err(file.file + ": " + why);
        file.report.failed = true;
      }
      file.done = true;
      ++finished;
      running.erase(running.begin() + static_cast<std::ptrdiff_t>(i));
    }
    printReady();
  }
  progress.Clear();
  int pages = 0;
  int pagesWithErrors = 0;
  int failed = 0;
  for (const BatchFile& file : files) {
    pages += file.report.pages;
    pagesWithErrors += file.report.pagesWithErrors;
    if (file.report.failed || !file.done) ++failed;
  }
  platform::WriteConsoleText(2, "qobconv: " + std::to_string(files.size()) + " files, " +
                                    std::to_string(pages) + " pages, " +
                                    std::to_string(pagesWithErrors) + " pages with errors, " +
                                    std::to_string(failed) + " failed\n");
  return failed > 0 ? 2 : 0;
}

}  // namespace

bool ParseConverterArguments(int count, const char* const* arguments, ConverterOptions& options,
                             std::string& problem) {
  problem.clear();
  for (int i = 0; i < count && problem.empty(); ++i) {
    const char* argument = arguments[i];
    if (IsHelpArgument(argument)) {
      options.help = true;
      continue;
    }
    if (IsVersionArgument(argument)) {
      options.version = true;
      continue;
    }
    if (!IsOptionArgument(argument, kOutputKeywords)) {
      options.inputs.emplace_back(argument);
      continue;
    }
    if (ApplyOutputOption(argument + 1, options, problem)) continue;
    if (!ApplyOption(argument + 1)) problem = std::string("unknown option: ") + argument;
  }
  if (problem.empty() && options.inputs.empty() && !options.help && !options.version) {
    problem = "no file given";
  }
  FinishOptions();
  return problem.empty();
}

std::string DefaultOutputPrefix(const std::string& file) {
  std::string name = file;
  // A drive prefix, then every directory ('\' and '/' both separate them).
  if (name.size() >= 2 && name[1] == ':') name.erase(0, 2);
  size_t separator = name.find_last_of("\\/");
  if (separator != std::string::npos) name.erase(0, separator + 1);
  size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  return name;
}

std::string ConverterUsageText() {
  return R"(Usage: qobconv FILE|DIR... [option...]
Converts every page of fax files (STARFAX, FFF, Let's Beat Fax, TIFF, raw T.4,
raw bitmaps) into image files. The format is found from each file's content
unless a format option is given.

Format options (as qob reads them; '/' or '-', any case):
  /SFX /FFF /BTF    STARFAX, FFF, Let's Beat Fax (another container's
                    signature is read as what it is)
  /DEF[:items]      raw T.4 data: A4 B4 FINE NORMAL MH MR LSB MSB, a header
                    length; items not given are found from the data
  /BET[:items]      uncompressed bitmap: A4 B4 FINE NORMAL
  /RTC:n /NOE /LOG  EOLs that end a page, no damaged-line limit, decode logs
Output options:
  /PBM              one PBM per page, PREFIX-001.pbm ... (default)
  /PNG              one PNG per page, PREFIX-001.png ...
  /TIF              one multi-page Group 4 TIFF, PREFIX.tif
  /PDF              one multi-page PDF of Group 4 images, PREFIX.pdf
  /OUT:PREFIX       the outputs' prefix (default: the input's name without its
                    extension, in the current directory); with several inputs
                    or a directory, the directory of all outputs
  /PAGE:n           page n only
  /R                directories with their subdirectories
  /J:n              n files at once (default: one per core)
  --help, -h        this text;  --version  the version and libraries
A directory contributes its .FAX .FFF .BTF .TIF .TIFF .G3 files (any case).
Every output is written under a temporary name and renamed into place when
complete; an existing output is replaced (a symbolic link itself, not its
target). Exit status: 0 done, 1 usage error, 2 a file or page failed.
)";
}

bool HasFaxExtension(const std::string& name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  std::string extension = name.substr(dot + 1);
  for (char& c : extension) c = FoldAscii(c);
  static const std::set<std::string> kExtensions = {"FAX", "FFF", "BTF", "TIF", "TIFF", "G3"};
  return kExtensions.count(extension) != 0;
}

PageBitmap ReadPageBitmap() {
  const FaxFile& fax = CurrentFaxFile();
  PageBitmap page;
  // A TIFF page keeps its own width; the store's rows are whole 32-pixel units.
  page.width = std::max<int>(fax.format == FaxFormat::Tiff ? fax.tiffWidth : fax.width, 0);
  page.resolution = fax.resolution == 1 ? 1 : 0;
  const int decoded = std::max<int>(fax.decodedLines, 0);
  // The store holds 3000 rows at most; nothing beyond it is read.
  page.rows = std::min(page.resolution == 1 ? decoded : 2 * decoded,
                       store::kStorePageCount * store::kRowsPerStorePage);
  const int storeRowBytes = std::min(std::max<int>(fax.width, 0) / 8, store::kMaxRowBytes);
  const int copiedBytes = std::min(storeRowBytes, page.RowBytes());
  const size_t rowBytes = static_cast<size_t>(page.RowBytes());
  page.bits.assign(rowBytes * static_cast<size_t>(page.rows), 0);
  store::RowReader rows(storeRowBytes);
  for (int row = 0; row < page.rows; ++row) {
    // The store keeps 1 for white; pixels past its whole bytes stay white.
    const uint8_t* source = rows.Row(row);
    uint8_t* target = page.bits.data() + static_cast<size_t>(row) * rowBytes;
    for (int i = 0; i < copiedBytes; ++i) target[i] = static_cast<uint8_t>(~source[i]);
    // The bits past the width in the last byte are 0 (white).
    if (page.width % 8 != 0 && copiedBytes == page.RowBytes()) {
      target[copiedBytes - 1] =
          static_cast<uint8_t>(target[copiedBytes - 1] & (0xFF00 >> (page.width % 8)));
    }
  }
  return page;
}

std::string PageReportLine(int pageNumber, const PageBitmap& page) {
  const FaxFile& fax = CurrentFaxFile();
  char line[128];
  std::snprintf(line, sizeof line, "page %d: %dx%d %s %s lines=%d errors=%d", pageNumber,
                page.width, page.rows, page.resolution == 1 ? "fine" : "normal",
                container::ImageCodingName(container::CurrentImageCoding(fax)), fax.decodedLines,
                fax.errorLines);
  return line;
}

int RunConverter(const ConverterOptions& options) {
  // One file: converted here, its lines out as they come.
  const bool oneFile = options.inputs.size() == 1 &&
                       !platform::dos::IsDirectory(options.inputs.front()) &&
                       !fs::is_directory(options.inputs.front());
  if (oneFile) {
    const std::string& file = options.inputs.front();
    std::string prefix = options.output.empty() ? DefaultOutputPrefix(file) : options.output;
    if (options.imageFormat == ImageFormat::Tiff || options.imageFormat == ImageFormat::Pdf) {
      // The output never replaces the input it is made from.
      const std::string extension = OutputExtension(options.imageFormat);
      const auto input = FileIdentity(platform::dos::ResolveHostPath(file));
      for (int n = 2; input.second != 0 && FileIdentity(prefix + extension) == input; ++n) {
        prefix = (options.output.empty() ? DefaultOutputPrefix(file) : options.output) + "_" +
                 std::to_string(n);
      }
    }
    FileReport report;
    report.immediate = true;
    ConvertFile(options, file, prefix, report);
    return report.status;
  }
  std::vector<std::string> names;
  for (const std::string& input : options.inputs) {
    const std::string host = platform::dos::ResolveHostPath(input);
    std::error_code error;
    if (fs::is_directory(host, error)) {
      CollectDirectory(host, options.recursive, names);
    } else {
      names.push_back(input);
    }
  }
  std::string directory;
  if (!options.output.empty()) {
    directory = options.output;
    std::error_code error;
    fs::create_directories(directory, error);
    if (!fs::is_directory(directory, error)) {
      platform::WriteConsoleText(2,
                                 "qobconv: cannot make the output directory " + directory + "\n");
      return 2;
    }
    if (directory.back() != '/') directory += '/';
  }
  std::vector<BatchFile> files(names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    files[i].file = names[i];
    files[i].report.linePrefix = names[i] + ": ";
  }
  AssignPrefixes(files, directory, options.imageFormat);
  return RunBatch(options, files);
}

int ConverterMain(int argc, char** argv) {
  platform::InitMachine(platform::HostUse::Converter);
  ConverterOptions options;
  std::string problem;
  const bool parsed = ParseConverterArguments(argc - 1, argv + 1, options, problem);
  if (options.help) {
    std::fputs(ConverterUsageText().c_str(), stdout);
    return 0;
  }
  if (options.version) {
    // qpdf last, as the library only the converter writes with.
    const std::string version = VersionText("qobconv") + "  qpdf " + QpdfVersion() + "\n";
    std::fputs(version.c_str(), stdout);
    return 0;
  }
  if (!parsed) {
    platform::WriteConsoleText(2, "qobconv: " + problem + "\n" + ConverterUsageText());
    return 1;
  }
  return RunConverter(options);
}

}  // namespace qob::control
