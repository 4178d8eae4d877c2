// The file selector: the subdirectories and fax files of the current
// directory in two columns of fifteen, thirty to a list page, with a
// highlight moved by the cursor keys; and the directory search it lists with.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "container/fax_file.h"
#include "platform/dos.h"

namespace qob::ui {

// One directory entry as the DOS directory search returns it.
struct DirEntry {
  uint16_t time = 0;  // hours bits 15-11, minutes 10-5, seconds / 2 4-0
  uint16_t date = 0;  // year - 1980 bits 15-9, month 8-5, day 4-0
  uint32_t size = 0;
  char name[13] = {};  // the 8.3 name with its dot, NUL-terminated
  uint8_t attributes = 0;
};

inline constexpr int kEntriesPerListPage = 30;
inline constexpr int kEntriesPerColumn = 15;

// The listing: directories first, then files, each in the search's order.
// It holds every entry: its list pages go on for as long as the directory
// does (DOS memory once held 240 entries).
struct SelectorList {
  std::vector<DirEntry> entries;
};

// One open directory search.
struct DirectorySearch {
  platform::dos::FindData findData;
  DirEntry entry;             // the fields of the entry last handed out
  bool firstPending = false;  // the find-first result has not been handed out yet
};

// What the program that runs the selector gives it.
struct SelectorContext {
  // The drive prefix of the path argument ("B:" or empty), put before every
  // search pattern and directory change.
  std::string drivePrefix;
  const char* footer = "";  // the line at the window's foot (Shift-JIS)
  // Views the file the user picked: 1 when the selector is to go on, 0 when
  // the user quit.
  std::function<int(const char* fileName)> viewFile;
  // Opens a file (or a directory) dropped on the window, given as a host
  // path, as if named on the command line: 1 when the selector is to go on,
  // 0 when the user quit. Without it dropped files are ignored.
  std::function<int(const std::string& hostPath)> viewDroppedFile;
  // /ANY: the files of every format QOB reads are listed, not the format's.
  bool everyFormat = false;
};

// Runs until the user leaves with ESC or quits from a viewed file. The mouse
// works it too: a click moves the highlight, a click on the highlighted
// entry (or a double click) is RETURN, the wheel turns list pages.
void RunFileSelector(const SelectorContext& context);

// Fills the list for the current directory of the drive prefix: the
// directories ("." left out, ".." kept), then the files of the current
// format's mask. Returns the count.
// everyFormat: the files of every mask of kEveryFormatMasks.
int ScanDirectory(SelectorList& list, const std::string& drivePrefix, bool everyFormat = false);

// The file mask of a container format: "*.fax", "*.FFF", "*.BTF" or "*.*".
const char* SearchMask(container::FaxFormat format);

// The masks of the files QOB reads (any case): .FAX .FFF .BTF .TIF .TIFF .G3.
inline constexpr const char* kEveryFormatMasks[] = {"*.FAX", "*.FFF",  "*.BTF",
                                                    "*.TIF", "*.TIFF", "*.G3"};

// The window with its title, the footer line and the two columns.
void DrawSelectorFrame(int x, int y, const char* footer);
// The entries first[0..n-1] of a list page in their cells, blanks in the rest.
void DrawSelectorPage(const DirEntry* first, int n);
// One entry at the text cursor: 12 cells of name, then "<DIR>" or the date
// and time, 27 cells in all.
void DrawSelectorEntry(const DirEntry& entry, int ink, int paper);
// The 27 cells DrawSelectorEntry draws (Shift-JIS bytes, NUL-terminated).
void FormatSelectorEntry(const DirEntry& entry, char (&line)[28]);

// A search of `directory` (a drive prefix, or a path) for `pattern` with the
// DOS search attributes; nothing when the directory or the pattern finds nothing.
std::unique_ptr<DirectorySearch> OpenDirectorySearch(const char* directory, const char* pattern,
                                                     uint8_t attributes);
// The next entry of the search, or nothing at its end.
const DirEntry* NextDirectoryEntry(DirectorySearch* search);
void CloseDirectorySearch(std::unique_ptr<DirectorySearch>& search);

}  // namespace qob::ui
