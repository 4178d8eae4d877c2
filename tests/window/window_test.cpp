// The viewer in a real SDL window under Xvfb with a window manager (openbox),
// on displays of 1366 x 768 and 1920 x 1080: the window fits the display,
// shows the screen pixel for pixel, scales it when maximised and in full
// screen, and takes the mouse. Each test starts its own X server on a free
// display number and is skipped when Xvfb, openbox or the X tools are missing.
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/screen_image.h"
#include "support/fax_stream.h"
#include "support/qob_process.h"
#include "t4enc/t4enc.h"

namespace qob::window {
namespace {

using namespace std::chrono_literals;
using e2e::Shot;

bool HaveTool(const char* name) {
  const std::string command = std::string("command -v ") + name + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

// Runs a shell command and returns its standard output.
std::string Output(const std::string& command) {
  std::string text;
  if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[512];
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
      text.append(buffer, got);
    ::pclose(pipe);
  }
  return text;
}

pid_t Start(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
            const std::string& directory = "/") {
  const pid_t child = ::fork();
  if (child == 0) {
    for (const std::string& setting : environment) ::putenv(const_cast<char*>(setting.c_str()));
    if (::chdir(directory.c_str()) != 0) ::_exit(127);
    std::FILE* quiet = std::freopen("/dev/null", "w", stdout);
    quiet = std::freopen("/dev/null", "w", stderr);
    (void)quiet;
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
      argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  return child;
}

void Stop(pid_t child) {
  if (child <= 0) return;
  ::kill(child, SIGTERM);
  int status = 0;
  for (int i = 0; i < 100 && ::waitpid(child, &status, WNOHANG) == 0; ++i)
    std::this_thread::sleep_for(20ms);
  ::kill(child, SIGKILL);
  ::waitpid(child, &status, 0);
}

// An X server of its own with openbox on it, for the life of the object.
class XSession {
 public:
  XSession(int width, int height) {
    for (const char* tool :
         {"Xvfb", "openbox", "xdotool", "xwininfo", "xprop", "import", "wmctrl"}) {
      if (!HaveTool(tool)) {
        missing_ = std::string(tool) + " is not installed";
        return;
      }
    }
    for (int number = 90; number < 200 && display_.empty(); ++number) {
      struct stat status {};
      const std::string lock = "/tmp/.X" + std::to_string(number) + "-lock";
      const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
      if (::stat(lock.c_str(), &status) == 0 || ::stat(socket.c_str(), &status) == 0) continue;
      const std::string display = ":" + std::to_string(number);
      server_ =
          Start({"Xvfb", display, "-screen", "0",
                 std::to_string(width) + "x" + std::to_string(height) + "x24", "-nolisten", "tcp"},
                {});
      for (int i = 0; i < 250 && ::stat(socket.c_str(), &status) != 0; ++i)
        std::this_thread::sleep_for(20ms);
      // Another server started for the same number at the same moment
      // (tests running side by side) leaves ours ended: try the next one.
      std::this_thread::sleep_for(100ms);
      int ended = 0;
      if (::waitpid(server_, &ended, WNOHANG) != 0) {
        server_ = -1;
        continue;
      }
      if (::stat(socket.c_str(), &status) == 0) display_ = display;
    }
    if (display_.empty()) {
      missing_ = "no X server could be started";
      return;
    }
    manager_ = Start({"openbox"}, {"DISPLAY=" + display_});
    for (int i = 0; i < 250; ++i) {
      if (Output(Env() + "xprop -root _NET_SUPPORTING_WM_CHECK").find("window id") !=
          std::string::npos) {
        return;
      }
      std::this_thread::sleep_for(20ms);
    }
    missing_ = "openbox did not start";
  }
  ~XSession() {
    Stop(manager_);
    Stop(server_);
  }
  const std::string& missing() const { return missing_; }
  const std::string& display() const { return display_; }
  // A shell prefix that runs a command on this display.
  std::string Env() const { return "DISPLAY=" + display_ + " "; }

 private:
  std::string missing_;
  std::string display_;
  pid_t server_ = -1;
  pid_t manager_ = -1;
};

struct Geometry {
  int x = 0, y = 0, width = 0, height = 0;
  int left = 0, right = 0, top = 0, bottom = 0;  // the window manager's frame
};

int FieldAfter(const std::string& text, const std::string& label) {
  const size_t at = text.find(label);
  return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + label.size());
}

// An RGB screenshot of the whole display.
struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  std::array<uint8_t, 3> At(int x, int y) const {
    const size_t at = (size_t(y) * width + x) * 3;
    return {rgb[at], rgb[at + 1], rgb[at + 2]};
  }
};

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("QOB_BUILD_DIR", QOB_BUILD_DIR, 0);
    std::vector<std::vector<uint8_t>> coded;
    t4enc::Bitmap page(1728, 1600);
    for (int y = 0; y + 40 <= 1600; y += 96) {
      for (int x = 0; x + 40 <= 1728; x += 136)
        page.FillRect(x + (y / 96) % 5 * 8, y, 24, 24, true);
    }
    coded.push_back(t4enc::EncodePage(page, {}));
    scratch_.Write("P1.FAX", t4enc::WriteStarfax(coded, true, false));
  }
  void TearDown() override { Stop(viewer_); }

  // The viewer on P1.FAX in a window on the session's display, with the
  // user's keyboard and mouse; the window's id once it is shown.
  std::string OpenViewer(const XSession& x) {
    std::vector<std::string> environment = {
        "DISPLAY=" + x.display(), "QOB_VIDEO=window", "LC_ALL=C",
        // In the sanitizer build: what libdbus keeps under SDL is not a leak of ours.
        std::string("LSAN_OPTIONS=suppressions=") + QOB_SOURCE_DIR + "/tests/window/lsan.supp"};
    if (const char* font = std::getenv("QOB_FONT"))
      environment.push_back(std::string("QOB_FONT=") + font);
    viewer_ = Start({std::string(QOB_BUILD_DIR) + "/qob", "P1.FAX"}, environment, scratch_.path());
    std::string id;
    for (int i = 0; i < 1500 && id.empty(); ++i) {
      id = Output(x.Env() + "xdotool search --name 'QOB - P1.FAX' 2>/dev/null");
      if (id.empty()) std::this_thread::sleep_for(20ms);
    }
    if (const size_t end = id.find('\n'); end != std::string::npos) id.resize(end);
    return id;
  }
  static Geometry GeometryOf(const XSession& x, const std::string& id) {
    const std::string info = Output(x.Env() + "xwininfo -id " + id);
    Geometry geometry{FieldAfter(info, "Absolute upper-left X:"),
                      FieldAfter(info, "Absolute upper-left Y:"), FieldAfter(info, "Width:"),
                      FieldAfter(info, "Height:")};
    const std::string extents = Output(x.Env() + "xprop -id " + id + " _NET_FRAME_EXTENTS");
    if (const size_t at = extents.find('='); at != std::string::npos) {
      std::sscanf(extents.c_str() + at + 1, " %d, %d, %d, %d", &geometry.left, &geometry.right,
                  &geometry.top, &geometry.bottom);
    }
    return geometry;
  }
  Picture Screenshot(const XSession& x) const {
    const std::string path = scratch_.path() + "/display.png";
    std::remove(path.c_str());
    Output(x.Env() + "import -window root " + path);
    Picture picture;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return picture;
    image.format = PNG_FORMAT_RGB;
    picture.rgb.resize(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr) == 0) return picture;
    picture.width = int(image.width);
    picture.height = int(image.height);
    return picture;
  }
  // The screen the headless viewer shows after the keys.
  Shot Reference(const std::string& keys) const {
    const std::string shot = scratch_.path() + "/reference.png";
    std::remove(shot.c_str());
    e2e::RunQob({"P1.FAX"}, (keys + " shot:" + shot + " f10").c_str(), scratch_.path());
    return e2e::ReadShot(shot);
  }
  // Pixels of the window's inside at `geometry` that are not the reference
  // screen as the window places and scales it (bars in index 11's colour).
  static long Mismatches(const Picture& picture, const Geometry& geometry, const Shot& screen) {
    const platform::ScreenPlacement place = platform::PlaceScreen(geometry.width, geometry.height);
    long wrong = 0;
    for (int y = 0; y < geometry.height; ++y) {
      for (int x = 0; x < geometry.width; ++x) {
        const platform::ScreenPoint point = platform::ScreenPixelAt(place, x, y);
        const int index = platform::OnScreen(point) ? screen.At(point.x, point.y) : 11;
        const std::array<uint8_t, 3> expected = {screen.rgb[3 * index], screen.rgb[3 * index + 1],
                                                 screen.rgb[3 * index + 2]};
        if (picture.At(geometry.x + x, geometry.y + y) != expected) ++wrong;
      }
    }
    return wrong;
  }
  // Waits until the window shows the screen at its present geometry.
  long WaitForScreen(const XSession& x, const std::string& id, const Shot& screen,
                     Geometry* shown = nullptr) {
    long wrong = -1;
    for (int attempt = 0; attempt < 150; ++attempt) {
      const Geometry geometry = GeometryOf(x, id);
      const Picture picture = Screenshot(x);
      if (picture.width == 0 || geometry.width <= 0) continue;
      wrong = Mismatches(picture, geometry, screen);
      if (shown != nullptr) *shown = geometry;
      if (wrong == 0) return 0;
      std::this_thread::sleep_for(100ms);
    }
    return wrong;
  }

  faxtest::TempDirectory scratch_;
  pid_t viewer_ = -1;
};

