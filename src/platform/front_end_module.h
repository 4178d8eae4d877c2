// The viewer's front end as its settings ask for it, and the window module
// that holds the SDL front end: loaded only when a window is to open, so
// that a run without one never loads SDL and the libraries it needs.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/front_end.h"
#include "platform/machine.h"

namespace qob::platform {

// The module's file name: beside the program in its build tree, in
// lib/qob/ of the prefix it is installed into.
inline constexpr const char* kWindowModuleName = "qob-sdl.so";

// The one symbol the program looks up in the module (C linkage, so that its
// name is the same whatever the compiler makes of C++ names).
inline constexpr const char* kWindowModuleEntry = "QobWindowModule";

// Raised whenever what the program and the module pass to each other
// changes, so that a module of another build is refused instead of run.
inline constexpr uint32_t kWindowModuleInterface = 1;

// What the module hands the program. The module works on the program's own
// machine (it finds the program's units through the program's exported
// symbols), so it must have been built against the same machine: the
// interface number and the machine's size tell a module of another build.
struct WindowModule {
  uint32_t interface = 0;
  uint32_t machineSize = 0;  // sizeof(Machine) as the module was built
  // OpenSdlFrontEnd of sdl_front.h.
  std::unique_ptr<FrontEnd> (*open)(int scale, bool keysFromHost, std::string& error) = nullptr;
};

// The type of the module's entry, kWindowModuleEntry.
using WindowModuleEntry = const WindowModule* (*)();

// The module for the program file at `programPath` (its full path, links
// resolved): beside it when the program runs from its build tree (its
// directory holds the build's CMakeCache.txt), otherwise in the prefix's
// lib/qob/ (`moduleDirectory`, relative to the program's directory). Only
// the program's own place decides: never the current directory, nor a
// search path that the environment could change.
std::string WindowModulePath(const std::string& programPath, const std::string& moduleDirectory);

// The module of the running program (found from /proc/self/exe), loaded
// and checked; null with `error` set, naming the module's file, when it is
// missing, cannot be loaded or is not this build's. Loaded once: later
// calls give the same module.
const WindowModule* LoadWindowModule(std::string& error);

// The viewer's front end as the settings ask for it: none for headless, the
// window of QOB_VIDEO=window from the window module. When the module cannot
// be loaded or no window can be opened (no display) the process ends with
// status 2, the reason on standard error and a hint to run headless.
std::unique_ptr<FrontEnd> OpenViewerFrontEnd(const FrontEndSettings& settings);

}  // namespace qob::platform
