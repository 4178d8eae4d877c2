// qob_decode_timing FILE [N]: the native side of the browser test's speed
// comparison; prints the milliseconds per decode of the file's first page.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "decode_timing.h"
#include "platform/machine.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: qob_decode_timing FILE [DECODES]\n");
    return 1;
  }
  qob::platform::InitMachine(qob::platform::HostUse::Converter);
  const int repetitions = argc == 3 ? std::atoi(argv[2]) : 50;
  std::string problem;
  const double milliseconds = qob::web::FirstPageDecodeMilliseconds(argv[1], repetitions, problem);
  if (milliseconds < 0) {
    std::fprintf(stderr, "qob_decode_timing: %s: %s\n", argv[1], problem.c_str());
    return 2;
  }
  std::printf("%.4f\n", milliseconds);
  return 0;
}
