// qobconv end to end: the built program on small fax files made here, its
// output files, its line per page, its messages and its exit statuses.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "t4enc/t4enc.h"

namespace {

namespace fs = std::filesystem;
namespace t4enc = qob::t4enc;

std::string ReadWholeFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteWholeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// Runs a shell command; its exit status.
int Shell(const std::string& command) {
  int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

std::string AsString(const std::vector<uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// A T.4 stream of hand-written codes, packed least significant bit first, as
// STARFAX files hold it.
std::string LsbFirstBytes(const t4enc::BitWriter& bits) {
  return AsString(bits.Bytes(t4enc::BitOrder::LsbFirst));
}

// One line of 64 white pixels after its EOL: it ends early, an erroneous line.
void PutShortLine(t4enc::BitWriter& bits) {
  bits.PutEol();
  bits.Put("11011");
  bits.Put("00110101");
}

class QobconvTest : public testing::Test {
 protected:
  void SetUp() override {
    directory_ =
        fs::temp_directory_path() / ("qobconv_test_" + std::to_string(::getpid()) + "_" +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(directory_);
    fs::create_directories(directory_);
  }
  void TearDown() override { fs::remove_all(directory_); }

  fs::path Path(const std::string& name) const { return directory_ / name; }

  // Runs qobconv in the test's directory under the C locale (messages in
  // UTF-8), with extra environment settings.
  Outcome Convert(const std::vector<std::string>& arguments, const std::string& environment = "") {
    std::string command = "cd " + Quote(directory_.string()) + " && env LC_ALL=C " + environment +
                          " " + Quote(std::string(QOB_BUILD_DIR) + "/qobconv");
    for (const std::string& argument : arguments) command += " " + Quote(argument);
    command +=
        " > " + Quote(Path("stdout.txt").string()) + " 2> " + Quote(Path("stderr.txt").string());
    Outcome run;
    run.status = Shell(command);
    run.out = ReadWholeFile(Path("stdout.txt"));
    run.err = ReadWholeFile(Path("stderr.txt"));
    return run;
  }

  // A page of text made by netpbm, coded MH by pbmtog3 (least significant
  // bit first), and the image g3topbm decodes from it: 1728 pixels wide.
  std::string CodedTextPage(const std::string& text, const std::string& name) {
    WriteWholeFile(Path(name + ".txt"), text);
    const std::string base = Quote(Path(name).string());
    EXPECT_EQ(Shell("pbmtext -builtin fixed < " + Quote(Path(name + ".txt").string()) + " > " +
                    base + ".src.pbm && pbmtog3 -reversebits " + base + ".src.pbm > " + base +
                    ".g3 2>/dev/null && g3topbm -reversebits " + base + ".g3 > " + base + ".pbm"),
              0);
    return ReadWholeFile(Path(name + ".g3"));
  }

  // A STARFAX file header: fine or normal, A4.
  static std::string StarfaxHeader(bool fine) {
    return AsString(t4enc::StarfaxHeader(fine, false));
  }

  fs::path directory_;
};

// A raw bitmap file: `lines` lines of 216 bytes, 1 = black, a different
// pattern on every line.
std::string RawBitmap(int lines) {
  std::string bytes;
  for (int line = 0; line < lines; ++line) {
    for (int i = 0; i < 216; ++i) bytes += static_cast<char>((line * 7 + i * 13) % 256);
  }
  return bytes;
}

TEST_F(QobconvTest, RawBitmapPagesComeOutAsTheyStand) {
  const std::string bitmap = RawBitmap(37);
  WriteWholeFile(Path("page.bet"), bitmap);

  Outcome fine = Convert({Path("page.bet").string(), "/BET:A4,FINE"});
  EXPECT_EQ(fine.status, 0) << fine.err;
  EXPECT_EQ(fine.out, "page 1: 1728x37 fine none lines=37 errors=0\n");
  EXPECT_TRUE(ReadWholeFile(Path("page-001.pbm")) == "P4\n1728 37\n" + bitmap);

  // At normal resolution every line is shown twice.
  Outcome normal = Convert({"-bet:normal", Path("page.bet").string(), "/OUT:n"});
  EXPECT_EQ(normal.status, 0) << normal.err;
  EXPECT_EQ(normal.out, "page 1: 1728x74 normal none lines=37 errors=0\n");
  std::string doubled;
  for (int line = 0; line < 37; ++line) {
    doubled += bitmap.substr(static_cast<size_t>(line) * 216, 216);
    doubled += bitmap.substr(static_cast<size_t>(line) * 216, 216);
  }
  EXPECT_TRUE(ReadWholeFile(Path("n-001.pbm")) == "P4\n1728 74\n" + doubled);

  // The PNG and the TIFF hold the same image: netpbm reads both back to the PBM.
  ASSERT_EQ(Convert({Path("page.bet").string(), "/BET", "/PNG"}).status, 0);
  ASSERT_EQ(Convert({Path("page.bet").string(), "/BET", "/TIF", "/OUT:t"}).status, 0);
  ASSERT_EQ(Shell("pngtopnm " + Quote(Path("page-001.png").string()) + " > " +
                  Quote(Path("png.pbm").string())),
            0);
  ASSERT_EQ(Shell("tifftopnm " + Quote(Path("t.tif").string()) + " > " +
                  Quote(Path("tif.pbm").string()) + " 2>/dev/null"),
            0);
  EXPECT_TRUE(ReadWholeFile(Path("png.pbm")) == ReadWholeFile(Path("page-001.pbm")));
  EXPECT_TRUE(ReadWholeFile(Path("tif.pbm")) == ReadWholeFile(Path("page-001.pbm")));
}

TEST_F(QobconvTest, StarfaxPagesDecodeAsNetpbmDecodesThem) {
  const std::string first = CodedTextPage("Dear Sir,\nplease find the invoice\nattached.\n", "p1");
  const std::string second = CodedTextPage("Table 1\n 12  34  56\n 78  90  12\n 34\n", "p2");
  WriteWholeFile(Path("two.fax"), StarfaxHeader(true) + first + second);

  Outcome all = Convert({Path("two.fax").string(), "/OUT:out"});
  EXPECT_EQ(all.status, 0) << all.err;
  EXPECT_TRUE(ReadWholeFile(Path("out-001.pbm")) == ReadWholeFile(Path("p1.pbm")));
  EXPECT_TRUE(ReadWholeFile(Path("out-002.pbm")) == ReadWholeFile(Path("p2.pbm")));
  EXPECT_FALSE(fs::exists(Path("out-003.pbm")));
  // One line per row of the netpbm images.
  auto height = [&](const char* name) {
    std::string pbm = ReadWholeFile(Path(name));
    size_t afterWidth = pbm.find(' ');
    return std::stoi(pbm.substr(afterWidth + 1));
  };
  const int lines1 = height("p1.pbm"), lines2 = height("p2.pbm");
  EXPECT_EQ(all.out, "page 1: 1728x" + std::to_string(lines1) +
                         " fine MH lines=" + std::to_string(lines1) + " errors=0\npage 2: 1728x" +
                         std::to_string(lines2) + " fine MH lines=" + std::to_string(lines2) +
                         " errors=0\n");

  // /PAGE: writes only that page, the pages before it are still decoded to
  // find where it begins.
  Outcome secondOnly = Convert({Path("two.fax").string(), "/PAGE:2", "/OUT:only"});
  EXPECT_EQ(secondOnly.status, 0) << secondOnly.err;
  EXPECT_EQ(secondOnly.out.substr(0, 7), "page 2:");
  EXPECT_FALSE(fs::exists(Path("only-001.pbm")));
  EXPECT_TRUE(ReadWholeFile(Path("only-002.pbm")) == ReadWholeFile(Path("p2.pbm")));

  Outcome beyond = Convert({Path("two.fax").string(), "/PAGE:3", "/OUT:beyond"});
  EXPECT_EQ(beyond.status, 2);
  EXPECT_EQ(beyond.out, "");
  EXPECT_NE(beyond.err.find("no page 3"), std::string::npos) << beyond.err;

  // The TIFF has both pages, Group 4, at fine resolution.
  Outcome tiff = Convert({Path("two.fax").string(), "/TIF", "/OUT:fax"});
  EXPECT_EQ(tiff.status, 0) << tiff.err;
  TIFF* file = TIFFOpen(Path("fax.tif").c_str(), "r");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(TIFFNumberOfDirectories(file), 2);
  uint16_t compression = 0;
  float yResolution = 0;
  TIFFGetField(file, TIFFTAG_COMPRESSION, &compression);
  TIFFGetField(file, TIFFTAG_YRESOLUTION, &yResolution);
  EXPECT_EQ(compression, COMPRESSION_CCITTFAX4);
  EXPECT_EQ(yResolution, 196.0f);
  TIFFClose(file);

  // The default prefix is the file's name without its drive, directory and
  // extension, in the current directory; the name is found as DOS finds it.
  fs::create_directories(Path("in"));
  fs::copy_file(Path("two.fax"), Path("in/P1.FAX"));
  Outcome named = Convert({"in\\p1.fax", "/PAGE:1"});
  EXPECT_EQ(named.status, 0) << named.err;
  EXPECT_TRUE(fs::exists(Path("p1-001.pbm")));
  Outcome onDrive = Convert({"B:\\IN\\P1.FAX", "/PAGE:1"}, "QOB_DRIVE_B=" + Quote(directory_));
  EXPECT_EQ(onDrive.status, 0) << onDrive.err;
  EXPECT_TRUE(fs::exists(Path("P1-001.pbm")));
}

TEST_F(QobconvTest, APageOfTooManyErrorLinesStopsTheRunAfterTheEarlierPages) {
  const std::string first = CodedTextPage("page one\n", "p1");
  // 310 lines of 64 white pixels: each ends early, an erroneous line.
  t4enc::BitWriter broken;
  for (int line = 0; line < 310; ++line) PutShortLine(broken);
  for (int eol = 0; eol < 6; ++eol) broken.PutEol();
  WriteWholeFile(Path("bad.fax"), StarfaxHeader(true) + first + LsbFirstBytes(broken));

  for (const char* format : {"/PBM", "/TIF"}) {
    SCOPED_TRACE(format);
    Outcome run = Convert({Path("bad.fax").string(), format, "/OUT:bad"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out.substr(0, 7), "page 1:");
    EXPECT_EQ(run.out.find("page 2:"), std::string::npos);
    // In English, naming the file and the page, the viewer's message after.
    EXPECT_NE(
        run.err.find("bad.fax: page 2: too many damaged lines (エラーラインが 300 を越えました.)"),
        std::string::npos)
        << run.err;
  }
  EXPECT_TRUE(ReadWholeFile(Path("bad-001.pbm")) == ReadWholeFile(Path("p1.pbm")));
  EXPECT_FALSE(fs::exists(Path("bad-002.pbm")));
  TIFF* file = TIFFOpen(Path("bad.tif").c_str(), "r");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(TIFFNumberOfDirectories(file), 1);
  TIFFClose(file);

  // With /NOE the page is written whatever its errors; /LOG writes the
  // decode log of each page into the current directory.
  Outcome ignored = Convert({Path("bad.fax").string(), "/NOE", "/LOG", "/OUT:noe"});
  EXPECT_EQ(ignored.status, 0) << ignored.err;
  EXPECT_NE(ignored.out.find("page 2: 1728x310 fine MH lines=310 errors=310\n"), std::string::npos)
      << ignored.out;
  EXPECT_TRUE(fs::exists(Path("noe-002.pbm")));
  EXPECT_TRUE(fs::exists(Path("qoblog.0")));
  EXPECT_NE(ReadWholeFile(Path("qoblog.1")).find("#Line=0001 Result:02"), std::string::npos);
}

TEST_F(QobconvTest, FilesThatCannotBeProducedEndWithStatusTwo) {
  WriteWholeFile(Path("short.fax"), "SF0123456");
  WriteWholeFile(Path("old.fff"), "FFF002" + std::string(122, '0'));
  WriteWholeFile(Path("page.bet"), RawBitmap(2));
  struct Case {
    std::vector<std::string> arguments;
    std::string environment;
    int status;
    std::string message;
  };
  const Case cases[] = {
      {{Path("missing.fax").string()}, "", 2, "指定されたファイルはありません."},
      {{Path("short.fax").string(), "/SFX"}, "", 2, "ファイル形式の誤りです."},
      // Found by content: no signature, so raw T.4 data, in which no EOL is.
      {{Path("short.fax").string()},
       "",
       2,
       "short.fax: no T.4 data (no EOL found) (データ異常です.)"},
      {{Path("old.fff").string(), "/FFF"}, "", 2, "バージョンが違います."},
      {{Path("short.fax").string(), "/BET"},
       "QOB_EMS_FAIL_MAP=1",
       2,
       "ERROR: マッピングできません（ＥＭＳ）."},
      {{Path("page.bet").string(), "/BET", "-OUT:no/such/directory/x"}, "", 2, "cannot write"},
      // Too little expanded memory ends the run as it ends the viewer's.
      {{Path("short.fax").string()}, "QOB_EMS_PAGES=49", 1, "Error: ＥＭＳメモリの不足です."},
      {{Path("short.fax").string()}, "QOB_EMS_PAGES=x", 2, "QOB_EMS_PAGES"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    Outcome run = Convert(c.arguments, c.environment);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
  // Nothing was written.
  for (const auto& entry : fs::directory_iterator(directory_)) {
    std::string name = entry.path().filename().string();
    EXPECT_TRUE(name.find(".pbm") == std::string::npos) << name;
  }
}

// A FIFO (whose open would wait for a writer for ever), a socket and a device
// are no fax files: each fails at once with the missing file's message.
TEST_F(QobconvTest, SpecialFilesFailAtOnceAsMissingFiles) {
  ASSERT_EQ(::mkfifo(Path("fifo.fax").c_str(), 0644), 0);
  ASSERT_EQ(::symlink("/dev/zero", Path("zero.fax").c_str()), 0);
  for (const std::string& name : {Path("fifo.fax").string(), Path("zero.fax").string()}) {
    for (const char* format : {"/SFX", "/FFF", "/BTF", "/DEF", "/BET"}) {
      SCOPED_TRACE(name + " " + format);
      // The run is bounded, so that a blocked open fails the test.
      Outcome run = Convert({name, format}, "timeout 20");
      EXPECT_EQ(run.status, 2);
      EXPECT_EQ(run.out, "");
      EXPECT_NE(run.err.find("指定されたファイルはありません."), std::string::npos) << run.err;
    }
  }
}

TEST_F(QobconvTest, ADecodeLogThatCannotBeCreatedIsReported) {
  WriteWholeFile(Path("p.fax"), StarfaxHeader(true) + CodedTextPage("log", "log"));
  fs::create_directory(Path("qoblog.0"));  // takes the log's name
  Outcome run = Convert({"p.fax", "/LOG"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out.rfind("page 1: ", 0), 0u) << run.out;
  EXPECT_EQ(run.err, "qobconv: cannot create the decode log qoblog.0\n");
  EXPECT_TRUE(fs::is_regular_file(Path("p-001.pbm")));
}

TEST_F(QobconvTest, UsageErrorsShowTheUsageTextWithStatusOne) {
  WriteWholeFile(Path("page.bet"), RawBitmap(2));
  const std::string file = Path("page.bet").string();
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"/BET"},
      {file, "/X"},
      {file, "/Z5"},
      {file, "/J:0"},
      {file, "/J:x"},
      {file, "/PDFX"},
      {file, "/DEF:"},
      {file, "/BET:A4,MH"},
      {file, "/PAGE:0"},
      {file, "/PAGE:100"},
      {file, "/PAGE:"},
      {file, "/PAGE:1x"},
      {file, "/OUT:"},
      {file, "/TIFF"},
  };
  for (const auto& arguments : cases) {
    std::string shown;
    for (const std::string& a : arguments) shown += a + " ";
    SCOPED_TRACE(shown);
    Outcome run = Convert(arguments);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("Usage: qobconv FILE|DIR... [option...]"), std::string::npos) << run.err;
  }
  // Options are read whatever their case and with either sign, the file
  // anywhere among them.
  Outcome run = Convert({"-png", "/out:x", "-Bet:a4,Fine", file, "/page:1"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(fs::exists(Path("x-001.png")));
}

// A page of marks 1728 pixels wide, as netpbm would hold it (P4).
t4enc::Bitmap MarkPage(int height, int seed) {
  t4enc::Bitmap page(1728, height);
  for (int y = 0; y < height; y += 3) {
    for (int x = (y * 13 + seed * 29) % 101; x + 20 < 1728; x += 90 + (y + seed) % 11) {
      page.FillRect(x, y, 2 + (x + y) % 15, 2, true);
    }
  }
  return page;
}

// Every format found by content without a format option: the containers by
// their signatures, raw T.4 data by its lines; a format option falls back to
// the file's own signature, and /DEF and /BET force theirs.
TEST_F(QobconvTest, FormatsAreFoundByTheirContent) {
  // A page tall enough for raw data to count as fine.
  const t4enc::Bitmap page = MarkPage(1800, 1);
  t4enc::WritePbmFile(Path("page.pbm").string(), page);
  const std::string pbm = ReadWholeFile(Path("page.pbm"));
  t4enc::EncodeOptions lsb;
  const std::vector<uint8_t> mh = t4enc::EncodePage(page, lsb);
  WriteWholeFile(Path("a.fax"), AsString(t4enc::WriteStarfax({mh}, true, false)));
  WriteWholeFile(Path("b.fff"), AsString(t4enc::WriteFff({{mh, true, 1728}})));
  t4enc::EncodeOptions msb;
  msb.bitOrder = t4enc::BitOrder::MsbFirst;
  WriteWholeFile(Path("c.btf"),
                 AsString(t4enc::WriteBtf({{t4enc::EncodePage(page, msb), true, 1728,
                                            t4enc::Coding::MH, t4enc::BitOrder::MsbFirst}})));
  ASSERT_EQ(Shell("cd " + Quote(directory_.string()) +
                  " && pnmtotiff -g4 -xresolution 204 -yresolution 196 page.pbm > d.tif"
                  " 2>/dev/null && pbmtog3 page.pbm > e.g3 2>/dev/null && cp d.tif d.fax"),
            0);
  for (const char* name : {"a.fax", "b.fff", "c.btf", "d.tif", "e.g3"}) {
    SCOPED_TRACE(name);
    Outcome run = Convert({name, "/OUT:x"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.rfind("page 1: 1728x1800 fine ", 0), 0u) << run.out;
    EXPECT_TRUE(ReadWholeFile(Path("x-001.pbm")) == pbm);
  }
  // STARFAX chosen, but the file is a TIFF: it is read as one. /FFF on a
  // STARFAX file reads the STARFAX file.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"d.fax", "/SFX", "/OUT:y"}, {"a.fax", "/FFF", "/OUT:y"}}) {
    Outcome run = Convert(arguments);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(ReadWholeFile(Path("y-001.pbm")) == pbm) << arguments[0];
  }
  // /BET forces the raw bitmap, whatever the signature.
  Outcome forced = Convert({"d.tif", "/BET", "/OUT:z"});
  EXPECT_EQ(forced.status, 0) << forced.err;
  EXPECT_EQ(forced.out.rfind("page 1: 1728x", 0), 0u) << forced.out;
  EXPECT_NE(forced.out.find(" none "), std::string::npos) << forced.out;
  // /DEF's items win over what the data shows: MSB data read LSB first
  // decodes to damaged lines; the items not given are found.
  Outcome given = Convert({"e.g3", "/DEF:LSB", "/NOE", "/OUT:z"});
  EXPECT_EQ(given.status, 0) << given.err;
  EXPECT_EQ(given.out.find("errors=0"), std::string::npos) << given.out;
  Outcome found = Convert({"e.g3", "/DEF:16", "/OUT:z"});
  EXPECT_NE(found.out.find("fine MH"), std::string::npos) << found.out;
  Outcome normal = Convert({"e.g3", "/DEF:NORMAL", "/OUT:z"});
  // At normal resolution a page holds 1436 lines; the rest is the next page.
  EXPECT_EQ(normal.out.rfind("page 1: 1728x2872 normal MH lines=1436 errors=0\n", 0), 0u)
      << normal.out;
}

// TIFF and PDF hold a normal page's coded lines once each, at 98 dpi.
TEST_F(QobconvTest, TiffAndPdfHoldNormalPagesWithTheirOwnRows) {
  const t4enc::Bitmap page = MarkPage(120, 2);
  t4enc::WritePbmFile(Path("lines.pbm").string(), page);
  WriteWholeFile(Path("n.fax"),
                 AsString(t4enc::WriteStarfax({t4enc::EncodePage(page, {})}, false, false)));
  Outcome tiff = Convert({"n.fax", "/TIF"});
  EXPECT_EQ(tiff.status, 0) << tiff.err;
  EXPECT_EQ(tiff.out, "page 1: 1728x240 normal MH lines=120 errors=0\n");
  ASSERT_EQ(Shell("cd " + Quote(directory_.string()) + " && tifftopnm n.tif > t.pbm 2>/dev/null"),
            0);
  EXPECT_TRUE(ReadWholeFile(Path("t.pbm")) == ReadWholeFile(Path("lines.pbm")));

  if (Shell("command -v pdfimages >/dev/null") != 0) GTEST_SKIP() << "no poppler-utils";
  Outcome pdf = Convert({"n.fax", "/PDF"});
  EXPECT_EQ(pdf.status, 0) << pdf.err;
  ASSERT_EQ(Shell("cd " + Quote(directory_.string()) +
                  " && pdfimages -list n.pdf > list.txt && pdfimages n.pdf img"),
            0);
  const std::string list = ReadWholeFile(Path("list.txt"));
  EXPECT_NE(list.find("1728   120  gray    1   1  ccitt"), std::string::npos) << list;
  EXPECT_NE(list.find("204    98"), std::string::npos) << list;
  EXPECT_TRUE(ReadWholeFile(Path("img-000.pbm")) == ReadWholeFile(Path("lines.pbm")));
}

// A directory of mixed files, one damaged, one in a subdirectory, one that is
// no fax file, and two inputs of the same name: every fax file is converted
// in worker processes, the damaged one fails alone, each output name is its
// own, and one summary line ends the run.
TEST_F(QobconvTest, ABatchConvertsEveryFileAndADamagedOneFailsAlone) {
  fs::create_directories(Path("in/sub"));
  fs::create_directories(Path("other"));
  const t4enc::Bitmap page = MarkPage(100, 3);
  const std::vector<uint8_t> mh = t4enc::EncodePage(page, {});
  const std::string starfax = AsString(t4enc::WriteStarfax({mh, mh}, true, false));
  WriteWholeFile(Path("in/letter.fax"), starfax);
  WriteWholeFile(Path("in/LETTER.FFF"), AsString(t4enc::WriteFff({{mh, true, 1728}})));
  WriteWholeFile(Path("other/letter.fax"), starfax);
  WriteWholeFile(Path("in/sub/deep.fax"), starfax);
  WriteWholeFile(Path("in/notes.txt"), "not a fax");
  t4enc::BitWriter broken;
  for (int line = 0; line < 310; ++line) PutShortLine(broken);
  WriteWholeFile(Path("in/broken.fax"), StarfaxHeader(true) + LsbFirstBytes(broken));
  // Errors below the limit: the page is written and counted as one with errors.
  t4enc::BitWriter damaged;
  for (int line = 0; line < 5; ++line) PutShortLine(damaged);
  WriteWholeFile(Path("in/damaged.fax"), StarfaxHeader(true) + LsbFirstBytes(damaged));

  Outcome run = Convert({"in", "other/letter.fax", "/OUT:out", "/J:3"});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("in/broken.fax: page 1: too many damaged lines"), std::string::npos)
      << run.err;
  // 5 files: letter.fax 2 pages, LETTER.FFF 1, damaged.fax 1 (with errors),
  // other/letter.fax 2, broken.fax none.
  EXPECT_NE(run.err.find("qobconv: 5 files, 6 pages, 1 pages with errors, 1 failed\n"),
            std::string::npos)
      << run.err;
  // The names sort as bytes (LETTER.FFF first), and clash without regard to
  // case, as they would on a file system that ignores it.
  for (const char* name : {"out/LETTER-001.pbm", "out/letter_2-001.pbm", "out/letter_2-002.pbm",
                           "out/letter_3-001.pbm", "out/letter_3-002.pbm", "out/damaged-001.pbm"}) {
    EXPECT_TRUE(fs::is_regular_file(Path(name))) << name;
  }
  EXPECT_FALSE(fs::exists(Path("out/deep-001.pbm")));
  EXPECT_FALSE(fs::exists(Path("out/broken-001.pbm")));
  // The page lines come in the inputs' order, each naming its file.
  EXPECT_NE(run.out.find("in/LETTER.FFF: page 1: 1728x100"), std::string::npos) << run.out;
  EXPECT_LT(run.out.find("in/letter.fax: page 2"), run.out.find("other/letter.fax: page 1"));

  // /R takes the subdirectory too; one job at a time gives the same files.
  Outcome recursive = Convert({"in", "/R", "/OUT:rec", "/J:1", "/TIF"});
  EXPECT_EQ(recursive.status, 2);
  EXPECT_NE(recursive.err.find("qobconv: 5 files, 6 pages"), std::string::npos) << recursive.err;
  EXPECT_TRUE(fs::is_regular_file(Path("rec/deep.tif")));
  EXPECT_TRUE(fs::is_regular_file(Path("rec/LETTER.tif")));
  EXPECT_TRUE(fs::is_regular_file(Path("rec/letter_2.tif")));
  EXPECT_FALSE(fs::exists(Path("rec/broken.tif")));
}

// Outputs are whole or absent: a file-size limit (SIGXFSZ ignored, so that
// the write fails instead of the process) fails the page that passes it and
// leaves neither it nor a temporary file; the pages before it stay.
TEST_F(QobconvTest, AFullDiskLeavesNoPartialOutput) {
  // A page of 200 rows (43 kB as PBM), then one of 2200 (475 kB); files may
  // grow to 200 kB (ulimit counts blocks of 512 bytes).
  const std::vector<uint8_t> small = t4enc::EncodePage(MarkPage(200, 4), {});
  const std::vector<uint8_t> large = t4enc::EncodePage(MarkPage(2200, 5), {});
  WriteWholeFile(Path("big.fax"), AsString(t4enc::WriteStarfax({small, large}, true, false)));
  const std::string limited = "sh -c 'trap \"\" XFSZ; ulimit -f 400; exec \"$0\" \"$@\"'";
  Outcome run = Convert({"big.fax"}, limited);
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("big.fax: page 2: cannot write big-002.pbm: File too large"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(run.out.find("page 2"), std::string::npos);
  ASSERT_TRUE(fs::exists(Path("big-001.pbm")));
  EXPECT_EQ(fs::file_size(Path("big-001.pbm")), 12 + 216u * 200);
  EXPECT_FALSE(fs::exists(Path("big-002.pbm")));
  // A TIFF or PDF that cannot be written whole is not left at all.
  for (const char* format : {"/TIF", "/PDF"}) {
    Outcome multi =
        Convert({"big.fax", format}, "sh -c 'trap \"\" XFSZ; ulimit -f 4; exec \"$0\" \"$@\"'");
    EXPECT_EQ(multi.status, 2) << format;
    EXPECT_NE(multi.err.find("cannot write big."), std::string::npos) << multi.err;
  }
  EXPECT_FALSE(fs::exists(Path("big.tif")));
  EXPECT_FALSE(fs::exists(Path("big.pdf")));
  // No temporary file is left behind.
  for (const auto& entry : fs::directory_iterator(directory_)) {
    EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
  }
}

// An existing output is replaced as a whole; a symbolic link in its place is
// replaced, its target left as it was.
TEST_F(QobconvTest, AnOutputThatIsASymbolicLinkIsReplacedNotItsTarget) {
  WriteWholeFile(Path("page.bet"), RawBitmap(3));
  WriteWholeFile(Path("target.pbm"), "keep");
  ASSERT_EQ(::symlink("target.pbm", Path("p-001.pbm").c_str()), 0);
  Outcome run = Convert({"page.bet", "/BET", "/OUT:p"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_FALSE(fs::is_symlink(Path("p-001.pbm")));
  EXPECT_EQ(ReadWholeFile(Path("p-001.pbm")).substr(0, 10), "P4\n1728 3\n");
  EXPECT_EQ(ReadWholeFile(Path("target.pbm")), "keep");
  // The new file has the permissions of any new file.
  struct stat info;
  ASSERT_EQ(::stat(Path("p-001.pbm").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);
  // A TIFF made from a TIFF in the same place does not replace its input.
  ASSERT_EQ(Convert({"page.bet", "/BET", "/TIF", "/OUT:in"}).status, 0);
  const std::string input = ReadWholeFile(Path("in.tif"));
  Outcome again = Convert({"in.tif", "/TIF"});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_TRUE(ReadWholeFile(Path("in.tif")) == input);
  EXPECT_TRUE(fs::is_regular_file(Path("in_2.tif")));
}

// A page without rows writes nothing and gives no page line: the note goes
// to standard error.
TEST_F(QobconvTest, APageWithoutRowsIsNotedOnStandardErrorOnly) {
  WriteWholeFile(Path("empty.bet"), "");
  Outcome run = Convert({"empty.bet", "/BET"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "empty.bet: page 1: no lines: no image written\n");
  EXPECT_FALSE(fs::exists(Path("empty-001.pbm")));
}

TEST_F(QobconvTest, HelpVersionAndOptionsWithPathsAsALinuxUserExpects) {
  for (const char* help : {"--help", "-h"}) {
    Outcome run = Convert({help});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.rfind("Usage: qobconv FILE|DIR... [option...]", 0), 0u) << run.out;
    EXPECT_EQ(run.err, "");
  }
  Outcome version = Convert({"--version"});
  EXPECT_EQ(version.status, 0);
  for (const char* part : {"qobconv 1.08", "LIBTIFF, Version", "libpng", "zlib", "qpdf"}) {
    EXPECT_NE(version.out.find(part), std::string::npos) << version.out;
  }
  // /OUT: with an absolute path and with a directory is the option.
  WriteWholeFile(Path("page.bet"), RawBitmap(2));
  fs::create_directories(Path("dir"));
  Outcome absolute = Convert({"page.bet", "/BET", "/OUT:" + Path("dir/a").string()});
  EXPECT_EQ(absolute.status, 0) << absolute.err;
  EXPECT_TRUE(fs::exists(Path("dir/a-001.pbm")));
  Outcome relative = Convert({"/OUT:dir/b", "page.bet", "/BET"});
  EXPECT_EQ(relative.status, 0) << relative.err;
  EXPECT_TRUE(fs::exists(Path("dir/b-001.pbm")));
}

}  // namespace
