// Pages drawn with netpbm's pbmtext and laid out here.
#include "t4enc/pages.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace qob::t4enc {
namespace {

// A file that cannot be opened gives an empty string, just as an empty file does, so callers have
// to judge success by something else, such as an exit status.
std::string ReadWholeFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// Inside single quotes the shell takes each character literally except the quote itself, so that
// one closes the string, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

// Draws text lines one by one so that the line pitch is ours, not pbmtext's.
struct TextBlock {
  // Held by reference, so the bitmap must outlive the block; several blocks may draw on one sheet.
  Bitmap& page;
  int x;
  int y;
  int lineHeight;
  Font font = Font::Bdf;
  int scale = 2;

  // Draws at the current y and then moves down one pitch. Empty text draws nothing but still takes
  // up its line.
  void Line(const std::string& text) {
    if (!text.empty()) page.Paste(RenderText(text, font, scale), x, y);
    y += lineHeight;
  }
  // Thickens strokes by drawing the glyphs twice, one pixel apart. This works because Paste sets
  // black pixels and leaves the others alone, so the second copy cannot erase the first.
  void Bold(const std::string& text) {
    Bitmap glyphs = RenderText(text, font, scale);
    page.Paste(glyphs, x, y);
    page.Paste(glyphs, x + 1, y);
    y += lineHeight;
  }
};

// The line breaks are set by hand, as nothing here wraps text to the page width. DrawLetterPage
// picks entries modulo 3, so a change in their number has to be made there too.
const char* const kParagraphs[] = {
    "Thank you for your enquiry of 14 March concerning the supply of thermal\n"
    "fax paper rolls and toner cartridges for your branch offices. We are\n"
    "pleased to confirm the prices below, which hold until the end of June.\n"
    "Delivery is free of charge for orders above 50,000 yen; smaller orders\n"
    "carry a handling charge of 1,200 yen per consignment.",
    "Please note that the A4 rolls (210 mm x 30 m) are now packed in boxes\n"
    "of six, and that the B4 rolls are available on request only. Orders\n"
    "received by 3 p.m. are dispatched the same day by express courier.",
    "Should you have any questions about this quotation, or wish to arrange\n"
    "a visit by our sales representative, do not hesitate to call us on\n"
    "03-3456-7890 or send a fax to 03-3456-7891. We look forward to your order.",
};

// Appends to lines without clearing it; a newline at the very end of text adds no empty line.
void SplitLines(const std::string& text, std::vector<std::string>& lines) {
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
}

}  // namespace

// Input and output pass through scratch files, so the call returns once the command has finished
// and all its output can be read at once.
CommandResult RunCommand(const std::string& command, std::string_view input) {
  // The counter gives successive calls their own file names: cmd0.in and cmd0.out, then cmd1.in
  // and cmd1.out.
  static int serial = 0;
  std::string base = ScratchDirectory() + "/cmd" + std::to_string(serial++);
  std::string inputPath = base + ".in";
  std::string outputPath = base + ".out";
  {
    // The inner scope closes the file, and so flushes it, before the shell opens it for reading.
    std::ofstream file(inputPath, std::ios::binary);
    file.write(input.data(), std::streamsize(input.size()));
  }
  // The parentheses make the redirections apply to a whole pipeline. Without them, in "a | b", the
  // input file would go to b instead of a.
  std::string line = "(" + command + ") <" + inputPath + " >" + outputPath + " 2>/dev/null";
  int status = std::system(line.c_str());
  CommandResult result;
  // The status stays -1 when no shell could be started or it was ended by a signal. A program the
  // shell cannot find shows up as the shell's own status 127, and a pipeline reports the status of
  // its last command.
  if (status != -1 && WIFEXITED(status)) result.status = WEXITSTATUS(status);
  result.output = ReadWholeFile(outputPath);
  std::filesystem::remove(inputPath);
  std::filesystem::remove(outputPath);
  return result;
}

bool HaveCommand(const std::string& name) {
  std::string line = "command -v " + ShellQuote(name) + " >/dev/null 2>&1";
  return std::system(line.c_str()) == 0;
}

