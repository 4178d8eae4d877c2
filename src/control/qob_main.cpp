// The viewer's entry: the machine's settings first, then the front end they
// ask for, then the command line, which runs the program and ends the process.
#include "control/command_line.h"
#include "control/run.h"
#include "platform/front_end_module.h"
#include "platform/machine.h"
#include "view/blitters.h"

namespace {

// Whether the command line asks for the help or the version text, which the
// program prints and ends with before it shows anything: such a run needs no
// window, and works where none can be opened.
bool OnlyPrints(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (qob::control::IsHelpArgument(argv[i]) || qob::control::IsVersionArgument(argv[i])) {
      return true;
    }
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  qob::platform::FrontEndSettings frontEnd = qob::platform::InitMachine();
  if (OnlyPrints(argc, argv)) frontEnd.video = qob::platform::VideoMode::Headless;
  qob::view::SelectBlitterKernels();
  qob::platform::InstallFrontEnd(qob::platform::OpenViewerFrontEnd(frontEnd));
  qob::platform::SetWindowTitle(nullptr);
  qob::control::ParseCommandLine(argc, argv);
}
