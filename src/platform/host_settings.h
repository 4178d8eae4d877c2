// The settings of the emulated machine, read from the environment. A setting
// with a bad value ends the program with status 2 before anything else runs.
#pragma once

#include <optional>
#include <string>

namespace qob::platform {

// Reads a whole-number setting in [minimum, maximum]; unset gives fallback.
// A value that is not a number in range is reported on standard error with the
// setting's name and ends the process with exit status 2.
int ReadNumberSetting(const char* name, int minimum, int maximum, int fallback);

// Reads a setting whose value must be one of the choices ("window|headless").
std::string ReadChoiceSetting(const char* name, const char* choices, const char* fallback);

// The raw value of a setting, or nothing when it is unset.
std::optional<std::string> ReadSetting(const char* name);

// A host path taken from the process's current directory now: an absolute
// path unchanged, a relative one joined to the current directory. The
// program makes the paths its settings and key scripts name absolute at
// start, so that its own directory changes do not move them.
std::string PathFromCurrentDirectory(const std::string& path);

// Reports a bad setting and ends the process with status 2.
[[noreturn]] void RejectSetting(const char* name, const std::string& why);

}  // namespace qob::platform
