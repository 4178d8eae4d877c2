// qobconv: converts every page of fax files into image files.
#include "control/converter.h"

int main(int argc, char** argv) {
  return qob::control::ConverterMain(argc, argv);
}
