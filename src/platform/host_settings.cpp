// Reading and checking the machine settings from the environment.
#include "platform/host_settings.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace qob::platform {

std::optional<std::string> ReadSetting(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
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
  errno = 0;
  long number = std::strtol(text, &end, 10);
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
