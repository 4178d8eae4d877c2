// Makes the data the browser build needs from the build machine's own
// sources: the code page 932 table of the native iconv (the browser's libc
// has no CP932), and the part of the unifont font that the character
// generator can show. Run by tools/web; nothing it writes is committed.
//
//   web_data_gen FONT_HEX OUT_FONT_HEX OUT_TABLE_INC
#include <iconv.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

// One code of code page 932 (one byte, or lead byte << 8 | trail byte) and
// its Unicode code point.
struct Mapping {
  uint16_t sjis;
  uint32_t codePoint;
};

// Converts `length` bytes with a fresh conversion state; the output bytes, or
// nothing when iconv rejects the input or leaves part of it.
std::optional<std::vector<uint8_t>> ConvertOnce(iconv_t converter, const uint8_t* bytes,
                                                size_t length) {
  iconv(converter, nullptr, nullptr, nullptr, nullptr);
  char in[8];
  std::memcpy(in, bytes, length);
  char out[16];
  char* inPointer = in;
  char* outPointer = out;
  size_t inLeft = length;
  size_t outLeft = sizeof out;
  if (iconv(converter, &inPointer, &inLeft, &outPointer, &outLeft) == static_cast<size_t>(-1) ||
      inLeft != 0) {
    return std::nullopt;
  }
  return std::vector<uint8_t>(out, outPointer);
}

iconv_t OpenConverter(const char* to, const char* from) {
  iconv_t converter = iconv_open(to, from);
  if (converter == reinterpret_cast<iconv_t>(-1)) {
    std::cerr << "web_data_gen: iconv cannot convert from " << from << " to " << to << "\n";
    std::exit(1);
  }
  return converter;
}

uint32_t LittleEndian32(const std::vector<uint8_t>& bytes) {
  return static_cast<uint32_t>(bytes[0] | bytes[1] << 8 | bytes[2] << 16 | bytes[3] << 24);
}

// Every code of code page 932 that the native iconv decodes to one code point.
std::vector<Mapping> DecodeTable() {
  iconv_t converter = OpenConverter("UTF-32LE", "CP932");
  std::vector<Mapping> table;
  for (int code = 0; code <= 0xFFFF; ++code) {
    const uint8_t bytes[2] = {static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code)};
    // Codes below 100h are the single bytes; the others are byte pairs.
    const bool single = code < 0x100;
    const std::optional<std::vector<uint8_t>> out =
        single ? ConvertOnce(converter, bytes + 1, 1) : ConvertOnce(converter, bytes, 2);
    if (!out || out->size() != 4) continue;
    // A pair that decodes as two single bytes is not a double-byte code.
    if (!single && ConvertOnce(converter, bytes, 1)) continue;
    table.push_back({static_cast<uint16_t>(code), LittleEndian32(*out)});
  }
  iconv_close(converter);
  return table;
}

// Every code point of the Basic Multilingual Plane that the native iconv
// encodes in code page 932, with its code. Several codes can decode to one
// code point; this direction keeps the one iconv writes.
std::vector<Mapping> EncodeTable() {
  iconv_t converter = OpenConverter("CP932", "UTF-32LE");
  std::vector<Mapping> table;
  for (uint32_t point = 0; point <= 0xFFFF; ++point) {
    if (point >= 0xD800 && point <= 0xDFFF) continue;
    const uint8_t bytes[4] = {static_cast<uint8_t>(point), static_cast<uint8_t>(point >> 8), 0, 0};
    const std::optional<std::vector<uint8_t>> out = ConvertOnce(converter, bytes, 4);
    if (!out || out->empty() || out->size() > 2) continue;
    const uint16_t code =
        out->size() == 1 ? (*out)[0] : static_cast<uint16_t>((*out)[0] << 8 | (*out)[1]);
    table.push_back({code, point});
  }
  iconv_close(converter);
  return table;
}

void WriteTable(std::ostream& out, const char* name, const std::vector<Mapping>& table) {
  out << "inline constexpr Cp932Mapping " << name << "[] = {\n";
  char line[64];
  for (const Mapping& mapping : table) {
    std::snprintf(line, sizeof line, "    {0x%04X, 0x%04X},\n", mapping.sjis, mapping.codePoint);
    out << line;
  }
  out << "};\n";
}

// Keeps the font's lines for the code points the machine can show: those of
// code page 932 and the JIS X 0201 yen sign and overline.
bool WriteFontSubset(const char* fontPath, const char* outPath,
                     const std::vector<Mapping>& decode) {
  std::set<uint32_t> wanted = {0x00A5, 0x203E};
  for (const Mapping& mapping : decode) wanted.insert(mapping.codePoint);
  std::ifstream in(fontPath);
  if (!in) {
    std::cerr << "web_data_gen: cannot read the font " << fontPath << "\n";
    return false;
  }
  std::ofstream out(outPath);
  std::string line;
  size_t kept = 0;
  while (std::getline(in, line)) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos || colon == 0) continue;
    char* end = nullptr;
    const unsigned long point = std::strtoul(line.c_str(), &end, 16);
    if (end != line.c_str() + colon || wanted.count(static_cast<uint32_t>(point)) == 0) continue;
    out << line << "\n";
    ++kept;
  }
  out.close();
  if (!out || kept == 0) {
    std::cerr << "web_data_gen: cannot write the font subset " << outPath << "\n";
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: web_data_gen FONT_HEX OUT_FONT_HEX OUT_TABLE_INC\n";
    return 1;
  }
  const std::vector<Mapping> decode = DecodeTable();
  const std::vector<Mapping> encode = EncodeTable();
  // Fewer codes than JIS X 0208 holds means the iconv is not a full CP932.
  if (decode.size() < 7000 || encode.size() < 7000) {
    std::cerr << "web_data_gen: the native iconv's CP932 looks incomplete\n";
    return 1;
  }
  if (!WriteFontSubset(argv[1], argv[2], decode)) return 1;
  std::ofstream table(argv[3]);
  table << "// Code page 932 as the build machine's iconv converts it: made by\n"
           "// web/gen/web_data_gen.cpp, not edited by hand.\n";
  WriteTable(table, "kCp932Decode", decode);
  WriteTable(table, "kCp932Encode", encode);
  table.close();
  if (!table) {
    std::cerr << "web_data_gen: cannot write " << argv[3] << "\n";
    return 1;
  }
  return 0;
}
