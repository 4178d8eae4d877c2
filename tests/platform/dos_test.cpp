// The DOS layer on host files: drives and their current directories, names
// found exact-first then ignoring case then by 8.3 name (Shift-JIS names and
// aliases), the directory search, only regular files opened, and the
// critical-error hook.
#include "platform/dos.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/codepage.h"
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

TEST(ShortNamesTest, NamesThatFitOnceInShiftJisAreListedAsSuch) {
  struct Case {
    std::string hostName;
    std::string dosName;  // Shift-JIS
  };
  const Case cases[] = {
      {"請求書.fax", Sjis("請求書.FAX")},  // 6 + 3 bytes
      {"日本.fax", Sjis("日本.FAX")},
      {"表.fax", Sjis("表.FAX")},  // its second byte is a backslash
      {"ビ.fax", Sjis("ビ.FAX")},  // its second byte is 'r', which stays lower case
      {"ｱｲｳ.fax", Sjis("ｱｲｳ.FAX")},
      {"\x90\xBF\x8B\x81.fax", "\x90\xBF\x8B\x81.FAX"},  // Shift-JIS bytes on the host
      // Too long in Shift-JIS: an alias that keeps whole characters.
      {"請求書2024年3月分.fax", Sjis("請求書~1.FAX")},
      {"九文字の名前.fax", Sjis("九文字~1.FAX")},
      {"a.日本語", Sjis("A~1.日")},
      // No Shift-JIS code for é: the character counts as one DOS does not allow.
      {"café.fax", "CAF_~1.FAX"},
      {"\xFF\xFE.fax", "__~1.FAX"},  // neither UTF-8 nor Shift-JIS
  };
  for (const Case& c : cases) {
    std::vector<NameEntry> entries = ShortNames({c.hostName});
    EXPECT_EQ(entries[0].dosName, c.dosName) << c.hostName;
  }
}

// The aliases as the DOS manner gives them, trying ~1, ~2, ... in turn for
// each name (ASCII names): what the aliases of a big directory must still be.
std::vector<std::string> AliasesByTryingEveryNumber(std::vector<std::string> names) {
  auto upper = [](std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
  };
  std::sort(names.begin(), names.end(), [&](const std::string& a, const std::string& b) {
    return upper(a) != upper(b) ? upper(a) < upper(b) : a < b;
  });
  auto valid = [](const std::string& name) {
    size_t dot = name.find('.');
    std::string base = name.substr(0, dot);
    std::string extension = dot == std::string::npos ? "" : name.substr(dot + 1);
    if (base.empty() || base.size() > 8 || extension.size() > 3) return false;
    if (dot != std::string::npos && extension.empty()) return false;
    for (char c : base + extension) {
      if (!std::isupper(static_cast<unsigned char>(c)) &&
          !std::isdigit(static_cast<unsigned char>(c)) && !std::strchr("$%'-_@~`!(){}^#&", c)) {
        return false;
      }
    }
    return true;
  };
  std::vector<std::string> dosNames(names.size());
  std::unordered_set<std::string> taken;
  for (size_t i = 0; i < names.size(); ++i) {
    if (valid(upper(names[i])) && taken.insert(upper(names[i])).second) {
      dosNames[i] = upper(names[i]);
    }
  }
  for (size_t i = 0; i < names.size(); ++i) {
    if (!dosNames[i].empty()) continue;
    std::string name = upper(names[i]);
    size_t dot = name.find_last_of('.');
    std::string base = name.substr(0, dot);
    base.erase(std::remove(base.begin(), base.end(), '.'), base.end());
    std::string extension = dot == std::string::npos ? "" : name.substr(dot + 1, 3);
    for (int n = 1;; ++n) {
      std::string tail = "~" + std::to_string(n);
      std::string alias = base.substr(0, std::min(base.size(), 8 - tail.size())) + tail;
      if (!extension.empty()) alias += "." + extension;
      if (taken.insert(alias).second) {
        dosNames[i] = alias;
        break;
      }
    }
  }
  return dosNames;
}

