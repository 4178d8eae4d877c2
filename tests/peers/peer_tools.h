// The peers the decoder is proved against: netpbm's pbmtog3 and g3topbm,
// libtiff's G3 coder through tiffcp and fax2tiff, and Ghostscript's fax
// devices and CCITTFaxEncode filter, run as programs; and the test pages they
// code.
#pragma once

#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "t4enc/pages.h"
#include "t4enc/t4enc.h"

namespace qob::peers {

using t4enc::Bitmap;
using t4enc::BitOrder;
using t4enc::Coding;
using Bytes = std::vector<uint8_t>;

inline bool HaveTools(std::initializer_list<const char*> names, std::string& missing) {
  for (const char* name : names)
    if (!t4enc::HaveCommand(name)) missing += std::string(missing.empty() ? "" : ", ") + name;
  return missing.empty();
}

// Skips the test when a peer program is not installed (tools/install-deps installs them).
#define QOB_REQUIRE_TOOLS(...)                                                  \
  do {                                                                          \
    std::string missing_;                                                       \
    if (!::qob::peers::HaveTools({__VA_ARGS__}, missing_))                      \
      GTEST_SKIP() << "not installed: " << missing_ << " (tools/install-deps)"; \
  } while (0)

inline constexpr int kRtcBlankRows = 6;

// Compares two images; on a difference says where the first one is. actual
// may have up to extraBlankRows more rows if they are white.
inline testing::AssertionResult SameImage(const Bitmap& actual, const Bitmap& expected,
                                          int extraBlankRows = 0) {
  bool extraRowsBlank =
      std::all_of(actual.bits.begin() + std::min(actual.bits.size(), expected.bits.size()),
                  actual.bits.end(), [](uint8_t b) { return b == 0; });
  if (actual.width != expected.width || actual.height < expected.height ||
      actual.height > expected.height + extraBlankRows || !extraRowsBlank)
    return testing::AssertionFailure() << "size " << actual.width << "x" << actual.height
                                       << ", expected " << expected.width << "x" << expected.height;
  for (int y = 0; y < expected.height; ++y)
    for (int x = 0; x < actual.width; ++x)
      if (actual.Black(x, y) != expected.Black(x, y))
        return testing::AssertionFailure() << "first difference at row " << y << " pixel " << x;
  return testing::AssertionSuccess();
}

inline testing::AssertionResult SameBytes(const std::vector<uint8_t>& actual,
                                          const std::vector<uint8_t>& expected) {
  size_t common = std::min(actual.size(), expected.size());
  for (size_t i = 0; i < common; ++i)
    if (actual[i] != expected[i])
      return testing::AssertionFailure()
             << "first difference at byte " << i << " of " << actual.size() << " (expected "
             << expected.size() << " bytes)";
  if (actual.size() != expected.size())
    return testing::AssertionFailure() << actual.size() << " bytes, expected " << expected.size();
  return testing::AssertionSuccess();
}

inline std::string ScratchPath(const std::string& name) {
  return t4enc::ScratchDirectory() + "/" + name;
}

inline std::string AsString(const Bytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}
inline Bytes AsBytes(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

// netpbm's MH coder. Its own output is most significant bit first; -reversebits
// gives the other order. -align8 puts fill before every EOL, the six of the
// return-to-control included. -nofixedwidth keeps a width other than 1728.
inline Bytes Pbmtog3(const Bitmap& image, BitOrder order, bool align8) {
  std::string command = "pbmtog3 -nofixedwidth";
  if (order == BitOrder::LsbFirst) command += " -reversebits";
  if (align8) command += " -align8";
  t4enc::CommandResult result = t4enc::RunCommand(command, t4enc::FormatPbm(image));
  EXPECT_EQ(result.status, 0) << command;
  return AsBytes(result.output);
}

// How g3topbm takes a problem in a row: as the end of the run, or as a message
// after which it goes on. A stream without a return-to-control needs the
// latter: g3topbm reports the end of the data inside the row after the last.
enum class G3Problems { Stop, Report };

// netpbm's MH decoder.
inline Bitmap G3ToPbm(const Bytes& stream, BitOrder order, G3Problems problems = G3Problems::Stop) {
  std::string command = problems == G3Problems::Stop ? "g3topbm -stop_error" : "g3topbm";
  if (order == BitOrder::LsbFirst) command += " -reversebits";
  t4enc::CommandResult result = t4enc::RunCommand(command, AsString(stream));
  EXPECT_EQ(result.status, 0) << command;
  return t4enc::ParsePbm(result.output);
}

// Reads every scanline of a one-bit TIFF as a PBM-sense bitmap (1 = black).
inline Bitmap ReadTiffImage(const std::string& path) {
  TIFF* tiff = TIFFOpen(path.c_str(), "r");
  if (tiff == nullptr) return {};
  uint32_t width = 0, height = 0;
  uint16_t photometric = PHOTOMETRIC_MINISWHITE;
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
  TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
  Bitmap image{int(width), int(height)};
  for (uint32_t y = 0; y < height; ++y) {
    if (TIFFReadScanline(tiff, image.Row(int(y)), y, 0) < 0) {
      TIFFClose(tiff);
      return {};
    }
    if (photometric == PHOTOMETRIC_MINISBLACK)
      for (int i = 0; i < image.RowBytes(); ++i) image.Row(int(y))[i] ^= 0xFF;
  }
  TIFFClose(tiff);
  return image;
}

// libtiff's G3 decoder through fax2tiff: the raw stream in, an uncompressed TIFF
// out. fax2tiff takes the EOLs of a return-to-control after the first for
// blank rows: compare with SameImage(..., kRtcBlankRows).
inline Bitmap Fax2Tiff(const Bytes& stream, Coding coding, BitOrder order, int width, bool fill) {
  static int serial = 0;
  std::string raw = ScratchPath("fax2tiff" + std::to_string(serial) + ".g3");
  std::string tif = ScratchPath("fax2tiff" + std::to_string(serial++) + ".tif");
  t4enc::WriteFile(raw, stream);
  std::string command = std::string("fax2tiff -u -o ") + tif +
                        (coding == Coding::MR ? " -2" : " -1") +
                        (order == BitOrder::MsbFirst ? " -M" : " -L") + (fill ? " -A" : " -P") +
                        " -X " + std::to_string(width) + " " + raw;
  EXPECT_EQ(t4enc::RunCommand(command).status, 0) << command;
  Bitmap image = ReadTiffImage(tif);
  std::remove(raw.c_str());
  std::remove(tif.c_str());
  return image;
}

// libtiff's G3 coder through tiffcp: the page goes in as an uncompressed TIFF
// (pamtotiff), comes out as one G3 strip with an EOL before every line (and,
// for 2-D coding, its tag bit; libtiff makes every K-th line one-dimensional,
// K = 4 above 150 lines per inch, else 2), and the strip's bytes are returned
// as they stand in the file. libtiff writes no return-to-control into a strip.
inline Bytes TiffcpG3(const Bitmap& image, Coding coding, BitOrder order, bool fill, bool fine) {
  static int serial = 0;
  std::string pbm = ScratchPath("tiffcp" + std::to_string(serial) + ".pbm");
  std::string plain = ScratchPath("tiffcp" + std::to_string(serial) + ".tif");
  std::string g3 = ScratchPath("tiffcp" + std::to_string(serial++) + "-g3.tif");
  t4enc::WritePbmFile(pbm, image);
  std::string toTiff = "pamtotiff -miniswhite -xresolution 204 -yresolution " +
                       std::string(fine ? "196 " : "98 ") + pbm + " > " + plain;
  EXPECT_EQ(t4enc::RunCommand(toTiff).status, 0) << toTiff;
  std::string options =
      std::string("g3") + (coding == Coding::MR ? ":2d" : ":1d") + (fill ? ":fill" : "");
  std::string command = "tiffcp -c " + options + " -f " +
                        (order == BitOrder::MsbFirst ? "msb2lsb" : "lsb2msb") + " -r 100000 " +
                        plain + " " + g3;
  EXPECT_EQ(t4enc::RunCommand(command).status, 0) << command;

  Bytes strip;
  TIFF* tiff = TIFFOpen(g3.c_str(), "r");
  EXPECT_NE(tiff, nullptr);
  if (tiff != nullptr) {
    uint32_t options3 = 0;
    TIFFGetField(tiff, TIFFTAG_GROUP3OPTIONS, &options3);
    EXPECT_EQ(options3, (coding == Coding::MR ? GROUP3OPT_2DENCODING : 0u) |
                            (fill ? GROUP3OPT_FILLBITS : 0u));
    EXPECT_EQ(TIFFNumberOfStrips(tiff), 1u);
    tmsize_t size = TIFFRawStripSize(tiff, 0);
    strip.resize(size_t(size));
    EXPECT_EQ(TIFFReadRawStrip(tiff, 0, strip.data(), size), size);
    TIFFClose(tiff);
  }
  std::remove(pbm.c_str());
  std::remove(plain.c_str());
  std::remove(g3.c_str());
  return strip;
}

// Ghostscript at fax resolution: 204 pixels an inch across, 196 (fine) or 98
// (normal) lines an inch down, a page of width x rows pixels.
inline std::string GhostscriptOptions(int width, int rows, bool fine) {
  return std::string("gs -q -dSAFER -dBATCH -dNOPAUSE -r204x") + (fine ? "196" : "98") + " -g" +
         std::to_string(width) + "x" + std::to_string(rows) + " -dFIXEDMEDIA";
}

// A PostScript page rendered by Ghostscript into a bitmap (its pbmraw device).
inline Bitmap GhostscriptRender(const std::string& postscript, int width, int rows, bool fine) {
  std::string command = GhostscriptOptions(width, rows, fine) + " -sDEVICE=pbmraw -sOutputFile=- -";
  t4enc::CommandResult result = t4enc::RunCommand(command, postscript);
  EXPECT_EQ(result.status, 0) << command;
  return t4enc::ParsePbm(result.output);
}

// The same page coded by one of Ghostscript's fax devices: faxg3 (MH) or
// faxg32d (MR), most significant bit first, an EOL before every line and no
// return-to-control.
inline Bytes GhostscriptFax(const std::string& postscript, const std::string& device, int width,
                            int rows, bool fine) {
  std::string command =
      GhostscriptOptions(width, rows, fine) + " -sDEVICE=" + device + " -sOutputFile=- -";
  t4enc::CommandResult result = t4enc::RunCommand(command, postscript);
  EXPECT_EQ(result.status, 0) << command;
  return AsBytes(result.output);
}

// The parameters of PostScript's CCITTFaxEncode filter that shape a Group 3
// stream: K (0 MH; above 0 MR, K - 1 two-dimensional lines after each
// one-dimensional one), EOLs that end on byte boundaries, the
// return-to-control at the end, the least significant bit first.
struct CcittFaxEncodeParameters {
  int k;
  bool encodedByteAlign;
  bool endOfBlock;
  bool firstBitLowOrder;
};

// A bitmap coded through Ghostscript's CCITTFaxEncode filter, an EOL before
// every line.
inline Bytes CcittFaxEncode(const Bitmap& image, const CcittFaxEncodeParameters& parameters) {
  static int serial = 0;
  std::string raw = ScratchPath("ccitt" + std::to_string(serial++) + ".raw");
  t4enc::WriteFile(raw, image.bits);
  auto boolean = [](bool value) { return value ? std::string("true") : std::string("false"); };
  std::string program =
      "/out (%stdout) (w) file def\n"
      "/enc out << /K " +
      std::to_string(parameters.k) + " /Columns " + std::to_string(image.width) + " /Rows " +
      std::to_string(image.height) + " /BlackIs1 true /EndOfLine true /EncodedByteAlign " +
      boolean(parameters.encodedByteAlign) + " /EndOfBlock " + boolean(parameters.endOfBlock) +
      " /FirstBitLowOrder " + boolean(parameters.firstBitLowOrder) +
      " >> /CCITTFaxEncode filter def\n"
      "/src RAW (r) file def\n"
      "/buf " +
      std::to_string(image.RowBytes()) + " string def\n" + std::to_string(image.height) +
      " { src buf readstring pop enc exch writestring } repeat\n"
      "enc closefile out flushfile\n";
  std::string command = "gs -q -dSAFER -dBATCH -dNOPAUSE -dNODISPLAY --permit-file-read=" + raw +
                        " -sRAW=" + raw + " -";
  t4enc::CommandResult result = t4enc::RunCommand(command, program);
  EXPECT_EQ(result.status, 0) << command;
  std::remove(raw.c_str());
  return AsBytes(result.output);
}

// T.4's return-to-control after a page's last line: six EOLs, for MR each with
// a tag bit 1. Appended after whole bytes, the zeros before it are fill.
inline Bytes WithRtc(Bytes stream, Coding coding, BitOrder order) {
  t4enc::BitWriter rtc;
  for (int i = 0; i < 6; ++i) {
    rtc.Put(1, 12);
    if (coding == Coding::MR) rtc.Put(1, 1);
  }
  Bytes tail = rtc.Bytes(order);
  stream.insert(stream.end(), tail.begin(), tail.end());
  return stream;
}

// Rows that exercise every kind of code: runs of all lengths in both colours
// (make-up and extended make-up codes included), edges that move by up to
// three pixels from row to row and more (vertical and horizontal modes), and
// short runs under long ones (pass mode).
inline void DrawCodeBand(Bitmap& image, int top, int rows) {
  int width = image.width;
  for (int r = 0; r < rows && top + r < image.height; ++r) {
    int y = top + r;
    switch (r % 8) {
      case 0:  // one long black run of a length that grows by 61 each time
        image.FillRect(0, y, (r * 61 + 1) % width, 1, true);
        break;
      case 1:  // the same, white first
        image.FillRect((r * 67) % width, y, width, 1, true);
        break;
      case 2:
      case 3:  // a comb: short black runs, then the reference for pass mode
        for (int x = r % 5; x < width; x += 9 + r % 4)
          image.FillRect(x, y, 1 + (x / 7) % 4, 1, true);
        break;
      case 4:  // a black row with a white window: long black make-up codes
        image.FillRect(0, y, width, 1, true);
        image.FillRect((r * 13) % 200, y, 1 + r % 90, 1, false);
        break;
      default:  // slanted strokes, moving 1 to 5 pixels a row
        for (int stroke = 0; stroke < 12; ++stroke) {
          int x = stroke * 140 + (r * (1 + stroke % 5)) % 130;
          image.FillRect(x, y, 3 + stroke, 1, true);
        }
        break;
    }
  }
}

// A test page: text from pbmtext in both fonts and sizes, and a band of code
// exercises, lines rows high.
inline Bitmap TextPage(int width, int lines, int seed) {
  Bitmap page(width, lines);
  Bitmap heading = t4enc::RenderText("Facsimile No. " + std::to_string(seed), t4enc::Font::Bdf, 3);
  page.Paste(heading, 60, 10);
  Bitmap body = t4enc::RenderText(
      "Please find below the figures for the quarter (all amounts in yen).\n"
      "Orders: 1,284   Returns: 37   Net: 1,247   Page " +
          std::to_string(seed) + "\nThe quick brown fox jumps over the lazy dog. 0123456789",
      t4enc::Font::Bdf, 2);
  page.Paste(body, 40 + seed * 3, 70);
  Bitmap small = t4enc::RenderText(
      "Small print: terms and conditions apply; see overleaf.\n"
      "ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopqrstuvwxyz",
      t4enc::Font::Fixed, 1);
  page.Paste(small, width - small.width - 30, 170);
  DrawCodeBand(page, 200, lines - 200);
  return page;
}

}  // namespace qob::peers
