// Text in the program's own code page (Shift-JIS, code page 932) and in the
// terminal's encoding. The texts stand in the source as UTF-8 and are
// converted once.
#pragma once

#include <string>
#include <string_view>

namespace qob::platform {

// The Shift-JIS form of a UTF-8 text, converted on first use and kept for the
// run: the pointer stays valid and NUL-terminated.
const char* Sjis(std::string_view utf8);

// Converts Shift-JIS bytes to UTF-8 (for tests and host-side output).
std::string SjisToUtf8(std::string_view sjis);

// Converts Shift-JIS bytes to the terminal's encoding: the locale's codeset
// through iconv; unchanged under a Shift-JIS locale; UTF-8 under the C/POSIX
// locale.
std::string SjisToTerminal(std::string_view sjis);

// A host file name in the program's code page, for showing it: a name in
// UTF-8 with characters beyond ASCII (as Linux names are) is converted to
// Shift-JIS; any other name (ASCII, or Shift-JIS bytes as DOS disks hold
// them) is shown as it stands.
std::string HostNameToSjis(std::string_view hostName);

// Writes Shift-JIS bytes to a standard stream in the terminal's encoding.
void WriteConsoleText(int fileDescriptor, std::string_view sjis);

}  // namespace qob::platform
