// The window module: where the viewer looks for it, that a headless run (or
// one that prints its help) loads neither it nor SDL, that a window loads it
// (beside the program in its build tree, from lib/qob/ of a prefix), and that
// a missing or broken module is named and ends the run with status 2. The
// viewer runs as a process of its own, the dynamic loader's log
// (LD_DEBUG=libs) telling what it loaded.
#include "platform/front_end_module.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/headless_front.h"

namespace qob::platform {
namespace {

namespace fs = std::filesystem;

std::string ReadWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

struct ViewerRun {
  int status = -1;     // exit status; -1 when the process did not end by itself in time
  std::string err;     // standard error
  std::string loader;  // the dynamic loader's log
};

// A scratch directory of the test's own, removed afterwards.
class ScratchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qob_module_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
  }
  void TearDown() override { fs::remove_all(root_); }

  // Runs `program` on the sample letter (or with `arguments`) in `directory`
  // with QOB_VIDEO=video, no display, the settings of the test's own
  // environment that the viewer and the sanitizers need, `extra` settings,
  // and the loader's log.
  ViewerRun RunViewer(const std::string& program, const char* video, const std::string& directory,
                      const std::vector<std::string>& extra = {},
                      std::vector<std::string> arguments = {}) {
    const fs::path log = root_ / "loader";
    fs::remove_all(log);
    fs::create_directories(log);
    std::vector<std::string> environment = {
        std::string("QOB_VIDEO=") + video, "QOB_KEYS=f10", "LD_DEBUG=libs",
        "LD_DEBUG_OUTPUT=" + (log / "ld").string(),
        // SDL reaches the session bus through libdbus, whose buffer lives as
        // long as the process.
        std::string("LSAN_OPTIONS=suppressions=") + QOB_SOURCE_DIR + "/tests/window/lsan.supp"};
    for (const char* pass :
         {"PATH", "HOME", "XDG_CACHE_HOME", "QOB_FONT", "ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
      if (const char* value = std::getenv(pass))
        environment.push_back(pass + ("=" + std::string(value)));
    }
    environment.insert(environment.end(), extra.begin(), extra.end());
    if (arguments.empty()) arguments = {std::string(QOB_SOURCE_DIR) + "/samples/letter.fax"};
    const fs::path errPath = root_ / "stderr";

    std::vector<char*> argv = {const_cast<char*>(program.c_str())};
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
      const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int out = ::open("/dev/null", O_RDWR);
      if (err < 0 || out < 0 || ::chdir(directory.c_str()) != 0) ::_exit(127);
      ::dup2(out, 0);
      ::dup2(out, 1);
      ::dup2(err, 2);
      ::execve(program.c_str(), argv.data(), envp.data());
      ::_exit(127);
    }
    ViewerRun run;
    if (child < 0) return run;
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (::waitpid(child, &status, WNOHANG) != child) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        return run;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
    run.err = ReadWhole(errPath);
    for (const fs::directory_entry& entry : fs::directory_iterator(log)) {
      run.loader += ReadWhole(entry.path());
    }
    return run;
  }

  fs::path root_;
};

const std::string kBuild = QOB_BUILD_DIR;
const std::string kViewer = kBuild + "/qob";
const std::string kModule = kBuild + "/" + kWindowModuleName;

// Whether a library whose path contains `name` was loaded: the dynamic
// loader's log names each library as it runs its start-up code.
bool Loaded(const ViewerRun& run, const std::string& name) {
  std::istringstream lines(run.loader);
  for (std::string line; std::getline(lines, line);) {
    const size_t init = line.find("calling init: ");
    if (init != std::string::npos && line.find(name, init) != std::string::npos) return true;
  }
  return false;
}

using WindowModulePathTest = ScratchTest;

TEST_F(WindowModulePathTest, BesideTheProgramInItsBuildTreeElseInThePrefixesLibrary) {
  fs::create_directories(root_ / "build");
  std::ofstream(root_ / "build/CMakeCache.txt") << "# a build tree\n";
  const std::string root = root_.string();
  struct Case {
    std::string program;
    std::string moduleDirectory;
    std::string expected;
  } cases[] = {
      {root + "/build/qob", "../lib/qob", root + "/build/qob-sdl.so"},
      {root + "/prefix/bin/qob", "../lib/qob", root + "/prefix/lib/qob/qob-sdl.so"},
      {root + "/prefix/bin/qob", "../lib64/qob", root + "/prefix/lib64/qob/qob-sdl.so"},
      {"/usr/bin/qob", "../lib/qob", "/usr/lib/qob/qob-sdl.so"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WindowModulePath(c.program, c.moduleDirectory), c.expected) << c.program;
  }
}

