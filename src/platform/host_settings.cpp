// Reading and checking the machine settings from the environment.
#include "platform/host_settings.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace qob::platform {

std::optional<std::string> ReadSetting(const char* name) {
  const char* value = std::getenv(name);
  // A variable set to nothing still counts as set: the caller gets an empty string, not nullopt,
  // so the fallbacks below apply only to an unset name.
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::string PathFromCurrentDirectory(const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  std::string directory;
  // The buffer doubles from 256 bytes up to 1 MiB for as long as getcwd says ERANGE, that is, too
  // small; other errors end the search.
  for (size_t size = 256; size <= (1u << 20); size *= 2) {
    directory.resize(size);
    if (::getcwd(directory.data(), size) != nullptr) {
      directory.resize(std::char_traits<char>::length(directory.c_str()));
      // The root already ends in a slash, so "a" becomes "/a" there and "/tmp/a" under /tmp.
      return directory == "/" ? "/" + path : directory + "/" + path;
    }
    if (errno != ERANGE) break;
  }
  return path;  // no current directory to speak of: the path as given
}

void RejectSetting(const char* name, const std::string& why) {
  std::fprintf(stderr, "qob: bad setting %s: %s\n", name, why.c_str());
  std::exit(2);
}

int ReadNumberSetting(const char* name, int minimum, int maximum, int fallback) {
  std::optional<std::string> value = ReadSetting(name);
  if (!value) return fallback;
  const char* text = value->c_str();
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it on success, so an older error would
  // otherwise reject a good number.
  errno = 0;
  long number = std::strtol(text, &end, 10);
  // An empty value needs its own test, because strtol then stops at the terminator just as after a
  // good number. "12x" fails because end rests on the x.
  if (value->empty() || *end != '\0' || errno != 0 || number < minimum || number > maximum) {
    std::ostringstream why;
    why << "'" << *value << "' is not a whole number from " << minimum << " to " << maximum;
    RejectSetting(name, why.str());
  }
  return static_cast<int>(number);
}

std::string ReadChoiceSetting(const char* name, const char* choices, const char* fallback) {
  std::optional<std::string> value = ReadSetting(name);
  if (!value) return fallback;
  std::string list = choices;
  std::istringstream words(list);
  std::string word;
  while (std::getline(words, word, '|')) {
    if (word == *value) return word;
  }
  RejectSetting(name, "'" + *value + "' is not one of " + list);
}

}  // namespace qob::platform
