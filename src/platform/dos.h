// The DOS file and directory services (interrupt 21h) on host files: open,
// read, write, seek, close, existence test and create; drives and their
// current directories; the directory search with 8.3 names; and the
// critical-error hook (interrupt 24h), all with DOS's rules for names.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qob::platform::dos {

enum class SeekFrom { Start = 0, Current = 1, End = 2 };

// Names. '\' and '/' both separate directories ('\' not where it is the
// second byte of a Shift-JIS character, in a name that is not UTF-8). A name
// that begins with a letter and a colon names a lettered drive: QOB_DRIVE_A ..
// QOB_DRIVE_Z give each letter's host directory, and a letter without a
// setting has no drive. A name without a drive prefix is a host path,
// relative to the process's current directory. Each component is found by an
// exact match first, then by one that ignores the case of A-Z, then by its
// 8.3 name (a Shift-JIS name such as 請求書.FAX, or an alias such as
// INVOIC~1.FAX, stands for the host name it was given to; an alias keeps
// standing for what the last listing of its directory showed while that host
// entry is there).

// Host path for a DOS name. A name that cannot be resolved gives its literal
// host form (so that creating it works and opening it fails); a name on a
// drive that does not exist, or one that climbs above a drive's root, gives
// the empty string.
std::string ResolveHostPath(const std::string& dosName);

// Opens a file read-only without text translation (3D00h); a handle >= 0 or
// -1. Only a regular file (or a symbolic link to one) opens: a directory, a
// device, a FIFO or a socket is no file, and fails at once without blocking.
int OpenRead(const std::string& name);
// Creates or truncates a file for writing (3Ch); a handle >= 0 or -1. As
// with OpenRead, only a regular file is written.
int Create(const std::string& name);
// Reads up to count bytes (3Fh): the number read, or -1 on failure.
long Read(int handle, void* buffer, size_t count);
// Writes count bytes (40h): the number written, or -1 on failure.
long Write(int handle, const void* buffer, size_t count);
// Moves the file pointer (42h): the new position, or -1 on failure.
int64_t Seek(int handle, int64_t offset, SeekFrom from);
// Closes a handle (3Eh): 0, or -1 for a handle that is not open.
int Close(int handle);
// Whether the name names an existing file (4300h succeeds on a plain file).
bool Exists(const std::string& name);
// Whether the name names an existing directory.
bool IsDirectory(const std::string& name);
// The length of an open file, the position unchanged (seek to the end and back).
int64_t Length(int handle);

// The name of a file as the host holds it, for showing: the DOS name with its
// last component replaced by the host name of the entry that component stands
// for ("B:INVOIC~1.FAX" -> "B:invoice-march.fax"); the DOS name as it is when
// it names no entry.
std::string HostFileName(const std::string& dosName);

// Drives. Drive numbers as DOS counts them: 0 the current drive (the host's
// file system), 1 = A: .. 26 = Z:.

// The drive number a DOS name begins with: 0 without a drive prefix, 1..26
// for a letter and a colon, -1 for a colon after something that is no letter.
int DriveOfName(const std::string& dosName);

// 47h: the current directory of a drive, in full: "B:\FAX" for a lettered
// drive (upper-case 8.3 names, starting at "B:\"), the absolute host path of
// the process's current directory for drive 0. Nothing for a drive that does
// not exist.
std::optional<std::string> CurrentDirectory(int drive);

// 3Bh: makes the directory current on its drive: the process's current
// directory for a host path, the drive's own current directory for a lettered
// one (the current drive stays what it was). 0 on success, -1 on failure.
int ChangeDirectory(const std::string& dosName);

// Directory search (1Ah, 4Eh, 4Fh).

// Entry attributes and search attribute bits.
inline constexpr uint8_t kAttributeReadOnly = 0x01;
inline constexpr uint8_t kAttributeHidden = 0x02;
inline constexpr uint8_t kAttributeSystem = 0x04;
inline constexpr uint8_t kAttributeDirectory = 0x10;
inline constexpr uint8_t kAttributeArchive = 0x20;

// The disk transfer area of a search: what find-first and find-next fill, and
// the reserved state that find-next continues from.
struct FindData {
  uint8_t attribute = 0;
  uint16_t time = 0;  // hours bits 15-11, minutes 10-5, seconds / 2 4-0
  uint16_t date = 0;  // year - 1980 bits 15-9, month 8-5, day 4-0
  uint32_t size = 0;
  char name[13] = {};  // upper-case 8.3 name with its dot, NUL-terminated

  // Reserved: the listing being searched and the next entry to look at.
  struct Listing;
  std::shared_ptr<const Listing> listing;
  size_t next = 0;
  uint8_t searchAttributes = 0;
  std::string mask;  // the name part of the pattern, upper case
};

