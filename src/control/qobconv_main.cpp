// qobconv: converts every page of a fax file into image files.
#include <string>

#include "control/converter.h"
#include "platform/codepage.h"
#include "platform/machine.h"

int main(int argc, char** argv) {
  // A bad machine setting ends the run with status 2 before anything else.
  qob::platform::InitMachine(qob::platform::HostUse::Converter);
  qob::control::ConverterOptions options;
  std::string problem;
  if (!qob::control::ParseConverterArguments(argc - 1, argv + 1, options, problem)) {
    qob::platform::WriteConsoleText(
        2, "qobconv: " + problem + "\n" + qob::control::ConverterUsageText());
    return 1;
  }
  return qob::control::RunConverter(options);
}