TEST(ShortNamesTest, AliasesOfABigDirectoryAreThoseOfTryingEveryNumber) {
  // A spool's names that share their first six characters, stems of every
  // length the numbers cut them to (FAX000~1, FAX00~10, FAX0~100, FA~1000),
  // real 8.3 names that look like aliases, and other extensions.
  std::vector<std::string> names;
  for (int i = 0; i < 1200; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "fax000%04d.g3", i);
    names.emplace_back(name);
  }
  for (const char* name : {"FAX000~3.G3", "FAX00~12.G3", "FAX0~101.G3", "FAX000.G3", "FAX00",
                           "fax0001234.tif", "fax0001235.tif", "fax0-long.g3", "fax00-a.g3",
                           "fax-long-name", "faxes.g3.bak", "FA~1000.G3"}) {
    names.emplace_back(name);
  }
  std::vector<NameEntry> entries = ShortNames(names);
  std::vector<std::string> got;
  for (const NameEntry& entry : entries) got.push_back(entry.dosName);
  EXPECT_EQ(got, AliasesByTryingEveryNumber(names));
  EXPECT_EQ(std::set<std::string>(got.begin(), got.end()).size(), got.size());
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

TEST_F(DosTest, ShiftJisNamesOpenAndTheirBackslashByteSeparatesNothing) {
  MakeFile("請求書.fax", "invoice");
  MakeDirectory("表");
  MakeFile("表/x.fax", "inside");
  const std::string table = Sjis("表");
  EXPECT_EQ(Listing("B:*.*", kAttributeDirectory),
            (std::vector<std::string>{table + "/", Sjis("請求書.FAX")}));
  EXPECT_EQ(ReadAll("B:" + std::string(Sjis("請求書.FAX"))), "invoice");
  EXPECT_EQ(ReadAll("B:" + std::string(Sjis("請求書.fax"))), "invoice");
  EXPECT_EQ(ReadAll("B:請求書.fax"), "invoice");  // the host name as it is
  EXPECT_EQ(ReadAll("B:\\" + table + "\\X.FAX"), "inside");
  EXPECT_EQ(ChangeDirectory("B:\\" + table), 0);
  EXPECT_EQ(CurrentDirectory(2), "B:\\" + table);
  EXPECT_EQ(ReadAll("B:X.FAX"), "inside");
  EXPECT_EQ(ChangeDirectory("B:..\\"), 0);
  EXPECT_EQ(CurrentDirectory(2), "B:\\");
}

// ﾃソ is C3 83 5C in Shift-JIS, bytes that are also UTF-8 (Ã and '\'): a
// name given out in such a form was split at its 5Ch when it was opened.
TEST_F(DosTest, AShiftJisNameThatReadsAsUtf8WithABackslashGetsAnAliasThatOpens) {
  MakeFile("ﾃソ.fax", "utf8");  // UTF-8 on the host, listed in Shift-JIS as 請求書.fax is
  // Shift-JIS on the host (ﾕ, the pair 84 5C, a byte without its pair),
  // whose alias would read as UTF-8 once the lone byte is '_'.
  MakeFile("\xD5\x84\x5C\xF2.g3", "raw");
  const std::vector<std::string> listed = Listing("B:*.*", 0);
  EXPECT_EQ(listed, (std::vector<std::string>{"\xD5__~1.G3", std::string(Sjis("ﾃ")) + "_~1.FAX"}));
  EXPECT_EQ(ReadAll("B:" + listed[0]), "raw");
  EXPECT_EQ(ReadAll("B:" + listed[1]), "utf8");
  // Where the bytes do not read as UTF-8, the 5Ch stays what it is.
  EXPECT_EQ(ShortNames({"\x95\x5C\xF2.fax"})[0].dosName, "\x95\x5C_~1.FAX");
}

// A name is looked up as a host name before it is taken for an 8.3 name, so
// an alias that is another file's host name would open that file: the alias
// of a Shift-JIS name (bytes that are no UTF-8) can be the very bytes of a
// UTF-8 name with a "~1" in it.
TEST_F(DosTest, NoAliasIsAnotherFilesHostName) {
  MakeFile("\xE8\xAB\x8B\xE6\x9B\xB1~1.fax", "utf8");    // 請曱~1.fax in UTF-8
  MakeFile("\xE8\xAB\x8B\xE6\x9B\xB1\xFF.fax", "sjis");  // three Shift-JIS characters and FF
  const std::vector<std::string> listed = Listing("B:*.*", 0);
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[1], "\xE8\xAB\x8B\xE6\x9B\xB1~2.FAX");
  std::set<std::string> contents;
  for (const std::string& name : listed) contents.insert(ReadAll("B:" + name));
  EXPECT_EQ(contents, (std::set<std::string>{"utf8", "sjis"}));
}

