// Code page conversions through iconv.
#include "platform/codepage.h"

#include <langinfo.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstring>
#include <map>
#include <optional>
#include <stdexcept>

#include "platform/iconv_converter.h"
#include "platform/terminal.h"

namespace qob::platform {
namespace {

// A conversion that iconv does not have is reported by an exception.
[[noreturn]] void NoConversion(const char* to, const char* from) {
  throw std::runtime_error(std::string("iconv cannot convert from ") + from + " to " + to);
}

std::string TerminalCodeset() {
  // The locale of the environment, read once.
  static const std::string codeset = [] {
    const char* previous = std::setlocale(LC_CTYPE, nullptr);
    std::string saved = previous ? previous : "C";
    std::setlocale(LC_CTYPE, "");
    std::string name = nl_langinfo(CODESET);
    std::setlocale(LC_CTYPE, saved.c_str());
    return name;
  }();
  return codeset;
}

bool IsShiftJis(const std::string& codeset) {
  const std::string upper = UpperAscii(codeset);
  return upper == "SHIFT_JIS" || upper == "SJIS" || upper == "CP932" || upper == "SHIFT-JIS" ||
         upper == "WINDOWS-31J" || upper == "MS_KANJI";
}

// The length of the well-formed UTF-8 character at the start of the text, or
// 0 when the bytes there are none.
size_t Utf8CharacterLength(std::string_view text) {
  const auto byte = static_cast<unsigned char>(text[0]);
  size_t length = byte < 0x80           ? 1
                  : (byte >> 5) == 0x6  ? 2
                  : (byte >> 4) == 0xE  ? 3
                  : (byte >> 3) == 0x1E ? 4
                                        : 0;
  if (length == 0 || length > text.size()) return 0;
  for (size_t k = 1; k < length; ++k) {
    if ((static_cast<unsigned char>(text[k]) & 0xC0) != 0x80) return 0;
  }
  return length;
}

// How much input a sequence that does not convert covers: one byte, or the
// UTF-8 character it starts (one byte where it starts none).
enum class SkipUnit { Byte, Utf8Character };

// Converts the whole text through an open conversion into `out`, ending with
// the conversion's shift state. Each sequence that does not convert becomes
// `replacement`, or nothing without one; returns whether every one converted.
bool ConvertWhole(const IconvConverter& converter, std::string_view text,
                  std::optional<char> replacement, SkipUnit unit, std::string& out) {
  converter.Reset();
  std::string input(text);
  char* in = input.data();
  size_t inLeft = input.size();
  bool complete = true;
  char buffer[256];
  while (inLeft > 0) {
    char* outPointer = buffer;
    size_t outLeft = sizeof buffer;
    const size_t result = converter.Convert(&in, &inLeft, &outPointer, &outLeft);
    out.append(buffer, static_cast<size_t>(outPointer - buffer));
    if (result != static_cast<size_t>(-1) || errno == E2BIG) continue;
    // An invalid or incomplete sequence, or a character the target has no
    // code for: replace or drop it and go on, so that output never stops
    // half-way.
    complete = false;
    if (replacement) out.push_back(*replacement);
    size_t skip =
        unit == SkipUnit::Utf8Character ? Utf8CharacterLength(std::string_view(in, inLeft)) : 1;
    if (skip == 0) skip = 1;
    in += skip;
    inLeft -= skip;
  }
  char* outPointer = buffer;
  size_t outLeft = sizeof buffer;
  converter.Convert(nullptr, nullptr, &outPointer, &outLeft);
  out.append(buffer, static_cast<size_t>(outPointer - buffer));
  return complete;
}

// Converts between two iconv encodings; bytes that do not convert are
// replaced by '?' so that console output never stops half-way.
std::string Convert(const char* to, const char* from, std::string_view text) {
  const IconvConverter converter(to, from);
  if (!converter.valid()) NoConversion(to, from);
  std::string out;
  ConvertWhole(converter, text, '?', SkipUnit::Byte, out);
  return out;
}

enum class Utf8Kind { Ascii, BeyondAscii, NotUtf8 };

Utf8Kind KindOf(std::string_view text) {
  Utf8Kind kind = Utf8Kind::Ascii;
  for (size_t i = 0; i < text.size();) {
    size_t length = Utf8CharacterLength(text.substr(i));
    if (length == 0) return Utf8Kind::NotUtf8;
    if (length > 1) kind = Utf8Kind::BeyondAscii;
    i += length;
  }
  return kind;
}

// Converts UTF-8 to Shift-JIS: each character without a Shift-JIS code, and
// each byte that is no UTF-8, becomes `replacement`; `complete` is cleared
// when that happened.
std::string Utf8ToSjis(std::string_view text, char replacement, bool& complete) {
  // Kept open for the thread: opening a conversion costs far more than
  // converting a file name, and a listing converts every name of its
  // directory.
  thread_local const IconvConverter converter("CP932", "UTF-8");
  if (!converter.valid()) NoConversion("CP932", "UTF-8");
  std::string out;
  out.reserve(text.size());
  if (!ConvertWhole(converter, text, replacement, SkipUnit::Utf8Character, out)) complete = false;
  return out;
}

}  // namespace

bool IsWellFormedUtf8(std::string_view text) {
  return KindOf(text) != Utf8Kind::NotUtf8;
}

bool IsWellFormedSjis(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (!IsSjisLeadByte(byte)) continue;
    if (i + 1 == text.size()) return false;
    const auto trail = static_cast<unsigned char>(text[++i]);
    if (trail < 0x40 || trail == 0x7F || trail > 0xFC) return false;
  }
  return true;
}

