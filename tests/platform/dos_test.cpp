// The DOS layer on host files: drives and their current directories, names
// found exact-first then ignoring case then by alias, the directory search
// with 8.3 names, and the critical-error hook.
#include "platform/dos.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "platform/machine.h"

namespace qob::platform::dos {
namespace {

// A scratch directory tree, made fresh for each test and removed after it, on
// a fresh machine that reads the drive settings anew; the process's current
// directory and the drive settings are put back.
class DosTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qob_dos_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    char here[4096];
    ASSERT_NE(::getcwd(here, sizeof here), nullptr);
    cwd_ = here;
    ::setenv("QOB_DRIVE_B", root_.c_str(), 1);
    ::unsetenv("QOB_DRIVE_C");
  }
  void TearDown() override {
    ASSERT_EQ(::chdir(cwd_.c_str()), 0);
    ::unsetenv("QOB_DRIVE_B");
    std::string command = "rm -rf '" + root_ + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  void MakeFile(const std::string& relative, const std::string& content = "x") {
    std::ofstream(root_ + "/" + relative) << content;
  }
  void MakeDirectory(const std::string& relative) {
    ASSERT_EQ(::mkdir((root_ + "/" + relative).c_str(), 0755), 0);
  }
  std::string ReadAll(const std::string& dosName) {
    int handle = OpenRead(dosName);
    if (handle < 0) return "<cannot open>";
    char buffer[64];
    long got = Read(handle, buffer, sizeof buffer);
    Close(handle);
    return std::string(buffer, static_cast<size_t>(got));
  }
  // Every name a search returns, with "/" after directories.
  std::vector<std::string> Listing(const std::string& pattern, uint8_t attributes) {
    std::vector<std::string> names;
    FindData data;
    for (int r = FindFirst(pattern, attributes, data); r == 0; r = FindNext(data)) {
      names.push_back(std::string(data.name) +
                      ((data.attribute & kAttributeDirectory) != 0 ? "/" : ""));
    }
    return names;
  }
  FreshMachine machine_;
  std::string root_;
  std::string cwd_;
};

TEST(ShortNamesTest, ValidNamesKeepTheirUpperCaseFormAndOthersGetAliases) {
  struct Case {
    std::vector<std::string> hostNames;
    std::vector<std::string> dosNames;  // in listing order
  };
  const Case cases[] = {
      {{"P1.FAX", "readme"}, {"P1.FAX", "README"}},
      {{"invoice-march.fax", "invoice-april.fax"}, {"INVOIC~1.FAX", "INVOIC~2.FAX"}},
      // The first of two names that differ in case only keeps the plain name.
      {{"abc.fax", "ABC.FAX"}, {"ABC.FAX", "ABC~1.FAX"}},
      // A real 8.3 name that looks like an alias is not given away.
      {{"INVOIC~1.FAX", "invoice-march.fax"}, {"INVOIC~2.FAX", "INVOIC~1.FAX"}},
      {{"long name.tiff"}, {"LONGNA~1.TIF"}},
      {{"a.b.c"}, {"AB~1.C"}},
      {{".profile"}, {"PROFIL~1"}},
      {{"\xE6\x97\xA5\xE6\x9C\xAC.fax"}, {"__~1.FAX"}},  // two kanji in UTF-8
      {{"a+b=c.fax"}, {"A_B_C~1.FAX"}},
      {{"toolongname"}, {"TOOLON~1"}},
      {{"x.fax.bak"}, {"XFAX~1.BAK"}},
  };
  for (const Case& c : cases) {
    std::vector<NameEntry> entries = ShortNames(c.hostNames);
    std::vector<std::string> got;
    for (const NameEntry& entry : entries) got.push_back(entry.dosName);
    EXPECT_EQ(got, c.dosNames) << c.hostNames[0];
  }
}

TEST(ShortNamesTest, TenAliasesOfOneStemShortenTheStemForTheLongerNumber) {
  std::vector<std::string> names;
  for (int i = 0; i < 10; ++i) names.push_back("document" + std::to_string(i) + "x.fax");
  std::vector<NameEntry> entries = ShortNames(names);
  EXPECT_EQ(entries[0].dosName, "DOCUME~1.FAX");
  EXPECT_EQ(entries[8].dosName, "DOCUME~9.FAX");
  EXPECT_EQ(entries[9].dosName, "DOCUM~10.FAX");
}

TEST(MatchesMaskTest, DosWildcardsOnEightThreeNames) {
  struct Case {
    const char* name;
    const char* mask;
    bool matches;
  };
  const Case cases[] = {
      {"ABC.FAX", "*.fax", true},
      {"ABC.FAX", "*.FAX", true},
      {"ABC.FFF", "*.fax", false},
      {"ABC", "*.*", true},
      {"ABC.FAX", "*.*", true},
      {"..", "*.*", true},
      {".", "*.*", true},
      {"..", "*.fax", false},
      {"ABC", "*", true},
      {"ABC.FAX", "*", false},
      {"ABC.FAX", "A?C.F*", true},
      {"ABCD.FAX", "A?C.FAX", false},
      {"ABCDEFGH.FAX", "ABC*.FAX", true},
      {"FAX", "FAX", true},
      {"FAX", "fax", true},
      {"P1.FA", "*.FAX", false},
      {"INVOIC~1.FAX", "*.fax", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MatchesMask(c.name, c.mask), c.matches) << c.name << " " << c.mask;
  }
}

TEST_F(DosTest, LetteredDriveKeepsItsOwnCurrentDirectory) {
  MakeDirectory("FAX");
  MakeDirectory("FAX/sub");
  MakeFile("FAX/P1.FAX", "page");
  EXPECT_EQ(CurrentDirectory(2), "B:\\");
  EXPECT_EQ(ChangeDirectory("B:\\fax"), 0);
  EXPECT_EQ(CurrentDirectory(2), "B:\\FAX");
  EXPECT_EQ(ReadAll("B:P1.FAX"), "page");
  EXPECT_EQ(ReadAll("b:p1.fax"), "page");
  EXPECT_EQ(ChangeDirectory("B:SUB"), 0);  // relative to the drive's current directory
  EXPECT_EQ(CurrentDirectory(2), "B:\\FAX\\SUB");
  EXPECT_EQ(ReadAll("B:..\\P1.FAX"), "page");
  EXPECT_EQ(ReadAll("B:/FAX/P1.FAX"), "page");
  // The process's current directory is not the drive's.
  char here[4096];
  ASSERT_NE(::getcwd(here, sizeof here), nullptr);
  EXPECT_EQ(std::string(here), cwd_);
  EXPECT_EQ(CurrentDirectory(0), cwd_);
  // Failed changes leave the directory as it was.
  EXPECT_EQ(ChangeDirectory("B:\\NONE"), -1);
  EXPECT_EQ(ChangeDirectory("B:\\FAX\\P1.FAX"), -1);
  EXPECT_EQ(CurrentDirectory(2), "B:\\FAX\\SUB");
  EXPECT_EQ(ChangeDirectory("B:\\"), 0);
  EXPECT_EQ(CurrentDirectory(2), "B:\\");
}

TEST_F(DosTest, NothingAboveTheRootOfADriveAndNoDriveWithoutASetting) {
  MakeFile("P1.FAX");
  EXPECT_EQ(ChangeDirectory("B:\\.."), -1);
  EXPECT_EQ(OpenRead("B:..\\P1.FAX"), -1);
  EXPECT_EQ(ResolveHostPath("B:\\..\\etc\\passwd"), "");
  EXPECT_EQ(CurrentDirectory(3), std::nullopt);
  EXPECT_EQ(ChangeDirectory("C:\\"), -1);
  EXPECT_EQ(OpenRead("C:P1.FAX"), -1);
  EXPECT_EQ(DriveOfName("1:X"), -1);
  EXPECT_EQ(CurrentDirectory(-1), std::nullopt);
  EXPECT_EQ(CurrentDirectory(27), std::nullopt);
}

TEST_F(DosTest, HostPathsWithoutPrefixFollowTheProcessDirectory) {
  MakeDirectory("Fax");
  MakeFile("Fax/page.fax", "host");
  EXPECT_EQ(ChangeDirectory(root_ + "\\FAX"), 0);
  EXPECT_EQ(CurrentDirectory(0), root_ + "/Fax");
  EXPECT_EQ(ReadAll("PAGE.FAX"), "host");
  EXPECT_EQ(ReadAll("page.fax"), "host");
  EXPECT_EQ(ReadAll(root_ + "/fax/PAGE.FAX"), "host");
  EXPECT_EQ(CurrentDirectory(2), "B:\\");  // the drive's own directory did not move
}

TEST_F(DosTest, ExactMatchComesBeforeOneIgnoringCase) {
  MakeFile("a.fax", "lower");
  MakeFile("A.FAX", "upper");
  MakeFile("Mixed.Fax", "mixed");
  EXPECT_EQ(ReadAll("B:a.fax"), "lower");
  EXPECT_EQ(ReadAll("B:A.FAX"), "upper");
  EXPECT_EQ(ReadAll("B:MIXED.FAX"), "mixed");
  EXPECT_EQ(ReadAll("B:mixed.fax"), "mixed");
  // Only A-Z fold: a name that differs in another way is another name.
  EXPECT_EQ(ReadAll("B:MIXED_FAX"), "<cannot open>");
}

TEST_F(DosTest, AnAliasOpensTheHostFileItStandsFor) {
  MakeFile("invoice-march.fax", "march");
  MakeFile("invoice-april.fax", "april");
  EXPECT_EQ(ReadAll("B:INVOIC~1.FAX"), "april");
  EXPECT_EQ(ReadAll("B:invoic~2.fax"), "march");
  EXPECT_EQ(ReadAll("B:INVOIC~3.FAX"), "<cannot open>");
  EXPECT_TRUE(Exists("B:\\INVOIC~2.FAX"));
  MakeDirectory("Long Directory Name");
  MakeFile("Long Directory Name/x.fax", "inside");
  EXPECT_EQ(ChangeDirectory("B:\\LONGDI~1"), 0);
  EXPECT_EQ(CurrentDirectory(2), "B:\\LONGDI~1");
  EXPECT_EQ(ReadAll("B:X.FAX"), "inside");
}

TEST_F(DosTest, SearchListsUpperCaseNamesDirectoriesOnlyWhenAsked) {
  MakeDirectory("sub");
  MakeDirectory(".git");
  MakeFile("b.fax");
  MakeFile("A.FAX");
  MakeFile("c.FFF");
  MakeFile("Notes.txt");
  MakeFile(".hidden.fax");
  MakeFile("invoice-march.fax");
  ASSERT_EQ(::symlink("/nonexistent/target", (root_ + "/broken.fax").c_str()), 0);
  EXPECT_EQ(
      Listing("B:*.*", kAttributeDirectory),
      (std::vector<std::string>{"A.FAX", "B.FAX", "C.FFF", "INVOIC~1.FAX", "NOTES.TXT", "SUB/"}));
  EXPECT_EQ(Listing("B:*.fax", 0), (std::vector<std::string>{"A.FAX", "B.FAX", "INVOIC~1.FAX"}));
  EXPECT_EQ(Listing("B:\\*.FFF", 0), (std::vector<std::string>{"C.FFF"}));
  EXPECT_EQ(Listing("B:*.*", kAttributeDirectory | kAttributeHidden),
            (std::vector<std::string>{"GIT~1/", "HIDDEN~1.FAX", "A.FAX", "B.FAX", "C.FFF",
                                      "INVOIC~1.FAX", "NOTES.TXT", "SUB/"}));
  // Below the root the search gives "." and ".." first.
  MakeFile("sub/x.fax");
  EXPECT_EQ(Listing("B:\\SUB\\*.*", kAttributeDirectory),
            (std::vector<std::string>{"./", "../", "X.FAX"}));
  EXPECT_EQ(Listing("B:\\SUB\\*.*", 0), (std::vector<std::string>{"X.FAX"}));
  // Find-first on a directory's own name finds it.
  EXPECT_EQ(Listing("B:\\SUB", kAttributeDirectory), (std::vector<std::string>{"SUB/"}));
  EXPECT_TRUE(Listing("B:\\NONE\\*.*", kAttributeDirectory).empty());
  EXPECT_TRUE(Listing("B:*.BTF", 0).empty());
  EXPECT_TRUE(Listing("C:*.*", 0).empty());
}

TEST_F(DosTest, SearchGivesSizeDateAndTimeInDosForm) {
  MakeFile("TEST.FAX", "12345");
  struct tm when {};
  when.tm_year = 95;
  when.tm_mon = 2;
  when.tm_mday = 7;
  when.tm_hour = 14;
  when.tm_min = 5;
  when.tm_sec = 31;
  when.tm_isdst = -1;
  struct utimbuf times;
  times.actime = times.modtime = std::mktime(&when);
  ASSERT_EQ(::utime((root_ + "/TEST.FAX").c_str(), &times), 0);
  FindData data;
  ASSERT_EQ(FindFirst("B:TEST.FAX", 0, data), 0);
  EXPECT_EQ(data.size, 5u);
  EXPECT_EQ(data.date, (15 << 9) | (3 << 5) | 7);
  EXPECT_EQ(data.time, (14 << 11) | (5 << 5) | 15);
  EXPECT_EQ(data.attribute & kAttributeDirectory, 0);
  EXPECT_EQ(FindNext(data), -1);
  EXPECT_EQ(FindNext(data), -1);
}

// The handler of the tests counts its calls and answers Retry.
int handlerCalls = 0;
uint16_t lastStatus = 0;
uint16_t lastError = 0;
CriticalAction CountingHandler(uint16_t deviceStatus, uint16_t errorCode) {
  ++handlerCalls;
  lastStatus = deviceStatus;
  lastError = errorCode;
  return CriticalAction::Retry;
}

TEST_F(DosTest, MediumErrorsGoToTheHandlerAndAreRetried) {
  MakeFile("P1.FAX", "data");
  struct Case {
    int hostError;
    bool callsHandler;
    uint16_t errorCode;
  };
  const Case cases[] = {
      {EIO, true, kErrorReadFault},
      {ENOMEDIUM, true, kErrorDriveNotReady},
      {ENXIO, true, kErrorDriveNotReady},
      {EMEDIUMTYPE, true, kErrorUnknownMedia},
      {ENOENT, false, 0},
      {EACCES, false, 0},
  };
  SetCriticalErrorHandler(CountingHandler);
  for (const Case& c : cases) {
    handlerCalls = 0;
    InjectMediumErrors(3, c.hostError);
    int handle = OpenRead("B:P1.FAX");
    if (c.callsHandler) {
      // Three failures, three prompts, then the retry succeeds.
      EXPECT_EQ(handlerCalls, 3) << c.hostError;
      EXPECT_EQ(lastError, c.errorCode) << c.hostError;
      EXPECT_EQ(lastStatus & kStatusWriting, 0);
      EXPECT_GE(handle, 0);
    } else {
      EXPECT_EQ(handlerCalls, 0) << c.hostError;
      EXPECT_EQ(handle, -1);
    }
    if (handle >= 0) Close(handle);
    InjectMediumErrors(0, 0);
  }
  // A write-protected medium on create, and a failing directory search.
  handlerCalls = 0;
  InjectMediumErrors(1, EROFS);
  int handle = Create("B:NEW.FNT");
  EXPECT_GE(handle, 0);
  EXPECT_EQ(handlerCalls, 1);
  EXPECT_EQ(lastError, kErrorWriteProtected);
  EXPECT_NE(lastStatus & kStatusWriting, 0);
  Close(handle);
  handlerCalls = 0;
  InjectMediumErrors(2, EIO);
  FindData data;
  EXPECT_EQ(FindFirst("B:*.FAX", 0, data), 0);
  EXPECT_EQ(handlerCalls, 2);
}

TEST_F(DosTest, WithoutAHandlerAMediumErrorFailsAtOnce) {
  MakeFile("P1.FAX", "data");
  InjectMediumErrors(1, EIO);
  EXPECT_EQ(OpenRead("B:P1.FAX"), -1);
  EXPECT_EQ(ReadAll("B:P1.FAX"), "data");  // the next try goes through
  InjectMediumErrors(1, EROFS);
  EXPECT_EQ(Create("B:QOBANKCG.FNT"), -1);
}

}  // namespace
}  // namespace qob::platform::dos