// The process's scratch directory, removed with what it holds when the
// process ends; a forked child that ends leaves it to the process that made it.
class Scratch {
 public:
  Scratch()
      : owner_(getpid()),
        path_((std::filesystem::temp_directory_path() / ("qob-t4enc-" + std::to_string(owner_)))
                  .string()) {
    std::filesystem::create_directories(path_);
  }
  ~Scratch() {
    if (getpid() != owner_) return;
    // The overload with an error code reports a failed removal there instead of throwing out of a
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  // A copy would remove the directory while the other object still names it.
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  const std::string& path() const { return path_; }

 private:
  // Must stay declared before path_: members are initialized in declaration order, and path_ is
  // built from owner_.
  pid_t owner_;
  std::string path_;
};

std::string ScratchDirectory() {
  // Made on the first call and destroyed with the other statics at normal exit, so a process that
  // never asks for it creates no directory.
  static const Scratch scratch;
  return scratch.path();
}

// Bdf is pbmtext's default and needs no option. Bdf at scale 4 runs "pbmtext -nomargins |
// pbmpscale 4". The text goes in as standard input, so it needs no shell quoting.
Bitmap RenderText(const std::string& text, Font font, int scale) {
  std::string command = "pbmtext -nomargins";
  if (font == Font::Fixed) command += " -builtin fixed";
  if (scale > 1) command += " | pbmpscale " + std::to_string(scale);
  CommandResult result = RunCommand(command, text + "\n");
  // In the scaled case this is the status of pbmpscale; should pbmtext fail before it, ParsePbm
  // still turns output that is not a PBM into an empty bitmap.
  if (result.status != 0) return {};
  return ParsePbm(result.output);
}

// Draws from top to bottom at fixed rows, with horizontal positions taken from the margins: width
// 1728 gives left 123 and right 1605. Whatever falls outside the sheet is clipped by Bitmap::Set.
Bitmap DrawLetterPage(int width, int height, int page) {
  Bitmap sheet(width, height);
  int left = width / 14;
  int right = width - left;
  // Letterhead: the company name large and bold, a double rule under it.
  TextBlock head{sheet, left, 90, 80, Font::Bdf, 4};
  head.Bold(page % 2 == 0 ? "ACME Office Supplies Co., Ltd." : "ACME Office Supplies - Order");
  sheet.FillRect(left, 180, right - left, 6, true);
  sheet.FillRect(left, 192, right - left, 2, true);
  TextBlock address{sheet, left, 210, 30};
  address.Line("2-14-7 Kanda Nishiki-cho, Chiyoda-ku, Tokyo 101-0054");
  address.Line("Telephone 03-3456-7890   Facsimile 03-3456-7891");

  TextBlock to{sheet, left, 330, 30};
  to.Line("To:   Mr. K. Tanaka, Purchasing Department");
  to.Line("      Yokohama Marine Insurance, Branch Office");
  to.Line("Date: 21 March 1994           Page " + std::to_string(page + 1));
  to.Line("Re:   Quotation No. " + std::to_string(9400 + page * 17));

  TextBlock body{sheet, left, 500, 30};
  body.Line("Dear Mr. Tanaka,");
  body.y += 14;
  for (int p = 0; p < 3; ++p) {
    std::vector<std::string> lines;
    // The page number rotates the order: page 1 prints paragraphs 1, 2, 0. All three appear on
    // each page, so the table starts at the same row whatever the page.
    SplitLines(kParagraphs[(p + page) % 3], lines);
    for (const std::string& line : lines) body.Line(line);
    body.y += 18;
  }

  // A price table with ruled lines.
  const char* const kRows[][4] = {
      {"Item", "Description", "Unit", "Price"},
      {"FX-210", "Thermal paper roll A4, 30 m", "box of 6", "4,800"},
      {"FX-257", "Thermal paper roll B4, 30 m", "box of 6", "5,600"},
      {"TN-40", "Toner cartridge, black", "each", "12,500"},
      {"DR-40", "Drum unit, 20,000 pages", "each", "18,000"},
      {"CL-1", "Cleaning kit", "each", "1,500"},
  };
  // Column edges as offsets from the left margin: five edges bound four columns, and the last one
  // falls on the right margin.
  const int columns[] = {0, 180, 760, 1000, right - left};
  int tableTop = body.y + 10;
  int rowHeight = 44;
  int rows = int(std::size(kRows));
  // Six rows need seven rules; the two that enclose the heading row are thicker.
  for (int r = 0; r <= rows; ++r)
    sheet.FillRect(left, tableTop + r * rowHeight, right - left, r == 0 || r == 1 ? 4 : 2, true);
  // The extra 2 carries the vertical rules through the thickness of the bottom rule.
  for (int c : columns) sheet.FillRect(left + c, tableTop, 3, rows * rowHeight + 2, true);
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < 4; ++c) {
      TextBlock cell{sheet, left + columns[c] + 14, tableTop + r * rowHeight + 10, 30};
      if (r == 0) {
        cell.Bold(kRows[r][c]);
      } else {
        cell.Line(kRows[r][c]);
      }
    }
  }
  // A shaded total row, as a fax shows a grey fill: a pattern of dots.
  int totalTop = tableTop + rows * rowHeight + 30;
  // One dot in each 3 by 3 cell, with every other row of dots shifted right by one pixel.
  for (int y = totalTop; y < totalTop + 40; y += 3)
    for (int x = left + columns[3]; x < right; x += 3) sheet.Set(x + (y / 3) % 2, y, true);
  TextBlock total{sheet, left + columns[2] + 14, totalTop + 6, 30};
  // The amount is the sum of the five prices in kRows and has to be changed along with them.
  total.Bold("Total (excl. tax)     42,400 yen");

  TextBlock closing{sheet, left, totalTop + 110, 30};
  closing.Line("Yours sincerely,");
  closing.y += 60;
  // A signature: a looping stroke drawn point by point.
  for (int t = 0; t < 600; ++t) {
    // Half a pixel a step makes the stroke 300 pixels wide; the two sines keep it within 24 pixels
    // of its middle row.
    int x = left + 20 + t / 2;
    int y = closing.y - 30 + int(18 * std::sin(t / 11.0) + 6 * std::sin(t / 3.0));
    sheet.FillRect(x, y, 3, 3, true);
  }
  closing.y += 20;
  closing.Line("Hiroshi Yamamoto");
  closing.Line("Sales Manager");
  // Placed from the bottom edge, unlike the rows above it, so a sheet of much less than 1600 rows
  // would run the footer into the closing lines.
  sheet.FillRect(left, height - 90, right - left, 2, true);
  TextBlock footer{sheet, left, height - 80, 20, Font::Fixed, 1};
  footer.Line(
      "ACME Office Supplies Co., Ltd. - registered office Tokyo - this facsimile is "
      "intended for the addressee only");
  return sheet;
}