std::string HostNameToSjis(std::string_view hostName) {
  if (KindOf(hostName) != Utf8Kind::BeyondAscii) return std::string(hostName);
  bool complete = true;
  return Utf8ToSjis(hostName, '?', complete);
}

std::optional<std::string> HostNameSjisForm(std::string_view hostName) {
  switch (KindOf(hostName)) {
    case Utf8Kind::Ascii:
      return std::string(hostName);
    case Utf8Kind::BeyondAscii: {
      bool complete = true;
      std::string converted = Utf8ToSjis(hostName, '?', complete);
      if (!complete) return std::nullopt;
      return converted;
    }
    case Utf8Kind::NotUtf8:
      break;
  }
  if (!IsWellFormedSjis(hostName)) return std::nullopt;
  return std::string(hostName);
}

std::string HostNameToSjisReplacing(std::string_view hostName, char replacement) {
  const Utf8Kind kind = KindOf(hostName);
  if (kind == Utf8Kind::Ascii) return std::string(hostName);
  if (kind == Utf8Kind::BeyondAscii) {
    bool complete = true;
    return Utf8ToSjis(hostName, replacement, complete);
  }
  // Bytes that are no UTF-8: the Shift-JIS characters among them stay, every
  // other byte beyond ASCII is replaced.
  std::string out;
  for (size_t i = 0; i < hostName.size(); ++i) {
    const auto byte = static_cast<unsigned char>(hostName[i]);
    if (byte < 0x80 || (byte >= 0xA1 && byte <= 0xDF)) {
      out.push_back(static_cast<char>(byte));
    } else if (IsSjisLeadByte(byte) && IsWellFormedSjis(hostName.substr(i, 2))) {
      out.append(hostName.substr(i, 2));
      ++i;
    } else {
      out.push_back(replacement);
    }
  }
  return out;
}

std::string HostNameToUtf8(std::string_view hostName) {
  if (KindOf(hostName) != Utf8Kind::NotUtf8) return std::string(hostName);
  return SjisToUtf8(hostName);
}

const char* Sjis(std::string_view utf8) {
  static std::map<std::string, std::string, std::less<>> converted;
  auto found = converted.find(utf8);
  if (found == converted.end()) {
    found = converted.emplace(std::string(utf8), Convert("CP932", "UTF-8", utf8)).first;
  }
  return found->second.c_str();
}

std::vector<uint8_t> TypedTextToSjis(std::string_view utf8) {
  const IconvConverter converter("CP932", "UTF-8");
  if (!converter.valid()) return {};
  std::string out;
  ConvertWhole(converter, utf8, std::nullopt, SkipUnit::Utf8Character, out);
  return std::vector<uint8_t>(out.begin(), out.end());
}

std::string SjisToUtf8(std::string_view sjis) {
  return Convert("UTF-8", "CP932", sjis);
}

std::string SjisToTerminal(std::string_view sjis) {
  std::string codeset = TerminalCodeset();
  if (IsShiftJis(codeset)) return std::string(sjis);
  if (codeset == "ANSI_X3.4-1968" || codeset == "ASCII" || codeset.empty()) {
    return SjisToUtf8(sjis);
  }
  return Convert((codeset + "//TRANSLIT").c_str(), "CP932", sjis);
}

void WriteConsoleText(int fileDescriptor, std::string_view sjis) {
  std::string text = SjisToTerminal(sjis);
  terminal::NoteOutput(fileDescriptor, text);
  size_t done = 0;
  while (done < text.size()) {
    ssize_t put = ::write(fileDescriptor, text.data() + done, text.size() - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      return;
    }
    done += static_cast<size_t>(put);
  }
}

}  // namespace qob::platform
