// The file selector and the directory search it lists with.
#include "ui/file_selector.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <string>

#include "pc98/key_codes.h"
#include "pc98/keyboard.h"
#include "platform/codepage.h"
#include "platform/console.h"
#include "platform/mouse.h"
#include "ui/frame.h"
#include "ui/windows.h"

namespace qob::ui {
namespace {

// The text area of the window and its columns.
constexpr int kWindowWidth = 448;
constexpr int kWindowHeight = 320;
constexpr int kListHeight = 294;  // what the window is centred by
constexpr int kColumnWidth = 224;
constexpr int kColumnHeight = 300;
constexpr int kRowHeight = 20;
constexpr int kCellsPerColumn = 28;
constexpr int kEntryCells = 27;

constexpr int kNormalInk = 8;
constexpr int kNormalPaper = 11;
constexpr int kSelectedInk = 11;
constexpr int kSelectedPaper = 8;
constexpr int kBannerInk = 2;
constexpr int kSeparatorColour = 9;

// The cell of entry k of a list page.
void SetEntryCursor(int k) {
  SetTextCursor(kCellsPerColumn * (k / kEntriesPerColumn), k % kEntriesPerColumn);
}

// Whether the byte at `index` is the second byte of a Shift-JIS pair.
bool IsTrailByte(const std::string& text, size_t index) {
  size_t i = 0;
  while (i < index) {
    auto c = static_cast<unsigned char>(text[i]);
    bool lead = platform::IsSjisLeadByte(c);
    if (lead && i + 1 == index) return true;
    i += lead ? 2 : 1;
  }
  return false;
}

// The list-page entry (0-29) whose cell row covers screen pixel (px, py) of
// the window at (x, y), or -1.
int EntryAt(int x, int y, int px, int py) {
  if (px < x || px >= x + 2 * kColumnWidth || py < y || py >= y + kColumnHeight) return -1;
  const int column = (px - x) / kColumnWidth;
  const int row = (py - y) / kRowHeight;
  return kEntriesPerColumn * column + row;
}

// What the selector acts on next: a key, or the mouse made into one, or a
// file dropped on the window.
struct SelectorInput {
  pc98::KeyCode key = 0;  // 0: nothing to do (the highlight may have moved)
  std::optional<std::string> droppedFile;
};

// Waits for a key or the mouse. A click on an entry moves the highlight
// there, a click on the highlighted entry is RETURN (so the second click of
// a double click opens what the first one chose); a wheel notch turns one
// list page.
SelectorInput ReadSelectorInput(int x, int y, int entriesOnPage, int& cursor) {
  using Kind = platform::mouse::MouseEvent::Kind;
  SelectorInput input;
  platform::console::WaitForInputOrPointer();
  if ((input.droppedFile = platform::mouse::TakeDroppedFile())) return input;
  if (const std::optional<platform::mouse::MouseEvent> event = platform::mouse::TakeEvent()) {
    if (event->kind == Kind::Wheel && event->wheelY != 0) {
      input.key = event->wheelY > 0 ? pc98::kKeyRollDown : pc98::kKeyRollUp;
    } else if (event->kind == Kind::Press) {
      const int entry = EntryAt(x, y, event->x, event->y);
      if (entry >= 0 && entry < entriesOnPage) {
        if (entry == cursor) input.key = pc98::kKeyReturn;
        cursor = entry;
      }
    }
    return input;
  }
  input.key = pc98::ReadKey();
  return input;
}

}  // namespace

const char* SearchMask(container::FaxFormat format) {
  switch (format) {
    case container::FaxFormat::Starfax:
      return "*.fax";
    case container::FaxFormat::Fff:
      return "*.FFF";
    case container::FaxFormat::LetsBeatFax:
      return "*.BTF";
    default:
      return "*.*";
  }
}

std::unique_ptr<DirectorySearch> OpenDirectorySearch(const char* directory, const char* pattern,
                                                     uint8_t attributes) {
  std::unique_ptr<DirectorySearch> search(new (std::nothrow) DirectorySearch{});
  if (!search) return nullptr;
  std::string path = directory;
  size_t proper = platform::dos::DriveOfName(path) > 0 ? 2 : 0;
  std::string name = path.substr(proper);
  if (!name.empty() && name != "\\" && name != "/") {
    size_t last = path.size() - 1;
    if ((path[last] == '\\' || path[last] == '/') && !IsTrailByte(path, last)) path.pop_back();
    platform::dos::FindData probe;
    if (platform::dos::FindFirst(path, platform::dos::kAttributeDirectory, probe) != 0) {
      return nullptr;
    }
    path += '\\';
  }
  path += pattern;
  if (platform::dos::FindFirst(path, attributes, search->findData) != 0) return nullptr;
  search->firstPending = true;
  return search;
}

const DirEntry* NextDirectoryEntry(DirectorySearch* search) {
  if (search == nullptr) return nullptr;
  if (search->firstPending) {
    search->firstPending = false;
  } else if (platform::dos::FindNext(search->findData) != 0) {
    return nullptr;
  }
  const platform::dos::FindData& data = search->findData;
  DirEntry& entry = search->entry;
  entry.time = data.time;
  entry.date = data.date;
  entry.size = data.size;
  std::memcpy(entry.name, data.name, sizeof entry.name);
  entry.name[sizeof entry.name - 1] = '\0';
  entry.attributes = data.attribute;
  return &entry;
}

void CloseDirectorySearch(std::unique_ptr<DirectorySearch>& search) {
  search.reset();
}

int ScanDirectory(SelectorList& list, const std::string& drivePrefix, bool everyFormat) {
  // One search for every entry gives both parts of the list in the order the
  // search returns them: the directories ("." left out), and the plain files
  // that the format's mask matches (a search without the directory bit would
  // give the same files; each file is looked at once instead of twice).
  list.entries.clear();
  std::vector<DirEntry> files;
  const char* mask = SearchMask(container::CurrentFaxFile().format);
  std::unique_ptr<DirectorySearch> search =
      OpenDirectorySearch(drivePrefix.c_str(), "*.*", platform::dos::kAttributeDirectory);
  while (const DirEntry* entry = NextDirectoryEntry(search.get())) {
    if ((entry->attributes & platform::dos::kAttributeDirectory) != 0) {
      if (std::strcmp(entry->name, ".") != 0) list.entries.push_back(*entry);
    } else if (everyFormat ? std::any_of(std::begin(kEveryFormatMasks), std::end(kEveryFormatMasks),
                                         [entry](const char* each) {
                                           return platform::dos::MatchesMask(entry->name, each);
                                         })
                           : platform::dos::MatchesMask(entry->name, mask)) {
      files.push_back(*entry);
    }
  }
  CloseDirectorySearch(search);
  list.entries.insert(list.entries.end(), files.begin(), files.end());
  return static_cast<int>(list.entries.size());
}

void FormatSelectorEntry(const DirEntry& entry, char (&line)[28]) {
  std::string name(entry.name, strnlen(entry.name, sizeof entry.name));
  std::string base = name;
  std::string extension;
  bool hasExtension = false;
  if (!name.empty() && name[0] != '.') {
    size_t dot = name.find('.');
    if (dot != std::string::npos) {
      base = name.substr(0, dot);
      extension = name.substr(dot + 1);
      hasExtension = true;
    }
  }
  char namePart[16];
  std::snprintf(namePart, sizeof namePart, "%-8.8s%c%-3.3s", base.c_str(), hasExtension ? '.' : ' ',
                extension.c_str());
  char rest[32];
  if ((entry.attributes & platform::dos::kAttributeDirectory) != 0) {
    std::snprintf(rest, sizeof rest, " <DIR>         ");
  } else {
    int year = ((entry.date >> 9) + 1980) % 100;
    int month = (entry.date >> 5) & 0x0F;
    int day = entry.date & 0x1F;
    int hours = entry.time >> 11;
    int minutes = (entry.time >> 5) & 0x3F;
    std::snprintf(rest, sizeof rest, " %02d-%02d-%02d %02d-%02d", year, month, day, hours, minutes);
  }
  std::string text = std::string(namePart) + rest;
  text.resize(sizeof line - 1, ' ');
  std::memcpy(line, text.c_str(), sizeof line);
}

void DrawSelectorEntry(const DirEntry& entry, int ink, int paper) {
  char line[28];
  FormatSelectorEntry(entry, line);
  PutText(line, ink, paper);
}

void DrawSelectorFrame(int x, int y, const char* footer) {
  OpenTextWindow("F I L E", x, y, kWindowWidth, kWindowHeight);
  SetTextCursor(1, 15);
  PutText(footer, kBannerInk, kNormalPaper);
  for (int c = 0; c < 2; ++c) {
    int columnX = x + kColumnWidth * c;
    DrawBevelBox(BevelStyle::Sunken, columnX, y, kColumnWidth, kColumnHeight, 1, -1);
    for (int i = 1; i < kEntriesPerColumn; ++i) {
      DrawLine(columnX + 2, y + kRowHeight * i, columnX + kColumnWidth - 3, y + kRowHeight * i,
               kSeparatorColour);
    }
  }
}

void DrawSelectorPage(const DirEntry* first, int n) {
  static const std::string blanks(kEntryCells, ' ');
  for (int c = 0; c < 2; ++c) {
    for (int r = 0; r < kEntriesPerColumn; ++r) {
      SetTextCursor(kCellsPerColumn * c, r);
      int k = kEntriesPerColumn * c + r;
      if (k < n) {
        DrawSelectorEntry(first[k], kNormalInk, kNormalPaper);
      } else {
        PutText(blanks.c_str(), kNormalInk, kNormalPaper);
      }
    }
  }
}

void RunFileSelector(const SelectorContext& context) {
  const Rect window = CurrentScreenLayout().pageWindow;
  const int x = (window.width - kWindowWidth) / 2 + window.x;
  const int y = (window.height - kListHeight) / 2 + window.y;
  static SelectorList list;
  int count = 0;
  int page = 0;
  int shownPage = -1;
  int entriesOnPage = 0;
  int cursor = 0;
  int shownCursor = 0;
  bool rescan = true;
  bool redraw = false;
  DrawSelectorFrame(x, y, context.footer);
  for (;;) {
    pc98::FlushKeyboard();
    if (rescan) {
      count = ScanDirectory(list, context.drivePrefix, context.everyFormat);
      if (count == 0) {
        ShowMessage("%s", platform::Sjis("ファイルがありません."));
        CloseTextWindow();
        return;
      }
      rescan = false;
      page = 0;
      shownPage = -1;
    }
    const DirEntry* first = &list.entries[static_cast<size_t>(kEntriesPerListPage * page)];
    if (shownPage != page) {
      entriesOnPage = std::min(count - kEntriesPerListPage * page, kEntriesPerListPage);
      cursor = shownCursor = 0;
      DrawSelectorPage(first, entriesOnPage);
      SetEntryCursor(cursor);
      DrawSelectorEntry(first[cursor], kSelectedInk, kSelectedPaper);
      shownPage = page;
    } else if (shownCursor != cursor) {
      SetEntryCursor(shownCursor);
      DrawSelectorEntry(first[shownCursor], kNormalInk, kNormalPaper);
      SetEntryCursor(cursor);
      DrawSelectorEntry(first[cursor], kSelectedInk, kSelectedPaper);
      shownCursor = cursor;
    } else if (redraw) {
      DrawSelectorPage(first, entriesOnPage);
      SetEntryCursor(cursor);
      DrawSelectorEntry(first[cursor], kSelectedInk, kSelectedPaper);
      redraw = false;
    }
    const SelectorInput input = ReadSelectorInput(x, y, entriesOnPage, cursor);
    if (input.droppedFile) {
      // Opened as if named on the command line; the list comes back as it
      // was, whatever the dropped file's viewing lists meanwhile.
      if (!context.viewDroppedFile) continue;
      CloseTextWindow();
      const SelectorList shown = list;
      const int result = context.viewDroppedFile(*input.droppedFile);
      list = shown;
      if (result == 0) return;
      const Rect pageWindow = CurrentScreenLayout().pageWindow;
      FillRect(pageWindow.x, pageWindow.y, pageWindow.width, pageWindow.height, 0, 0);
      DrawSelectorFrame(x, y, context.footer);
      redraw = true;
      continue;
    }
    const pc98::KeyCode key = input.key;
    const DirEntry& selected = first[cursor];
    switch (key) {
      case pc98::kKeyEscape:
        CloseTextWindow();
        return;
      case pc98::kKeyReturn:
        if ((selected.attributes & platform::dos::kAttributeDirectory) != 0) {
          // A change that fails leaves the directory as it was; it is listed again.
          platform::dos::ChangeDirectory(context.drivePrefix + selected.name);
          rescan = true;
        } else {
          CloseTextWindow();
          if (context.viewFile(selected.name) == 0) return;
          const Rect pageWindow = CurrentScreenLayout().pageWindow;
          FillRect(pageWindow.x, pageWindow.y, pageWindow.width, pageWindow.height, 0, 0);
          DrawSelectorFrame(x, y, context.footer);
          redraw = true;
        }
        break;
      case pc98::kKeyRollUp:
        if (page > 0) --page;
        break;
      case pc98::kKeyRollDown:
        if (page + 1 <= (count - 1) / kEntriesPerListPage) ++page;
        break;
      case pc98::kKeyUp:
        if (cursor > 0) --cursor;
        break;
      case pc98::kKeyDown:
        if (cursor + 1 < entriesOnPage) ++cursor;
        break;
      case pc98::kKeyLeft:
        if (cursor >= kEntriesPerColumn) cursor -= kEntriesPerColumn;
        break;
      case pc98::kKeyRight:
        if (cursor < kEntriesPerColumn && cursor + kEntriesPerColumn < entriesOnPage) {
          cursor += kEntriesPerColumn;
        }
        break;
      default:
        break;
    }
  }
}

}  // namespace qob::ui
