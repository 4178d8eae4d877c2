// Splitting the path argument into drive prefix, directory and file name.
#include "control/path_argument.h"

#include "platform/codepage.h"
#include "platform/dos.h"

namespace qob::control {
namespace {

// Being local to the function, the string is constructed on first use, whatever the order in which
// other files' statics are initialised.
std::string& MutableDrivePrefix() {
  static std::string prefix;
  return prefix;
}

std::string& MutableSavedDirectory() {
  static std::string directory;
  return directory;
}

// A path error: the message, a newline and a bell on standard error.
void ReportPathError(const char* utf8) {
  std::string line = platform::Sjis(utf8);
  line += "\n\a";
  platform::WriteConsoleText(2, line);
}

}  // namespace

const std::string& DrivePrefix() {
  return MutableDrivePrefix();
}

// DrivePrefix returns a reference to this same string, so a caller who means to put the old prefix
// back must copy it before calling.
void SetDrivePrefix(const std::string& prefix) {
  MutableDrivePrefix() = prefix;
}

const std::string& SavedDirectory() {
  return MutableSavedDirectory();
}

int SplitPathArgument(const std::optional<std::string>& path,
                      std::optional<std::string>& fileName) {
  fileName.reset();
  std::string& prefix = MutableDrivePrefix();
  prefix.clear();
  int drive = 0;
  if (path && path->size() >= 2 && (*path)[1] == ':') {
    prefix = path->substr(0, 2);
    drive = platform::dos::DriveOfName(prefix);
  }
  std::optional<std::string> saved = platform::dos::CurrentDirectory(drive);
  if (!saved) {
    ReportPathError("ERROR: ドライブ名の誤りです.");
    return 0;
  }
  // Saved before the first ChangeDirectory below, since RestoreDirectory returns to this value.
  MutableSavedDirectory() = *saved;
  if (!path) return 1;
  std::string rest = path->substr(prefix.size());
  if (rest.empty()) return 1;
  // The whole path is tried as a directory first. Only when that fails is its last part taken as a
  // file name, whose existence is not checked here.
  if (platform::dos::ChangeDirectory(prefix + rest) == 0) return 1;
  size_t separator = rest.find_last_of("\\/");
  if (separator == std::string::npos) {
    fileName = rest;
    return 1;
  }
  fileName = rest.substr(separator + 1);
  // A separator in first place is kept, as it is the root itself: "\A.FAX" gives "\" and "A.FAX",
  // while "\IN\A.FAX" gives "\IN".
  std::string directory = separator == 0 ? rest.substr(0, 1) : rest.substr(0, separator);
  if (platform::dos::ChangeDirectory(prefix + directory) != 0) {
    fileName.reset();
    ReportPathError("ERROR: 指定されたパスが見つかりません.");
    return 0;
  }
  return 1;
}

int RestoreDirectory() {
  return platform::dos::ChangeDirectory(MutableSavedDirectory()) == 0 ? 1 : 0;
}

}  // namespace qob::control
