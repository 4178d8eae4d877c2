// The machine's settings: each bad value ends the process with status 2 and
// names the setting; the EGC bit of the BIOS work byte; a fresh machine in
// and out of use; the input requests through the front end.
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
  FreshMachine machine;
  ::setenv("QOB_EGC", "0", 1);
  // InitMachine reads the environment, so each changed setting takes effect only with another
  // call.
  InitMachine(HostUse::Converter);
  EXPECT_EQ(BiosWorkByte054D() & kBiosEgcPresentBit, 0);
  ::setenv("QOB_EGC", "1", 1);
  InitMachine(HostUse::Converter);
  EXPECT_EQ(BiosWorkByte054D() & kBiosEgcPresentBit, kBiosEgcPresentBit);
  ::unsetenv("QOB_EGC");
  // With the setting absent the EGC counts as present.
  InitMachine(HostUse::Converter);
  EXPECT_EQ(BiosWorkByte054D() & kBiosEgcPresentBit, kBiosEgcPresentBit);
  // Here the setting comes from a MachineConfig instead of the environment. The temporary machine
  // lives until the end of the full expression, so its byte is read while it still exists.
  EXPECT_EQ(FreshMachine(MachineConfig{.egcPresent = false}).machine().biosWorkByte054D, 0);
}

TEST(MachineTest, ExpandedMemoryFollowsItsSettings) {
  FreshMachine machine;
  ::setenv("QOB_EMS_PAGES", "49", 1);
  ::setenv("QOB_EMS_FAIL_MAP", "2", 1);
  // The settings are read during this call, so they can be removed right after it and do not reach
  // later tests.
  InitMachine(HostUse::Converter);
  ::unsetenv("QOB_EMS_PAGES");
  ::unsetenv("QOB_EMS_FAIL_MAP");
  uint16_t pages = 0;
  ASSERT_EQ(MachineEms().GetUnallocatedPageCount(pages), EmsStatus::Ok);
  EXPECT_EQ(pages, 49);
  uint16_t handle = 0;
  ASSERT_EQ(MachineEms().AllocatePages(1, handle), EmsStatus::Ok);
  EXPECT_EQ(MachineEms().MapHandlePage(0, 0, handle), EmsStatus::Ok);
  // The same call with the same arguments as above, so only the count of mappings can make it
  // fail.
  EXPECT_NE(MachineEms().MapHandlePage(0, 0, handle), EmsStatus::Ok);  // the second fails
}

// Everything a test changes in a fresh machine is gone when its scope ends,
// and the machine before it is in use again, as it was.
TEST(MachineTest, AFreshMachineIsInUseForItsScopeOnly) {
  Machine& outer = CurrentMachine();
  // This byte and the typed "x" mark the outer machine: the inner scope must not see them, and
  // they must still be there after it.
  MachineVram().Plane(0)[7] = 0x5A;
  console::TypeByte('x');
  {
    FreshMachine machine;
    EXPECT_EQ(&CurrentMachine(), &machine.machine());
    EXPECT_EQ(MachineVram().Plane(0)[7], 0);
    EXPECT_EQ(console::PendingInput(), 0u);
    // ASSERT, because the next line dereferences the pointer.
    ASSERT_NE(ActiveKeyScript(), nullptr);
    EXPECT_TRUE(ActiveKeyScript()->finished());  // an empty script
    // From here to the error handler, state of several devices is changed, so that each can be
    // checked for leaking into the nested machine or back out to the outer one.
    MachineGrcg().WriteMode(0x80);
    gfx::SetColour(3);
    crtbios::SetHostShift(true);
    dos::SetCriticalErrorHandler([](uint16_t, uint16_t) { return dos::CriticalAction::Fail; });
    EXPECT_NE(CurrentMachine().dos.handler, nullptr);
    {
      FreshMachine inner;
      EXPECT_FALSE(MachineGrcg().enabled());
      EXPECT_EQ(crtbios::ShiftStatus(), 0);
    }
    // Leaving the nested scope brings back this scope's machine with its changes, not the
    // outermost one.
    EXPECT_TRUE(MachineGrcg().enabled());
    EXPECT_EQ(crtbios::ShiftStatus(), crtbios::kShiftBit);
    ResetMachine();  // the machine in use, the scope's, to power-on
    EXPECT_FALSE(MachineGrcg().enabled());
    // A reset clears the machine in place: the current machine is still the same object, so
    // references to it stay valid.
    EXPECT_EQ(&CurrentMachine(), &machine.machine());
  }
  EXPECT_EQ(&CurrentMachine(), &outer);
  EXPECT_EQ(MachineVram().Plane(0)[7], 0x5A);
  EXPECT_FALSE(MachineGrcg().enabled());
  EXPECT_EQ(crtbios::ShiftStatus(), 0);
  EXPECT_EQ(CurrentMachine().dos.handler, nullptr);
  EXPECT_EQ(console::PendingInput(), 1u);
  // The outer machine lives on after this test, so both marks are taken away again for the tests
  // that follow in this process.
  console::FlushInput();
  MachineVram().Plane(0)[7] = 0;
}

