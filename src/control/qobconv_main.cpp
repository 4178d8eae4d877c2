// qobconv: converts every page of fax files into image files.
#include <cstdio>
#include <string>

#include "control/command_line.h"
#include "control/converter.h"
#include "control/image_writers.h"
#include "platform/codepage.h"
#include "platform/machine.h"

int main(int argc, char** argv) {
  // A bad machine setting ends the run with status 2 before anything else.
  qob::platform::InitMachine(qob::platform::HostUse::Converter);
  qob::control::ConverterOptions options;
  std::string problem;
  const bool parsed = qob::control::ParseConverterArguments(argc - 1, argv + 1, options, problem);
  if (options.help) {
    std::fputs(qob::control::ConverterUsageText().c_str(), stdout);
    return 0;
  }
  if (options.version) {
    // qpdf last, as the library only the converter writes with.
    const std::string version =
        qob::control::VersionText("qobconv") + "  qpdf " + qob::control::QpdfVersion() + "\n";
    std::fputs(version.c_str(), stdout);
    return 0;
  }
  if (!parsed) {
    qob::platform::WriteConsoleText(
        2, "qobconv: " + problem + "\n" + qob::control::ConverterUsageText());
    return 1;
  }
  return qob::control::RunConverter(options);
}
