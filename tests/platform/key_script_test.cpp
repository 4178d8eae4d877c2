// The key script: what each token types under the definitions in force,
// SHIFT, hold:, shot: (the PNG's palette and indices), ESC after the end and
// the end of a program that keeps asking.
#include "platform/key_script.h"

#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/crtbios.h"
#include "platform/gfx.h"
#include "platform/host_settings.h"
#include "platform/machine.h"
#include "platform/mouse.h"

namespace qob::platform {
namespace {

// The viewer's programmable keys: 7Fh and one identifying byte each.
std::array<uint8_t, console::kKeyDefinitionBytes> ViewerKeyTable() {
  // Value-initialised, so each byte not set below is zero.
  std::array<uint8_t, console::kKeyDefinitionBytes> table{};
  for (int shift = 0; shift < 2; ++shift) {
    for (int i = 0; i < 10; ++i) {
      uint8_t* record = table.data() + console::FunctionKeyOffset(i, shift != 0);
      // The first six bytes of a function-key record, 0xFE and five spaces, are not typed: the
      // tests expect f1 to give only the two bytes stored from index 6 on.
      record[0] = 0xFE;
      for (int c = 1; c <= 5; ++c) record[c] = ' ';
      record[6] = 0x7F;
      // The second byte counts up from the base of its row: f10 is 0x3B + 9 = 0x44, and s-f10 is
      // 0x54 + 9 = 0x5D.
      record[7] = static_cast<uint8_t>((shift ? 0x54 : 0x3B) + i);
    }
  }
  // The order is that of the records in the table, so it must not be sorted. 0x47 stands at both
  // positions 8 and 10, so the bytes typed for "home" do not tell which of the two records was
  // used.
  const uint8_t edit[11] = {0x49, 0x51, 0x52, 0x53, 0x48, 0x4B, 0x4D, 0x50, 0x47, 0x4F, 0x47};
  for (int i = 0; i < 11; ++i) {
    // Editing-key records are 6 bytes apart and carry no leading text, so the typed bytes start at
    // once; the other four stay zero. The last record starts at 10 * 6 = 60 past the offset.
    table[console::kEditKeyOffset + i * 6] = 0x7F;
    table[console::kEditKeyOffset + i * 6 + 1] = edit[i];
  }
  return table;
}

// GoogleTest builds a new fixture for each test, so each one starts with its own machine and no
// script or key state left by another.
class KeyScriptTest : public ::testing::Test {
 protected:
  void Script(const std::string& text) {
    std::string error;
    // A failing ASSERT leaves only this helper, not the test that called it; the test then runs on
    // with the failure recorded.
    ASSERT_TRUE(SetKeyScriptText(text, error)) << error;
  }
  void InstallViewerKeys() { console::SetKeyDefinitions(ViewerKeyTable()); }
  // Everything one input request makes waiting.
  std::vector<uint8_t> ReadWaiting() {
    // InputReady is the one request that may take tokens. The loop then asks PendingInput, which
    // takes none, so DirectInput is never called with nothing waiting, where it would go on to the
    // next token.
    std::vector<uint8_t> bytes;
    if (!console::InputReady()) return bytes;
    while (console::PendingInput() > 0) bytes.push_back(console::DirectInput());
    return bytes;
  }