TEST_F(DosTest, HostFileNameShowsTheNameAsTheHostHoldsIt) {
  MakeFile("invoice-march.fax");
  MakeFile("invoice-april.fax");
  MakeFile("請求書.fax");
  MakeFile("Mixed.Fax");
  const std::string sjis = Sjis("請求書.FAX");
  struct Case {
    std::string dosName, hostName;
  };
  const Case cases[] = {
      {"B:INVOIC~1.FAX", "B:invoice-april.fax"},
      {"B:invoic~2.fax", "B:invoice-march.fax"},
      {"B:\\INVOIC~2.FAX", "B:\\invoice-march.fax"},
      {"B:" + sjis, "B:請求書.fax"},
      {"B:MIXED.FAX", "B:Mixed.Fax"},
      {"B:NONE.FAX", "B:NONE.FAX"},
      {"B:", "B:"},
      {root_ + "/INVOIC~1.FAX", root_ + "/invoice-april.fax"},
  };
  for (const Case& c : cases) EXPECT_EQ(HostFileName(c.dosName), c.hostName) << c.dosName;
}

TEST_F(DosTest, AnAliasStandsForWhatTheLastListingShowed) {
  MakeFile("invoice-april.fax", "april");
  MakeFile("invoice-march.fax", "march");
  EXPECT_EQ(Listing("B:*.FAX", 0), (std::vector<std::string>{"INVOIC~1.FAX", "INVOIC~2.FAX"}));
  // A file that comes first in the listing order arrives after the listing:
  // the aliases the user saw keep their files.
  MakeFile("invoice-apple.fax", "apple");
  EXPECT_EQ(ReadAll("B:INVOIC~1.FAX"), "april");
  EXPECT_EQ(ReadAll("B:INVOIC~2.FAX"), "march");
  EXPECT_EQ(HostFileName("B:INVOIC~1.FAX"), "B:invoice-april.fax");
  // The next listing gives the aliases anew.
  EXPECT_EQ(Listing("B:*.FAX", 0),
            (std::vector<std::string>{"INVOIC~1.FAX", "INVOIC~2.FAX", "INVOIC~3.FAX"}));
  EXPECT_EQ(ReadAll("B:INVOIC~1.FAX"), "apple");
  // A listed file that is gone opens nothing, not the file its alias would
  // stand for now.
  ASSERT_EQ(::unlink((root_ + "/invoice-april.fax").c_str()), 0);
  EXPECT_EQ(ReadAll("B:INVOIC~2.FAX"), "<cannot open>");
  EXPECT_EQ(ReadAll("B:INVOIC~3.FAX"), "march");
  // A file made since is found by its name in any case.
  MakeFile("NewFile.fax", "new");
  EXPECT_EQ(ReadAll("B:NEWFILE.FAX"), "new");
}

TEST_F(DosTest, BigDirectoryIsListedOnceAndEachFileOpensByItsAlias) {
  constexpr int kFiles = 10000;
  std::vector<std::string> hostNames;
  for (int i = 0; i < kFiles; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "fax000%04d.g3", i);
    hostNames.emplace_back(name);
    MakeFile(name, name);
  }
  const long readsBefore = machine_.machine().dos.directoryReads;
  std::vector<std::string> aliases = Listing("B:*.G3", 0);
  ASSERT_EQ(aliases.size(), static_cast<size_t>(kFiles));
  EXPECT_EQ(aliases[0], "FAX000~1.G3");
  EXPECT_EQ(aliases[9], "FAX00~10.G3");
  EXPECT_EQ(aliases[kFiles - 1], "FA~10000.G3");
  EXPECT_EQ(std::set<std::string>(aliases.begin(), aliases.end()).size(), aliases.size());
  EXPECT_EQ(machine_.machine().dos.directoryReads, readsBefore + 1);
  // Opening by the aliases reads the directory no more: its names are
  // remembered from the listing.
  for (size_t i = 0; i < aliases.size(); ++i) {
    ASSERT_EQ(ReadAll("B:" + aliases[i]), hostNames[i]) << aliases[i];
  }
  EXPECT_EQ(machine_.machine().dos.directoryReads, readsBefore + 1);
  // A machine that has not listed the directory reads it once for an alias.
  FreshMachine unlisted;
  EXPECT_EQ(ReadAll("B:FA~10000.G3"), hostNames.back());
  EXPECT_EQ(ReadAll("B:FAX00~10.G3"), hostNames[9]);
  EXPECT_EQ(unlisted.machine().dos.directoryReads, 1);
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

