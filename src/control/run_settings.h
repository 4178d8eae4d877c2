// The settings the command line fills once for the whole run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace qob::control {

struct RunSettings {
  uint16_t initialZoom = 0x7F01;  // command code of the first zoom: ZoomFull, ZoomHalf, ZoomQuarter
  int16_t initialDirection = 0;   // 0 upright, 1 rotated left, 2 upside down, 3 rotated right
  int16_t scrollStep = 16;        // pixels per scroll step: 8, 16 or 32
  int16_t scrollMode = 0;         // 0 normal (redraw), 1 constant (/SS)
  int16_t decodeLog = 0;          // 1: write qoblog.N for each decoded page
  int16_t egcMode = -1;           // -1 probe at start-up, 0 never, 1 always
  int16_t checkErrorLines = 1;    // 1: 300 erroneous lines stop a page; 0 (/NOE): ignored
  int16_t rtcCount = 6;           // consecutive EOLs that end a page, 2 or more after parsing
  int16_t monoPalette = 0;        // 1: the palette for monochrome liquid-crystal displays
  std::optional<std::string> path;  // the path argument as typed
};

// The run's single RunSettings.
RunSettings& CurrentRunSettings();

}  // namespace qob::control
