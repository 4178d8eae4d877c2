// Identification of every container format from its file header.
#include "container/identify.h"

#include <gtest/gtest.h>

#include <optional>

#include "container/fax_file.h"
#include "platform/codepage.h"
#include "support/fax_stream.h"

namespace qob::container {
namespace {

using faxtest::Concat;
using faxtest::TempDirectory;

std::vector<uint8_t> Bytes(const std::string& text) {
  return {text.begin(), text.end()};
}

// A larger size pads with zero bytes and a smaller one cuts the end off, which is how the cases
// make headers one byte too short.
std::vector<uint8_t> Resized(std::vector<uint8_t> bytes, size_t size) {
  bytes.resize(size, 0);
  return bytes;
}

// The text overwrites bytes in place and the vector does not grow, so at plus the text's length
// must stay within it. The vector is taken by value, so the shared headers below stay intact from
// case to case.
std::vector<uint8_t> Patched(std::vector<uint8_t> bytes, size_t at, const std::string& text) {
  std::copy(text.begin(), text.end(), bytes.begin() + static_cast<long>(at));
  return bytes;
}

struct IdentifyCase {
  const char* what;
  FaxFormat format;
  std::optional<std::vector<uint8_t>> file;  // nullopt: no such file
  int result;
  uint32_t pageZero = 0;    // checked on success
  int16_t resolution = -1;  // -1: not checked
  int16_t width = -1;
};

class IdentifyTest : public ::testing::TestWithParam<IdentifyCase> {};

// The cases share the one current FaxFile, so the fields a case relies on are set before the call.
// The values 7 and DEADh differ from what a good header gives, which shows whether a field was
// written.
TEST_P(IdentifyTest, GivesTheResultAndTheHeaderFields) {
  const IdentifyCase& c = GetParam();
  TempDirectory directory;
  FaxFile& fax = CurrentFaxFile();
  fax.format = c.format;
  // The raw coded case expects this 512 back as the offset of page zero, while the raw bitmap case
  // expects 0 in spite of it.
  fax.headerOffset = 512;
  fax.resolution = 7;  // marks fields the header leaves alone
  fax.width = 7;
  fax.pageOffset[0] = 0xDEAD;
  // The missing path lies in a fresh temporary directory where nothing was written, so the file
  // cannot exist.
  fax.name = c.file ? directory.Write("P1.FAX", *c.file) : directory.path() + "/MISSING.FAX";
  EXPECT_EQ(IdentifyFaxFile(), c.result);
  // A failing case leaves pageZero at its default, so the offset is compared only after success.
  if (c.result == 0) {
    EXPECT_EQ(fax.pageOffset[0], c.pageZero);
  }
  // Resolution and width are compared after a failure too: the 15-byte Starfax case expects both
  // to be still 7.
  if (c.resolution >= 0) {
    EXPECT_EQ(fax.resolution, c.resolution);
  }
  if (c.width >= 0) {
    EXPECT_EQ(fax.width, c.width);
  }
}

// Bit 6 of byte 9 gives the fine resolution and bit 0 of byte 10 the width of 2048. The pair BFh,
// FEh sets all the other bits and still gives normal and 1728, so those must be ignored.
std::vector<uint8_t> Starfax(uint8_t byte9, uint8_t byte10) {
  std::vector<uint8_t> header = t4enc::StarfaxHeader(false, false);
  header[9] = byte9;
  header[10] = byte10;
  return Concat({header, {0x00, 0x80}});
}

const std::vector<uint8_t> kFff = t4enc::FffFileHeader(0xA0);
const std::vector<uint8_t> kBtf = t4enc::BtfFileHeader(0x12345678);

// Where two fields are wrong, the result shows which check comes first. Patching "0021" at byte 3
// makes both the version "002" and the variant "1" wrong, and -3 is expected, not -4.
INSTANTIATE_TEST_SUITE_P(
    Containers, IdentifyTest,
    ::testing::Values(
        IdentifyCase{"starfax fine b4", FaxFormat::Starfax, Starfax(0x40, 0x01), 0, 16, 1, 2048},
        IdentifyCase{"starfax normal a4", FaxFormat::Starfax, Starfax(0xBF, 0xFE), 0, 16, 0, 1728},
        IdentifyCase{"starfax 15 bytes", FaxFormat::Starfax, Resized(Starfax(0x40, 1), 15), -2, 0,
                     7, 7},
        IdentifyCase{"starfax lower case", FaxFormat::Starfax, Patched(Starfax(0x40, 1), 0, "sf"),
                     -2},
        IdentifyCase{"starfax missing", FaxFormat::Starfax, std::nullopt, -1},
        IdentifyCase{"fff page zero from hex", FaxFormat::Fff, kFff, 0, 160},
        IdentifyCase{"fff version 002", FaxFormat::Fff, Patched(kFff, 3, "002"), -3},
        IdentifyCase{"fff variant 1", FaxFormat::Fff, Patched(kFff, 6, "1"), -4},
        IdentifyCase{"fff 127 bytes", FaxFormat::Fff, Resized(kFff, 127), -2},
        // The signature is checked before the version.
        IdentifyCase{"fff bad signature", FaxFormat::Fff, Patched(kFff, 0, "FFG002"), -2},
        IdentifyCase{"fff version before variant", FaxFormat::Fff, Patched(kFff, 3, "0021"), -3},
        IdentifyCase{"fff missing", FaxFormat::Fff, std::nullopt, -1},
        IdentifyCase{"btf page zero", FaxFormat::LetsBeatFax, kBtf, 0, 0x12345678},
        IdentifyCase{"btf FB 0D", FaxFormat::LetsBeatFax, Patched(kBtf, 2, "\x0D"), -2},
        IdentifyCase{"btf 59 bytes", FaxFormat::LetsBeatFax, Resized(kBtf, 59), -2},
        IdentifyCase{"def existing", FaxFormat::RawCoded, Bytes("any"), 0, 512, 7, 7},
        IdentifyCase{"def missing", FaxFormat::RawCoded, std::nullopt, -1},
        IdentifyCase{"bet empty file", FaxFormat::RawBitmap, std::vector<uint8_t>{}, 0, 0},
        IdentifyCase{"bet missing", FaxFormat::RawBitmap, std::nullopt, -1}),
    [](const auto& info) {
      // GoogleTest accepts only letters, digits and underscores in a parameter name, so "btf FB
      // 0D" becomes btf_FB_0D. Two cases must not become the same name, since names must be unique
      // within the suite.
      std::string name = info.param.what;
      for (char& c : name) {
        // The cast matters because isalnum is undefined for a negative char.
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
      }
      return name;
    });

// Each character adds its value to 16 times the sum so far. Letters count from 37h, so 'A' (41h)
// is 10 and "000000A0" gives 10 * 16 = A0h. Characters that are no hex digits give odd values but
// no error.
TEST(ParseHex8Test, AccumulatesEightCharactersWithoutValidation) {
  struct Case {
    const char* digits;
    uint32_t value;
  };
  const Case cases[] = {
      {"000000A0", 0xA0},       {"12345678", 0x12345678},
      {"FFFFFFFF", 0xFFFFFFFF}, {"0000000a", 0x2A},  // 'a' - 37h
      {"0000000/", 0xFF},                            // '/' - 30h, modulo 256
      {"00000010xyz", 0x10},                         // only eight characters are read
      {"G0000000", 0x00000000},                      // 'G' counts 16 and wraps out of 32 bits
      {"00000 00", 0xF000},                          // ' ' - 30h is F0h, worth 16 to the 2nd
  };
  for (const Case& c : cases) EXPECT_EQ(ParseHex8(c.digits), c.value) << c.digits;
}

// The messages are Shift-JIS and are converted to compare with the UTF-8 literals here. -9 stands
// for a code without a text of its own, which gets the same message as -4.
TEST(IdentifyResultMessageTest, NamesEachResult) {
  EXPECT_EQ(platform::SjisToUtf8(IdentifyResultMessage(-1)), "指定されたファイルはありません.");
  EXPECT_EQ(platform::SjisToUtf8(IdentifyResultMessage(-2)), "ファイル形式の誤りです.");
  EXPECT_EQ(platform::SjisToUtf8(IdentifyResultMessage(-3)), "バージョンが違います.");
  EXPECT_EQ(platform::SjisToUtf8(IdentifyResultMessage(-4)), "この形式は扱えません.");
  EXPECT_EQ(platform::SjisToUtf8(IdentifyResultMessage(-9)), "この形式は扱えません.");
}

}  // namespace
}  // namespace qob::container
