// The viewer's entry: the machine's settings first, then the front end they
// ask for, then the command line, which runs the program and ends the process.
#include "control/run.h"
#include "platform/machine.h"
#include "platform/sdl_front.h"
#include "view/blitters.h"

int main(int argc, char** argv) {
  const qob::platform::FrontEndSettings frontEnd = qob::platform::InitMachine();
  qob::view::SelectBlitterKernels();
  qob::platform::InstallFrontEnd(qob::platform::OpenViewerFrontEnd(frontEnd));
  qob::platform::SetWindowTitle(nullptr);
  qob::control::ParseCommandLine(argc, argv);
}
