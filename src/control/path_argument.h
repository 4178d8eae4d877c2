// The path argument of the command line: its drive prefix, the directory it
// makes current and the file it names, and the directory to restore at exit.
#pragma once

#include <optional>
#include <string>

namespace qob::control {

// The drive letter and colon exactly as typed at the start of the path
// argument ("B:", "b:"), or the empty string. It goes before every file name
// opened and every search pattern.
const std::string& DrivePrefix();

// Puts another drive prefix in force (a file dropped on the window is a host
// path, opened without one) or the one before back.
void SetDrivePrefix(const std::string& prefix);

// The current directory of the path's drive (or of the host) as it was at
// start, made current again at exit.
const std::string& SavedDirectory();

// Splits the path argument: takes its drive prefix, saves that drive's
// current directory, and makes current the directory it names (the whole
// path when it is a directory, else the part before the last '\' or '/').
// 1 accepted, with fileName set to the file-name part or to nothing (the
// selector is to list the current directory); 0 rejected after one of the two
// path errors has been printed to standard error.
int SplitPathArgument(const std::optional<std::string>& path, std::optional<std::string>& fileName);

// Makes SavedDirectory current again: 1 on success, 0 on failure.
int RestoreDirectory();

}  // namespace qob::control