TEST_F(WindowTest, FitsTheDisplayAndScalesWhenMaximisedAndInFullScreen) {
  struct Display {
    int width, height, scale;
  };
  for (const Display display : {Display{1366, 768, 1}, Display{1920, 1080, 2}}) {
    SCOPED_TRACE(testing::Message() << display.width << "x" << display.height);
    XSession x(display.width, display.height);
    if (!x.missing().empty()) GTEST_SKIP() << x.missing();
    const Shot page = Reference("");
    ASSERT_TRUE(page.valid());
    const std::string id = OpenViewer(x);
    ASSERT_FALSE(id.empty()) << "no window";
    Geometry geometry;
    EXPECT_EQ(WaitForScreen(x, id, page, &geometry), 0);
    // The largest whole scale at which the window and its frame fit, centred.
    EXPECT_EQ(geometry.width, 640 * display.scale);
    EXPECT_EQ(geometry.height, 400 * display.scale);
    const int outerWidth = geometry.width + geometry.left + geometry.right;
    const int outerHeight = geometry.height + geometry.top + geometry.bottom;
    EXPECT_GT(geometry.top, 0) << "the window manager put a frame around it";
    EXPECT_NEAR(geometry.x - geometry.left, (display.width - outerWidth) / 2, 1);
    EXPECT_NEAR(geometry.y - geometry.top, (display.height - outerHeight) / 2, 1);

    // Full screen (F11) and back, then maximised: the screen scaled to fit.
    Output(x.Env() + "xdotool key --window " + id + " F11");
    // The window shows the page at its old size too until the key is taken.
    for (int i = 0; i < 200 && GeometryOf(x, id).width != display.width; ++i) {
      std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(WaitForScreen(x, id, page, &geometry), 0);
    EXPECT_EQ(geometry.width, display.width);
    EXPECT_EQ(geometry.height, display.height);
    Output(x.Env() + "xdotool key --window " + id + " F11");
    for (int i = 0; i < 200 && GeometryOf(x, id).width == display.width; ++i) {
      std::this_thread::sleep_for(50ms);
    }
    Output(x.Env() + "wmctrl -i -r " + id + " -b add,maximized_vert,maximized_horz");
    for (int i = 0; i < 200 && GeometryOf(x, id).width != display.width; ++i) {
      std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(WaitForScreen(x, id, page, &geometry), 0);
    EXPECT_EQ(geometry.width, display.width);
    EXPECT_GT(geometry.height, 400 * display.scale);

    // The mouse on the maximised window: the wheel scrolls, a menu button
    // is its function key.
    const platform::ScreenPlacement place = platform::PlaceScreen(geometry.width, geometry.height);
    auto at = [&](int screenX, int screenY) {
      return std::to_string(geometry.x + place.x +
                            (screenX * place.width + place.width / 2) / 640) +
             " " +
             std::to_string(geometry.y + place.y +
                            (screenY * place.height + place.height / 2) / 400);
    };
    Output(x.Env() + "xdotool mousemove " + at(400, 200) + " click 5 click 5");
    EXPECT_EQ(WaitForScreen(x, id, Reference("hold:down:2"), &geometry), 0);
    Output(x.Env() + "xdotool mousemove " + at(60, 160) + " click 1");
    EXPECT_EQ(WaitForScreen(x, id, Reference("hold:down:2 f3"), &geometry), 0);
    Output(x.Env() + "xdotool key --window " + id + " F10");
    int status = -1;
    for (int i = 0; i < 1500 && ::waitpid(viewer_, &status, WNOHANG) == 0; ++i) {
      std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    viewer_ = -1;
  }
}

}  // namespace
}  // namespace qob::window
