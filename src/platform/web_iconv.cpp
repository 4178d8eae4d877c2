// iconv for the browser build: the browser's C library converts no code page
// 932 (its SHIFT_JIS lacks the CP932 characters such as －～∥①), so the
// program's conversions between CP932, UTF-8 and UTF-32LE are served here
// from a table made at build time from the build machine's own iconv. Only
// the browser build compiles this file; it stands in for the C library's
// iconv_open, iconv and iconv_close.
#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>

namespace {

struct Cp932Mapping {
  uint16_t sjis;       // one byte, or lead byte << 8 | trail byte
  uint32_t codePoint;  // Unicode
};

#include "cp932_table.inc"

enum class Encoding { Cp932, Utf8, Utf32Le };

// A conversion between two encodings; stateless, so a reset does nothing.
struct Converter {
  Encoding from;
  Encoding to;
};

constexpr uint32_t kNoCharacter = 0xFFFFFFFF;

// Encoding names as the program and iconv spell them, without regard to case;
// a "//TRANSLIT" or "//IGNORE" suffix changes nothing here.
bool ParseEncoding(const char* name, Encoding& encoding) {
  std::string_view text(name);
  const size_t suffix = text.find("//");
  if (suffix != std::string_view::npos) text = text.substr(0, suffix);
  char upper[32];
  if (text.size() >= sizeof upper) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    upper[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  const std::string_view folded(upper, text.size());
  if (folded == "CP932" || folded == "WINDOWS-31J" || folded == "MS_KANJI" || folded == "SJIS" ||
      folded == "SHIFT_JIS" || folded == "SHIFT-JIS") {
    encoding = Encoding::Cp932;
  } else if (folded == "UTF-8" || folded == "UTF8") {
    encoding = Encoding::Utf8;
  } else if (folded == "UTF-32LE") {
    encoding = Encoding::Utf32Le;
  } else {
    return false;
  }
  return true;
}

uint32_t DecodeCp932Code(uint16_t code) {
  const Cp932Mapping* end = std::end(kCp932Decode);
  const Cp932Mapping* found = std::lower_bound(
      std::begin(kCp932Decode), end, code,
      [](const Cp932Mapping& mapping, uint16_t value) { return mapping.sjis < value; });
  return found != end && found->sjis == code ? found->codePoint : kNoCharacter;
}

// The encode table is sorted by code point.
int EncodeCp932(uint32_t point) {
  const Cp932Mapping* end = std::end(kCp932Encode);
  const Cp932Mapping* found = std::lower_bound(
      std::begin(kCp932Encode), end, point,
      [](const Cp932Mapping& mapping, uint32_t value) { return mapping.codePoint < value; });
  return found != end && found->codePoint == point ? found->sjis : -1;
}

bool IsCp932LeadByte(uint8_t byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

// Reads one character; the number of bytes it took, 0 for a sequence cut off
// by the end of the input, -1 for an invalid one.
int ReadCharacter(Encoding from, const uint8_t* in, size_t left, uint32_t& point) {
  switch (from) {
    case Encoding::Cp932: {
      if (!IsCp932LeadByte(in[0])) {
        point = DecodeCp932Code(in[0]);
        return point == kNoCharacter ? -1 : 1;
      }
      if (left < 2) return 0;
      point = DecodeCp932Code(static_cast<uint16_t>(in[0] << 8 | in[1]));
      return point == kNoCharacter ? -1 : 2;
    }
    case Encoding::Utf8: {
      const uint8_t lead = in[0];
      int length;
      uint32_t minimum;
      if (lead < 0x80) {
        point = lead;
        return 1;
      } else if ((lead & 0xE0) == 0xC0) {
        length = 2, minimum = 0x80, point = lead & 0x1F;
      } else if ((lead & 0xF0) == 0xE0) {
        length = 3, minimum = 0x800, point = lead & 0x0F;
      } else if ((lead & 0xF8) == 0xF0) {
        length = 4, minimum = 0x10000, point = lead & 0x07;
      } else {
        return -1;
      }
      for (int i = 1; i < length; ++i) {
        if (static_cast<size_t>(i) >= left) return 0;
        if ((in[i] & 0xC0) != 0x80) return -1;
        point = point << 6 | (in[i] & 0x3F);
      }
      // Overlong forms, surrogates and values past Unicode are not UTF-8.
      if (point < minimum || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return -1;
      return length;
    }
    case Encoding::Utf32Le:
      if (left < 4) return 0;
      point = static_cast<uint32_t>(in[0] | in[1] << 8 | in[2] << 16 | in[3] << 24);
      if (point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return -1;
      return 4;
  }
  return -1;
}

// Writes one character into out (room for 4 bytes); the number of bytes, or
// -1 when the encoding has no such character.
int WriteCharacter(Encoding to, uint32_t point, uint8_t* out) {
  switch (to) {
    case Encoding::Cp932: {
      const int code = EncodeCp932(point);
      if (code < 0) return -1;
      if (code < 0x100) {
        out[0] = static_cast<uint8_t>(code);
        return 1;
      }
      out[0] = static_cast<uint8_t>(code >> 8);
      out[1] = static_cast<uint8_t>(code);
      return 2;
    }
    case Encoding::Utf8:
      if (point < 0x80) {
        out[0] = static_cast<uint8_t>(point);
        return 1;
      }
      if (point < 0x800) {
        out[0] = static_cast<uint8_t>(0xC0 | point >> 6);
        out[1] = static_cast<uint8_t>(0x80 | (point & 0x3F));
        return 2;
      }
      if (point < 0x10000) {
        out[0] = static_cast<uint8_t>(0xE0 | point >> 12);
        out[1] = static_cast<uint8_t>(0x80 | (point >> 6 & 0x3F));
        out[2] = static_cast<uint8_t>(0x80 | (point & 0x3F));
        return 3;
      }
      out[0] = static_cast<uint8_t>(0xF0 | point >> 18);
      out[1] = static_cast<uint8_t>(0x80 | (point >> 12 & 0x3F));
      out[2] = static_cast<uint8_t>(0x80 | (point >> 6 & 0x3F));
      out[3] = static_cast<uint8_t>(0x80 | (point & 0x3F));
      return 4;
    case Encoding::Utf32Le:
      for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(point >> (8 * i));
      return 4;
  }
  return -1;
}

}  // namespace

extern "C" {

iconv_t iconv_open(const char* to, const char* from) {
  Encoding toEncoding;
  Encoding fromEncoding;
  if (to == nullptr || from == nullptr || !ParseEncoding(to, toEncoding) ||
      !ParseEncoding(from, fromEncoding)) {
    errno = EINVAL;
    return reinterpret_cast<iconv_t>(-1);
  }
  Converter* converter = new (std::nothrow) Converter{fromEncoding, toEncoding};
  if (converter == nullptr) {
    errno = ENOMEM;
    return reinterpret_cast<iconv_t>(-1);
  }
  return reinterpret_cast<iconv_t>(converter);
}

// As iconv(3): converts whole characters while they fit; stops with EILSEQ at
// an invalid sequence or a character the target lacks, EINVAL at one cut off
// by the end of the input, E2BIG when the output is full, leaving the input
// pointer at that character.
size_t iconv(iconv_t handle, char** inBuffer, size_t* inLeft, char** outBuffer, size_t* outLeft) {
  if (handle == reinterpret_cast<iconv_t>(-1) || handle == nullptr) {
    errno = EBADF;
    return static_cast<size_t>(-1);
  }
  // Without input this resets the conversion state, of which there is none.
  if (inBuffer == nullptr || *inBuffer == nullptr) return 0;
  const Converter& converter = *reinterpret_cast<const Converter*>(handle);
  while (*inLeft > 0) {
    uint32_t point = 0;
    const auto* in = reinterpret_cast<const uint8_t*>(*inBuffer);
    const int taken = ReadCharacter(converter.from, in, *inLeft, point);
    if (taken <= 0) {
      errno = taken == 0 ? EINVAL : EILSEQ;
      return static_cast<size_t>(-1);
    }
    uint8_t bytes[4];
    const int written = WriteCharacter(converter.to, point, bytes);
    if (written < 0) {
      errno = EILSEQ;
      return static_cast<size_t>(-1);
    }
    if (outBuffer == nullptr || *outBuffer == nullptr || *outLeft < static_cast<size_t>(written)) {
      errno = E2BIG;
      return static_cast<size_t>(-1);
    }
    std::memcpy(*outBuffer, bytes, static_cast<size_t>(written));
    *outBuffer += written;
    *outLeft -= static_cast<size_t>(written);
    *inBuffer += taken;
    *inLeft -= static_cast<size_t>(taken);
  }
  return 0;
}

int iconv_close(iconv_t handle) {
  if (handle == reinterpret_cast<iconv_t>(-1) || handle == nullptr) {
    errno = EBADF;
    return -1;
  }
  delete reinterpret_cast<Converter*>(handle);
  return 0;
}

}  // extern "C"