TEST_F(DosTest, AnErrorThatCannotClearFailsAtOnceAfterOneRetry) {
  MakeFile("P1.FAX", "data");
  SetCriticalErrorHandler(CountingHandler);
  struct Case {
    int hostError;
    bool writing;
    uint16_t errorCode;
  };
  const Case cases[] = {
      {EROFS, true, kErrorWriteProtected},
      {ENXIO, false, kErrorDriveNotReady},
      {ENODEV, false, kErrorDriveNotReady},
  };
  for (const Case& c : cases) {
    handlerCalls = 0;
    InjectMediumErrors(100, c.hostError);
    int handle = c.writing ? Create("B:QOBLOG.0") : OpenRead("B:P1.FAX");
    EXPECT_EQ(handle, -1) << c.hostError;
    EXPECT_EQ(handlerCalls, 1) << c.hostError;  // one prompt, one retry, then the failure
    EXPECT_EQ(lastError, c.errorCode) << c.hostError;
  }
  InjectMediumErrors(0, 0);
}

// The handler of a user who answers the prompt with ESC.
CriticalAction FailingHandler(uint16_t, uint16_t) {
  ++handlerCalls;
  return CriticalAction::Fail;
}

TEST_F(DosTest, AnAnswerOtherThanRetryFailsTheOperation) {
  MakeFile("P1.FAX", "data");
  SetCriticalErrorHandler(FailingHandler);
  handlerCalls = 0;
  InjectMediumErrors(100, EIO);
  EXPECT_EQ(OpenRead("B:P1.FAX"), -1);
  EXPECT_EQ(handlerCalls, 1);
  InjectMediumErrors(0, 0);
  EXPECT_EQ(ReadAll("B:P1.FAX"), "data");
}

TEST_F(DosTest, InjectedWriteErrorsLeaveReadsAlone) {
  MakeFile("P1.FAX", "data");
  InjectMediumErrors(2, EROFS, InjectedCalls::Writing);
  EXPECT_EQ(ReadAll("B:P1.FAX"), "data");
  EXPECT_EQ(Create("B:NEW.LOG"), -1);
  EXPECT_EQ(Create("B:NEW.LOG"), -1);
  int handle = Create("B:NEW.LOG");
  EXPECT_GE(handle, 0);
  Close(handle);
}

// A FIFO, a socket and a device are no fax files: opening one fails at once
// (an open of a FIFO would wait for its writer for ever) without a prompt;
// a link to a regular file opens what it links to.
TEST_F(DosTest, OnlyRegularFilesOpenAndSpecialFilesFailAtOnce) {
  MakeFile("P1.FAX", "data");
  MakeDirectory("DIR.FAX");
  ASSERT_EQ(::mkfifo((root_ + "/FIFO.FAX").c_str(), 0644), 0);
  ASSERT_EQ(::symlink("/dev/zero", (root_ + "/ZERO.FAX").c_str()), 0);
  ASSERT_EQ(::symlink((root_ + "/P1.FAX").c_str(), (root_ + "/LINK.FAX").c_str()), 0);
  int server = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(server, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s/SOCKET.FAX", root_.c_str());
  ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  SetCriticalErrorHandler(CountingHandler);
  handlerCalls = 0;
  ::alarm(20);  // a blocked open ends the test program instead of hanging it
  for (const char* name : {"B:FIFO.FAX", "B:SOCKET.FAX", "B:ZERO.FAX", "B:DIR.FAX"}) {
    EXPECT_EQ(OpenRead(name), -1) << name;
    EXPECT_EQ(Create(name), -1) << name;
    EXPECT_FALSE(Exists(name)) << name;
  }
  ::alarm(0);
  EXPECT_EQ(handlerCalls, 0);
  EXPECT_EQ(ReadAll("B:LINK.FAX"), "data");
  struct stat info;
  ASSERT_EQ(::lstat((root_ + "/FIFO.FAX").c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
  // Only the files and the directory are listed.
  EXPECT_EQ(Listing("B:*.FAX", kAttributeDirectory),
            (std::vector<std::string>{"DIR.FAX/", "LINK.FAX", "P1.FAX"}));
  ::close(server);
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
