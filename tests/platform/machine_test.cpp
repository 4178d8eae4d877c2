// The machine's settings: each bad value ends the process with status 2 and
// names the setting; the EGC bit of the BIOS work byte.
#include "platform/machine.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/codepage.h"
#include "platform/console.h"
#include "platform/crtbios.h"
#include "platform/headless_front.h"
#include "platform/key_script.h"

namespace qob::platform {
namespace {

TEST(MachineTest, BiosWorkByteCarriesTheEgcSetting) {
  ::setenv("QOB_EGC", "0", 1);
  ResetMachine();
  EXPECT_EQ(BiosWorkByte054D() & 0x40, 0);
  ::setenv("QOB_EGC", "1", 1);
  ResetMachine();
  EXPECT_EQ(BiosWorkByte054D() & 0x40, 0x40);
  ::unsetenv("QOB_EGC");
  ResetMachine();
  EXPECT_EQ(BiosWorkByte054D() & 0x40, 0x40);
}

struct BadSetting {
  const char* name;
  const char* value;
};

class BadSettingTest : public ::testing::TestWithParam<BadSetting> {};

TEST_P(BadSettingTest, EndsWithStatusTwoNamingTheSetting) {
  const BadSetting& bad = GetParam();
  EXPECT_EXIT(
      {
        ::setenv(bad.name, bad.value, 1);
        InitMachine(HostUse::Converter);
        std::exit(0);
      },
      ::testing::ExitedWithCode(2), bad.name);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, BadSettingTest,
    ::testing::Values(BadSetting{"QOB_VIDEO", "tv"}, BadSetting{"QOB_VIDEO", ""},
                      BadSetting{"QOB_SCALE", "0"}, BadSetting{"QOB_SCALE", "9"},
                      BadSetting{"QOB_SCALE", "2x"}, BadSetting{"QOB_KEYS", "f11"},
                      BadSetting{"QOB_KEYS", "f1 hold:up:0"},
                      BadSetting{"QOB_KEYS", "hold:sideways:3"}, BadSetting{"QOB_KEYS", "byte:1G"},
                      BadSetting{"QOB_KEYS", "sjis:82A"}, BadSetting{"QOB_KEYS", "shot:"},
                      BadSetting{"QOB_KEYS", "ab"}, BadSetting{"QOB_EGC", "2"},
                      BadSetting{"QOB_EMS_PAGES", "2049"}, BadSetting{"QOB_EMS_PAGES", "-1"},
                      BadSetting{"QOB_EMS_FAIL_MAP", "0"}, BadSetting{"QOB_FONT", ""},
                      BadSetting{"QOB_DRIVE_B", "/nonexistent/qob-drive"},
                      BadSetting{"QOB_DRIVE_Z", "/etc/passwd"}),
    [](const ::testing::TestParamInfo<BadSetting>& info) {
      return std::string(info.param.name).substr(4) + "_" + std::to_string(info.index);
    });

TEST(MachineTest, GoodSettingsPass) {
  EXPECT_EXIT(
      {
        ::setenv("QOB_VIDEO", "headless", 1);
        ::setenv("QOB_SCALE", "8", 1);
        ::setenv("QOB_KEYS", "f1 s-f10 rollup hold:up+left:3 byte:7F sjis:82A0 shot:x.png 9 ret",
                 1);
        ::setenv("QOB_EGC", "0", 1);
        ::setenv("QOB_EMS_PAGES", "0", 1);
        ::setenv("QOB_DRIVE_B", "/tmp", 1);
        InitMachine(HostUse::Converter);
        std::exit(BiosWorkByte054D() == 0 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(MachineTest, MissingFontIsReportedForTheViewer) {
  EXPECT_EXIT(
      {
        ::setenv("QOB_VIDEO", "headless", 1);
        ::setenv("QOB_FONT", "/nonexistent/font.hex", 1);
        InitMachine(HostUse::Viewer);
        std::exit(0);
      },
      ::testing::ExitedWithCode(2), "QOB_FONT.*/nonexistent/font.hex");
}

TEST(MachineTest, WindowWithoutADisplayEndsWithAHintToRunHeadless) {
  EXPECT_EXIT(
      {
        ::setenv("QOB_VIDEO", "window", 1);
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        ::unsetenv("SDL_VIDEODRIVER");
        InitMachine(HostUse::Viewer);
        std::exit(0);
      },
      ::testing::ExitedWithCode(2), "cannot open a window \\(QOB_VIDEO=window\\)(.|\n)*set QOB_VIDEO=headless");
}

// A front end whose user has closed the window.
class ClosedFrontEnd : public HeadlessFrontEnd {
 public:
  bool closed() const override { return true; }
};

TEST(MachineTest, EveryInputRequestServicesTheFrontEnd) {
  ResetMachine();
  auto* headless = new HeadlessFrontEnd;
  std::unique_ptr<FrontEnd> previous = InstallFrontEnd(std::unique_ptr<FrontEnd>(headless));
  std::string error;
  ASSERT_TRUE(SetKeyScriptText("1 2", error));
  EXPECT_TRUE(console::InputReady());
  EXPECT_EQ(console::DirectInput(), '1');
  crtbios::KeySense(7);
  console::FlushInput();  // not an input request
  EXPECT_EQ(headless->requests(), 3);
  SetWindowTitle(Sjis("B:\\FAX\\表示.FAX"));
  EXPECT_EQ(headless->title(), "QOB - B:\\FAX\\表示.FAX");
  SetWindowTitle(nullptr);
  EXPECT_EQ(headless->title(), "QOB");
  InstallFrontEnd(std::move(previous));
  SetActiveKeyScript(std::make_unique<KeyScript>(std::vector<KeyToken>{}));
}

TEST(MachineTest, AfterTheWindowIsClosedEveryReadGetsEscape) {
  EXPECT_EXIT(
      {
        ResetMachine();
        InstallFrontEnd(std::make_unique<ClosedFrontEnd>());
        std::string error;
        SetKeyScriptText("1 2 3", error);  // the script no longer counts
        for (int i = 0; i < 9999; ++i) {
          if (console::DirectInput() != 0x1B) std::exit(1);
        }
        std::fprintf(stderr, "still running\n");
        console::InputReady();
        std::exit(0);
      },
      ::testing::ExitedWithCode(3), "still running\n.*window was closed");
}

}  // namespace
}  // namespace qob::platform