TEST(ViewerFrontEndTest, HeadlessOpensNoWindow) {
  std::unique_ptr<FrontEnd> frontEnd = OpenViewerFrontEnd(FrontEndSettings{});
  EXPECT_NE(dynamic_cast<HeadlessFrontEnd*>(frontEnd.get()), nullptr);
}

using ViewerModuleTest = ScratchTest;

// What the viewer does not use it does not load: each costs every start
// milliseconds (SDL and the libraries it brings some 8 ms, qpdf 4 ms).
TEST_F(ViewerModuleTest, AHeadlessRunLoadsNoWindowModuleSdlOrQpdf) {
  const ViewerRun run = RunViewer(kViewer, "headless", root_.string());
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_TRUE(Loaded(run, "libpng")) << "the loader's log is read:\n" << run.loader;
  EXPECT_FALSE(Loaded(run, kWindowModuleName)) << run.loader;
  EXPECT_FALSE(Loaded(run, "libSDL2")) << run.loader;
  EXPECT_FALSE(Loaded(run, "libqpdf")) << run.loader;
}

// Without a display the module is loaded, every symbol bound against the
// viewer, and SDL says there is no screen: the run ends as it always has.
TEST_F(ViewerModuleTest, AWindowLoadsTheModuleBesideTheProgramInItsBuildTree) {
  const ViewerRun run = RunViewer(kViewer, "window", root_.string());
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("qob: cannot open a window (QOB_VIDEO=window): no display"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("set QOB_VIDEO=headless"), std::string::npos) << run.err;
  EXPECT_TRUE(Loaded(run, kModule)) << run.loader;
  EXPECT_TRUE(Loaded(run, "libSDL2")) << run.loader;
}

// The help and the version are printed before anything is shown: they need
// no window, and no display.
TEST_F(ViewerModuleTest, HelpAndVersionOpenNoWindow) {
  for (const char* argument : {"--help", "-h", "--version"}) {
    const ViewerRun run = RunViewer(kViewer, "window", root_.string(), {}, {"/Z2", argument});
    EXPECT_EQ(run.status, 0) << argument << ": " << run.err;
    EXPECT_FALSE(Loaded(run, kWindowModuleName)) << argument;
    EXPECT_FALSE(Loaded(run, "libSDL2")) << argument;
  }
}

// The viewer copied into a prefix of its own takes the module from the
// prefix's lib/qob/ alone, whatever the directory it runs in or the library
// path hold (here the build tree, with its own module).
TEST_F(ViewerModuleTest, AnInstalledViewerTakesTheModuleOfItsPrefixOrNamesWhyNot) {
  fs::create_directories(root_ / "bin");
  fs::copy_file(kViewer, root_ / "bin/qob");
  const std::string module = (root_ / "lib/qob/qob-sdl.so").string();
  Dl_info png{};
  ASSERT_NE(::dladdr(reinterpret_cast<void*>(&png_create_read_struct), &png), 0);

  enum class Planted { Nothing, TheBuildsModule, Garbage, AnotherLibrary, ADirectory };
  struct Case {
    Planted planted;
    std::string message;  // what follows "cannot open a window (QOB_VIDEO=window): "
  } cases[] = {
      {Planted::Nothing, "the window module " + module + " is missing"},
      {Planted::ADirectory, "the window module " + module + " is missing"},
      {Planted::Garbage, "the window module " + module + " cannot be loaded: "},
      {Planted::AnotherLibrary,
       "the window module " + module + " is not QOB's (it has no QobWindowModule)"},
      {Planted::TheBuildsModule, "no display"},
  };
  for (const Case& c : cases) {
    fs::remove_all(root_ / "lib");
    fs::create_directories(root_ / "lib/qob");
    switch (c.planted) {
      case Planted::Nothing:
        break;
      case Planted::TheBuildsModule:
        fs::copy_file(kModule, module);
        break;
      case Planted::Garbage:
        std::ofstream(module) << "\x7f"
                                 "ELF but not really";
        break;
      case Planted::AnotherLibrary:
        fs::copy_file(png.dli_fname, module);
        break;
      case Planted::ADirectory:
        fs::create_directories(module);
        break;
    }
    const ViewerRun run =
        RunViewer((root_ / "bin/qob").string(), "window", kBuild, {"LD_LIBRARY_PATH=" + kBuild});
    SCOPED_TRACE(c.message);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("qob: cannot open a window (QOB_VIDEO=window): " + c.message),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("set QOB_VIDEO=headless"), std::string::npos) << run.err;
    EXPECT_FALSE(Loaded(run, kModule)) << "the build tree's module is never taken";
    EXPECT_EQ(Loaded(run, "libSDL2"), c.planted == Planted::TheBuildsModule) << run.loader;
  }
}

}  // namespace
}  // namespace qob::platform
