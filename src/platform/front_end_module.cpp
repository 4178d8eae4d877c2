// The window module: where the program finds it, its loading and checks, and
// the viewer's choice between no window and the module's.
#include "platform/front_end_module.h"

#include <dlfcn.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/headless_front.h"

// The installed module's directory, relative to the installed program's.
#ifndef QOB_WINDOW_MODULE_DIRECTORY
#define QOB_WINDOW_MODULE_DIRECTORY "../lib/qob"
#endif

namespace qob::platform {
namespace {

constexpr const char* kBuildTreeMark = "CMakeCache.txt";

bool IsFile(const std::string& path) {
  struct stat status;
  return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// The running program's file, links resolved; empty when the system does
// not tell. The argument vector's first element is no substitute: whoever
// starts the program chooses it.
std::string RunningProgramPath() {
  char buffer[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (length <= 0) return std::string();
  return std::string(buffer, static_cast<size_t>(length));
}

// dlerror's text, without the file's name in front when it repeats the one
// the message names already.
std::string LoadError(const std::string& path) {
  const char* text = ::dlerror();
  std::string reason = text != nullptr ? text : "unknown error";
  const std::string prefix = path + ": ";
  if (reason.compare(0, prefix.size(), prefix) == 0) reason.erase(0, prefix.size());
  return reason;
}

const WindowModule* LoadFrom(const std::string& path, std::string& error) {
  if (!IsFile(path)) {
    error = "the window module " + path + " is missing";
    return nullptr;
  }
  // Every symbol bound now, so that a module that does not fit the program
  // fails here with its reason, not later in the middle of the run. The
  // module is kept for the life of the process: the front end it makes
  // lives as long as the machine.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    error = "the window module " + path + " cannot be loaded: " + LoadError(path);
    return nullptr;
  }
  void* symbol = ::dlsym(handle, kWindowModuleEntry);
  if (symbol == nullptr) {
    error = "the window module " + path + " is not QOB's (it has no " + kWindowModuleEntry + ")";
    ::dlclose(handle);
    return nullptr;
  }
  const WindowModule* module = reinterpret_cast<WindowModuleEntry>(symbol)();
  if (module == nullptr || module->interface != kWindowModuleInterface ||
      module->machineSize != sizeof(Machine) || module->open == nullptr) {
    error = "the window module " + path + " belongs to another build of the program";
    ::dlclose(handle);
    return nullptr;
  }
  return module;
}

}  // namespace

std::string WindowModulePath(const std::string& programPath, const std::string& moduleDirectory) {
  const std::filesystem::path program(programPath);
  const std::filesystem::path directory = program.parent_path();
  if (IsFile((directory / kBuildTreeMark).string())) {
    return (directory / kWindowModuleName).string();
  }
  return (directory / moduleDirectory / kWindowModuleName).lexically_normal().string();
}

const WindowModule* LoadWindowModule(std::string& error) {
  static const WindowModule* loaded = nullptr;
  if (loaded != nullptr) return loaded;
  const std::string program = RunningProgramPath();
  if (program.empty()) {
    error =
        std::string("the window module cannot be found: /proc/self/exe: ") + std::strerror(errno);
    return nullptr;
  }
  loaded = LoadFrom(WindowModulePath(program, QOB_WINDOW_MODULE_DIRECTORY), error);
  return loaded;
}

std::unique_ptr<FrontEnd> OpenViewerFrontEnd(const FrontEndSettings& settings) {
  if (settings.video == VideoMode::Headless) return std::make_unique<HeadlessFrontEnd>();
  std::string error;
  std::unique_ptr<FrontEnd> window;
  if (const WindowModule* module = LoadWindowModule(error)) {
    window = module->open(settings.scale, settings.keysFromHost, error);
  }
  if (!window) {
    std::fprintf(stderr,
                 "qob: cannot open a window (QOB_VIDEO=window): %s\n"
                 "qob: set QOB_VIDEO=headless to run without a window\n",
                 error.c_str());
    std::exit(2);
  }
  return window;
}

}  // namespace qob::platform
