// The cache directory: the build tree's own directory, or the XDG cache
// directory of the user.
#include "platform/cache_directory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "platform/dos.h"
#include "platform/host_settings.h"

namespace qob::platform {
namespace {

constexpr const char* kBuildTreeMark = "CMakeCache.txt";
constexpr const char* kProgramCacheName = "qob/";

// A directory's files are mode 0700 under the user's cache (the XDG rule).
constexpr mode_t kPrivateDirectory = S_IRWXU;

bool IsAbsolute(const std::string& path) {
  return !path.empty() && path.front() == '/';
}

}  // namespace

std::string CacheDirectory(const std::string& programDirectory) {
  // A program copied or installed elsewhere keeps its cache with the user,
  // never beside itself (in /usr/local/bin, say).
  if (!programDirectory.empty() && dos::Exists(programDirectory + kBuildTreeMark)) {
    const std::string host = dos::ResolveHostPath(programDirectory);
    if (!host.empty() && ::access(host.c_str(), W_OK) == 0) return programDirectory;
  }
  std::optional<std::string> base = ReadSetting("XDG_CACHE_HOME");
  // The XDG rules: a relative XDG_CACHE_HOME is ignored.
  if (!base || !IsAbsolute(*base)) {
    std::optional<std::string> home = ReadSetting("HOME");
    if (!home || !IsAbsolute(*home)) return std::string();
    base = *home + "/.cache";
  }
  if (base->back() != '/') *base += '/';
  return *base + kProgramCacheName;
}

bool MakeCacheDirectory(const std::string& directory) {
  if (directory.empty()) return false;
  // The program's own directory, named as DOS names it, is there already.
  if (dos::IsDirectory(directory)) return true;
  // Each parent in turn; the last component ends with the trailing '/'.
  for (size_t end = directory.find('/', 1); end != std::string::npos;
       end = directory.find('/', end + 1)) {
    const std::string part = directory.substr(0, end);
    if (::mkdir(part.c_str(), kPrivateDirectory) != 0 && errno != EEXIST) return false;
  }
  struct stat status;
  return ::stat(directory.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace qob::platform
