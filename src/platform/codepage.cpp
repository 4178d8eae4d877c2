// Code page conversions through iconv.
#include "platform/codepage.h"

#include <iconv.h>
#include <langinfo.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstring>
#include <map>
#include <stdexcept>

#include "platform/terminal.h"

namespace qob::platform {
namespace {

// Converts between two iconv encodings; bytes that do not convert are
// replaced by '?' so that console output never stops half-way.
std::string Convert(const char* to, const char* from, std::string_view text) {
  iconv_t converter = iconv_open(to, from);
  if (converter == reinterpret_cast<iconv_t>(-1)) {
    throw std::runtime_error(std::string("iconv cannot convert from ") + from + " to " + to);
  }
  std::string out;
  std::string input(text);
  char* in = input.data();
  size_t inLeft = input.size();
  char buffer[256];
  while (inLeft > 0) {
    char* outPointer = buffer;
    size_t outLeft = sizeof buffer;
    size_t result = iconv(converter, &in, &inLeft, &outPointer, &outLeft);
    out.append(buffer, static_cast<size_t>(outPointer - buffer));
    if (result == static_cast<size_t>(-1)) {
      if (errno == E2BIG) continue;
      // An invalid or incomplete sequence: replace one byte and go on.
      out.push_back('?');
      ++in;
      --inLeft;
    }
  }
  char* outPointer = buffer;
  size_t outLeft = sizeof buffer;
  iconv(converter, nullptr, nullptr, &outPointer, &outLeft);
  out.append(buffer, static_cast<size_t>(outPointer - buffer));
  iconv_close(converter);
  return out;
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
  std::string upper;
  for (char c : codeset) upper.push_back(static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c));
  return upper == "SHIFT_JIS" || upper == "SJIS" || upper == "CP932" || upper == "SHIFT-JIS" ||
         upper == "WINDOWS-31J" || upper == "MS_KANJI";
}

// Whether the bytes are well-formed UTF-8 with at least one character beyond ASCII.
bool IsUtf8BeyondAscii(std::string_view text) {
  bool beyondAscii = false;
  for (size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    size_t length = byte < 0x80           ? 1
                    : (byte >> 5) == 0x6  ? 2
                    : (byte >> 4) == 0xE  ? 3
                    : (byte >> 3) == 0x1E ? 4
                                          : 0;
    if (length == 0 || i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    beyondAscii = beyondAscii || length > 1;
    i += length;
  }
  return beyondAscii;
}

}  // namespace

std::string HostNameToSjis(std::string_view hostName) {
  if (!IsUtf8BeyondAscii(hostName)) return std::string(hostName);
  return Convert("CP932", "UTF-8", hostName);
}

const char* Sjis(std::string_view utf8) {
  static std::map<std::string, std::string, std::less<>> converted;
  auto found = converted.find(utf8);
  if (found == converted.end()) {
    found = converted.emplace(std::string(utf8), Convert("CP932", "UTF-8", utf8)).first;
  }
  return found->second.c_str();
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