Bitmap DrawDenseTextPage(int width, int height) {
  Bitmap sheet(width, height);
  std::ostringstream text;
  const char* const kWords[] = {"invoice", "delivery", "order", "yen",   "quantity",
                                "carton",  "2,480",    "A4",    "B4",    "toner",
                                "paper",   "04/11",    "No.",   "Osaka", "Tokyo",
                                "express", "12,345",   "ref:",  "dept.", "total"};
  // A fixed seed makes the page the same on each run, so results can be compared.
  unsigned seed = 12345;
  int columnsOfText = (width - 80) / 7;  // the fixed font is 7 pixels a character
  int lineCount = (height - 40) / 14;
  for (int line = 0; line < lineCount; ++line) {
    std::string row = std::to_string(1000 + line) + " ";
    // The longest addition is an eight-letter word with " | ", 11 characters. A row that still
    // enters the loop is at least 11 short of columnsOfText, so it cannot overrun: at width 1728,
    // 224 + 11 = 235.
    while (int(row.size()) < columnsOfText - 10) {
      seed = seed * 1103515245u + 12345u;
      // Takes higher bits because the low bits of such a generator repeat after short periods; the
      // unsigned product wraps by definition.
      row += kWords[(seed >> 16) % std::size(kWords)];
      row += (seed >> 8) % 5 == 0 ? " | " : " ";
    }
    text << row << "\n";
  }
  // The whole page is set in one pbmtext run, which saves starting a process for each line.
  Bitmap print = RenderText(text.str(), Font::Fixed, 1);
  sheet.Paste(print, 40, 20);
  return sheet;
}

}  // namespace qob::t4enc
