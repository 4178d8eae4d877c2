// The selector's listing (directories first, then the files of the format's
// mask, every one of them), the 27 cells of an entry, and the directory search.
#include "ui/file_selector.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "container/fax_file.h"
#include "platform/codepage.h"
#include "platform/dos.h"
#include "platform/machine.h"

namespace qob::ui {
namespace {

// Builds real directory trees in a temporary host directory that stands for drive B, then compares
// what the selector's listing, entry formatting and directory search give with DOS names and fixed
// text. A listing test makes its files first; the helper then sets the fax format, changes the DOS
// directory and scans, in that order, as the scan depends on both. The fax format, the working
// directory and the drive's environment variable belong to the whole process, so the first two are
// saved before each test and put back after it, and the variable is unset.
class SelectorListingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qob_selector_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    char here[4096];
    ASSERT_NE(::getcwd(here, sizeof here), nullptr);
    start_ = here;
    ::setenv("QOB_DRIVE_B", root_.c_str(), 1);
    format_ = container::CurrentFaxFile().format;
  }
  void TearDown() override {
    container::CurrentFaxFile().format = format_;
    // Leaving the tree comes before removing it, so the process is not left standing in a deleted
    // directory.
    ASSERT_EQ(::chdir(start_.c_str()), 0);
    ::unsetenv("QOB_DRIVE_B");
    ASSERT_EQ(std::system(("rm -rf '" + root_ + "'").c_str()), 0);
  }
  // A trailing slash makes a directory, anything else a one-byte file. Only one level is made at a
  // time, so parents come first, and the name must not be empty because its last character is
  // read.
  void Make(const std::string& relative) {
    if (relative.back() == '/') {
      ASSERT_EQ(::mkdir((root_ + "/" + relative).c_str(), 0755), 0);
    } else {
      std::ofstream(root_ + "/" + relative) << "x";
    }
  }
  // Lists the directory of drive B (its root, or the one given) in the
  // format, as the selector of the path argument "B:" does.
  std::vector<std::string> List(container::FaxFormat format, const char* directory = "B:\\") {
    container::CurrentFaxFile().format = format;
    // EXPECT, not ASSERT: a fatal assertion returns without a value, which a function returning a
    // vector cannot do.
    EXPECT_EQ(platform::dos::ChangeDirectory(directory), 0) << directory;
    // The same list is handed to every scan, so only the first count entries belong to the current
    // one.
    static SelectorList list;
    int count = ScanDirectory(list, "B:");
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) names.push_back(list.entries[static_cast<size_t>(i)].name);
    return names;
  }
  // Drive B's settings are read anew by the fresh machine's DOS.
  platform::FreshMachine machine_;
  std::string root_;
  std::string start_;
  container::FaxFormat format_{};
};