  FreshMachine machine_;
};

TEST_F(KeyScriptTest, EachTokenTypesItsKeyUnderTheInstalledDefinitions) {
  using Bytes = std::vector<uint8_t>;
  struct Case {
    const char* token;
    Bytes bytes;
    bool shift;
  };
  const Case cases[] = {
      {"f1", {0x7F, 0x3B}, false},
      {"f10", {0x7F, 0x44}, false},
      {"s-f1", {0x7F, 0x54}, true},
      {"s-f10", {0x7F, 0x5D}, true},
      {"rollup", {0x7F, 0x49}, false},
      {"rolldown", {0x7F, 0x51}, false},
      {"ins", {0x7F, 0x52}, false},
      {"del", {0x7F, 0x53}, false},
      {"up", {0x7F, 0x48}, false},
      {"left", {0x7F, 0x4B}, false},
      {"right", {0x7F, 0x4D}, false},
      {"down", {0x7F, 0x50}, false},
      {"home", {0x7F, 0x47}, false},
      {"help", {0x7F, 0x4F}, false},
      {"esc", {0x1B}, false},
      {"ret", {0x0D}, false},
      {"s-ret", {0x0D}, true},
      {"space", {0x20}, false},
      {"s-space", {0x20}, true},
      {"9", {0x39}, false},
      {"a", {0x61}, false},
      {"byte:7F", {0x7F}, false},
      {"byte:4a", {0x4A}, false},
      {"sjis:82A0", {0x82, 0xA0}, false},
      {"\xE3\x81\x82", {0x82, 0xA0}, false},  // あ typed through an input method
  };
  for (const Case& c : cases) {
    // Shadows the fixture's machine. A script that has ended and a SHIFT state cannot be rewound,
    // so each case needs a new machine, with the keys installed again.
    FreshMachine machine;
    InstallViewerKeys();
    Script(c.token);
    EXPECT_EQ(ReadWaiting(), c.bytes) << c.token;
    // Read after the token's bytes have been taken: SHIFT stays down until the next request, so a
    // program may look at it after reading the key.
    EXPECT_EQ(crtbios::ShiftStatus() & 1, c.shift ? 1 : 0) << c.token;
    // The script has ended: ESC, and SHIFT is let go.
    EXPECT_EQ(ReadWaiting(), Bytes{0x1B}) << c.token;
    EXPECT_EQ(crtbios::ShiftStatus() & 1, 0) << c.token;
  }
}

TEST_F(KeyScriptTest, KeysSendWhatTheDefinitionsInForceSay) {
  Script("f1 f1");
  std::array<uint8_t, console::kKeyDefinitionBytes> table{};
  console::ReadKeyDefinitions(table);
  // The expected bytes come from the console itself, so the test does not depend on what the
  // power-on definitions are.
  const std::vector<uint8_t> before = console::DefinedKeyBytes(0, 16);
  EXPECT_EQ(ReadWaiting(), before);
  // The script was set before this change and its second f1 is still to come. That it types the
  // new bytes shows that definitions are looked up when a token is taken, not when the script is
  // parsed.
  InstallViewerKeys();
  EXPECT_EQ(ReadWaiting(), (std::vector<uint8_t>{0x7F, 0x3B}));
}

TEST_F(KeyScriptTest, TokensAreTakenOnlyWhenNothingIsWaiting) {
  InstallViewerKeys();
  Script("1 2 3");
  EXPECT_TRUE(console::InputReady());
  EXPECT_TRUE(console::InputReady());  // "1" still waits: no token taken
  EXPECT_EQ(console::PendingInput(), 1u);
  console::FlushInput();  // takes no token
  // The flush threw away "1" and left nothing waiting, so this read has to take "2" itself.
  EXPECT_EQ(console::DirectInput(), '2');
  // This query takes "3", which is not an arrow, so it reports no key down and leaves the byte for
  // the read below.
  EXPECT_EQ(crtbios::KeySense(7), 0);  // the key sense is an input request too
  EXPECT_EQ(console::DirectInput(), '3');
}

TEST_F(KeyScriptTest, HoldReportsArrowsForItsKeySenseQueriesAndTypesNothing) {
  InstallViewerKeys();
  Script("hold:right+down:3 f6");
  // Takes the hold, which types nothing; this request does not use up any of its three queries.
  EXPECT_FALSE(console::InputReady());
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(crtbios::KeySense(7), crtbios::kArrowRight | crtbios::kArrowDown) << i;
    EXPECT_EQ(crtbios::KeySense(0), 0);  // another group: nothing down, not counted
    // Left out after the third query: the hold has then run out, and another request here would
    // already take f6.
    if (i < 2) {
      EXPECT_FALSE(console::InputReady());
    }
  }
  // The hold is over: the next request takes the next token.
  EXPECT_EQ(ReadWaiting(), (std::vector<uint8_t>{0x7F, 0x40}));
  EXPECT_EQ(crtbios::KeySense(7), 0);
}

TEST_F(KeyScriptTest, HoldTakenByAKeySenseCountsThatQuery) {
  Script("hold:up:2 9");
  // No InputReady comes first, so this query both takes the hold and uses the first of its two
  // reports.
  EXPECT_EQ(crtbios::KeySense(7), crtbios::kArrowUp);
  EXPECT_EQ(crtbios::KeySense(7), crtbios::kArrowUp);
  EXPECT_EQ(crtbios::KeySense(7), 0);  // takes "9"
  EXPECT_EQ(console::DirectInput(), '9');
}

TEST_F(KeyScriptTest, AWaitingReadDropsTheHold) {
  Script("hold:left:100 x hold:up:5 y");
  EXPECT_FALSE(console::InputReady());
  // Uses one of the hundred reports; the remaining 99 are lost at the read below.
  EXPECT_EQ(crtbios::KeySense(7), crtbios::kArrowLeft);
  EXPECT_EQ(console::DirectInput(), 'x');  // waits: the hold is dropped
  // This query takes the next hold and is its first; the read drops it again.
  EXPECT_EQ(crtbios::KeySense(7), crtbios::kArrowUp);
  EXPECT_EQ(console::DirectInput(), 'y');
  EXPECT_EQ(crtbios::KeySense(7), 0);
}

TEST_F(KeyScriptTest, AHoldReachedByAWaitingReadIsDroppedAtOnce) {
  Script("hold:up:5 y");
  // One read passes over the hold and returns the byte of the token after it, since a hold alone
  // could never satisfy a read that waits.
  EXPECT_EQ(console::DirectInput(), 'y');
  EXPECT_EQ(crtbios::KeySense(7), 0);
}

// Reads a PNG back: colour type, depth, palette and pixels.
struct PngImage {
  // These defaults double as the failure result: an image that could not be read has width 0,
  // which the size check in the test catches.
  int width = 0, height = 0, colourType = -1, bitDepth = 0;
  std::vector<png_color> palette;
  std::vector<uint8_t> pixels;
};

PngImage ReadPngFrom(std::FILE* file) {
  PngImage image;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // With no error handler given, libpng reports an error by jumping back here, so the structures
  // are released in this branch and an empty image is returned.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return PngImage{};
  }
  png_init_io(png, file);
  png_read_info(png, info);
  image.width = static_cast<int>(png_get_image_width(png, info));
  image.height = static_cast<int>(png_get_image_height(png, info));
  image.colourType = png_get_color_type(png, info);
  image.bitDepth = png_get_bit_depth(png, info);
  png_colorp palette = nullptr;
  int entries = 0;
  // The palette pointer refers to memory owned by libpng's structures, so the entries are copied
  // before those are destroyed.
  if (png_get_PLTE(png, info, &palette, &entries)) image.palette.assign(palette, palette + entries);
  // One byte per pixel without padding, so pixel (x, y) is at y * width + x, as the tests index
  // it.
  image.pixels.resize(static_cast<size_t>(image.width) * image.height);
  for (int y = 0; y < image.height; ++y) {
    png_read_row(png, &image.pixels[static_cast<size_t>(y) * image.width], nullptr);
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return image;
}

PngImage ReadPng(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return PngImage{};
  PngImage image = ReadPngFrom(file);
  // libpng does not close a file handed to png_init_io, so it is closed here, also after a failed
  // read.
  std::fclose(file);
  return image;
}

TEST_F(KeyScriptTest, ShotWritesTheShownPageAsPaletteIndices) {
  // The process id keeps test processes running at the same time from writing the same file.
  const std::string path = ::testing::TempDir() + "qob_shot_" + std::to_string(getpid()) + ".png";
  Palette palette{};
  for (int i = 0; i < 16; ++i) {
    // Red rises, green falls and blue goes at half the pace, so swapped channels or shifted
    // entries would show. Index 10 gives 10, 5, 5.
    palette[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(15 - i),
                  static_cast<uint8_t>(i / 2)};
  }
  gfx::LoadPalette(palette);
  // Page 1 is shown; page 0, drawn into, must not appear.
  gfx::SetDrawPage(1);
  for (int colour = 0; colour < 16; ++colour) {
    gfx::SetColour(colour);
    // Sixteen bars of 40 pixels fill the 640 columns; the corners are inclusive, so colour 15
    // covers 600 to 639.
    gfx::FillRectangle(colour * 40, 0, colour * 40 + 39, 399);
  }
  gfx::SetColour(9);
  // A single pixel of colour 9 inside the bar of colour 0, to check exact positions.
  gfx::FillRectangle(3, 7, 3, 7);
  gfx::SetShownPage(1);
  gfx::SetDrawPage(0);
  gfx::SetColour(5);
  gfx::FillRectangle(0, 0, 639, 399);
  Script("shot:" + path + " 7");
  EXPECT_EQ(ReadWaiting(), std::vector<uint8_t>{'7'});  // the same request goes on

  const PngImage image = ReadPng(path);
  // Removed before the first ASSERT, which would leave the test early and the file behind.
  std::remove(path.c_str());
  ASSERT_EQ(image.width, 640);
  ASSERT_EQ(image.height, 400);
  EXPECT_EQ(image.colourType, PNG_COLOR_TYPE_PALETTE);
  EXPECT_EQ(image.bitDepth, 8);
  ASSERT_EQ(image.palette.size(), 16u);
  for (int i = 0; i < 16; ++i) {
    // The 4-bit levels are spread over 8 bits by 17, so that 15 becomes 255; index 10 gives 170,
    // 85, 85.
    EXPECT_EQ(image.palette[i].red, i * 17);
    EXPECT_EQ(image.palette[i].green, (15 - i) * 17);
    EXPECT_EQ(image.palette[i].blue, (i / 2) * 17);
  }
  // The step of 13 does not divide 40, so samples fall at varying places within the bars: x = 39
  // must give 0 and x = 52 must give 1.
  for (int x = 0; x < 640; x += 13) EXPECT_EQ(image.pixels[200 * 640 + x], x / 40) << x;
  EXPECT_EQ(image.pixels[7 * 640 + 3], 9);
  EXPECT_EQ(image.pixels[7 * 640 + 4], 0);
}

TEST_F(KeyScriptTest, ShotThatCannotBeWrittenIsReportedAndTheScriptGoesOn) {
  Script("shot:/nonexistent/dir/x.png 5");
  ::testing::internal::CaptureStderr();
  // Capturing began after the script was parsed, so the message has to come from this request,
  // which takes the shot and then the key.
  EXPECT_EQ(ReadWaiting(), std::vector<uint8_t>{'5'});
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("/nonexistent/dir/x.png"),
            std::string::npos);
}

