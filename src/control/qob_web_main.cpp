// The browser build's entry. The page starts one instance of the module per
// run: the viewer (program name "qob"), or the converter ("qobconv") for the
// page's conversion to PNG or PDF. Both read the machine's settings from the
// environment the page gives them, as the native programs do.
#include <emscripten.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "container/fax_file.h"
#include "control/command_line.h"
#include "control/converter.h"
#include "control/image_writers.h"
#include "control/run.h"
#include "platform/codepage.h"
#include "platform/dos.h"
#include "platform/machine.h"
#include "platform/screenshot.h"
#include "platform/web_front.h"
#include "test/decode_timing.h"

namespace {

std::string_view ProgramName(const char* path) {
  std::string_view name(path != nullptr ? path : "");
  const size_t separator = name.find_last_of('/');
  return separator == std::string_view::npos ? name : name.substr(separator + 1);
}

}  // namespace

int main(int argc, char** argv) {
  // The page asks the converter's version for the libraries it was built
  // with: the PDF button shows only where a PDF library is named.
  if (argc > 0 && ProgramName(argv[0]) == "qobconv") return qob::control::ConverterMain(argc, argv);
  // The viewer's window (QOB_VIDEO=window) is the page's canvas.
  const qob::platform::FrontEndSettings frontEnd = qob::platform::InitMachine();
  qob::platform::InstallFrontEnd(qob::platform::OpenViewerFrontEnd(frontEnd));
  qob::platform::SetWindowTitle(nullptr);
  qob::control::ParseCommandLine(argc, argv);
}

extern "C" {

// The host path of the file the viewer has open, for the page's conversion;
// called by the page while the viewer waits for input.
EMSCRIPTEN_KEEPALIVE const char* qob_open_file_path() {
  static std::string path;
  path = qob::platform::dos::ResolveHostPath(qob::container::CurrentFaxFile().name);
  return path.c_str();
}

// Writes the shown page as a palette PNG, as a key script's shot does, for
// the page's screenshot; the file's path, or an empty string (the reason on
// standard error).
EMSCRIPTEN_KEEPALIVE const char* qob_write_screenshot() {
  static const std::string path = "/qob/screen.png";
  std::string error;
  if (qob::platform::WriteScreenshot(path, qob::platform::MachineVram(), error))
    return path.c_str();
  std::fprintf(stderr, "qob: %s\n", error.c_str());
  return "";
}

// Milliseconds per decode of page 1 of `file`, or -1 (the reason on standard
// error). For the page's speed measurement, in an instance of its own.
EMSCRIPTEN_KEEPALIVE double qob_time_first_page_decode(const char* file, int repetitions) {
  qob::platform::InitMachine(qob::platform::HostUse::Converter);
  std::string problem;
  const double milliseconds = qob::web::FirstPageDecodeMilliseconds(file, repetitions, problem);
  if (milliseconds < 0) std::fprintf(stderr, "qob: %s: %s\n", file, problem.c_str());
  return milliseconds;
}

}  // extern "C"