// Names come back in DOS form: upper case, and the 13-letter stem of invoice-march cut to six
// characters and ~1. The dot directory stays out even for the raw formats, whose mask takes every
// file.
TEST_F(SelectorListingTest, DirectoriesFirstThenTheFilesOfTheFormatsMask) {
  for (const char* name : {"zeta/", "alpha/", ".git/", "b.fax", "A.FAX", "c.FFF", "d.btf",
                           "notes.txt", "invoice-march.fax"}) {
    Make(name);
  }
  struct Case {
    container::FaxFormat format;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {container::FaxFormat::Starfax, {"ALPHA", "ZETA", "A.FAX", "B.FAX", "INVOIC~1.FAX"}},
      {container::FaxFormat::Fff, {"ALPHA", "ZETA", "C.FFF"}},
      {container::FaxFormat::LetsBeatFax, {"ALPHA", "ZETA", "D.BTF"}},
      {container::FaxFormat::RawCoded,
       {"ALPHA", "ZETA", "A.FAX", "B.FAX", "C.FFF", "D.BTF", "INVOIC~1.FAX", "NOTES.TXT"}},
      {container::FaxFormat::RawBitmap,
       {"ALPHA", "ZETA", "A.FAX", "B.FAX", "C.FFF", "D.BTF", "INVOIC~1.FAX", "NOTES.TXT"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(List(c.format), c.names) << static_cast<int>(c.format);
  }
}

// /ANY: every file QOB reads, by its extension in any case, whatever format
// the options chose.
TEST_F(SelectorListingTest, EveryFormatListsEachFileQobReads) {
  for (const char* name :
       {"alpha/", "b.fax", "c.FFF", "d.btf", "e.tif", "f.TIFF", "g.g3", "notes.txt", "h.pbm"}) {
    Make(name);
  }
  // A format whose own mask would list C.FFF alone, so the other names can only come from the last
  // argument of the scan.
  container::CurrentFaxFile().format = container::FaxFormat::Fff;
  ASSERT_EQ(platform::dos::ChangeDirectory("B:\\"), 0);
  SelectorList list;
  const int count = ScanDirectory(list, "B:", true);
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) names.push_back(list.entries[static_cast<size_t>(i)].name);
  // The four-letter extension of f.TIFF does not fit 8.3, hence the alias F~1.TIF.
  EXPECT_EQ(names, (std::vector<std::string>{"ALPHA", "B.FAX", "C.FFF", "D.BTF", "E.TIF", "F~1.TIF",
                                             "G.G3"}));
}

TEST_F(SelectorListingTest, ParentKeptCurrentSkippedAndAnEmptyDirectoryListsNothing) {
  Make("sub/");
  Make("sub/inner/");
  Make("sub/P1.FAX");
  Make("empty/");
  EXPECT_EQ(List(container::FaxFormat::Starfax, "B:\\SUB"),
            (std::vector<std::string>{"..", "INNER", "P1.FAX"}));
  EXPECT_EQ(List(container::FaxFormat::Starfax, "B:\\EMPTY"), (std::vector<std::string>{".."}));
  // Innermost first, as rmdir takes only empty directories.
  ASSERT_EQ(::rmdir((root_ + "/empty").c_str()), 0);
  ASSERT_EQ(::rmdir((root_ + "/sub/inner").c_str()), 0);
  ASSERT_EQ(::unlink((root_ + "/sub/P1.FAX").c_str()), 0);
  ASSERT_EQ(::rmdir((root_ + "/sub").c_str()), 0);
  Make("notes.txt");
  EXPECT_TRUE(List(container::FaxFormat::Starfax).empty());  // the root has no ".."
}

TEST_F(SelectorListingTest, EveryEntryIsListedPast240DirectoriesBeforeFiles) {
  // Directories and files are made in turn, so their grouping in the result comes from the scan
  // and not from the order of creation.
  for (int i = 0; i < 200; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "D%03d/", i);
    Make(name);
    std::snprintf(name, sizeof name, "F%03d.FAX", i);
    Make(name);
  }
  Make("notes.txt");
  std::vector<std::string> names = List(container::FaxFormat::Starfax);
  ASSERT_EQ(names.size(), 400u);
  EXPECT_EQ(names[0], "D000");
  EXPECT_EQ(names[199], "D199");
  EXPECT_EQ(names[200], "F000.FAX");
  EXPECT_EQ(names[399], "F199.FAX");
}

// In Shift-JIS the three kanji take six bytes and fit the eight of a DOS stem. The longer name is
// cut to those same six bytes plus ~1.
TEST_F(SelectorListingTest, ShiftJisNamesAsTheyAreAndAliasesForTheRest) {
  Make("請求書.fax");
  Make("請求書の控え-2024年3月.fax");
  Make("P1.FAX");
  EXPECT_EQ(List(container::FaxFormat::Starfax),
            (std::vector<std::string>{"P1.FAX", platform::Sjis("請求書.FAX"),
                                      platform::Sjis("請求書~1.FAX")}));
  DirEntry entry;
  std::snprintf(entry.name, sizeof entry.name, "%s", platform::Sjis("請求書.FAX"));
  // A DOS date packs years since 1980, month and day: 15, 3 and 7 give 95-03-07.
  entry.date = (15 << 9) | (3 << 5) | 7;
  char line[28];
  FormatSelectorEntry(entry, line);
  EXPECT_EQ(std::string(line), platform::Sjis("請求書") + std::string("  .FAX 95-03-07 00-00"));
}

