// DOS file and directory services on host files through POSIX calls: the
// lettered drives of QOB_DRIVE_A .. QOB_DRIVE_Z with their own current
// directories, 8.3 names for host names, and the critical-error hook.
#include "platform/dos.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unordered_set>

#include "platform/machine.h"

namespace qob::platform::dos {

struct FindData::Listing {
  struct Entry {
    std::string name;  // 8.3 name
    uint8_t attribute = 0;
    uint16_t time = 0;
    uint16_t date = 0;
    uint32_t size = 0;
  };
  std::vector<Entry> entries;
};

namespace {

DosState& State() {
  return CurrentMachine().dos;
}

// Reads the drive settings once, on first use. A relative setting is taken
// from the process's current directory at that moment and kept absolute, so
// that later directory changes do not move the drive.
DosState& Loaded() {
  DosState& state = State();
  if (state.loaded) return state;
  state.loaded = true;
  for (int i = 0; i < kDriveCount; ++i) {
    std::string variable = "QOB_DRIVE_";
    variable += static_cast<char>('A' + i);
    const char* value = std::getenv(variable.c_str());
    Drive& drive = state.drives[static_cast<size_t>(i)];
    drive = Drive{};
    if (value == nullptr || *value == '\0') continue;
    drive.present = true;
    char resolved[PATH_MAX];
    drive.root =
        ::realpath(value, resolved) != nullptr ? std::string(resolved) : std::string(value);
  }
  return state;
}

char FoldAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

std::string UpperAscii(std::string text) {
  for (char& c : text) c = FoldAscii(c);
  return text;
}

bool EqualIgnoringAsciiCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  }
  return true;
}

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

// The failures DOS reports through its critical-error handler: the medium,
// not the name. A missing file or a refused permission is an ordinary error.
bool IsMediumError(int hostError) {
  switch (hostError) {
    case EIO:
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
    case EMEDIUMTYPE:
    case EROFS:
      return true;
    default:
      return false;
  }
}

uint16_t CriticalErrorCode(int hostError, bool writing) {
  switch (hostError) {
    case EROFS:
      return kErrorWriteProtected;
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
      return kErrorDriveNotReady;
    case EMEDIUMTYPE:
      return kErrorUnknownMedia;
    default:
      return writing ? kErrorWriteFault : kErrorReadFault;
  }
}

// Runs one host call (which returns a negative value with errno set on
// failure) the way DOS runs a disk operation: a failure of the medium goes to
// the installed critical-error handler, and the call is made again as long as
// the handler answers Retry. Without a handler the failure stands. Injected
// failures (tests) hit the operation's own call, not the name lookup before it.
enum class Step { Operation, Lookup };

template <typename Call>
auto WithCriticalErrors(bool writing, Call call, Step step = Step::Operation) -> decltype(call()) {
  DosState& state = State();
  for (;;) {
    decltype(call()) result;
    if (step == Step::Operation && state.injectedCount > 0) {
      --state.injectedCount;
      errno = state.injectedError;
      result = -1;
    } else {
      result = call();
    }
    if (result >= 0) return result;
    int hostError = errno;
    if (!IsMediumError(hostError) || state.handler == nullptr) {
      errno = hostError;
      return result;
    }
    uint16_t status = writing ? kStatusWriting : 0;
    CriticalAction action = state.handler(status, CriticalErrorCode(hostError, writing));
    if (action != CriticalAction::Retry) {
      errno = hostError;
      return result;
    }
  }
}

int StatPath(const std::string& host, struct stat& info, Step step = Step::Operation) {
  return WithCriticalErrors(
      false, [&] { return ::stat(host.c_str(), &info); }, step);
}

// The names in a host directory without "." and "..", or -1.
int ReadDirectoryNames(const std::string& directory, std::vector<std::string>& names,
                       Step step = Step::Lookup) {
  return WithCriticalErrors(
      false,
      [&]() -> int {
        names.clear();
        DIR* listing = ::opendir(directory.empty() ? "." : directory.c_str());
        if (listing == nullptr) return -1;
        errno = 0;
        while (dirent* entry = ::readdir(listing)) {
          if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            names.emplace_back(entry->d_name);
          }
        }
        int readError = errno;
        ::closedir(listing);
        if (readError != 0) {
          errno = readError;
          return -1;
        }
        return 0;
      },
      step);
}

