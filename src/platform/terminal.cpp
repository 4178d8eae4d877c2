// Tracking the terminal's cursor across the program's console output.
#include "platform/terminal.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace qob::platform::terminal {
namespace {

bool midLine = false;

// Whether the handle writes to the terminal that standard output writes to.
bool IsStandardOutputTerminal(int fileDescriptor) {
  if (fileDescriptor != STDOUT_FILENO && fileDescriptor != STDERR_FILENO) return false;
  if (::isatty(fileDescriptor) == 0 || ::isatty(STDOUT_FILENO) == 0) return false;
  if (fileDescriptor == STDOUT_FILENO) return true;
  struct stat out {
  }, err{};
  if (::fstat(STDOUT_FILENO, &out) != 0 || ::fstat(fileDescriptor, &err) != 0) return false;
  return out.st_rdev == err.st_rdev;
}

}  // namespace

void NoteOutput(int fileDescriptor, std::string_view bytes) {
  if (!IsStandardOutputTerminal(fileDescriptor)) return;
  // The last byte that moves the cursor decides: a line feed or carriage
  // return leaves it at a line's start; a bell moves nothing.
  for (auto it = bytes.rbegin(); it != bytes.rend(); ++it) {
    const char byte = *it;
    if (byte == '\a') continue;
    midLine = byte != '\n' && byte != '\r';
    return;
  }
}

bool CursorMidLine() {
  return midLine;
}

void EndLineAtExit() {
  std::fflush(stdout);
  if (!midLine || ::isatty(STDOUT_FILENO) == 0) return;
  midLine = false;
  const ssize_t written = ::write(STDOUT_FILENO, "\n", 1);
  (void)written;
}

}  // namespace qob::platform::terminal
