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
#include <functional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "platform/codepage.h"
#include "platform/machine.h"

namespace qob::platform::dos {

struct DirectoryNames {
  // The directory and its state when it was read: a directory whose
  // modification and change times still match has the same entries.
  dev_t device = 0;
  ino_t inode = 0;
  timespec modified{};
  timespec changed{};
  std::vector<NameEntry> entries;            // in listing order
  std::vector<std::string> foldedHostNames;  // by entry, for the match ignoring case
  // The look-ups, their keys viewing the strings above (which stay in place).
  std::unordered_map<std::string_view, size_t> byHostName;
  std::unordered_map<std::string_view, size_t> byFoldedHostName;  // the first in listing order
  std::unordered_map<std::string_view, size_t> byDosName;
};

struct FindData::Listing {
  struct Entry {
    std::string name;  // 8.3 name
    uint8_t attribute = 0;
    uint16_t time = 0;
    uint16_t date = 0;
    uint32_t size = 0;
  };
  Listing() = default;
  Listing(const Listing&) = delete;
  Listing& operator=(const Listing&) = delete;
  ~Listing() {
    if (directory >= 0) ::close(directory);
  }
  std::vector<Entry> leading;  // "." and "..", where the directory has them
  std::shared_ptr<const DirectoryNames> names;
  // The directory the entries are looked at through when they are handed
  // out, whatever the process's current directory is by then.
  int directory = -1;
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

// The bytes of the Shift-JIS character at `index`: 2 for a lead byte with a
// byte after it, else 1.
size_t SjisCharacterBytes(const std::string& text, size_t index) {
  return IsSjisLeadByte(static_cast<unsigned char>(text[index])) && index + 1 < text.size() ? 2 : 1;
}

// A Shift-JIS name in upper case: the letters a-z of single-byte characters
// only, so that the second byte of a double-byte character stays as it is.
std::string UpperSjis(std::string text) {
  for (size_t i = 0; i < text.size(); i += SjisCharacterBytes(text, i)) {
    text[i] = FoldAscii(text[i]);
  }
  return text;
}

// A host name folded for a match that ignores the case of A-Z: a UTF-8 name
// byte by byte, any other name as Shift-JIS.
std::string FoldHostName(const std::string& name) {
  return IsWellFormedUtf8(name) ? UpperAscii(name) : UpperSjis(name);
}

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

// The positions of the separators of a DOS name. In a name that is not UTF-8
// the name is Shift-JIS, and a '\' that is the second byte of a double-byte
// character (as in 表) separates nothing.
std::vector<size_t> SeparatorPositions(const std::string& text) {
  std::vector<size_t> positions;
  const bool sjis = !IsWellFormedUtf8(text);
  for (size_t i = 0; i < text.size(); i += sjis ? SjisCharacterBytes(text, i) : 1) {
    if (IsSeparator(text[i])) positions.push_back(i);
  }
  return positions;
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

// The medium errors that trying again cannot clear: a read-only file system
// stays read-only, and a device that is not there (a socket's ENXIO, a gone
// driver's ENODEV) does not come back by pressing a key. A missing medium or
// an I/O error may clear when the user mends the cause, as on DOS.
bool IsPermanentError(int hostError) {
  return hostError == EROFS || hostError == ENXIO || hostError == ENODEV;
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
// the handler answers Retry and the error may still clear. Without a handler
// the failure stands. Injected failures (tests) hit the operation's own call,
// not the name lookup before it.
enum class Step { Operation, Lookup };

template <typename Call>
auto WithCriticalErrors(bool writing, Call call, Step step = Step::Operation) -> decltype(call()) {
  DosState& state = State();
  for (bool retried = false;; retried = true) {
    decltype(call()) result;
    if (step == Step::Operation && state.injectedCount > 0 &&
        (writing || state.injectedCalls == InjectedCalls::Any)) {
      --state.injectedCount;
      errno = state.injectedError;
      result = -1;
    } else {
      result = call();
    }
    if (result >= 0) return result;
    int hostError = errno;
    if (!IsMediumError(hostError) || state.handler == nullptr ||
        (retried && IsPermanentError(hostError))) {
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

// The errno of a name that is there but is no file (a directory, a device, a
// FIFO, a socket): DOS finds no file by that name.
constexpr int kNotAFile = ENOENT;

// Opens a host file that is a regular file, or a symbolic link to one. A
// special file is refused before it is opened (opening a device can act on
// it), and the open itself does not wait (a FIFO blocks open() until its
// other end is opened); what was opened is checked on its descriptor, so
// that nothing swapped in after the first look gets through. -1 with errno
// on failure.
int OpenRegularFile(const std::string& host, int flags, mode_t mode = 0) {
  struct stat info;
  if (::stat(host.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
    errno = kNotAFile;
    return -1;
  }
  int fd = ::open(host.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
  if (fd < 0) return -1;
  int status = -1;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || (status = ::fcntl(fd, F_GETFL)) < 0 ||
      ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) < 0) {
    ::close(fd);
    errno = kNotAFile;
    return -1;
  }
  return fd;
}

// Listing order: names ignoring the case of A-Z, then by their bytes.
std::vector<std::string> InListingOrder(std::vector<std::string> names) {
  std::vector<std::string> folded(names.size());
  std::vector<size_t> order(names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    folded[i] = UpperAscii(names[i]);
    order[i] = i;
  }
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    if (folded[a] != folded[b]) return folded[a] < folded[b];
    return names[a] < names[b];
  });
  std::vector<std::string> sorted;
  sorted.reserve(names.size());
  for (size_t i : order) sorted.push_back(std::move(names[i]));
  return sorted;
}

// The characters DOS allows in an 8.3 name besides letters and digits.
bool IsNameCharacter(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::strchr("$%'-_@~`!(){}^#&", c) != nullptr && c != '\0';
}

bool IsHalfWidthKatakana(unsigned char c) {
  return c >= 0xA1 && c <= 0xDF;
}

// Whether a part of an upper-case Shift-JIS name holds only what DOS allows:
// the name characters, half-width katakana and whole double-byte characters.
bool IsNamePart(const std::string& part) {
  for (size_t i = 0; i < part.size(); ++i) {
    const auto c = static_cast<unsigned char>(part[i]);
    if (IsSjisLeadByte(c)) {
      if (!IsWellFormedSjis(std::string_view(part).substr(i, 2))) return false;
      ++i;
    } else if (!IsHalfWidthKatakana(c) && !IsNameCharacter(c)) {
      return false;
    }
  }
  return true;
}

// Whether an upper-case Shift-JIS name is a valid 8.3 name as it stands:
// up to eight bytes, a dot and up to three (a '.' is never the second byte
// of a double-byte character).
bool IsValidShortName(const std::string& name) {
  size_t dot = name.find('.');
  std::string base = name.substr(0, dot);
  std::string extension = dot == std::string::npos ? std::string() : name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || extension.size() > 3) return false;
  if (dot != std::string::npos && extension.empty()) return false;
  return IsNamePart(base) && IsNamePart(extension);
}

// A part of a Shift-JIS name cleaned for an alias: blanks and dots dropped,
// each character DOS does not allow as '_'.
std::string CleanAliasPart(const std::string& part) {
  std::string out;
  for (size_t i = 0; i < part.size(); ++i) {
    const auto c = static_cast<unsigned char>(part[i]);
    if (c == ' ' || c == '.') continue;
    if (IsSjisLeadByte(c) && IsWellFormedSjis(std::string_view(part).substr(i, 2))) {
      out.append(part, i, 2);
      ++i;
    } else {
      out += IsHalfWidthKatakana(c) || IsNameCharacter(c) ? static_cast<char>(c) : '_';
    }
  }
  return out;
}

// The longest start of a Shift-JIS text of at most `limit` bytes that ends
// on a character boundary.
std::string SjisPrefix(const std::string& text, size_t limit) {
  size_t end = 0;
  while (end < text.size()) {
    size_t next = end + SjisCharacterBytes(text, end);
    if (next > limit) break;
    end = next;
  }
  return text.substr(0, end);
}

// Whether a Shift-JIS name would be taken for another when it is opened: a
// name whose bytes are also well-formed UTF-8 is read as UTF-8, and then the
// second byte of a double-byte character that is 5Ch (ﾃソ: C3 83 5C) splits
// it as a '\' would. Such names are not given out.
bool SplitsAsUtf8(const std::string& sjis) {
  if (!IsWellFormedUtf8(sjis)) return false;
  for (size_t i = 0; i < sjis.size(); i += SjisCharacterBytes(sjis, i)) {
    if (SjisCharacterBytes(sjis, i) == 2 && sjis[i + 1] == '\\') return true;
  }
  return false;
}

// A part of an alias that cannot be taken for another name: where the part
// reads as UTF-8, each double-byte character whose second byte is 5Ch
// becomes '_'.
std::string UnsplittableAliasPart(const std::string& part) {
  if (!SplitsAsUtf8(part)) return part;
  std::string out;
  for (size_t i = 0; i < part.size(); i += SjisCharacterBytes(part, i)) {
    if (SjisCharacterBytes(part, i) == 2 && part[i + 1] == '\\') {
      out += '_';
    } else {
      out.append(part, i, SjisCharacterBytes(part, i));
    }
  }
  return out;
}

// Hands out aliases in the DOS manner: the first free one of STEM~1, STEM~2,
// ..., the stem cut so that the alias keeps within eight bytes. For each cut
// stem, extension and length of number it remembers the first number not yet
// known to be taken, so that the thousands of names a fax spool gives the
// same first six characters (fax000123.g3) do not each try again from ~1.
// The aliases are those of trying every number in turn.
class AliasMaker {
 public:
  // `opensAnother` tells whether a name would open another entry than the
  // one the alias is made for: such a name is taken for it.
  AliasMaker(std::unordered_set<std::string>& taken,
             std::function<bool(const std::string&)> opensAnother)
      : taken_(taken), opensAnother_(std::move(opensAnother)) {}

  // The alias, or the empty string when every number is taken.
  std::string Make(const std::string& stem, const std::string& extension) {
    int low = 1;
    for (int digits = 1; digits <= kMaxDigits; ++digits, low *= 10) {
      const int high = low * 10 - 1;
      // An alias reads as UTF-8 when both its parts do (what lies between is
      // ASCII), so each part is made safe on its own.
      const std::string prefix =
          UnsplittableAliasPart(SjisPrefix(stem, static_cast<size_t>(7 - digits)));
      const std::string safeExtension = UnsplittableAliasPart(extension);
      std::string key = prefix;
      key += '\0';
      key += safeExtension;
      key += static_cast<char>('0' + digits);
      int& next = nextNumber_[key];
      if (next < low) next = low;
      for (; next <= high; ++next) {
        std::string alias = prefix + "~" + std::to_string(next);
        if (!safeExtension.empty()) alias += "." + safeExtension;
        if (!opensAnother_(alias) && taken_.insert(alias).second) {
          ++next;
          return alias;
        }
      }
    }
    return std::string();
  }

 private:
  // "~" and seven digits fill the eight bytes.
  static constexpr int kMaxDigits = 7;
  std::unordered_set<std::string>& taken_;
  std::function<bool(const std::string&)> opensAnother_;
  std::unordered_map<std::string, int> nextNumber_;
};

// Gives the entries of `names` (their host names in listing order, with the
// look-ups by host name) their 8.3 names.
void GiveShortNames(DirectoryNames& names) {
  std::vector<NameEntry>& entries = names.entries;
  std::unordered_set<std::string> taken;
  taken.reserve(entries.size() * 2);
  // A name opens the entry whose host name it is, else the first in listing
  // order whose host name it is but for case, before it is taken for an 8.3
  // name: an 8.3 name that is another entry's host name is not given out, or
  // the listing would show a name that opens another file.
  size_t current = 0;
  auto opensAnother = [&](const std::string& name) {
    auto exact = names.byHostName.find(name);
    if (exact != names.byHostName.end()) return exact->second != current;
    const std::string folded = FoldHostName(name);
    auto found = names.byFoldedHostName.find(folded);
    return found != names.byFoldedHostName.end() && found->second != current;
  };
  // Names that are valid 8.3 names in Shift-JIS and upper case keep them; the
  // first of several that differ only in case wins.
  for (current = 0; current < entries.size(); ++current) {
    std::optional<std::string> sjis = HostNameSjisForm(entries[current].hostName);
    if (!sjis) continue;
    std::string upper = UpperSjis(*sjis);
    if (IsValidShortName(upper) && !SplitsAsUtf8(upper) && !opensAnother(upper) &&
        taken.insert(upper).second) {
      entries[current].dosName = upper;
    }
  }
  // The others get aliases in the DOS manner: up to six bytes of the name,
  // "~n", and up to three of the extension after the last dot; a character
  // that has no Shift-JIS code counts as one that DOS does not allow.
  AliasMaker aliases(taken, opensAnother);
  for (current = 0; current < entries.size(); ++current) {
    NameEntry& entry = entries[current];
    if (!entry.dosName.empty()) continue;
    std::string upper = UpperSjis(HostNameToSjisReplacing(entry.hostName, '_'));
    size_t leading = upper.find_first_not_of('.');
    std::string stem = leading == std::string::npos ? std::string() : upper.substr(leading);
    size_t dot = stem.find_last_of('.');
    std::string base = CleanAliasPart(stem.substr(0, dot));
    std::string extension = dot == std::string::npos
                                ? std::string()
                                : SjisPrefix(CleanAliasPart(stem.substr(dot + 1)), 3);
    if (base.empty()) base = "_";
    entry.dosName = aliases.Make(base, extension);
  }
}

// The names of a directory in listing order with their 8.3 names and the
// look-ups by host name, by host name ignoring case, and by 8.3 name.
std::shared_ptr<DirectoryNames> NamesFor(std::vector<std::string> hostNames) {
  auto names = std::make_shared<DirectoryNames>();
  std::vector<std::string> order = InListingOrder(std::move(hostNames));
  const size_t count = order.size();
  names->entries.resize(count);
  names->foldedHostNames.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    names->entries[i].hostName = std::move(order[i]);
    names->foldedHostNames.push_back(FoldHostName(names->entries[i].hostName));
  }
  names->byHostName.reserve(count);
  names->byFoldedHostName.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    names->byHostName.emplace(names->entries[i].hostName, i);
    names->byFoldedHostName.emplace(names->foldedHostNames[i], i);
  }
  GiveShortNames(*names);
  names->byDosName.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    const NameEntry& entry = names->entries[i];
    if (!entry.dosName.empty()) names->byDosName.emplace(entry.dosName, i);
  }
  return names;
}

bool SameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool IsUnchanged(const DirectoryNames& names, const struct stat& now) {
  return names.device == now.st_dev && names.inode == now.st_ino &&
         SameTime(names.modified, now.st_mtim) && SameTime(names.changed, now.st_ctim);
}

// Opens a host directory for reading its entries: a descriptor, or -1.
int OpenDirectory(const std::string& directory, Step step) {
  const char* path = directory.empty() ? "." : directory.c_str();
  return WithCriticalErrors(
      false, [&] { return ::open(path, O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC); }, step);
}

// Reads the names of an open directory (without "." and "..") and makes
// their 8.3 names; nothing when the directory cannot be read.
std::shared_ptr<DirectoryNames> ReadDirectory(int directory, Step step) {
  struct stat info;
  if (::fstat(directory, &info) != 0) return nullptr;
  std::vector<std::string> hostNames;
  int result = WithCriticalErrors(
      false,
      [&]() -> int {
        hostNames.clear();
        int copy = ::dup(directory);
        if (copy < 0) return -1;
        DIR* listing = ::fdopendir(copy);
        if (listing == nullptr) {
          ::close(copy);
          return -1;
        }
        errno = 0;
        while (dirent* entry = ::readdir(listing)) {
          if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            hostNames.emplace_back(entry->d_name);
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
  if (result != 0) return nullptr;
  ++State().directoryReads;
  std::shared_ptr<DirectoryNames> names = NamesFor(std::move(hostNames));
  names->device = info.st_dev;
  names->inode = info.st_ino;
  names->modified = info.st_mtim;
  names->changed = info.st_ctim;
  return names;
}

// The remembered state of a directory, made the most recently used; a fresh
// record when the directory is not remembered (the least recently used one
// is forgotten to make room).
RememberedDirectory& Remember(uint64_t device, uint64_t inode) {
  std::vector<RememberedDirectory>& directories = State().directories;
  auto found =
      std::find_if(directories.begin(), directories.end(), [&](const RememberedDirectory& record) {
        return record.device == device && record.inode == inode;
      });
  if (found == directories.end()) {
    if (directories.size() >= kRememberedDirectories) directories.pop_back();
    RememberedDirectory record;
    record.device = device;
    record.inode = inode;
    directories.insert(directories.begin(), std::move(record));
  } else {
    std::rotate(directories.begin(), found, found + 1);
  }
  return directories.front();
}

// The names of a directory as it stands for looking a name up: those
// remembered when the directory has not changed since (unless `reread`),
// else read now. `fresh` tells which. Nothing when it cannot be read.
struct LookupNames {
  std::shared_ptr<const DirectoryNames> current;
  std::shared_ptr<const DirectoryNames> listed;
  bool fresh = false;
};

std::optional<LookupNames> NamesToLookUp(const std::string& directory, bool reread) {
  struct stat info;
  if (StatPath(directory.empty() ? "." : directory, info, Step::Lookup) != 0) return std::nullopt;
  {
    const RememberedDirectory& record = Remember(info.st_dev, info.st_ino);
    if (!reread && record.current && IsUnchanged(*record.current, info)) {
      return LookupNames{record.current, record.listed, false};
    }
  }
  int fd = OpenDirectory(directory, Step::Lookup);
  if (fd < 0) return std::nullopt;
  std::shared_ptr<DirectoryNames> names = ReadDirectory(fd, Step::Lookup);
  ::close(fd);
  if (!names) return std::nullopt;
  // The directory read is the one the descriptor found, which is the one
  // stat found unless it was replaced in between.
  RememberedDirectory& record = Remember(names->device, names->inode);
  record.current = names;
  return LookupNames{record.current, record.listed, true};
}

// The host name that `component` names in the directory of `names`: a host
// name equal to it but for the case of A-Z (the first in listing order);
// else, when it is an 8.3 name of the directory's last listing, the entry it
// stood for there while that entry is there; else the entry whose 8.3 name
// it is now.
std::optional<std::string> LookUp(const LookupNames& names, const std::string& component) {
  const DirectoryNames& current = *names.current;
  auto folded = current.byFoldedHostName.find(FoldHostName(component));
  if (folded != current.byFoldedHostName.end()) return current.entries[folded->second].hostName;
  const std::string dosName = UpperSjis(component);
  if (names.listed && names.listed != names.current) {
    auto listed = names.listed->byDosName.find(dosName);
    if (listed != names.listed->byDosName.end()) {
      // The entry the listing showed, or none when it is gone: never another
      // entry that the name would stand for now.
      const std::string& hostName = names.listed->entries[listed->second].hostName;
      if (current.byHostName.count(hostName) != 0) return hostName;
      return std::nullopt;
    }
  }
  auto shortName = current.byDosName.find(dosName);
  if (shortName != current.byDosName.end()) return current.entries[shortName->second].hostName;
  return std::nullopt;
}

std::string JoinHost(const std::string& directory, const std::string& name) {
  if (directory.empty()) return name;
  if (directory.back() == '/') return directory + name;
  return directory + "/" + name;
}

// The entry of directory `directory` that `component` names: itself when it
// exists, else the one LookUp finds, else the component as it is (so that
// creating it works and opening it fails). The remembered names serve while
// the directory is unchanged; a name they miss is looked up once more in the
// directory as it is now, for a file system whose times are too coarse to
// show every change.
std::string FindComponent(const std::string& directory, const std::string& component) {
  struct stat info;
  std::string exact = JoinHost(directory, component);
  if (WithCriticalErrors(
          false, [&] { return ::lstat(exact.c_str(), &info); }, Step::Lookup) == 0) {
    return component;
  }
  std::optional<LookupNames> names = NamesToLookUp(directory, false);
  if (!names) return component;
  if (std::optional<std::string> found = LookUp(*names, component)) return *found;
  if (names->fresh) return component;
  names = NamesToLookUp(directory, true);
  if (!names) return component;
  return LookUp(*names, component).value_or(component);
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
  std::vector<size_t> separators = SeparatorPositions(text);
  separators.push_back(text.size());
  for (size_t end : separators) {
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

// The 8.3 name of one host entry, found in its directory's names.
std::string ShortNameIn(const std::string& directory, const std::string& hostName) {
  if (std::optional<LookupNames> names = NamesToLookUp(directory, false)) {
    auto found = names->current->byHostName.find(hostName);
    if (found != names->current->byHostName.end()) {
      const std::string& dosName = names->current->entries[found->second].dosName;
      if (!dosName.empty()) return dosName;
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

// Lists one host directory: "." and ".." first where the directory has a
// parent on its drive, then every entry in listing order, its 8.3 name made
// now and remembered as the directory's last listing. Host names beginning
// with '.' are hidden. Each entry is looked at only when the search comes to
// it, so that a search for a few names does not look at every file.
std::shared_ptr<FindData::Listing> BuildListing(const HostName& directory) {
  int fd = OpenDirectory(directory.host, Step::Operation);
  if (fd < 0) return nullptr;
  auto listing = std::make_shared<FindData::Listing>();
  listing->directory = fd;
  std::shared_ptr<DirectoryNames> names = ReadDirectory(fd, Step::Operation);
  if (!names) return nullptr;
  RememberedDirectory& record = Remember(names->device, names->inode);
  record.current = names;
  record.listed = names;
  listing->names = names;
  struct stat info;
  if (!directory.isRoot && ::fstat(fd, &info) == 0) {
    listing->leading.push_back(EntryOf(".", info, false));
    listing->leading.push_back(EntryOf("..", info, false));
  }
  return listing;
}

// The 11 bytes of a name or mask in a directory entry: base padded to 8,
// extension to 3, letters in upper case; '*' fills the rest of its part with '?'.
std::array<char, 11> EntryForm(const std::string& text, bool isMask) {
  std::array<char, 11> form;
  form.fill(' ');
  const std::string upper = UpperSjis(text);
  std::string base = upper;
  std::string extension;
  if (isMask || (text != "." && text != "..")) {
    size_t dot = upper.find('.');
    if (dot != std::string::npos) {
      base = upper.substr(0, dot);
      extension = upper.substr(dot + 1);
    }
  }
  auto place = [&](const std::string& part, size_t first, size_t length) {
    for (size_t i = 0; i < part.size() && i < length; ++i) {
      if (part[i] == '*') {
        for (size_t j = i; j < length; ++j) form[first + j] = '?';
        return;
      }
      form[first + i] = part[i];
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

void Fill(FindData& data, const FindData::Listing::Entry& entry) {
  data.attribute = entry.attribute;
  data.time = entry.time;
  data.date = entry.date;
  data.size = entry.size;
  std::memset(data.name, 0, sizeof data.name);
  std::memcpy(data.name, entry.name.data(), std::min(entry.name.size(), sizeof data.name - 1));
}

int FindFrom(FindData& data) {
  if (!data.listing) return -1;
  const FindData::Listing& listing = *data.listing;
  const size_t leading = listing.leading.size();
  const size_t count = leading + listing.names->entries.size();
  while (data.next < count) {
    const size_t index = data.next++;
    if (index < leading) {
      const FindData::Listing::Entry& entry = listing.leading[index];
      if (!Admits(data.searchAttributes, entry.attribute)) continue;
      if (!MatchesMask(entry.name, data.mask)) continue;
      Fill(data, entry);
      return 0;
    }
    const NameEntry& name = listing.names->entries[index - leading];
    if (name.dosName.empty() || !MatchesMask(name.dosName, data.mask)) continue;
    const bool hidden = name.hostName[0] == '.';
    if (hidden && (data.searchAttributes & kAttributeHidden) == 0) continue;
    struct stat info;
    if (WithCriticalErrors(
            false, [&] { return ::fstatat(listing.directory, name.hostName.c_str(), &info, 0); },
            Step::Lookup) != 0) {
      continue;  // gone since the listing, or a broken link
    }
    // Entries that are neither files nor directories (devices, FIFOs,
    // sockets) are left out.
    if (!S_ISDIR(info.st_mode) && !S_ISREG(info.st_mode)) continue;
    FindData::Listing::Entry entry = EntryOf(name.dosName, info, hidden);
    if (!Admits(data.searchAttributes, entry.attribute)) continue;
    Fill(data, entry);
    return 0;
  }
  return -1;
}

// Where the last component of a DOS name begins: after its last separator,
// or after its drive prefix.
size_t LastComponentStart(const std::string& dosName) {
  size_t start = DriveOfName(dosName) > 0 ? 2 : 0;
  std::vector<size_t> separators = SeparatorPositions(dosName);
  if (!separators.empty() && separators.back() + 1 > start) start = separators.back() + 1;
  return start;
}

}  // namespace

std::string ResolveHostPath(const std::string& dosName) {
  HostName name = TranslateName(dosName);
  return name.ok ? name.host : std::string();
}

int OpenRead(const std::string& name) {
  std::string host = ResolveHostPath(name);
  if (host.empty()) return -1;
  int fd = WithCriticalErrors(false, [&] { return OpenRegularFile(host, O_RDONLY); });
  return fd < 0 ? -1 : fd;
}

int Create(const std::string& name) {
  std::string host = ResolveHostPath(name);
  if (host.empty()) return -1;
  int fd = WithCriticalErrors(
      true, [&] { return OpenRegularFile(host, O_WRONLY | O_CREAT | O_TRUNC, 0644); });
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

std::string HostFileName(const std::string& dosName) {
  const size_t start = LastComponentStart(dosName);
  const std::string component = dosName.substr(start);
  if (component.empty() || component == "." || component == "..") return dosName;
  HostName name = TranslateName(dosName);
  if (!name.ok) return dosName;
  const size_t slash = name.host.find_last_of('/');
  const std::string hostComponent =
      slash == std::string::npos ? name.host : name.host.substr(slash + 1);
  struct stat info;
  if (hostComponent.empty() || ::lstat(name.host.c_str(), &info) != 0) return dosName;
  return dosName.substr(0, start) + hostComponent;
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
  const size_t split = LastComponentStart(pattern);
  std::string mask = pattern.substr(split);
  if (mask.empty()) return -1;
  HostName directory = TranslateName(pattern.substr(0, split));
  if (!directory.ok) return -1;
  struct stat info;
  if (StatPath(directory.host, info) != 0 || !S_ISDIR(info.st_mode)) return -1;
  data.listing = BuildListing(directory);
  data.mask = UpperSjis(mask);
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
  return NamesFor(hostNames)->entries;
}

void SetCriticalErrorHandler(CriticalErrorHandlerFunction handler) {
  State().handler = handler;
}

void InjectMediumErrors(int count, int hostError, InjectedCalls calls) {
  State().injectedCount = count;
  State().injectedError = hostError;
  State().injectedCalls = calls;
}

}  // namespace qob::platform::dos
