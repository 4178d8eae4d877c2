// Identification of the container formats from their file headers.
#include "container/identify.h"

#include <cstring>

#include "container/fax_file.h"
#include "container/tiff_file.h"
#include "platform/codepage.h"
#include "platform/dos.h"

namespace qob::container {
namespace {

namespace dos = platform::dos;

// Turns the first bytes of a fax file into a verdict and a starting offset for page 0.
// IdentifyFaxFile picks the check by the format already set in the FaxFile; the readers here fetch
// a fixed-size header through ReadFileHeader, compare the signature and store what they find in
// that shared record. DetectContainer works the other way round: it derives the format from the
// bytes and leaves the FaxFile untouched.
constexpr int kStarfaxHeaderBytes = 16;
constexpr int kFffHeaderBytes = 128;
constexpr int kBtfHeaderBytes = 60;
constexpr uint32_t kStarfaxPageZero = 16;

// Opens the FaxFile's file and reads `count` header bytes into `header`.
// The number of bytes read (fewer at the end of the file), or -1 when the file
// cannot be opened. The file is closed again either way.
long ReadFileHeader(uint8_t* header, int count) {
  int handle = dos::OpenRead(CurrentFaxFile().name);
  if (handle < 0) return -1;
  long got = dos::Read(handle, header, static_cast<size_t>(count));
  dos::Close(handle);
  // A failed read counts as zero bytes, so the readers report a format error for it and keep
  // kFileNotFound for a failed open.
  return got < 0 ? 0 : got;
}

uint32_t Little32(const uint8_t* bytes) {
  // The casts come before the shifts because a byte of 80h or more shifted left by 24 would not
  // fit a signed int.
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

}  // namespace

uint32_t ParseHex8(const char* digits) {
  uint32_t value = 0;
  for (int i = 0; i < 8; ++i) {
    uint8_t character = static_cast<uint8_t>(digits[i]);
    // 'A' is 41h and 41h - 37h = 10, so "000001A0" gives 1 * 256 + 10 * 16 = 416.
    uint8_t digit = static_cast<uint8_t>(character > '9' ? character - 0x37 : character - 0x30);
    value = value * 16 + digit;
  }
  return value;
}

int ReadStarfaxHeader() {
  FaxFile& fax = CurrentFaxFile();
  uint8_t header[kStarfaxHeaderBytes];
  long got = ReadFileHeader(header, kStarfaxHeaderBytes);
  if (got < 0) return kFileNotFound;
  int result = kFormatError;
  if (got == kStarfaxHeaderBytes && header[0] == 'S' && header[1] == 'F') {
    fax.resolution = (header[9] & 0x40) != 0 ? 1 : 0;
    fax.width = (header[10] & 0x01) != 0 ? kWidthB4 : kWidthA4;
    result = 0;
  }
  // Set even when the signature is wrong, unlike resolution and width, which change only on
  // success.
  fax.pageOffset[0] = kStarfaxPageZero;
  return result;
}

int ReadFffHeader() {
  FaxFile& fax = CurrentFaxFile();
  uint8_t header[kFffHeaderBytes];
  long got = ReadFileHeader(header, kFffHeaderBytes);
  if (got < 0) return kFileNotFound;
  // The checks are made in this order; the first that fails decides.
  if (got < kFffHeaderBytes) return kFormatError;
  if (std::memcmp(header, "FFF", 3) != 0) return kFormatError;
  if (std::memcmp(header + 3, "001", 3) != 0) return kVersionMismatch;
  if (header[6] != '0') return kUnsupportedVariant;
  // The eight digits fill bytes 99 to 106, inside the 128 read.
  fax.pageOffset[0] = ParseHex8(reinterpret_cast<const char*>(header + 99));
  return 0;
}

int ReadBtfHeader() {
  FaxFile& fax = CurrentFaxFile();
  uint8_t header[kBtfHeaderBytes];
  long got = ReadFileHeader(header, kBtfHeaderBytes);
  if (got < 0) return kFileNotFound;
  if (got < kBtfHeaderBytes || header[0] != 'F' || header[1] != 'B' || header[2] != 0x0A) {
    return kFormatError;
  }
  // These are the last four of the 60 header bytes, so the length check above covers them.
  fax.pageOffset[0] = Little32(header + 56);
  return 0;
}

int IdentifyFaxFile() {
  FaxFile& fax = CurrentFaxFile();
  switch (fax.format) {
    case FaxFormat::Starfax:
      return ReadStarfaxHeader();
    case FaxFormat::Fff:
      return ReadFffHeader();
    case FaxFormat::LetsBeatFax:
      return ReadBtfHeader();
    case FaxFormat::Tiff:
      return ReadTiffHeader();
    case FaxFormat::RawCoded:
      // No header: the file is only tested for existence, not opened.
      if (!dos::Exists(fax.name)) return kFileNotFound;
      fax.pageOffset[0] = static_cast<uint32_t>(fax.headerOffset);
      return 0;
    case FaxFormat::RawBitmap:
      if (!dos::Exists(fax.name)) return kFileNotFound;
      fax.pageOffset[0] = 0;
      return 0;
  }
  // Reached only by a format value outside the enumerators.
  return kFormatError;
}

std::optional<FaxFormat> ContainerOfSignature(const uint8_t* bytes, size_t count) {
  // The signatures as the header readers check them.
  if (count >= kStarfaxHeaderBytes && bytes[0] == 'S' && bytes[1] == 'F') return FaxFormat::Starfax;
  // Three bytes are enough here, so a short file can be named FFF and still fail ReadFffHeader,
  // which wants all 128.
  if (count >= 3 && std::memcmp(bytes, "FFF", 3) == 0) return FaxFormat::Fff;
  if (count >= 3 && bytes[0] == 'F' && bytes[1] == 'B' && bytes[2] == 0x0A) {
    return FaxFormat::LetsBeatFax;
  }
  if (HasTiffSignature(bytes, count)) return FaxFormat::Tiff;
  return std::nullopt;
}

std::optional<FaxFormat> DetectContainer(const std::string& name, bool& opened) {
  uint8_t header[kStarfaxHeaderBytes];
  int handle = dos::OpenRead(name);
  opened = handle >= 0;
  if (!opened) return std::nullopt;
  long got = dos::Read(handle, header, sizeof header);
  dos::Close(handle);
  // After a failed read the count is 0, no signature matches and the result is empty, with opened
  // still true.
  return ContainerOfSignature(header, got < 0 ? 0 : static_cast<size_t>(got));
}

const char* IdentifyResultMessage(int result) {
  switch (result) {
    case kFileNotFound:
      return platform::Sjis("指定されたファイルはありません.");
    case kFormatError:
      return platform::Sjis("ファイル形式の誤りです.");
    case kVersionMismatch:
      return platform::Sjis("バージョンが違います.");
    // Takes kUnsupportedVariant and any other value, 0 included.
    default:
      return platform::Sjis("この形式は扱えません.");
  }
}

}  // namespace qob::container
