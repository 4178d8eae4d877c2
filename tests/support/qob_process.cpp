// The subprocess runner and the screenshot reader of the end-to-end tests.
#include "support/qob_process.h"

#include <fcntl.h>
#include <png.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace qob::e2e {
namespace {

// Runs the viewer in a child process and hands its output back as strings, and turns PNG
// screenshots into arrays of palette indices. RunQob builds paths, arguments and environment
// first, forks, polls the child until it ends or its time is up, then collects the two capture
// files through ReadWhole and removes them. A capture file that cannot be opened reads as an empty
// string. ReadShot gives an invalid Shot on failure, which SameRegion tests for before it compares
// pixels.
std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

std::string MakeScratchDirectory() {
  char pattern[] = "/tmp/qob_e2e_XXXXXX";
  // mkdtemp writes the chosen name over the X's, so the pattern has to be a writable array. A
  // failure shows only as an empty string, which the caller has to check.
  if (::mkdtemp(pattern) == nullptr) return std::string();
  return pattern;
}

ProcessResult RunQob(const std::vector<std::string>& arguments, const char* keys,
                     const std::string& workDirectory, const Environment& extra) {
  static int runNumber = 0;
  ++runNumber;
  const std::string outPath = workDirectory + "/.qob_out_" + std::to_string(runNumber);
  const std::string errPath = workDirectory + "/.qob_err_" + std::to_string(runNumber);
  const char* buildDirectory = std::getenv("QOB_BUILD_DIR");
  const std::string program =
      std::string(buildDirectory != nullptr ? buildDirectory : "build") + "/qob";

  std::vector<std::string> environment = {"LANG=C", "LC_ALL=C", "QOB_VIDEO=headless"};
  for (const char* pass : {"PATH", "HOME", "QOB_FONT"}) {
    if (const char* value = std::getenv(pass))
      environment.push_back(std::string(pass) + "=" + value);
  }
  if (keys != nullptr) environment.push_back(std::string("QOB_KEYS=") + keys);
  for (const auto& [name, value] : extra) environment.push_back(name + "=" + value);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  // The pointers reach into the strings, so this loop must follow the last push_back on
  // environment: a later one could move the strings and leave envp dangling.
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  pid_t child = ::fork();
  if (child == 0) {
    // The capture files are opened before the chdir, so that a relative workDirectory is still
    // resolved from the caller's directory.
    int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int in = ::open("/dev/null", O_RDONLY);
    // _exit ends the child without running exit handlers or flushing the stdio buffers it
    // inherited from the test. The caller sees a setup failure as exit status 127.
    if (out < 0 || err < 0 || in < 0 || ::chdir(workDirectory.c_str()) != 0) ::_exit(127);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  ProcessResult result;
  if (child < 0) return result;
  int status = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (;;) {
    // WNOHANG returns 0 while the child still runs, which lets the loop look at the deadline
    // between polls.
    pid_t done = ::waitpid(child, &status, WNOHANG);
    if (done == child) break;
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      // The second waitpid reaps the killed child and overwrites status. Setting -1 makes it a
      // timeout even if the child managed to exit just before the signal.
      status = -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // A child ended by a signal fails WIFEXITED and keeps the default -1, as a timeout does;
  // whatever it had written is still returned.
  if (status != -1 && WIFEXITED(status)) result.status = WEXITSTATUS(status);
  result.out = ReadWhole(outPath);
  result.err = ReadWhole(errPath);
  std::remove(outPath.c_str());
  std::remove(errPath.c_str());
  return result;
}

int Shot::Count(int x, int y, int w, int h, int colour) const {
  int count = 0;
  // The rectangle covers x to x + w - 1 and y to y + h - 1 and must lie inside the shot, because
  // At checks no bounds. A zero width or height counts 0.
  for (int row = y; row < y + h; ++row) {
    for (int column = x; column < x + w; ++column) count += At(column, row) == colour ? 1 : 0;
  }
  return count;
}

bool Shot::SameRegion(const Shot& other, int x, int y, int w, int h) const {
  // Two failed reads must not compare as equal.
  if (!valid() || !other.valid()) return false;
  for (int row = y; row < y + h; ++row) {
    for (int column = x; column < x + w; ++column) {
      if (At(column, row) != other.At(column, row)) return false;
    }
  }
  return true;
}

Shot ReadShot(const std::string& path) {
  Shot shot;
  // Closed once, when the function returns: libpng's error exit comes back
  // through setjmp, and a close on each path would look like a second close.
  std::unique_ptr<FILE, int (*)(FILE*)> owner(std::fopen(path.c_str(), "rb"), &std::fclose);
  FILE* file = owner.get();
  if (file == nullptr) return shot;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // The null checks come first because png_jmpbuf needs a valid png. setjmp returns 0 at first; a
  // libpng error in the calls below jumps back here with a nonzero value, and a fresh Shot drops
  // anything half filled.
  if (png == nullptr || info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return Shot{};
  }
  png_init_io(png, file);
  // PACKING spreads pixels of 1, 2 or 4 bits to one byte each, so rows[y][x] below is a whole
  // palette index.
  png_read_png(png, info, PNG_TRANSFORM_PACKING, nullptr);
  // An image of another colour type skips this block, so width stays 0 and the shot is invalid.
  if (png_get_color_type(png, info) == PNG_COLOR_TYPE_PALETTE) {
    int width = static_cast<int>(png_get_image_width(png, info));
    int height = static_cast<int>(png_get_image_height(png, info));
    // The rows belong to the PNG structures and go with them at the destroy call, so the pixels
    // are copied out before it.
    png_bytepp rows = png_get_rows(png, info);
    shot.index.resize(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) shot.index[static_cast<size_t>(y) * width + x] = rows[y][x];
    }
    png_colorp palette = nullptr;
    int entries = 0;
    if (png_get_PLTE(png, info, &palette, &entries) != 0) {
      for (int i = 0; i < entries; ++i) {
        shot.rgb.push_back(palette[i].red);
        shot.rgb.push_back(palette[i].green);
        shot.rgb.push_back(palette[i].blue);
      }
    }
    shot.width = width;
    shot.height = height;
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return shot;
}

}  // namespace qob::e2e
