// Text in the program's own code page (Shift-JIS, code page 932) and in the
// terminal's encoding. The texts stand in the source as UTF-8 and are
// converted once.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
// Shift-JIS, each character without a Shift-JIS code shown as '?'; any other
// name (ASCII, or Shift-JIS bytes as DOS disks hold them) is shown as it
// stands.
std::string HostNameToSjis(std::string_view hostName);

// The Shift-JIS form of a host file name, when it has one in full: an ASCII
// name as it is; a UTF-8 name whose every character has a Shift-JIS code,
// converted; a name that is not UTF-8 but well-formed Shift-JIS (as copied
// from a DOS disk) as it is. Nothing otherwise.
std::optional<std::string> HostNameSjisForm(std::string_view hostName);

// The Shift-JIS form of a host file name with every character that has none
// (and every byte that is no character) replaced by `replacement`.
std::string HostNameToSjisReplacing(std::string_view hostName, char replacement);

// A host file name in UTF-8, for the window title: a UTF-8 name as it is,
// any other name taken as Shift-JIS and converted.
std::string HostNameToUtf8(std::string_view hostName);

// Typed text (UTF-8, as a window's text input gives it) in code page 932;
// characters that have no Shift-JIS form are dropped, as a window's text
// input drops them.
std::vector<uint8_t> TypedTextToSjis(std::string_view utf8);

// Whether the bytes are well-formed UTF-8.
bool IsWellFormedUtf8(std::string_view text);
// Whether the bytes are well-formed Shift-JIS: single bytes and lead bytes
// (81h-9Fh, E0h-FCh) each followed by a trail byte (40h-7Eh, 80h-FCh).
bool IsWellFormedSjis(std::string_view text);
// A byte with an ASCII lower-case letter in upper case, any other byte as it
// stands: DOS names and the option keywords ignore the case of A-Z and of
// nothing else, so that a Shift-JIS trail byte or an accented letter is
// compared as it is.
constexpr char FoldAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}
// The text with FoldAscii applied to every byte.
inline std::string UpperAscii(std::string text) {
  for (char& c : text) c = FoldAscii(c);
  return text;
}

// Whether a byte begins a double-byte Shift-JIS character.
constexpr bool IsSjisLeadByte(unsigned char byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

// Writes Shift-JIS bytes to a standard stream in the terminal's encoding.
void WriteConsoleText(int fileDescriptor, std::string_view sjis);

}  // namespace qob::platform
