// The character generator served from a host font: unifont's hex format
// (one glyph a line, "CODEPOINT:HEX", 8x16 or 16x16), indexed by Unicode and
// reached from the machine's codes through code page 932.
#include "platform/kanji_rom.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "platform/byte_order.h"
#include "platform/cache_directory.h"
#include "platform/host_settings.h"
#include "platform/iconv_converter.h"

namespace qob::platform {
namespace {

constexpr const char* kDefaultFontPath = "/usr/share/unifont/unifont_jp.hex";
constexpr uint32_t kNoCodePoint = 0xFFFFFFFF;

using HalfGlyph = std::array<uint8_t, 16>;
using FullGlyph = std::array<uint8_t, 32>;

// JIS X 0208 rows and cells 21h-7Eh: 94 x 94 codes.
constexpr int kJisCells = 94;

struct Font {
  std::array<HalfGlyph, 256> halfWidth{};
  std::array<FullGlyph, kJisCells * kJisCells> fullWidth{};
};

// The Unicode code point of a half-width code: JIS X 0201 Roman (where 5Ch is
// the yen sign and 7Eh the overline) and the half-width katakana.
uint32_t HalfWidthCodePoint(int code) {
  if (code == 0x5C) return 0x00A5;
  if (code == 0x7E) return 0x203E;
  if (code >= 0x20 && code <= 0x7D) return static_cast<uint32_t>(code);
  if (code >= 0xA1 && code <= 0xDF) return static_cast<uint32_t>(0xFF61 + code - 0xA1);
  return kNoCodePoint;
}

// The Shift-JIS form of a JIS code (first byte j1, second j2, both 21h-7Eh).
uint16_t JisToSjis(int j1, int j2) {
  const int s1 = ((j1 + 1) >> 1) + (j1 <= 0x5E ? 0x70 : 0xB0);
  int s2;
  if (j1 & 1) {
    s2 = j2 + (j2 >= 0x60 ? 0x20 : 0x1F);
  } else {
    s2 = j2 + 0x7E;
  }
  return static_cast<uint16_t>(s1 << 8 | s2);
}

// The code point of every JIS X 0208 code through code page 932, or
// kNoCodePoint where CP932 has no character.
std::vector<uint32_t> JisCodePoints() {
  std::vector<uint32_t> points(kJisCells * kJisCells, kNoCodePoint);
  const IconvConverter converter("UTF-32LE", "CP932");
  if (!converter.valid()) return points;
  for (int row = 0; row < kJisCells; ++row) {
    for (int cell = 0; cell < kJisCells; ++cell) {
      const uint16_t sjis = JisToSjis(row + 0x21, cell + 0x21);
      char in[2] = {static_cast<char>(sjis >> 8), static_cast<char>(sjis & 0xFF)};
      unsigned char out[8];
      char* inPointer = in;
      char* outPointer = reinterpret_cast<char*>(out);
      size_t inLeft = 2;
      size_t outLeft = sizeof out;
      converter.Reset();
      if (converter.Convert(&inPointer, &inLeft, &outPointer, &outLeft) !=
              static_cast<size_t>(-1) &&
          inLeft == 0 && sizeof out - outLeft == 4) {
        points[row * kJisCells + cell] = LoadLittleEndian32(out);
      }
    }
  }
  return points;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Parses the hex glyph data of one line into bytes; false on a malformed one.
bool ParseGlyphBytes(const char* hex, size_t length, uint8_t* bytes) {
  for (size_t i = 0; i < length / 2; ++i) {
    const int high = HexDigit(hex[2 * i]);
    const int low = HexDigit(hex[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    bytes[i] = static_cast<uint8_t>(high << 4 | low);
  }
  return true;
}

[[noreturn]] void FontFailure(const std::string& error) {
  std::fprintf(stderr, "qob: %s\n", error.c_str());
  std::exit(2);
}

// Parses the glyphs the machine can show out of the open font file.
std::unique_ptr<Font> ParseFont(std::FILE* file, const std::string& path) {
  // Where each wanted code point goes: a half-width code (0-255) or a full-width
  // cell (256 + JIS index).
  std::unordered_multimap<uint32_t, int> wanted;
  for (int code = 0; code < 256; ++code) {
    const uint32_t point = HalfWidthCodePoint(code);
    if (point != kNoCodePoint) wanted.emplace(point, code);
  }
  const std::vector<uint32_t> jisPoints = JisCodePoints();
  for (int index = 0; index < kJisCells * kJisCells; ++index) {
    if (jisPoints[index] != kNoCodePoint) wanted.emplace(jisPoints[index], 256 + index);
  }

  auto font = std::make_unique<Font>();
  char line[256];
  while (std::fgets(line, sizeof line, file) != nullptr) {
    char* colon = std::strchr(line, ':');
    if (colon == nullptr) continue;
    char* end = nullptr;
    const unsigned long point = std::strtoul(line, &end, 16);
    if (end != colon) continue;
    auto [first, last] = wanted.equal_range(static_cast<uint32_t>(point));
    if (first == last) continue;
    const char* hex = colon + 1;
    size_t length = std::strcspn(hex, "\r\n");
    uint8_t bytes[32];
    // 32 hex digits: 8 pixels wide; 64: 16 wide. Anything else is skipped.
    if ((length != 32 && length != 64) || !ParseGlyphBytes(hex, length, bytes)) continue;
    for (auto it = first; it != last; ++it) {
      if (it->second < 256) {
        HalfGlyph& glyph = font->halfWidth[it->second];
        if (length == 32) {
          std::memcpy(glyph.data(), bytes, 16);
        } else {
          // A wide glyph in a half-width cell: its left half.
          for (int row = 0; row < 16; ++row) glyph[row] = bytes[2 * row];
        }
      } else {
        FullGlyph& glyph = font->fullWidth[it->second - 256];
        if (length == 64) {
          std::memcpy(glyph.data(), bytes, 32);
        } else {
          // A narrow glyph in a full-width cell: centred.
          for (int row = 0; row < 16; ++row) {
            glyph[2 * row] = static_cast<uint8_t>(bytes[row] >> 4);
            glyph[2 * row + 1] = static_cast<uint8_t>(bytes[row] << 4);
          }
        }
      }
    }
  }
  if (std::ferror(file) != 0) FontFailure("cannot read the font " + path);
  return font;
}

// The parsed font is kept in the cache directory, so that later runs read
// it in one go instead of parsing the font file again. The file holds a
// header, the font file's path, and the Font as it is in memory; it stands
// for the font file of that path, size and modification time only, and its
// checksum must match. Anything else is parsed anew and the file rewritten.
struct FontCacheHeader {
  char magic[8];
  uint32_t fontBytes;   // sizeof(Font): a different layout is another format
  uint32_t pathLength;  // bytes of the path that follow the header
  uint64_t fileSize;    // of the font file
  int64_t modifiedSeconds;
  int64_t modifiedNanoseconds;
  uint64_t checksum;  // of the Font that follows the path
};
constexpr char kFontCacheMagic[8] = {'Q', 'O', 'B', 'F', 'O', 'N', 'T', '1'};

std::string& FontCacheDirectorySetting() {
  static std::string directory;
  return directory;
}

// A 64-bit FNV-1a hash, eight bytes a step.
uint64_t Checksum(const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  uint64_t hash = 0xCBF29CE484222325u;
  size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    uint64_t word;
    std::memcpy(&word, bytes + i, sizeof word);
    hash = (hash ^ word) * 0x100000001B3u;
  }
  for (; i < size; ++i) hash = (hash ^ bytes[i]) * 0x100000001B3u;
  return hash;
}

// The cache file for the font at `path`, named by a hash of the path so that
// fonts chosen by QOB_FONT each keep their own; empty without a directory.
std::string FontCachePath(const std::string& path) {
  const std::string& directory = FontCacheDirectorySetting();
  if (directory.empty()) return std::string();
  char name[48];
  std::snprintf(name, sizeof name, "hostfont-%016llx.cache",
                static_cast<unsigned long long>(Checksum(path.data(), path.size())));
  return directory + name;
}

FontCacheHeader HeaderFor(const std::string& path, const struct stat& status) {
  FontCacheHeader header{};
  std::memcpy(header.magic, kFontCacheMagic, sizeof header.magic);
  header.fontBytes = sizeof(Font);
  header.pathLength = static_cast<uint32_t>(path.size());
  header.fileSize = static_cast<uint64_t>(status.st_size);
  header.modifiedSeconds = status.st_mtim.tv_sec;
  header.modifiedNanoseconds = status.st_mtim.tv_nsec;
  return header;
}

bool ReadWhole(int descriptor, void* data, size_t size) {
  auto* bytes = static_cast<uint8_t*>(data);
  while (size > 0) {
    const ssize_t got = ::read(descriptor, bytes, size);
    if (got <= 0) {
      if (got < 0 && errno == EINTR) continue;
      return false;
    }
    bytes += got;
    size -= static_cast<size_t>(got);
  }
  return true;
}

// The font from its cache file when the file stands for this font file and
// is whole; null otherwise.
std::unique_ptr<Font> ReadFontCache(const std::string& cachePath, const FontCacheHeader& wanted,
                                    const std::string& path) {
  const int descriptor = ::open(cachePath.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return nullptr;
  std::unique_ptr<Font> font;
  FontCacheHeader header;
  struct stat status;
  // The exact size first: a short or overlong file is not this cache.
  const off_t size = off_t(sizeof header + path.size() + sizeof(Font));
  if (::fstat(descriptor, &status) == 0 && status.st_size == size &&
      ReadWhole(descriptor, &header, sizeof header) &&
      std::memcmp(header.magic, wanted.magic, sizeof header.magic) == 0 &&
      header.fontBytes == wanted.fontBytes && header.pathLength == wanted.pathLength &&
      header.fileSize == wanted.fileSize && header.modifiedSeconds == wanted.modifiedSeconds &&
      header.modifiedNanoseconds == wanted.modifiedNanoseconds) {
    std::string storedPath(path.size(), '\0');
    auto candidate = std::make_unique<Font>();
    if (ReadWhole(descriptor, storedPath.data(), storedPath.size()) && storedPath == path &&
        ReadWhole(descriptor, candidate.get(), sizeof(Font)) &&
        Checksum(candidate.get(), sizeof(Font)) == header.checksum) {
      font = std::move(candidate);
    }
  }
  ::close(descriptor);
  return font;
}

bool WriteWhole(int descriptor, const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  while (size > 0) {
    const ssize_t put = ::write(descriptor, bytes, size);
    if (put <= 0) {
      if (put < 0 && errno == EINTR) continue;
      return false;
    }
    bytes += put;
    size -= static_cast<size_t>(put);
  }
  return true;
}

// Writes the cache file through a temporary file in the same directory that
// is renamed over it once whole, so that no reader ever sees half a cache.
// A directory that cannot be made or written leaves the font uncached.
void WriteFontCache(const std::string& cachePath, FontCacheHeader header, const std::string& path,
                    const Font& font) {
  if (!MakeCacheDirectory(FontCacheDirectorySetting())) return;
  std::string temporary = cachePath + ".XXXXXX";
  const int descriptor = ::mkstemp(temporary.data());
  if (descriptor < 0) return;
  header.checksum = Checksum(&font, sizeof font);
  const bool written = WriteWhole(descriptor, &header, sizeof header) &&
                       WriteWhole(descriptor, path.data(), path.size()) &&
                       WriteWhole(descriptor, &font, sizeof font);
  const bool closed = ::close(descriptor) == 0;
  if (!written || !closed || std::rename(temporary.c_str(), cachePath.c_str()) != 0) {
    ::unlink(temporary.c_str());
  }
}

// The glyphs the machine can show: from the cache when it stands for the
// font file, else parsed from the font file (and cached).
std::unique_ptr<Font> LoadFont() {
  const std::string path = FontPath();
  std::FILE* file = std::fopen(path.c_str(), "r");
  if (file == nullptr) {
    FontFailure("cannot read the font " + path + ": " + std::strerror(errno) +
                " (install the unifont package or set QOB_FONT)");
  }
  struct stat status;
  const std::string cachePath = FontCachePath(path);
  const bool keyed = !cachePath.empty() && ::fstat(::fileno(file), &status) == 0;
  std::unique_ptr<Font> font;
  if (keyed) font = ReadFontCache(cachePath, HeaderFor(path, status), path);
  if (font == nullptr) {
    font = ParseFont(file, path);
    if (keyed) WriteFontCache(cachePath, HeaderFor(path, status), path, *font);
  }
  std::fclose(file);
  return font;
}

// The generator's contents: the host font, read once on first use. It is
// fixed for the run (no port changes it), so every machine shares it.
std::atomic<const Font*> fontInUse{nullptr};

// Reads the font; apart from MachineFont, so that the glyph look-up after
// the first stays a few instructions.
[[gnu::noinline]] const Font& LoadMachineFont() {
  static std::unique_ptr<Font> font = LoadFont();
  fontInUse.store(font.get(), std::memory_order_release);
  return *font;
}

const Font& MachineFont() {
  const Font* font = fontInUse.load(std::memory_order_acquire);
  return font != nullptr ? *font : LoadMachineFont();
}

// Where the 16x16 glyph of a JIS X 0208 code lies; an empty one outside it.
const uint8_t* FullWidthGlyphBytes(uint16_t jis) {
  static constexpr uint8_t kEmpty[32] = {};
  const int first = jis >> 8;
  const int second = jis & 0xFF;
  if (first < 0x21 || first > 0x7E || second < 0x21 || second > 0x7E) return kEmpty;
  return MachineFont().fullWidth[size_t((first - 0x21) * kJisCells + second - 0x21)].data();
}

}  // namespace

void UseFontCache(const std::string& directory) {
  FontCacheDirectorySetting() = directory;
}

std::string FontPath() {
  std::optional<std::string> setting = ReadSetting("QOB_FONT");
  return setting ? *setting : std::string(kDefaultFontPath);
}

bool CheckFont(std::string& error) {
  const std::string path = FontPath();
  std::FILE* file = std::fopen(path.c_str(), "r");
  if (file == nullptr) {
    error = "cannot read the font " + path + ": " + std::strerror(errno);
    return false;
  }
  std::fclose(file);
  return true;
}

void HalfWidthGlyph(uint8_t code, uint8_t (&rows)[16]) {
  std::memcpy(rows, MachineFont().halfWidth[code].data(), 16);
}

void FullWidthGlyph(uint16_t jis, uint8_t (&rows)[32]) {
  std::memcpy(rows, FullWidthGlyphBytes(jis), sizeof rows);
}

const uint8_t* KanjiRom::LatchWindow() const {
  // In code access the window holds no pattern.
  static constexpr uint8_t kEmpty[kWindowBytes] = {};
  if (!dotAccess_) return kEmpty;
  if (latched_ == nullptr) {
    // Once the font is read, the look-up without a call, as the window
    // changes with every character of a text.
    const Font* font = fontInUse.load(std::memory_order_acquire);
    const unsigned row = firstByte_ + 0x20u - 0x21u;
    const unsigned cell = secondByte_ - 0x21u;
    if (font == nullptr) {
      latched_ = FullWidthGlyphBytes(static_cast<uint16_t>((firstByte_ + 0x20) << 8 | secondByte_));
    } else if (row < unsigned(kJisCells) && cell < unsigned(kJisCells)) {
      latched_ = font->fullWidth[row * kJisCells + cell].data();
    } else {
      latched_ = kEmpty;
    }
  }
  return latched_;
}

uint8_t KanjiRom::ReadWindow(int offset) const {
  if (offset < 0 || offset >= kWindowBytes) return 0;
  return WindowBytes()[offset];
}

void KanjiRom::CopyWindow(int offset, uint8_t* to, int count) const {
  if (offset >= 0 && count >= 0 && count <= kWindowBytes - offset) {
    std::memcpy(to, WindowBytes() + offset, size_t(count));
    return;
  }
  for (int i = 0; i < count; ++i) to[i] = ReadWindow(offset + i);
}

void KanjiRom::reset() {
  *this = KanjiRom{};
}

}  // namespace qob::platform