TEST_F(KeyScriptTest, AfterTheEndEveryReadGetsEscapeAndTenThousandRequestsEndTheProcess) {
  Script("");
  EXPECT_EQ(console::DirectInput(), 0x1B);
  // The statement runs in a child process, which has the request above already counted. The
  // pattern wants "still running" before the end message, so a child that ends too early fails,
  // and one that outlives its last request exits with 0 instead of 3.
  EXPECT_EXIT(
      {
        // One request was made above; 9,998 more keep the process alive.
        for (int i = 0; i < 9998; ++i) {
          if (i % 3 == 0) {
            crtbios::KeySense(7);
          } else if (!console::InputReady() || console::DirectInput() != 0x1B) {
            std::exit(1);
          }
        }
        std::fprintf(stderr, "still running\n");
        console::InputReady();
        std::exit(0);
      },
      ::testing::ExitedWithCode(3), "still running\n.*key script ended");
}

TEST_F(KeyScriptTest, ParseErrorsNameTheToken) {
  // Besides malformed text this holds values just out of range: f0 and f11 around f1 to f10, 640
  // and 400 as the first points off the screen, and 501 notches where 500 are allowed.
  const char* bad[] = {
      "f0", "f11", "s-", "s-x", "byte:", "byte:123", "sjis:82", "hold:up", "hold:up:", "hold::3",
      "hold:up+:3", "hold:up:x", "shot:", "xy", "\xE3\x81", "f01",
      // The mouse's tokens: points on the screen, notches in range.
      "click:", "click:640,0", "click:0,400", "click:-1,5", "click:3", "dclick:1,2,3", "rclick:x,1",
      "drag:1,1", "drag:1,1:", "drag:700,1:1,1", "drag:1,1:1400,1", "wheel:0",
      "wheel:", "wheel:501", "hwheel:-501", "hwheel:1.5", "drop:"};
  for (const char* token : bad) {
    std::vector<KeyToken> tokens;
    std::string error;
    // The valid "esc" in front makes the bad token the second, so the message must count tokens
    // from 1 and not merely name the first.
    EXPECT_FALSE(ParseKeyScript(std::string("esc ") + token, tokens, error)) << token;
    EXPECT_NE(error.find(std::string("'") + token + "'"), std::string::npos) << error;
    EXPECT_NE(error.find("token 2"), std::string::npos) << error;
  }
  std::vector<KeyToken> tokens;
  std::string error;
  // Blanks, tabs and line ends all separate tokens, also in front and at the end.
  EXPECT_TRUE(ParseKeyScript("  f1\tesc\n hold:up+left+down+right:7 ", tokens, error));
  ASSERT_EQ(tokens.size(), 3u);
  EXPECT_EQ(tokens[2].arrows, 0x3C);
  EXPECT_EQ(tokens[2].count, 7);
  // A drag may end off the screen; paths are taken from the current directory.
  EXPECT_TRUE(ParseKeyScript("drag:639,399:-640,1039 wheel:-500 shot:a.png drop:/x/b.fax drop:c",
                             tokens, error))
      << error;
  ASSERT_EQ(tokens.size(), 5u);
  EXPECT_EQ(tokens[0].toX, -640);
  EXPECT_EQ(tokens[0].toY, 1039);
  EXPECT_EQ(tokens[1].notchesDown, -500);
  // The path is already absolute in the parsed token.
  EXPECT_EQ(tokens[2].file, PathFromCurrentDirectory("a.png"));
  EXPECT_EQ(tokens[2].file.front(), '/');
  EXPECT_EQ(tokens[3].file, "/x/b.fax");
  EXPECT_EQ(tokens[4].file, PathFromCurrentDirectory("c"));
}

