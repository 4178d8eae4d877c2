// Fuzzes the command lines of both programs over arbitrary argument vectors:
// the input, split at each NUL byte, gives the arguments after the program's
// name. The viewer's reading of them (options, then the path argument, whose
// directory it makes current) and the converter's must end in a run with
// settings in their ranges, the usage screen or a path error, without
// ending the process. The paths lead into a scratch directory with a few
// fax files, Shift-JIS names and a drive B:, or anywhere on the host, which
// is only looked at.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "container/fax_file.h"
#include "control/converter.h"
#include "control/run.h"
#include "control/run_settings.h"
#include "fuzz_sandbox.h"
#include "platform/machine.h"

namespace {

using namespace qob;

// Arguments beyond these are left out: more of them find nothing new.
constexpr size_t kMaxArguments = 64;

// The directory every run starts in, and drive B:. The fuzzer's own
// directory comes back after each run: its corpus paths may be relative.
struct CommandLineHost {
  fuzz::Sandbox sandbox;
  int startDirectory = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  int workDirectory = -1;
  struct stat workInfo {};

  CommandLineHost() {
    const std::string work = sandbox.MakeDirectory("work");
    sandbox.MakeDirectory("work/FAX");
    sandbox.MakeDirectory("work/\xe8\xab\x8b\xe6\xb1\x82");  // 請求, UTF-8
    sandbox.MakeFile("work/letter.fax", "SF");
    sandbox.MakeFile("work/FAX/P1.FAX", "SF");
    sandbox.MakeFile("work/FAX/invoice-march.fax", "SF");
    sandbox.MakeFile("work/FAX/\x95\x5c.fax", "SF");  // 表 in Shift-JIS: its second byte is '\'
    sandbox.MakeFile("work/\xe8\xab\x8b\xe6\xb1\x82/\xe6\x9b\xb8.fax", "SF");
    const std::string driveB = sandbox.MakeDirectory("b/FAX");
    sandbox.MakeFile("b/FAX/P1.FAX", "SF");
    ::setenv("QOB_DRIVE_B", (sandbox.path() + "/b").c_str(), 1);
    workDirectory = ::open(work.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (startDirectory < 0 || workDirectory < 0 || ::fstat(workDirectory, &workInfo) != 0) {
      std::abort();
    }
  }

  void Enter() const {
    if (::fchdir(workDirectory) != 0) std::abort();
  }
  void Leave() const {
    if (::fchdir(startDirectory) != 0) std::abort();
  }
  bool StillInWorkDirectory() const {
    struct stat here;
    return ::stat(".", &here) == 0 && here.st_dev == workInfo.st_dev &&
           here.st_ino == workInfo.st_ino;
  }
};

// The settings the options can give, whatever the arguments were.
void CheckSettings() {
  const control::RunSettings& settings = control::CurrentRunSettings();
  const container::FaxFile& file = container::CurrentFaxFile();
  if (settings.initialZoom < 0x7F01 || settings.initialZoom > 0x7F03) std::abort();
  if (settings.initialDirection < 0 || settings.initialDirection > 3) std::abort();
  if (settings.scrollStep != 8 && settings.scrollStep != 16 && settings.scrollStep != 32) {
    std::abort();
  }
  if (settings.rtcCount < 2) std::abort();
  if (file.width != container::kWidthA4 && file.width != container::kWidthB4) std::abort();
  if (file.resolution < 0 || file.resolution > 1 || file.coding < 0 || file.coding > 1 ||
      file.bitOrder < 0 || file.bitOrder > 1) {
    std::abort();
  }
  if (file.headerOffset < 0 || file.headerOffset > 9999) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const CommandLineHost host;
  std::vector<std::string> words(1);
  for (size_t i = 0; i < size && words.size() <= kMaxArguments; ++i) {
    if (data[i] == '\0') {
      words.emplace_back();
    } else {
      words.back() += static_cast<char>(data[i]);
    }
  }
  std::vector<const char*> arguments{"qob"};
  for (const std::string& word : words) arguments.push_back(word.c_str());
  const int count = static_cast<int>(arguments.size());

  // DOS as at power-on: no directory remembered, the drives read anew.
  platform::CurrentMachine().dos = platform::dos::DosState{};
  host.Enter();
  container::CurrentFaxFile() = container::FaxFile{};
  std::optional<std::string> fileName;
  switch (control::ReadCommandLine(count, arguments.data(), fileName)) {
    case control::CommandLineOutcome::Run:
      CheckSettings();
      // A path that names a file gives its name; one that names nothing
      // more than a directory or a drive gives none.
      if (fileName && fileName->empty()) std::abort();
      break;
    case control::CommandLineOutcome::Usage:
      // The usage screen comes before the path is looked at.
      if (!host.StillInWorkDirectory() || fileName) std::abort();
      break;
    case control::CommandLineOutcome::Help:
    case control::CommandLineOutcome::Version:
    case control::CommandLineOutcome::PathRejected:
      if (fileName) std::abort();
      break;
  }

  host.Enter();
  container::CurrentFaxFile() = container::FaxFile{};
  control::CurrentRunSettings() = control::RunSettings{};
  control::ConverterOptions options;
  std::string problem;
  if (control::ParseConverterArguments(count - 1, arguments.data() + 1, options, problem)) {
    CheckSettings();
    if (options.inputs.empty() && !options.help && !options.version) std::abort();
    if (options.page < 0 || options.page > 99 || options.jobs < 0) std::abort();
    for (const std::string& input : options.inputs) {
      control::DefaultOutputPrefix(input);
      control::HasFaxExtension(input);
    }
  } else if (problem.empty()) {
    std::abort();
  }
  // What DOS remembered goes within the run that made it (the fuzzer takes
  // memory a run keeps for a leak, and looks again at length).
  platform::CurrentMachine().dos = platform::dos::DosState{};
  host.Leave();
  return 0;
}
