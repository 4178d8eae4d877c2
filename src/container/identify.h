// Identification of a fax file: the container's file header is checked and
// what it carries (resolution, width, where page 0 begins) goes into the
// FaxFile.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "container/fax_file.h"

namespace qob::container {

// Identification results; 0 is success.
inline constexpr int kFileNotFound = -1;        // the file does not exist or cannot be opened
inline constexpr int kFormatError = -2;         // header too short or signature wrong
inline constexpr int kVersionMismatch = -3;     // FFF version is not "001"
inline constexpr int kUnsupportedVariant = -4;  // FFF variant byte is not '0'

// Checks the open file's container header for the FaxFile's format and sets
// pageOffset[0]; 0 or one of the negative results above.
int IdentifyFaxFile();

// The eight characters at `digits` as a hexadecimal number, most significant
// first. Not validated: a character above '9' counts as its code minus 37h,
// any other as its code minus 30h, each taken modulo 256, and the sum wraps.
uint32_t ParseHex8(const char* digits);

// The container readers: each opens FaxFile.name, reads its file header, sets
// the fields it carries and closes the file again; 0 or a negative result.
int ReadStarfaxHeader();
int ReadFffHeader();
int ReadBtfHeader();

// The container whose signature the named file begins with (STARFAX "SF",
// FFF "FFF", Let's Beat Fax "FB" 0Ah, TIFF), or nothing: no signature QOB
// knows, or a file that cannot be opened (`opened` then false).
std::optional<FaxFormat> DetectContainer(const std::string& name, bool& opened);
// The same for the first bytes of a file.
std::optional<FaxFormat> ContainerOfSignature(const uint8_t* bytes, size_t count);

// The Shift-JIS message of a negative identification result.
const char* IdentifyResultMessage(int result);

}  // namespace qob::container
