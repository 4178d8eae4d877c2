// The per-file loop's window title: the file as the host holds its name,
// whichever name it was opened by, and the page shown, out of the pages
// once the last one is known.
#include "control/view_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "container/fax_file.h"
#include "pc98/keyboard.h"
#include "pc98/text.h"
#include "platform/gfx.h"
#include "platform/headless_front.h"
#include "platform/key_script.h"
#include "platform/machine.h"
#include "store/page_store.h"
#include "support/fax_stream.h"
#include "ui/frame.h"

namespace qob::control {
namespace {

// A front end that keeps every title it is given.
class TitleRecorder : public platform::HeadlessFrontEnd {
 public:
  void SetTitle(const std::string& title) override { titles.push_back(title); }
  std::vector<std::string> titles;
};

class WindowTitleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pc98::LoadAnkFont((directory_.path() + "/qob").c_str());
    platform::gfx::SetGraphicsMode();
    platform::gfx::LoadPalette(ui::DefaultPalette());
    ui::ReadScreenResolution();
    ui::DrawScreenFrame(ui::EgcUse::Off);
    pc98::InstallKeyDefinitions();  // the function keys' codes
    ASSERT_EQ(store::OpenPageStore(50), 1);
    auto recorder = std::make_unique<TitleRecorder>();
    recorder_ = recorder.get();
    platform::InstallFrontEnd(std::move(recorder));
    // Two pages of a STARFAX file, whose last page is known once it is read.
    std::vector<uint8_t> file = t4enc::StarfaxHeader(true, false);
    for (int page = 0; page < 2; ++page) {
      faxtest::FaxStream stream;
      for (int i = 0; i < 20; ++i) stream.LineMH(faxtest::PatternRow(1728, i + page), 1728);
      stream.Rtc();
      std::vector<uint8_t> bytes = stream.Bytes();
      file.insert(file.end(), bytes.begin(), bytes.end());
    }
    directory_.Write("letter-to-the-office.fax", file);
    directory_.Write("lettre-café.fax", file);
    char here[4096];
    ASSERT_NE(::getcwd(here, sizeof here), nullptr);
    start_ = here;
    ASSERT_EQ(::chdir(directory_.path().c_str()), 0);
    container::CurrentFaxFile().format = container::FaxFormat::Starfax;
  }
  void TearDown() override {
    store::ClosePageStore();
    ASSERT_EQ(::chdir(start_.c_str()), 0);
  }
  // Views the file with the keys; the titles the window had, in turn.
  std::vector<std::string> TitlesOf(const char* fileName, const char* keys) {
    std::string error;
    EXPECT_TRUE(platform::SetKeyScriptText(keys, error)) << error;
    recorder_->titles.clear();
    EXPECT_EQ(ViewFile(fileName), 1);
    return recorder_->titles;
  }

  platform::FreshMachine machine_;
  faxtest::TempDirectory directory_;
  TitleRecorder* recorder_ = nullptr;
  std::string start_;
};

TEST_F(WindowTitleTest, NamesTheHostFileAndThePageShown) {
  const std::vector<std::string> byAlias = {
      "QOB - letter-to-the-office.fax",
      "QOB - letter-to-the-office.fax (1)",    // the last page not yet known
      "QOB - letter-to-the-office.fax (2/2)",  // the data ended on page 2
      "QOB - letter-to-the-office.fax (1/2)", "QOB",
  };
  EXPECT_EQ(TitlesOf("LETTER~1.FAX", "f6 f5 esc"), byAlias);
  EXPECT_EQ(TitlesOf("LETTER-TO-THE-OFFICE.FAX", "f6 f5 esc"), byAlias);
  EXPECT_EQ(
      TitlesOf("lettre-café.fax", "esc"),
      (std::vector<std::string>{"QOB - lettre-café.fax", "QOB - lettre-café.fax (1)", "QOB"}));
}

}  // namespace
}  // namespace qob::control
