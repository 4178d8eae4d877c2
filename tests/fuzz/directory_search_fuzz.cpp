// Fuzzes the DOS directory search over arbitrary host names. The input,
// split at each NUL byte, gives a search mask and then the names (split
// again at '/', which no host name holds). Their 8.3 names are made from
// memory first; then the names become files of a directory on drive Q:,
// each holding its number, which is listed, searched with the mask and
// opened by every name it lists and by its own host name. No name may
// crash or hang the search, and every 8.3 name must stand for the file
// it was given to.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "fuzz_sandbox.h"
#include "platform/dos.h"
#include "platform/machine.h"

namespace {

using namespace qob::platform;

// Files beyond these are left out: more of them find nothing new.
constexpr size_t kMaxNames = 24;
// The longest name a Linux file system holds.
constexpr size_t kMaxNameBytes = 255;
constexpr uint8_t kEveryEntry =
    dos::kAttributeHidden | dos::kAttributeSystem | dos::kAttributeDirectory;

// Drive Q: with the directory D the names are made in.
struct SearchHost {
  qob::fuzz::Sandbox sandbox;
  int directory = -1;

  SearchHost() {
    sandbox.MakeDirectory("q/d");
    ::setenv("QOB_DRIVE_Q", (sandbox.path() + "/q").c_str(), 1);
    directory = ::open((sandbox.path() + "/q/d").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory < 0) std::abort();
  }
};

// Whether a name is an 8.3 name as DOS shows it: up to eight bytes, and
// after a dot up to three, with no blank, wildcard or control byte.
bool IsShortName(const std::string& name) {
  const size_t dot = name.find('.');
  const size_t base = dot == std::string::npos ? name.size() : dot;
  const size_t extension = dot == std::string::npos ? 0 : name.size() - dot - 1;
  if (base == 0 || base > 8 || extension > 3) return false;
  if (dot != std::string::npos && name.find('.', dot + 1) != std::string::npos) return false;
  for (char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= ' ' || byte == '*' || byte == '?' || byte == '/' || byte == 0x7F) return false;
  }
  return true;
}

// The number written in a file that the search opened.
long NumberIn(const std::string& dosName) {
  const int handle = dos::OpenRead(dosName);
  if (handle < 0) return -1;
  char text[16] = {};
  const long got = dos::Read(handle, text, sizeof text - 1);
  dos::Close(handle);
  return got > 0 ? std::strtol(text, nullptr, 10) : -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const SearchHost host;
  std::vector<std::string> pieces(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == '\0' || (data[i] == '/' && pieces.size() > 1)) {
      pieces.emplace_back();
    } else {
      pieces.back() += static_cast<char>(data[i]);
    }
  }
  const std::string mask = pieces[0];
  std::set<std::string> unique;
  std::vector<std::string> names;
  for (size_t i = 1; i < pieces.size() && names.size() < kMaxNames; ++i) {
    const std::string& name = pieces[i];
    if (name.empty() || name == "." || name == ".." || name.size() > kMaxNameBytes) continue;
    if (unique.insert(name).second) names.push_back(name);
  }

  // The names from memory alone: one 8.3 name each, none given twice (no
  // stem runs out of its millions of aliases here).
  std::vector<dos::NameEntry> shortNames = dos::ShortNames(names);
  if (shortNames.size() != names.size()) std::abort();
  std::unordered_map<std::string, size_t> byDosName;
  for (size_t i = 0; i < shortNames.size(); ++i) {
    const std::string& dosName = shortNames[i].dosName;
    if (!IsShortName(dosName) || !byDosName.emplace(dosName, i).second) std::abort();
    if (!dos::MatchesMask(dosName, dosName)) std::abort();
    dos::MatchesMask(dosName, mask);
  }

  // The same names as files, each holding its number in `created`.
  std::vector<std::string> created;
  for (const std::string& name : names) {
    const int file =
        ::openat(host.directory, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (file < 0) continue;
    const std::string number = std::to_string(created.size());
    if (::write(file, number.data(), number.size()) != static_cast<ssize_t>(number.size())) {
      std::abort();
    }
    ::close(file);
    created.push_back(name);
  }
  std::unordered_map<std::string, size_t> numberOf;
  for (size_t i = 0; i < created.size(); ++i) numberOf.emplace(created[i], i);

  {
    // DOS as at power-on: no directory remembered.
    CurrentMachine().dos = dos::DosState{};
    const std::vector<dos::NameEntry> expected = dos::ShortNames(created);
    std::unordered_map<std::string, std::string> hostNameOf;
    for (const dos::NameEntry& entry : expected) hostNameOf.emplace(entry.dosName, entry.hostName);

    // The whole listing: "." and "..", then each file once, by the 8.3 name
    // the names from memory gave it, which opens that very file.
    dos::FindData found;
    std::set<std::string> listed;
    size_t entries = 0;
    for (int result = dos::FindFirst("Q:\\D\\*.*", kEveryEntry, found); result == 0;
         result = dos::FindNext(found)) {
      const std::string name = found.name;
      if (++entries > created.size() + 2) std::abort();  // a search that never ends
      if (entries <= 2) {
        if (name != (entries == 1 ? "." : "..")) std::abort();
        continue;
      }
      auto host = hostNameOf.find(name);
      if (host == hostNameOf.end() || !listed.insert(name).second) std::abort();
      if (NumberIn("Q:\\D\\" + name) != static_cast<long>(numberOf.at(host->second))) {
        std::abort();
      }
      if (dos::HostFileName("Q:\\D\\" + name) != "Q:\\D\\" + host->second) std::abort();
    }
    if (listed.size() != created.size()) std::abort();

    // The mask's search ends, and in D (a mask without a separator) it gives
    // names the listing gave.
    const bool inD = mask.find_first_of("\\/") == std::string::npos;
    entries = 0;
    for (int result = dos::FindFirst("Q:\\D\\" + mask, kEveryEntry, found); result == 0;
         result = dos::FindNext(found)) {
      const std::string name = found.name;
      if (++entries > kMaxNames + 2) std::abort();
      if (inD && name != "." && name != ".." && listed.count(name) == 0) std::abort();
    }

    // A host name opens its own file: an exact match comes first. A name
    // with a '\' in it names a path, and is only looked up.
    for (size_t i = 0; i < created.size(); ++i) {
      const std::string& name = created[i];
      if (name.find('\\') != std::string::npos) {
        dos::ResolveHostPath("Q:\\D\\" + name);
      } else if (NumberIn("Q:\\D\\" + name) != static_cast<long>(i)) {
        std::abort();
      }
    }
  }

  // What DOS remembered goes within the run that made it (the fuzzer takes
  // memory a run keeps for a leak, and looks again at length).
  CurrentMachine().dos = dos::DosState{};
  for (const std::string& name : created) {
    if (::unlinkat(host.directory, name.c_str(), 0) != 0) std::abort();
  }
  return 0;
}
