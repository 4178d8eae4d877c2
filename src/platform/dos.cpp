// DOS file services on host files through POSIX descriptors.
#include "platform/dos.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace qob::platform::dos {
namespace {

bool EqualIgnoringAsciiCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

// The entry of directory `directory` that `component` names: itself when it
// exists, else the first entry equal to it but for the case of A-Z.
std::string FindComponent(const std::string& directory, const std::string& component) {
  std::string exact = directory.empty()          ? component
                      : directory.back() == '/' ? directory + component
                                                : directory + "/" + component;
  struct stat info;
  if (::lstat(exact.c_str(), &info) == 0) return component;
  DIR* listing = ::opendir(directory.empty() ? "." : directory.c_str());
  if (listing == nullptr) return component;
  std::string found = component;
  while (dirent* entry = ::readdir(listing)) {
    if (EqualIgnoringAsciiCase(entry->d_name, component)) {
      found = entry->d_name;
      break;
    }
  }
  ::closedir(listing);
  return found;
}

}  // namespace

std::string ResolveHostPath(const std::string& dosName) {
  std::string result;  // the host path found so far
  size_t start = 0;
  if (!dosName.empty() && (dosName[0] == '\\' || dosName[0] == '/')) {
    result = "/";
    start = 1;
  }
  while (start < dosName.size()) {
    size_t end = dosName.find_first_of("\\/", start);
    if (end == std::string::npos) end = dosName.size();
    std::string component = dosName.substr(start, end - start);
    start = end + 1;
    if (component.empty()) continue;
    std::string found =
        (component == "." || component == "..") ? component : FindComponent(result, component);
    if (!result.empty() && result.back() != '/') result += '/';
    result += found;
  }
  return result.empty() ? std::string(".") : result;
}

int OpenRead(const std::string& name) {
  std::string host = ResolveHostPath(name);
  int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC);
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
  int fd = ::open(host.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  return fd < 0 ? -1 : fd;
}

long Read(int handle, void* buffer, size_t count) {
  size_t total = 0;
  auto* bytes = static_cast<uint8_t*>(buffer);
  while (total < count) {
    ssize_t got = ::read(handle, bytes + total, count - total);
    if (got < 0) {
      if (errno == EINTR) continue;
      return total > 0 ? static_cast<long>(total) : -1;
    }
    if (got == 0) break;
    total += static_cast<size_t>(got);
  }
  return static_cast<long>(total);
}

long Write(int handle, const void* buffer, size_t count) {
  size_t total = 0;
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  while (total < count) {
    ssize_t put = ::write(handle, bytes + total, count - total);
    if (put < 0) {
      if (errno == EINTR) continue;
      return total > 0 ? static_cast<long>(total) : -1;
    }
    total += static_cast<size_t>(put);
  }
  return static_cast<long>(total);
}

int64_t Seek(int handle, int64_t offset, SeekFrom from) {
  int whence = from == SeekFrom::Start ? SEEK_SET : (from == SeekFrom::Current ? SEEK_CUR : SEEK_END);
  off_t position = ::lseek(handle, static_cast<off_t>(offset), whence);
  return position < 0 ? -1 : static_cast<int64_t>(position);
}

int Close(int handle) { return ::close(handle) == 0 ? 0 : -1; }

bool Exists(const std::string& name) {
  struct stat info;
  std::string host = ResolveHostPath(name);
  return ::stat(host.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

int64_t Length(int handle) {
  int64_t here = Seek(handle, 0, SeekFrom::Current);
  if (here < 0) return -1;
  int64_t end = Seek(handle, 0, SeekFrom::End);
  Seek(handle, here, SeekFrom::Start);
  return end;
}

}  // namespace qob::platform::dos
