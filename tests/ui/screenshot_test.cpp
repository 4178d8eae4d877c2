// Screenshots of the whole frame in both palettes, with a text window and an
// open message box over it, written into the build directory for a person to
// look at (ui-frame-default.png, ui-frame-mono.png).
#include "platform/screenshot.h"

#include <gtest/gtest.h>

#include <string>

#include "pc98/key_codes.h"
#include "pc98/text.h"
#include "platform/codepage.h"
#include "platform/gfx.h"
#include "platform/machine.h"
#include "ui/frame.h"
#include "ui/windows.h"

namespace qob::ui {
namespace {

TEST(Screenshot, FrameWithTextWindowAndMessageBoxInBothPalettes) {
  pc98::ReadAnkFontFromRom();
  for (int mono = 0; mono < 2; ++mono) {
    platform::FreshMachine machine;
    platform::gfx::LoadPalette(mono ? MonoPalette() : DefaultPalette());
    platform::gfx::SetShownPage(1);
    platform::gfx::SetDrawPage(0);
    platform::gfx::ClearScreen();
    SetPageFrame(Rect{128, 0, 512, 400});
    DrawScreenFrame(EgcUse::On);
    MarkMenuEntry(pc98::kZoomHalf, MenuMark::On);
    OpenTextWindow(platform::Sjis("情　報"), 208, 60, 352, 88);
    SetTextCursor(1, 0);
    PrintText("%s", platform::Sjis("ファイル名 : B:\\FAX\\P1.FAX"));
    SetTextCursor(1, 1);
    PrintText(platform::Sjis("頁 %4d / %d  解像度 : ファイン"), 2, 5);
    SetTextCursor(1, 2);
    PrintText("%s", platform::Sjis("幅 1728  行 2286  MH"));
    OpenMessageBox(MessageBoxKind::Prompt);
    MessagePrintCentred("%s", platform::Sjis("指定されたファイルはありません."));
    const std::string path =
        std::string(QOB_BUILD_DIR) + (mono ? "/ui-frame-mono.png" : "/ui-frame-default.png");
    std::string error;
    EXPECT_TRUE(platform::WriteScreenshot(path, platform::MachineVram(), error)) << error;
    CloseMessageBox();
  }
}

}  // namespace
}  // namespace qob::ui
