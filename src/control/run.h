// The program from its command line to its exit: reading the arguments,
// start-up of the machine and the screen, the run with its recovery point,
// and the shutdown that undoes the start-up on every path.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "control/run_settings.h"
#include "platform/dos.h"

namespace qob::control {

// What reading the command line came to: the program runs, or it ends with
// the usage screen (an option it does not accept), with the help (--help,
// -h) or the version (--version) on standard output, or after a path error.
enum class CommandLineOutcome { Run, Usage, Help, Version, PathRejected };

// Reads the arguments as the program's entry does, without ending the
// process: the options into CurrentRunSettings() and the FaxFile's format
// fields, up to the first one it does not accept; then the path argument,
// whose directory it makes current (fileName: the file it names, or nothing
// for the selector). A path error has been printed when it says so.
CommandLineOutcome ReadCommandLine(int argumentCount, const char* const* arguments,
                                   std::optional<std::string>& fileName);

// The program's entry: reads the options and the path, settles the EGC,
// loads the half-width font and runs. Ends the process: status 0, or 1
// through the usage screen or when expanded memory is short.
[[noreturn]] void ParseCommandLine(int argumentCount, char** arguments);

// Whether the machine has an EGC: bit 6 of the BIOS work byte at 0000:054Dh.
int ProbeEgc();

// Start-up, the file (or the selector when fileName is empty), the shutdown
// and the restored directory; after a failure to map expanded memory the
// mapping error follows on standard error. Returns when the program is to end.
void Run(const std::optional<std::string>& fileName, PaletteChoice monoPalette);

// Opens the page store (ending the process with status 1 when expanded
// memory is short), puts the console in raw mode, installs the
// critical-error handler and sets up the screen.
void StartUp(PaletteChoice monoPalette);

// The graphics mode, the palette, the two graphics pages, the console
// sequences and the key definitions.
void SetUpScreen(PaletteChoice monoPalette);

// Undoes the start-up, in order: screen cleared, key definitions restored,
// display mode restored, function-key line and cursor shown, page store
// released, console cooked with break checking on.
void Shutdown();

// The console's two modes: raw while the program runs (keys as they come, no
// break checking), cooked before and after.
enum class ConsoleMode { Cooked, Raw };
// The device settings of a handle: raw mode (bit 5) for a character device,
// and DOS break checking off (raw) or on (cooked).
void SetConsoleMode(int handle, ConsoleMode mode);

// The DOS critical-error handler: shows the error's message in the message
// box, waits for a key and has the operation retried; ESC answers Fail
// instead, so that the operation fails with its ordinary error and the
// program goes on (a closed window's keys are all ESC).
platform::dos::CriticalAction CriticalErrorHandler(uint16_t deviceStatus, uint16_t errorCode);

// The message the critical-error handler shows (Shift-JIS).
const char* CriticalErrorMessage(uint16_t deviceStatus, uint16_t errorCode);

}  // namespace qob::control
