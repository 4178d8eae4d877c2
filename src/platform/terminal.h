// The terminal the program writes to: where its cursor was left, so that a
// program whose last output left the cursor mid-line ends the line when it
// exits, and the shell's prompt starts on a line of its own.
#pragma once

#include <string_view>

namespace qob::platform::terminal {

// Notes bytes just written to a standard handle (1 or 2): when that handle
// is the terminal of standard output, whether they left its cursor mid-line.
void NoteOutput(int fileDescriptor, std::string_view bytes);

// Whether the terminal of standard output has its cursor mid-line after the
// program's own output.
bool CursorMidLine();

// Ends the line on standard output when it is a terminal and the program's
// output left the cursor mid-line; output to a pipe or a file is left as it
// is. Registered to run at exit.
void EndLineAtExit();

}  // namespace qob::platform::terminal
