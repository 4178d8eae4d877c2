// The processor affinity calls for the browser build: the browser's C
// library declares them but has no code behind them. A page runs the
// program on one thread, so one processor is all it has. Only the browser
// build compiles this file.
#include <sched.h>

#include <cerrno>
#include <cstring>

extern "C" {

int sched_getaffinity(pid_t, size_t size, cpu_set_t* set) {
  if (set == nullptr || size == 0) {
    errno = EINVAL;
    return -1;
  }
  std::memset(set, 0, size);
  reinterpret_cast<unsigned char*>(set)[0] = 1;
  return 0;
}

// Counts the processors of a set, as CPU_COUNT does.
int __sched_cpucount(size_t size, const cpu_set_t* set) {
  int count = 0;
  const auto* bytes = reinterpret_cast<const unsigned char*>(set);
  for (size_t i = 0; i < size; ++i) {
    for (unsigned char byte = bytes[i]; byte != 0; byte &= static_cast<unsigned char>(byte - 1)) {
      ++count;
    }
  }
  return count;
}

}  // extern "C"
