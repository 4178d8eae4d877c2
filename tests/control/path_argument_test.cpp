// The path argument: drive prefix, the directory made current, the file name,
// the saved directory and the two path errors; and the command line read up
// to the run.
#include "control/path_argument.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "control/run.h"
#include "control/run_settings.h"
#include "platform/dos.h"
#include "platform/machine.h"

namespace qob::control {
namespace {

// Gives an empty string when getcwd fails, so a comparison with root_ then fails as an ordinary
// mismatch.
std::string ProcessDirectory() {
  char here[4096];
  return ::getcwd(here, sizeof here) != nullptr ? std::string(here) : std::string();
}

// Builds one scratch tree, P1.FAX at the top and FAX/P1.FAX below it, and makes it reachable in
// two ways: as drive B and as the process's current directory. A test can so tell which of the two
// current directories a path argument has moved.
class PathArgumentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/qob_path_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    ASSERT_EQ(::mkdir((root_ + "/FAX").c_str(), 0755), 0);
    std::ofstream(root_ + "/FAX/P1.FAX") << "x";
    std::ofstream(root_ + "/P1.FAX") << "x";
    // Must be read before the chdir below, since TearDown goes back to it.
    start_ = ProcessDirectory();
    ASSERT_EQ(::chdir(root_.c_str()), 0);
    ::setenv("QOB_DRIVE_B", root_.c_str(), 1);
    ::unsetenv("QOB_DRIVE_C");
  }
  void TearDown() override {
    // A test may end inside the scratch tree or at "/", so the process leaves for start_ before
    // the tree is removed.
    ASSERT_EQ(::chdir(start_.c_str()), 0);
    ::unsetenv("QOB_DRIVE_B");
    ASSERT_EQ(std::system(("rm -rf '" + root_ + "'").c_str()), 0);
  }
  // Drive B's settings are read anew by the fresh machine's DOS.
  platform::FreshMachine machine_;
  std::string root_;
  std::string start_;
};

TEST_F(PathArgumentTest, SplitsDriveDirectoryAndFileName) {
  struct Case {
    std::optional<std::string> path;
    std::optional<std::string> fileName;
    const char* prefix;
    const char* driveBDirectory;   // drive B's current directory afterwards
    std::string processDirectory;  // relative to the scratch root
  };
  // A path with a drive prefix moves only drive B's directory, one without moves only the
  // process's. Directories match in either case and come out as they are on disk, while prefix and
  // file name stay as typed: "b:/fax/p1.fax" gives "b:", B:\FAX and "p1.fax".
  const Case cases[] = {
      {std::nullopt, std::nullopt, "", "B:\\", ""},
      {"B:", std::nullopt, "B:", "B:\\", ""},
      {"B:\\FAX", std::nullopt, "B:", "B:\\FAX", ""},
      {"B:\\FAX\\P1.FAX", "P1.FAX", "B:", "B:\\FAX", ""},
      {"b:/fax/p1.fax", "p1.fax", "b:", "B:\\FAX", ""},
      {"B:P1.FAX", "P1.FAX", "B:", "B:\\", ""},
      {"B:\\P1.FAX", "P1.FAX", "B:", "B:\\", ""},
      {"B:\\NEW.FAX", "NEW.FAX", "B:", "B:\\", ""},  // a missing file is the file loop's to report
      {"P1.FAX", "P1.FAX", "", "B:\\", ""},
      {"FAX", std::nullopt, "", "B:\\", "/FAX"},
      {"fax\\P1.FAX", "P1.FAX", "", "B:\\", "/FAX"},
      {"FAX/", std::nullopt, "", "B:\\", "/FAX"},
  };
  for (const Case& c : cases) {
    // Both directories are put back for each case because the split moves them: after "FAX" has
    // made FAX current, "fax\P1.FAX" would be looked for inside FAX.
    ASSERT_EQ(::chdir(root_.c_str()), 0);
    ASSERT_EQ(platform::dos::ChangeDirectory("B:\\"), 0);
    // A leftover value shows that a path without a file name clears the result and doesn't just
    // leave it alone.
    std::optional<std::string> fileName = "stale";
    EXPECT_EQ(SplitPathArgument(c.path, fileName), 1) << c.path.value_or("(none)");
    EXPECT_EQ(fileName, c.fileName) << c.path.value_or("(none)");
    EXPECT_EQ(DrivePrefix(), c.prefix) << c.path.value_or("(none)");
    EXPECT_EQ(platform::dos::CurrentDirectory(2), c.driveBDirectory) << c.path.value_or("(none)");
    EXPECT_EQ(ProcessDirectory(), root_ + c.processDirectory) << c.path.value_or("(none)");
  }
}

