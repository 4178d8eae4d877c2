// The viewer's entry: the machine's settings first, then the command line,
// which runs the program and ends the process.
#include "control/run.h"
#include "platform/machine.h"
#include "view/blitters.h"

int main(int argc, char** argv) {
  qob::view::SelectBlitterKernels();
  qob::platform::InitMachine();
  qob::control::ParseCommandLine(argc, argv);
}
