// The settings the command line fills once for the whole run, and what the
// lower layers are given of them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "container/fax_file.h"
#include "pc98/key_codes.h"
#include "t4/decode_page.h"
#include "ui/frame.h"
#include "view/viewport.h"

namespace qob::control {

// The EGC choice of the command line: /EGC, /NOEGC, or the probe of the BIOS
// work byte at start-up, after which only Never or Always remains.
enum class EgcChoice : int16_t { Probe = -1, Never = 0, Always = 1 };

// The format items a /DEF or /BET option gave, a bit each: those the raw T.4
// parameters found from the data never override.
inline constexpr uint8_t kGivenWidth = 0x01;
inline constexpr uint8_t kGivenResolution = 0x02;
inline constexpr uint8_t kGivenCoding = 0x04;
inline constexpr uint8_t kGivenBitOrder = 0x08;
inline constexpr uint8_t kGivenAllRawItems = 0x0F;

// The palette the screen loads: the colour one, or, with /MONO, the one for
// monochrome liquid-crystal displays.
enum class PaletteChoice { Colour, Monochrome };

struct RunSettings {
  uint16_t initialZoom =
      pc98::kZoomFull;           // command code of the first zoom: ZoomFull, ZoomHalf, ZoomQuarter
  int16_t initialDirection = 0;  // 0 upright, 1 rotated left, 2 upside down, 3 rotated right
  int16_t scrollStep = 16;       // pixels per scroll step: 8, 16 or 32
  view::ScrollMode scrollMode = view::ScrollMode::Redraw;  // /SN, /SS
  t4::DecodeLogging decodeLog = t4::DecodeLogging::Off;    // /LOG: qoblog.N for each page
  EgcChoice egcMode = EgcChoice::Probe;
  // 300 erroneous lines stop a page; /NOE: they are ignored.
  t4::ErrorLineLimit checkErrorLines = t4::ErrorLineLimit::StopsPage;
  int16_t rtcCount = 6;  // consecutive EOLs that end a page, 2 or more after parsing
  PaletteChoice monoPalette = PaletteChoice::Colour;  // /MONO
  std::optional<std::string> path;                    // the path argument as typed
  // Which format reads a file: the one the format options chose (FaxFile.format
  // as the command line left it), or, with /ANY (and in qobconv without a
  // format option), the one its content shows.
  container::FaxFormat chosenFormat = container::FaxFormat::Starfax;
  bool formatOptionGiven = false;  // /SFX /FFF /BTF /DEF /BET
  bool formatByContent = false;    // /ANY
  uint8_t givenFormatItems = 0;    // kGiven... bits of /DEF: and /BET: items
  // The format fields as the command line left them. Every file starts from
  // them: a file of another format than the last must not inherit what that
  // one's headers or data set (a Let's Beat Fax file's bit order).
  struct FormatFields {
    int16_t resolution = 1;
    int16_t width = container::kWidthA4;
    int16_t coding = 0;
    int16_t bitOrder = 0;
  } chosenFields;
};

// The run's single RunSettings.
RunSettings& CurrentRunSettings();

// What the decode driver, the view and the frame take of the settings.
t4::DecodeOptions DecodeOptionsOf(const RunSettings& settings);
view::ScrollSettings ScrollSettingsOf(const RunSettings& settings);
// On only for Always: the probe has been settled by then.
ui::EgcUse EgcUseOf(const RunSettings& settings);

}  // namespace qob::control