TEST_F(KeyScriptTest, MouseTokensWaitUntilTheirEventsAreTaken) {
  InstallViewerKeys();
  Script("drag:10,20:30,-40 wheel:2 x");
  EXPECT_FALSE(console::InputReady());
  using Kind = mouse::MouseEvent::Kind;
  const Kind kinds[] = {Kind::Press, Kind::Motion, Kind::Release};
  for (Kind kind : kinds) {
    // ASSERT, because the next line dereferences the event.
    ASSERT_TRUE(mouse::EventPending());
    EXPECT_EQ(mouse::TakeEvent()->kind, kind);
    // After the release is taken no event of the drag is left, so the last of these requests
    // already takes wheel:2, whose events are read below.
    EXPECT_FALSE(console::InputReady());  // nothing typed meanwhile
  }
  // Each notch on its own; the key comes once both are taken.
  EXPECT_EQ(mouse::TakeEvent()->wheelY, 1);
  EXPECT_FALSE(console::InputReady());
  EXPECT_EQ(mouse::TakeEvent()->wheelY, 1);
  EXPECT_TRUE(console::InputReady());
  EXPECT_EQ(console::DirectInput(), 'x');
}

TEST_F(KeyScriptTest, AWaitingReadDropsMouseEventsButKeepsADroppedFile) {
  InstallViewerKeys();
  Script("click:300,300 y drop:/a.fax z");
  // Takes the click, whose events then hold back "y" from requests that do not wait.
  EXPECT_FALSE(console::InputReady());
  EXPECT_TRUE(mouse::EventPending());
  EXPECT_EQ(console::DirectInput(), 'y');  // nobody took the click: the read dropped it
  EXPECT_FALSE(mouse::EventPending());
  EXPECT_FALSE(console::InputReady());  // takes the drop, which waits for the view or selector
  EXPECT_TRUE(mouse::FileDropPending());
  EXPECT_EQ(console::DirectInput(), 'z');  // a waiting read goes on with the script
  // The file is still there after the waiting read, unlike the click above.
  EXPECT_EQ(mouse::TakeDroppedFile(), "/a.fax");
}