TEST_F(PathArgumentTest, HostPathsAreHostDirectories) {
  std::optional<std::string> fileName;
  ASSERT_EQ(SplitPathArgument(root_ + "/FAX/P1.FAX", fileName), 1);
  EXPECT_EQ(fileName, "P1.FAX");
  EXPECT_EQ(ProcessDirectory(), root_ + "/FAX");
  // The directory that was current before the split, which RestoreDirectory returns to.
  EXPECT_EQ(SavedDirectory(), root_);
  EXPECT_EQ(RestoreDirectory(), 1);
  EXPECT_EQ(ProcessDirectory(), root_);
  // A leading separator is the root of the host's file system.
  ASSERT_EQ(SplitPathArgument(std::string("\\P1.FAX"), fileName), 1);
  EXPECT_EQ(fileName, "P1.FAX");
  EXPECT_EQ(ProcessDirectory(), "/");
  EXPECT_EQ(RestoreDirectory(), 1);
  EXPECT_EQ(ProcessDirectory(), root_);
}

TEST_F(PathArgumentTest, SavedDirectoryIsThatOfThePathsDrive) {
  // Starts drive B away from its root, so that the saved directory and the one the path selects
  // differ.
  ASSERT_EQ(platform::dos::ChangeDirectory("B:\\FAX"), 0);
  std::optional<std::string> fileName;
  ASSERT_EQ(SplitPathArgument(std::string("B:\\P1.FAX"), fileName), 1);
  EXPECT_EQ(SavedDirectory(), "B:\\FAX");
  EXPECT_EQ(platform::dos::CurrentDirectory(2), "B:\\");
  EXPECT_EQ(RestoreDirectory(), 1);
  EXPECT_EQ(platform::dos::CurrentDirectory(2), "B:\\FAX");
}

TEST_F(PathArgumentTest, BadDriveOrDirectoryIsReportedAndRejected) {
  struct Case {
    std::string path;
    const char* message;
  };
  // Drive C is unset by SetUp and "1" is no letter, hence the drive error. The path errors cover a
  // missing directory, a file used as a directory, and ".." above the drive's root.
  const Case cases[] = {
      {"C:\\FAX\\P1.FAX", "ERROR: ドライブ名の誤りです.\n\a"},
      {"C:", "ERROR: ドライブ名の誤りです.\n\a"},
      {"1:P1.FAX", "ERROR: ドライブ名の誤りです.\n\a"},
      {"B:\\NONE\\P1.FAX", "ERROR: 指定されたパスが見つかりません.\n\a"},
      {"B:\\FAX\\P1.FAX\\X", "ERROR: 指定されたパスが見つかりません.\n\a"},
      {"B:\\..\\P1.FAX", "ERROR: 指定されたパスが見つかりません.\n\a"},
      {"NONE/P1.FAX", "ERROR: 指定されたパスが見つかりません.\n\a"},
  };
  for (const Case& c : cases) {
    std::optional<std::string> fileName;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(SplitPathArgument(c.path, fileName), 0) << c.path;
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.message) << c.path;
    EXPECT_EQ(fileName, std::nullopt) << c.path;
    // A rejected path leaves the process where it was, which also lets the next case start without
    // a reset.
    EXPECT_EQ(ProcessDirectory(), root_) << c.path;
  }
}

// The command line read without ending the process: the usage screen
// comes at the first option it does not accept, before the path is looked
// at; a path error after the options.
TEST_F(PathArgumentTest, ReadCommandLineTellsWhatTheProgramIsToDo) {
  struct Case {
    std::vector<const char*> arguments;
    CommandLineOutcome outcome;
    std::optional<std::string> fileName;
    const char* driveBDirectory;  // drive B's current directory afterwards
  };
  // In the /S4 case the path comes first and is valid, yet drive B stays at its root: options are
  // all checked before any directory changes.
  const Case cases[] = {
      {{"qob"}, CommandLineOutcome::Run, std::nullopt, "B:\\"},
      {{"qob", "/Z3", "B:\\FAX\\P1.FAX"}, CommandLineOutcome::Run, "P1.FAX", "B:\\FAX"},
      {{"qob", "B:\\FAX\\P1.FAX", "/S4"}, CommandLineOutcome::Usage, std::nullopt, "B:\\"},
      {{"qob", "/Z2", "B:\\NONE\\P1.FAX"}, CommandLineOutcome::PathRejected, std::nullopt, "B:\\"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(platform::dos::ChangeDirectory("B:\\"), 0);
    std::optional<std::string> fileName = "stale";
    ::testing::internal::CaptureStderr();
    // Unlike main's argv, this array has no closing null pointer, so the count alone marks its
    // end.
    EXPECT_EQ(ReadCommandLine(static_cast<int>(c.arguments.size()), c.arguments.data(), fileName),
              c.outcome)
        << c.arguments.back();
    const std::string printed = ::testing::internal::GetCapturedStderr();
    // Only a rejected path prints here; a usage outcome is returned without any text on standard
    // error.
    EXPECT_EQ(printed.empty(), c.outcome != CommandLineOutcome::PathRejected) << printed;
    EXPECT_EQ(fileName, c.fileName) << c.arguments.back();
    EXPECT_EQ(platform::dos::CurrentDirectory(2), c.driveBDirectory) << c.arguments.back();
    EXPECT_EQ(ProcessDirectory(), root_) << c.arguments.back();
  }
  // Left by the last case: its /Z2 had already taken effect when its path was rejected.
  EXPECT_EQ(CurrentRunSettings().initialZoom, 0x7F02);
}

}  // namespace
}  // namespace qob::control
