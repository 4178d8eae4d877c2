// A scratch directory of a fuzz target's own: made once per process, on a
// memory file system where the host has one (so that the files a target
// makes cost no disk writes), and removed with everything in it when the
// process ends.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace qob::fuzz {

class Sandbox {
 public:
  Sandbox() {
    std::string pattern = Base() + "/qob-fuzz-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
      std::perror("qob fuzz: mkdtemp");
      std::abort();
    }
    path_ = pattern;
  }
  ~Sandbox() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  const std::string& path() const { return path_; }

  // Makes a directory below the sandbox (and those above it); its path.
  std::string MakeDirectory(const std::string& relative) const {
    const std::string directory = path_ + "/" + relative;
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    if (error) Fail("cannot make " + directory);
    return directory;
  }
  // Makes a file below the sandbox that holds `contents`.
  void MakeFile(const std::string& relative, const std::string& contents) const {
    const std::string file = path_ + "/" + relative;
    const int descriptor = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (descriptor < 0 || ::write(descriptor, contents.data(), contents.size()) !=
                              static_cast<ssize_t>(contents.size())) {
      Fail("cannot write " + file);
    }
    ::close(descriptor);
  }

 private:
  // /dev/shm where it is a writable directory, else TMPDIR, else /tmp.
  static std::string Base() {
    struct stat info;
    if (::stat("/dev/shm", &info) == 0 && S_ISDIR(info.st_mode) &&
        ::access("/dev/shm", W_OK | X_OK) == 0) {
      return "/dev/shm";
    }
    const char* directory = std::getenv("TMPDIR");
    return directory != nullptr && *directory != '\0' ? directory : "/tmp";
  }
  [[noreturn]] static void Fail(const std::string& what) {
    std::fprintf(stderr, "qob fuzz: %s\n", what.c_str());
    std::abort();
  }

  std::string path_;
};

}  // namespace qob::fuzz