// The cells are 8 for the stem, 4 for the dot and extension, a space, 8 for the date, a space and
// 5 for the time: 27. A directory shows <DIR> in place of date and time, padded to the same width.
TEST(SelectorEntryTest, NameDateAndTimeIn27Cells) {
  struct Case {
    const char* name;
    uint8_t attributes;
    uint16_t date;
    uint16_t time;
    const char* line;
  };
  // The time holds the hour from bit 11 and the minute from bit 5, so 14 and 5 print as 14-05.
  // Years keep two digits: 20 after 1980 prints as 00. A zero date prints as 80-00-00.
  const Case cases[] = {
      {"TEST.FAX", 0x20, (15 << 9) | (3 << 5) | 7, (14 << 11) | (5 << 5),
       "TEST    .FAX 95-03-07 14-05"},
      {"..", 0x10, 0, 0, "..           <DIR>         "},
      {"SUB", 0x10, 0, 0, "SUB          <DIR>         "},
      {"README", 0x20, (20 << 9) | (12 << 5) | 31, (23 << 11) | (59 << 5),
       "README       00-12-31 23-59"},
      {"INVOIC~1.FAX", 0x20, (44 << 9) | (1 << 5) | 2, (9 << 11), "INVOIC~1.FAX 24-01-02 09-00"},
      {"A.B", 0x21, 0, 0, "A       .B   80-00-00 00-00"},
  };
  for (const Case& c : cases) {
    DirEntry entry;
    std::snprintf(entry.name, sizeof entry.name, "%s", c.name);
    entry.attributes = c.attributes;
    entry.date = c.date;
    entry.time = c.time;
    // 27 cells and the terminating null.
    char line[28];
    FormatSelectorEntry(entry, line);
    EXPECT_STREQ(line, c.line) << c.name;
    EXPECT_EQ(std::string(line).size(), 27u);
  }
}

TEST_F(SelectorListingTest, DirectorySearchOfANamedDirectory) {
  Make("FAX/");
  Make("FAX/P1.FAX");
  Make("FAX/P2.FAX");
  // A trailing separator, forward slashes and lower case all lead to the same directory.
  for (const char* directory : {"B:\\FAX", "B:\\FAX\\", "B:/fax/", "B:\\FAX/"}) {
    std::unique_ptr<DirectorySearch> search = OpenDirectorySearch(directory, "*.FAX", 0);
    ASSERT_NE(search, nullptr) << directory;
    std::vector<std::string> names;
    while (const DirEntry* entry = NextDirectoryEntry(search.get())) names.push_back(entry->name);
    EXPECT_EQ(names, (std::vector<std::string>{"P1.FAX", "P2.FAX"})) << directory;
    // A finished search keeps answering null when asked again.
    EXPECT_EQ(NextDirectoryEntry(search.get()), nullptr);
    // Closing also empties the caller's pointer.
    CloseDirectorySearch(search);
    EXPECT_EQ(search, nullptr);
  }
  // Opening gives null both for a missing directory and for one where nothing matches, so a search
  // that opened has at least one entry here.
  EXPECT_EQ(OpenDirectorySearch("B:\\NONE", "*.*", 0x10), nullptr);
  EXPECT_EQ(OpenDirectorySearch("B:", "*.BTF", 0), nullptr);
  EXPECT_EQ(NextDirectoryEntry(nullptr), nullptr);
}

}  // namespace
}  // namespace qob::ui