TEST_F(KeyScriptTest, ClicksOnButtonsTypeTheirKeysAndTheRightButtonIsEscape) {
  InstallViewerKeys();
  // Returns the number of the button under the point, or 0 for none: the top left 100 by 100
  // pixels are button 3. Its key is f3, hence 0x3B + 2 = 0x3D below.
  mouse::SetButtonHitTest([](int x, int y) { return x < 100 && y < 100 ? 3 : 0; });
  Script("click:50,50 drag:50,50:200,200 rclick:300,300 dclick:200,200");
  EXPECT_EQ(ReadWaiting(), (std::vector<uint8_t>{0x7F, 0x3D}));  // f3
  EXPECT_FALSE(mouse::EventPending());
  // A drag that starts on a button is the button's key and nothing else.
  EXPECT_EQ(ReadWaiting(), (std::vector<uint8_t>{0x7F, 0x3D}));
  EXPECT_FALSE(mouse::EventPending());
  EXPECT_EQ(ReadWaiting(), (std::vector<uint8_t>{0x1B}));
  // The double click lies off the button, so it types nothing and its events are left for the loop
  // below.
  EXPECT_TRUE(ReadWaiting().empty());
  std::vector<int> clicks;
  while (const std::optional<mouse::MouseEvent> event = mouse::TakeEvent()) {
    if (event->kind == mouse::MouseEvent::Kind::Press) clicks.push_back(event->clicks);
  }
  // A double click is two presses, the first with a click count of 1 and the second with 2.
  EXPECT_EQ(clicks, (std::vector<int>{1, 2}));
}

}  // namespace
}  // namespace qob::platform
