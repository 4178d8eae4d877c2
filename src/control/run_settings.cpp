// The run's single RunSettings.
#include "control/run_settings.h"

namespace qob::control {

RunSettings& CurrentRunSettings() {
  static RunSettings settings;
  return settings;
}

}  // namespace qob::control
