// Where the cache files go: beside a program that runs from its build tree,
// else the user's XDG cache directory; and a copied program keeping both of
// its caches there.
#include "platform/cache_directory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace qob::platform {
namespace {

namespace fs = std::filesystem;

// Sets or unsets an environment variable for the life of the scope.
class ScopedSetting {
 public:
  ScopedSetting(const char* name, const char* value) : name_(name) {
    if (const char* before = std::getenv(name)) before_ = before;
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedSetting() {
    if (before_) {
      ::setenv(name_, before_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> before_;
};

class CacheDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qob_cache_dir_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    fs::create_directories(root_ + "/build");
    std::ofstream(root_ + "/build/CMakeCache.txt") << "# a build tree\n";
    fs::create_directories(root_ + "/bin");
  }
  void TearDown() override { fs::remove_all(root_); }
  std::string root_;
};

TEST_F(CacheDirectoryTest, TheBuildTreeItselfElseTheUsersCacheDirectory) {
  struct Case {
    const char* program;  // below the test's directory
    const char* xdg;      // XDG_CACHE_HOME, null for unset; "@" is the test's directory
    const char* home;     // HOME likewise
    const char* want;     // "" for none
  };
  const Case cases[] = {
      {"/build/", "@/xdg", "@/home", "@/build/"},  // a build tree: beside the program
      {"/bin/", "@/xdg", "@/home", "@/xdg/qob/"},  // anywhere else: the user's cache
      {"/bin/", "@/xdg/", "@/home", "@/xdg/qob/"},
      {"/bin/", nullptr, "@/home", "@/home/.cache/qob/"},
      {"/bin/", "relative", "@/home", "@/home/.cache/qob/"},  // a relative one is ignored
      {"/bin/", nullptr, nullptr, ""},
      {"/nowhere/", "@/xdg", "@/home", "@/xdg/qob/"},
  };
  const auto expand = [this](const char* text) -> std::optional<std::string> {
    if (text == nullptr) return std::nullopt;
    std::string value = text;
    if (!value.empty() && value[0] == '@') value = root_ + value.substr(1);
    return value;
  };
  for (const Case& c : cases) {
    const std::optional<std::string> xdg = expand(c.xdg);
    const std::optional<std::string> home = expand(c.home);
    ScopedSetting xdgSetting("XDG_CACHE_HOME", xdg ? xdg->c_str() : nullptr);
    ScopedSetting homeSetting("HOME", home ? home->c_str() : nullptr);
    EXPECT_EQ(CacheDirectory(root_ + c.program), *expand(c.want))
        << c.program << " XDG " << (c.xdg ? c.xdg : "unset") << " HOME "
        << (c.home ? c.home : "unset");
  }
}

TEST_F(CacheDirectoryTest, TheUsersDirectoryIsMadeWithItsParentsPrivately) {
  const std::string directory = root_ + "/home/.cache/qob/";
  EXPECT_TRUE(MakeCacheDirectory(directory));
  EXPECT_TRUE(fs::is_directory(directory));
  EXPECT_EQ(fs::status(directory).permissions(), fs::perms::owner_all);
  EXPECT_TRUE(MakeCacheDirectory(directory)) << "there already";
  std::ofstream(root_ + "/file") << "x";
  EXPECT_FALSE(MakeCacheDirectory(root_ + "/file/qob/"));
  EXPECT_FALSE(MakeCacheDirectory(""));
}

// The viewer copied out of its build tree, as an installed one is: both
// caches go into the user's cache directory, nothing beside the program;
// from the build tree they go beside it.
TEST_F(CacheDirectoryTest, ACopiedProgramKeepsItsCachesWithTheUser) {
  const std::string build = QOB_BUILD_DIR;
  fs::copy_file(build + "/qob", root_ + "/bin/qob");
  const std::string xdg = root_ + "/xdg";
  const std::string command = "cd '" + root_ + "' && XDG_CACHE_HOME='" + xdg +
                              "' QOB_VIDEO=headless QOB_KEYS=f10 bin/qob >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(fs::file_size(xdg + "/qob/QOBANKCG.FNT"), 4096u);
  int hostFonts = 0;
  for (const auto& entry : fs::directory_iterator(xdg + "/qob")) {
    hostFonts += entry.path().filename().string().rfind("hostfont-", 0) == 0;
  }
  EXPECT_EQ(hostFonts, 1);
  EXPECT_EQ(std::distance(fs::directory_iterator(root_ + "/bin"), fs::directory_iterator()), 1)
      << "the program alone";

  // From the build tree: beside the program, the user's cache untouched.
  fs::remove_all(xdg);
  const std::string fromBuild = "cd '" + root_ + "' && XDG_CACHE_HOME='" + xdg +
                                "' QOB_VIDEO=headless QOB_KEYS=f10 '" + build +
                                "/qob' >/dev/null 2>&1";
  ASSERT_EQ(std::system(fromBuild.c_str()), 0);
  EXPECT_FALSE(fs::exists(xdg));
  EXPECT_EQ(fs::file_size(build + "/QOBANKCG.FNT"), 4096u);
}

}  // namespace
}  // namespace qob::platform
