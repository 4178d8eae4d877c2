// The DOS file services (interrupt 21h) on host files: open, read, write,
// seek, close, existence test and create, with DOS's rules for names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace qob::platform::dos {

enum class SeekFrom { Start = 0, Current = 1, End = 2 };

// Host path for a DOS name: '\' and '/' both separate directories; each
// component is found by an exact match first, then by one that ignores the
// case of A-Z. A name that cannot be resolved gives its literal host form
// (so that creating it works and opening it fails).
std::string ResolveHostPath(const std::string& dosName);

// Opens a file read-only without text translation (3D00h); a handle >= 0 or -1.
int OpenRead(const std::string& name);
// Creates or truncates a file for writing (3Ch); a handle >= 0 or -1.
int Create(const std::string& name);
// Reads up to count bytes (3Fh): the number read, or -1 on failure.
long Read(int handle, void* buffer, size_t count);
// Writes count bytes (40h): the number written, or -1 on failure.
long Write(int handle, const void* buffer, size_t count);
// Moves the file pointer (42h): the new position, or -1 on failure.
int64_t Seek(int handle, int64_t offset, SeekFrom from);
// Closes a handle (3Eh): 0, or -1 for a handle that is not open.
int Close(int handle);
// Whether the name names an existing file (4300h succeeds on a plain file).
bool Exists(const std::string& name);
// The length of an open file, the position unchanged (seek to the end and back).
int64_t Length(int handle);

}  // namespace qob::platform::dos
