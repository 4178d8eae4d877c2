// Where the program keeps its cache files (the half-width font cache and the
// parsed host font): beside the program while it runs from its build tree,
// otherwise in the user's cache directory.
#pragma once

#include <string>

namespace qob::platform {

// The directory, with its trailing separator, for the cache files of a
// program in `programDirectory` (given with its trailing separator, '\' or
// '/'): that directory itself when it holds the build's CMakeCache.txt and
// can be written; otherwise $XDG_CACHE_HOME/qob/ (an absolute XDG_CACHE_HOME
// only), else $HOME/.cache/qob/. Empty when there is neither. The user's
// directory need not exist yet: MakeCacheDirectory creates it.
std::string CacheDirectory(const std::string& programDirectory);

// Creates the cache directory and its parents as needed (private to the
// user); whether it exists afterwards.
bool MakeCacheDirectory(const std::string& directory);

}  // namespace qob::platform
