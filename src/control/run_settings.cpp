// The run's single RunSettings and what the lower layers are given of them.
#include "control/run_settings.h"

namespace qob::control {

RunSettings& CurrentRunSettings() {
  static RunSettings settings;
  return settings;
}

t4::DecodeOptions DecodeOptionsOf(const RunSettings& settings) {
  return {settings.rtcCount, settings.checkErrorLines, settings.decodeLog, {}};
}

view::ScrollSettings ScrollSettingsOf(const RunSettings& settings) {
  return {settings.scrollStep, settings.scrollMode, EgcUseOf(settings)};
}

ui::EgcUse EgcUseOf(const RunSettings& settings) {
  return settings.egcMode == EgcChoice::Always ? ui::EgcUse::On : ui::EgcUse::Off;
}

}  // namespace qob::control