struct BadSetting {
  const char* name;
  const char* value;
};

class BadSettingTest : public ::testing::TestWithParam<BadSetting> {};

TEST_P(BadSettingTest, EndsWithStatusTwoNamingTheSetting) {
  const BadSetting& bad = GetParam();
  // The setting is changed in a child process and so never reaches the other tests. If InitMachine
  // accepts the value, the child exits with 0 and the test fails.
  EXPECT_EXIT(
      {
        ::setenv(bad.name, bad.value, 1);
        InitMachine(HostUse::Converter);
        std::exit(0);
      },
      ::testing::ExitedWithCode(2), bad.name);
}

// Several values lie just past a limit: scales 0 and 9 are refused while GoodSettingsPass accepts
// 8, and -1 pages are refused while 0 are accepted. The drives are given a path that does not
// exist and one that is a file, not a directory.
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
      // GoogleTest needs unique names of letters, digits and underscores. The "QOB_" prefix is cut
      // off, and the index tells apart settings listed more than once: the third entry becomes
      // "SCALE_2".
      return std::string(info.param.name).substr(4) + "_" + std::to_string(info.index);
    });

TEST(MachineTest, GoodSettingsPass) {
  // The child exits with 0 only if the work byte is 0, so this also shows that QOB_EGC took
  // effect. No input request is made, so the shot in the script is parsed but not taken.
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
  // Uses HostUse::Viewer, unlike the tests above. The message must name the setting first and then
  // the path.
  EXPECT_EXIT(
      {
        ::setenv("QOB_VIDEO", "headless", 1);
        ::setenv("QOB_FONT", "/nonexistent/font.hex", 1);
        InitMachine(HostUse::Viewer);
        std::exit(0);
      },
      ::testing::ExitedWithCode(2), "QOB_FONT.*/nonexistent/font.hex");
}

// A front end whose user has closed the window.
class ClosedFrontEnd : public HeadlessFrontEnd {
 public:
  bool closed() const override { return true; }
};

TEST(MachineTest, EveryInputRequestServicesTheFrontEnd) {
  FreshMachine machine;
  // A plain pointer is kept because InstallFrontEnd takes over ownership; it is for looking at the
  // counter and title only and must not be deleted here.
  auto* headless = new HeadlessFrontEnd;
  InstallFrontEnd(std::unique_ptr<FrontEnd>(headless));
  std::string error;
  ASSERT_TRUE(SetKeyScriptText("1 2", error));
  EXPECT_TRUE(console::InputReady());
  EXPECT_EQ(console::DirectInput(), '1');
  crtbios::KeySense(7);
  console::FlushInput();  // not an input request
  // The three are the InputReady, the DirectInput and the KeySense. The read counts although its
  // byte was already waiting.
  EXPECT_EQ(headless->requests(), 3);
  struct Case {
    const char* fileName;
    int page, pageCount;
    const char* title;
  };
  // Page 0 leaves out the brackets, a page count of 0 leaves out the total, and without a file
  // name the title is "QOB" alone, whatever the page.
  const Case cases[] = {
      {"letter.fax", 2, 3, "QOB - letter.fax (2/3)"},
      {"letter.fax", 2, 0, "QOB - letter.fax (2)"},  // the last page not yet known
      {"letter.fax", 0, 0, "QOB - letter.fax"},
      {"B:lettre-café.fax", 1, 1, "QOB - B:lettre-café.fax (1/1)"},
      {"", 1, 1, "QOB"},
      {nullptr, 0, 0, "QOB"},
  };
  for (const Case& c : cases) {
    SetWindowTitle(c.fileName, c.page, c.pageCount);
    EXPECT_EQ(headless->title(), c.title);
  }
}

TEST(MachineTest, AfterTheWindowIsClosedEveryReadGetsEscape) {
  // The 9,999 reads keep the child alive and the InputReady after them is the ten-thousandth
  // request, which ends it with status 3.
  EXPECT_EXIT(
      {
        FreshMachine machine;
        InstallFrontEnd(std::make_unique<ClosedFrontEnd>());
        std::string error;
        SetKeyScriptText("1 2 3", error);  // the script no longer counts
        for (int i = 0; i < 9999; ++i) {
          // A "1" here would mean that the script is still being typed.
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