// 4Eh: the first entry of the pattern's directory whose 8.3 name matches the
// pattern's name part (wildcards '*' and '?', without regard to case) and
// whose attributes the search admits: plain files always, directories,
// hidden and system entries only when the search attributes have their bit.
// Entries come directories "." and ".." first, then in the order of their
// names ignoring case; the names and aliases are computed once for the
// listing and stay its own until the search ends. 0 and data filled, or -1
// when nothing matches.
int FindFirst(const std::string& pattern, uint8_t attributes, FindData& data);
// 4Fh: the next matching entry of the same search: 0, or -1 at the end.
int FindNext(FindData& data);

// Whether an 8.3 name matches a DOS wildcard mask, without regard to case.
bool MatchesMask(const std::string& name83, const std::string& mask);

// The 8.3 names a host directory's entries get, in listing order: the host
// name and its DOS name. A name that is a valid 8.3 name once in Shift-JIS
// keeps that form in upper case ("請求書.fax" -> "請求書.FAX" in Shift-JIS);
// the others get aliases ("invoice-march.fax" -> "INVOIC~1.FAX"). The DOS
// name is empty only when every alias of the name's stem is taken.
struct NameEntry {
  std::string hostName;
  std::string dosName;
};
std::vector<NameEntry> ShortNames(const std::vector<std::string>& hostNames);

// Critical errors (interrupt 24h).

// The action a critical-error handler returns to DOS.
enum class CriticalAction : int { Ignore = 0, Retry = 1, Abort = 2, Fail = 3 };

// Error codes of a critical error (the low byte of DI).
inline constexpr uint16_t kErrorWriteProtected = 0x00;
inline constexpr uint16_t kErrorDriveNotReady = 0x02;
inline constexpr uint16_t kErrorUnknownMedia = 0x07;
inline constexpr uint16_t kErrorWriteFault = 0x0A;
inline constexpr uint16_t kErrorReadFault = 0x0B;
// Device status (AH): bit 0 set for a write, bit 7 clear for a disk error.
inline constexpr uint16_t kStatusWriting = 0x0100;

// deviceStatus carries AH in its high byte, errorCode the DOS error code.
using CriticalErrorHandlerFunction = CriticalAction (*)(uint16_t deviceStatus, uint16_t errorCode);

// Installs the handler that a file or directory operation calls when it fails
// with an error of the medium (an I/O error, a drive without its medium, a
// write-protected medium; not a missing file). The operation is tried again
// while the handler answers Retry, except that an error the host knows will
// not clear (a read-only file system, a device that is not there) fails at
// once when it comes back after a retry; any other answer fails it. Before a
// handler is installed, such an operation fails at once, as DOS's own handler
// answers "Fail" without a prompt here. The handler stays installed until the
// process ends.
void SetCriticalErrorHandler(CriticalErrorHandlerFunction handler);

// Which host calls an injected failure hits: any file or directory call, or
// only those that write (a create, a write), as a read-only medium fails.
enum class InjectedCalls { Any, Writing };

// Makes the next `count` host file or directory calls of the kind fail with
// the errno value `hostError`, as a failing medium would (tests).
void InjectMediumErrors(int count, int hostError, InjectedCalls calls = InjectedCalls::Any);

// The lettered drives A: to Z:.
inline constexpr int kDriveCount = 26;

struct Drive {
  bool present = false;
  std::string root;                  // absolute host directory of the drive's root
  std::vector<std::string> current;  // host names of the current directory's components
};

// The 8.3 names of one reading of a host directory, with their look-ups.
struct DirectoryNames;

// What DOS keeps of a directory it has read: its names as last read (looked
// up again only when the directory has changed) and those of its last listing,
// whose aliases stand for what that listing showed.
struct RememberedDirectory {
  uint64_t device = 0;  // the directory's host identity
  uint64_t inode = 0;
  std::shared_ptr<const DirectoryNames> current;
  std::shared_ptr<const DirectoryNames> listed;
};

// Directories remembered at once, the most recently used kept.
inline constexpr size_t kRememberedDirectories = 8;

// The state of DOS, one of the machine's units. At power-on the drives are
// not yet read: the first call that needs them reads QOB_DRIVE_A ..
// QOB_DRIVE_Z, and no critical-error handler is installed.
struct DosState {
  bool loaded = false;  // whether the drive settings have been read
  std::array<Drive, kDriveCount> drives;
  CriticalErrorHandlerFunction handler = nullptr;
  std::vector<RememberedDirectory> directories;  // the most recently used first
  long directoryReads = 0;                       // host directories read (tests)
  int injectedCount = 0;                         // host calls still to fail (tests)
  int injectedError = 0;
  InjectedCalls injectedCalls = InjectedCalls::Any;
};

// A handle that is closed on every way out of the scope that opened it, the
// recovery point's included.
class OpenFile {
 public:
  explicit OpenFile(int handle) : handle_(handle) {}
  ~OpenFile() { Close(); }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  int handle() const { return handle_; }
  void Close() {
    if (handle_ >= 0) dos::Close(handle_);
    handle_ = -1;
  }

 private:
  int handle_;
};

}  // namespace qob::platform::dos