// Listing order: names ignoring the case of A-Z, then by their bytes.
bool ListsBefore(const std::string& a, const std::string& b) {
  std::string foldedA = UpperAscii(a);
  std::string foldedB = UpperAscii(b);
  if (foldedA != foldedB) return foldedA < foldedB;
  return a < b;
}

// The characters DOS allows in an 8.3 name besides letters and digits.
bool IsNameCharacter(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::strchr("$%'-_@~`!(){}^#&", c) != nullptr && c != '\0';
}

// Whether an upper-case name is a valid 8.3 name as it stands.
bool IsValidShortName(const std::string& name) {
  size_t dot = name.find('.');
  std::string base = name.substr(0, dot);
  std::string extension = dot == std::string::npos ? std::string() : name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || extension.size() > 3) return false;
  if (dot != std::string::npos && extension.empty()) return false;
  for (char c : base + extension) {
    if (!IsNameCharacter(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// A name part cleaned for an alias: blanks and dots dropped, each character
// DOS does not allow (a multi-byte UTF-8 character counting as one) as '_'.
std::string CleanAliasPart(const std::string& part) {
  std::string out;
  for (char character : part) {
    auto c = static_cast<unsigned char>(character);
    if (c == ' ' || c == '.') continue;
    if (c >= 0x80 && c < 0xC0) continue;  // a UTF-8 continuation byte
    out += IsNameCharacter(c) ? static_cast<char>(c) : '_';
  }
  return out;
}

std::string JoinHost(const std::string& directory, const std::string& name) {
  if (directory.empty()) return name;
  if (directory.back() == '/') return directory + name;
  return directory + "/" + name;
}

// The entry of directory `directory` that `component` names: itself when it
// exists, else the first entry (in listing order) equal to it but for the
// case of A-Z, else the entry whose 8.3 name it is.
std::string FindComponent(const std::string& directory, const std::string& component) {
  struct stat info;
  std::string exact = JoinHost(directory, component);
  if (WithCriticalErrors(
          false, [&] { return ::lstat(exact.c_str(), &info); }, Step::Lookup) == 0) {
    return component;
  }
  std::vector<std::string> names;
  if (ReadDirectoryNames(directory, names) != 0) return component;
  std::sort(names.begin(), names.end(), ListsBefore);
  for (const std::string& name : names) {
    if (EqualIgnoringAsciiCase(name, component)) return name;
  }
  for (const NameEntry& entry : ShortNames(names)) {
    if (EqualIgnoringAsciiCase(entry.dosName, component)) return entry.hostName;
  }
  return component;
}

// A DOS name taken apart: its drive and its host path.
struct HostName {
  bool ok = false;                      // false: no such drive, or above the drive's root
  int drive = 0;                        // 0 host, 1..26 lettered
  std::string host;                     // the host path
  bool isRoot = false;                  // names the root of its drive (or of the host)
  std::vector<std::string> components;  // lettered drives: host names below the root
};

std::vector<std::string> SplitComponents(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = start;
    while (end < text.size() && !IsSeparator(text[end])) ++end;
    if (end > start) parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

HostName TranslateName(const std::string& dosName) {
  DosState& state = Loaded();
  HostName result;
  result.drive = DriveOfName(dosName);
  if (result.drive < 0) return result;
  if (result.drive == 0) {
    std::string resolved;
    bool absolute = !dosName.empty() && IsSeparator(dosName[0]);
    if (absolute) resolved = "/";
    for (const std::string& component : SplitComponents(dosName)) {
      std::string found = (component == "." || component == "..")
                              ? component
                              : FindComponent(resolved.empty() ? "." : resolved, component);
      if (resolved.empty() || resolved.back() == '/') {
        resolved += found;
      } else {
        resolved += "/" + found;
      }
    }
    result.ok = true;
    result.host = resolved.empty() ? std::string(".") : resolved;
    struct stat here, root;
    result.isRoot = ::stat(result.host.c_str(), &here) == 0 && ::stat("/", &root) == 0 &&
                    here.st_dev == root.st_dev && here.st_ino == root.st_ino;
    return result;
  }
  const Drive& drive = state.drives[static_cast<size_t>(result.drive - 1)];
  if (!drive.present) return result;
  std::string rest = dosName.substr(2);
  std::vector<std::string> components;
  if (rest.empty() || !IsSeparator(rest[0])) components = drive.current;
  std::string host = drive.root;
  auto rebuild = [&] {
    host = drive.root;
    for (const std::string& component : components) host = JoinHost(host, component);
  };
  rebuild();
  for (const std::string& component : SplitComponents(rest)) {
    if (component == ".") continue;
    if (component == "..") {
      // DOS has nothing above the root of a drive.
      if (components.empty()) return result;
      components.pop_back();
      rebuild();
      continue;
    }
    std::string found = FindComponent(host, component);
    components.push_back(found);
    host = JoinHost(host, found);
  }
  result.ok = true;
  result.host = host;
  result.isRoot = components.empty();
  result.components = std::move(components);
  return result;
}

// The 8.3 name of one host entry, found in its directory's listing.
std::string ShortNameIn(const std::string& directory, const std::string& hostName) {
  std::vector<std::string> names;
  if (ReadDirectoryNames(directory, names) == 0) {
    for (const NameEntry& entry : ShortNames(names)) {
      if (entry.hostName == hostName) return entry.dosName;
    }
  }
  return UpperAscii(hostName);
}

// DOS packed date and time of a host time, clamped to what they can hold.
void PackTime(time_t when, uint16_t& date, uint16_t& time) {
  struct tm local {};
  if (::localtime_r(&when, &local) == nullptr || local.tm_year < 80) {
    date = (0 << 9) | (1 << 5) | 1;  // 1 January 1980
    time = 0;
    return;
  }
  int year = std::min(local.tm_year - 80, 127);
  date = static_cast<uint16_t>(year << 9 | (local.tm_mon + 1) << 5 | local.tm_mday);
  time = static_cast<uint16_t>(local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2);
}

FindData::Listing::Entry EntryOf(const std::string& name, const struct stat& info, bool hidden) {
  FindData::Listing::Entry entry;
  entry.name = name;
  if (S_ISDIR(info.st_mode)) {
    entry.attribute = kAttributeDirectory;
  } else {
    entry.attribute = kAttributeArchive;
    entry.size = info.st_size > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<uint32_t>(info.st_size);
  }
  if ((info.st_mode & S_IWUSR) == 0) entry.attribute |= kAttributeReadOnly;
  if (hidden) entry.attribute |= kAttributeHidden;
  PackTime(info.st_mtime, entry.date, entry.time);
  return entry;
}

// Builds the listing of one host directory: "." and ".." first where the
// directory has a parent on its drive, then every file and directory in
// listing order. Host names beginning with '.' are hidden; entries that are
// neither files nor directories (devices, sockets, broken links) are left out.
std::shared_ptr<FindData::Listing> BuildListing(const HostName& directory) {
  auto listing = std::make_shared<FindData::Listing>();
  struct stat info;
  if (!directory.isRoot && StatPath(directory.host, info, Step::Lookup) == 0) {
    listing->entries.push_back(EntryOf(".", info, false));
    listing->entries.push_back(EntryOf("..", info, false));
  }
  std::vector<std::string> names;
  if (ReadDirectoryNames(directory.host, names, Step::Operation) != 0) return nullptr;
  std::sort(names.begin(), names.end(), ListsBefore);
  for (const NameEntry& name : ShortNames(names)) {
    if (StatPath(JoinHost(directory.host, name.hostName), info, Step::Lookup) != 0) continue;
    if (!S_ISDIR(info.st_mode) && !S_ISREG(info.st_mode)) continue;
    listing->entries.push_back(EntryOf(name.dosName, info, name.hostName[0] == '.'));
  }
  return listing;
}

// The 11 characters of a name or mask in a directory entry: base padded to 8,
// extension to 3, letters in upper case; '*' fills the rest of its part with '?'.
std::array<char, 11> EntryForm(const std::string& text, bool isMask) {
  std::array<char, 11> form;
  form.fill(' ');
  std::string base = text;
  std::string extension;
  if (isMask || (text != "." && text != "..")) {
    size_t dot = text.find('.');
    if (dot != std::string::npos) {
      base = text.substr(0, dot);
      extension = text.substr(dot + 1);
    }
  }
  auto place = [&](const std::string& part, size_t first, size_t length) {
    for (size_t i = 0; i < part.size() && i < length; ++i) {
      if (part[i] == '*') {
        for (size_t j = i; j < length; ++j) form[first + j] = '?';
        return;
      }
      form[first + i] = FoldAscii(part[i]);
    }
  };
  place(base, 0, 8);
  place(extension, 8, 3);
  return form;
}

bool Admits(uint8_t searchAttributes, uint8_t entryAttribute) {
  constexpr uint8_t kSpecial = kAttributeHidden | kAttributeSystem | kAttributeDirectory;
  return (entryAttribute & kSpecial & ~searchAttributes) == 0;
}

int FindFrom(FindData& data) {
  if (!data.listing) return -1;
  while (data.next < data.listing->entries.size()) {
    const FindData::Listing::Entry& entry = data.listing->entries[data.next++];
    if (!Admits(data.searchAttributes, entry.attribute)) continue;
    if (!MatchesMask(entry.name, data.mask)) continue;
    data.attribute = entry.attribute;
    data.time = entry.time;
    data.date = entry.date;
    data.size = entry.size;
    std::memset(data.name, 0, sizeof data.name);
    std::memcpy(data.name, entry.name.data(), std::min(entry.name.size(), sizeof data.name - 1));
    return 0;
  }
  return -1;
}

}  // namespace

std::string ResolveHostPath(const std::string& dosName) {
  HostName name = TranslateName(dosName);
  return name.ok ? name.host : std::string();
}

int OpenRead(const std::string& name) {
  std::string host = ResolveHostPath(name);
  if (host.empty()) return -1;
  int fd = WithCriticalErrors(false, [&] { return ::open(host.c_str(), O_RDONLY | O_CLOEXEC); });
  if (fd < 0) return -1;
  struct stat info;
  // DOS opens files, not directories.
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

int Create(const std::string& name) {
  std::string host = ResolveHostPath(name);
  if (host.empty()) return -1;
  int fd = WithCriticalErrors(
      true, [&] { return ::open(host.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644); });
  return fd < 0 ? -1 : fd;
}

long Read(int handle, void* buffer, size_t count) {
  size_t total = 0;
  auto* bytes = static_cast<uint8_t*>(buffer);
  while (total < count) {
    ssize_t got = WithCriticalErrors(false, [&]() -> ssize_t {
      ssize_t n;
      do {
        n = ::read(handle, bytes + total, count - total);
      } while (n < 0 && errno == EINTR);
      return n;
    });
    if (got < 0) return total > 0 ? static_cast<long>(total) : -1;
    if (got == 0) break;
    total += static_cast<size_t>(got);
  }
  return static_cast<long>(total);
}

long Write(int handle, const void* buffer, size_t count) {
  size_t total = 0;
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  while (total < count) {
    ssize_t put = WithCriticalErrors(true, [&]() -> ssize_t {
      ssize_t n;
      do {
        n = ::write(handle, bytes + total, count - total);
      } while (n < 0 && errno == EINTR);
      return n;
    });
    if (put < 0) return total > 0 ? static_cast<long>(total) : -1;
    total += static_cast<size_t>(put);
  }
  return static_cast<long>(total);
}

int64_t Seek(int handle, int64_t offset, SeekFrom from) {
  int whence =
      from == SeekFrom::Start ? SEEK_SET : (from == SeekFrom::Current ? SEEK_CUR : SEEK_END);
  off_t position = ::lseek(handle, static_cast<off_t>(offset), whence);
  return position < 0 ? -1 : static_cast<int64_t>(position);
}

int Close(int handle) {
  return ::close(handle) == 0 ? 0 : -1;
}

bool Exists(const std::string& name) {
  struct stat info;
  std::string host = ResolveHostPath(name);
  return !host.empty() && StatPath(host, info) == 0 && S_ISREG(info.st_mode);
}

bool IsDirectory(const std::string& name) {
  struct stat info;
  std::string host = ResolveHostPath(name);
  return !host.empty() && StatPath(host, info) == 0 && S_ISDIR(info.st_mode);
}

int64_t Length(int handle) {
  int64_t here = Seek(handle, 0, SeekFrom::Current);
  if (here < 0) return -1;
  int64_t end = Seek(handle, 0, SeekFrom::End);
  Seek(handle, here, SeekFrom::Start);
  return end;
}

int DriveOfName(const std::string& dosName) {
  if (dosName.size() < 2 || dosName[1] != ':') return 0;
  char letter = FoldAscii(dosName[0]);
  if (letter < 'A' || letter > 'Z') return -1;
  return letter - 'A' + 1;
}

std::optional<std::string> CurrentDirectory(int drive) {
  DosState& state = Loaded();
  if (drive == 0) {
    char buffer[PATH_MAX];
    if (::getcwd(buffer, sizeof buffer) == nullptr) return std::nullopt;
    return std::string(buffer);
  }
  if (drive < 1 || drive > kDriveCount) return std::nullopt;
  const Drive& entry = state.drives[static_cast<size_t>(drive - 1)];
  if (!entry.present) return std::nullopt;
  std::string text;
  text += static_cast<char>('A' + drive - 1);
  text += ":\\";
  std::string host = entry.root;
  for (size_t i = 0; i < entry.current.size(); ++i) {
    if (i > 0) text += '\\';
    text += ShortNameIn(host, entry.current[i]);
    host = JoinHost(host, entry.current[i]);
  }
  return text;
}

int ChangeDirectory(const std::string& dosName) {
  HostName name = TranslateName(dosName);
  if (!name.ok) return -1;
  struct stat info;
  if (StatPath(name.host, info) != 0 || !S_ISDIR(info.st_mode)) return -1;
  if (name.drive == 0) {
    return WithCriticalErrors(false, [&] { return ::chdir(name.host.c_str()); }) == 0 ? 0 : -1;
  }
  Loaded().drives[static_cast<size_t>(name.drive - 1)].current = name.components;
  return 0;
}

int FindFirst(const std::string& pattern, uint8_t attributes, FindData& data) {
  data = FindData{};
  size_t split = DriveOfName(pattern) > 0 ? 2 : 0;
  size_t separator = pattern.find_last_of("\\/");
  if (separator != std::string::npos && separator + 1 > split) split = separator + 1;
  std::string mask = pattern.substr(split);
  if (mask.empty()) return -1;
  HostName directory = TranslateName(pattern.substr(0, split));
  if (!directory.ok) return -1;
  struct stat info;
  if (StatPath(directory.host, info) != 0 || !S_ISDIR(info.st_mode)) return -1;
  data.listing = BuildListing(directory);
  data.mask = UpperAscii(mask);
  data.searchAttributes = attributes;
  data.next = 0;
  return FindFrom(data);
}

int FindNext(FindData& data) {
  return FindFrom(data);
}

bool MatchesMask(const std::string& name83, const std::string& mask) {
  std::array<char, 11> name = EntryForm(name83, false);
  std::array<char, 11> pattern = EntryForm(mask, true);
  for (size_t i = 0; i < name.size(); ++i) {
    if (pattern[i] != '?' && pattern[i] != name[i]) return false;
  }
  return true;
}

std::vector<NameEntry> ShortNames(const std::vector<std::string>& hostNames) {
  std::vector<std::string> order = hostNames;
  std::sort(order.begin(), order.end(), ListsBefore);
  std::vector<NameEntry> entries(order.size());
  std::unordered_set<std::string> taken;
  auto isTaken = [&](const std::string& name) { return taken.count(name) != 0; };
  // Names that are valid 8.3 names in upper case keep them; the first of
  // several that differ only in case wins.
  for (size_t i = 0; i < order.size(); ++i) {
    entries[i].hostName = order[i];
    std::string upper = UpperAscii(order[i]);
    if (IsValidShortName(upper) && !isTaken(upper)) {
      entries[i].dosName = upper;
      taken.insert(upper);
    }
  }
  // The others get aliases in the DOS manner: up to six characters of the
  // name, "~n", and up to three of the extension after the last dot.
  for (NameEntry& entry : entries) {
    if (!entry.dosName.empty()) continue;
    std::string upper = UpperAscii(entry.hostName);
    size_t leading = upper.find_first_not_of('.');
    std::string stem = leading == std::string::npos ? std::string() : upper.substr(leading);
    size_t dot = stem.find_last_of('.');
    std::string base = CleanAliasPart(stem.substr(0, dot));
    std::string extension =
        dot == std::string::npos ? std::string() : CleanAliasPart(stem.substr(dot + 1));
    if (extension.size() > 3) extension.resize(3);
    if (base.empty()) base = "_";
    for (int n = 1;; ++n) {
      std::string tail = "~" + std::to_string(n);
      std::string alias = base.substr(0, std::min(base.size(), 8 - tail.size())) + tail;
      if (!extension.empty()) alias += "." + extension;
      if (!isTaken(alias)) {
        entry.dosName = alias;
        taken.insert(alias);
        break;
      }
    }
  }
  return entries;
}

void SetCriticalErrorHandler(CriticalErrorHandlerFunction handler) {
  State().handler = handler;
}

void InjectMediumErrors(int count, int hostError) {
  State().injectedCount = count;
  State().injectedError = hostError;
}

}  // namespace qob::platform::dos
