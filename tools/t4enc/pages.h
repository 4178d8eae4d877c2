// Fax pages drawn for tests and benchmarks: text set by netpbm's pbmtext,
// laid out as a business letter or a dense page of small print.
#pragma once

#include <string>
#include <string_view>

#include "t4enc/t4enc.h"

namespace qob::t4enc {

struct CommandResult {
  int status = -1;     // the exit status, -1 when the command could not be run
  std::string output;  // what it wrote to standard output
};

// Runs command through /bin/sh with input as its standard input.
CommandResult RunCommand(const std::string& command, std::string_view input = {});
// Whether a program of that name is on the PATH.
bool HaveCommand(const std::string& name);
// A fresh directory for this process's scratch files.
std::string ScratchDirectory();

// Text in pbmtext's built-in "bdf" (scale 1: about 7 x 13 pixels a character)
// or "fixed" font, enlarged by pbmpscale when scale is above 1. An empty bitmap
// when pbmtext cannot be run.
enum class Font { Bdf, Fixed };
Bitmap RenderText(const std::string& text, Font font, int scale);

// A one-page business letter: a letterhead, addresses, paragraphs, a table with
// ruled lines and a signature, laid out for the width (1728 or 2048) and
// clipped to height rows. page varies the text from page to page.
Bitmap DrawLetterPage(int width, int height, int page);
// A page filled edge to edge with small print, as a dense price list or form.
Bitmap DrawDenseTextPage(int width, int height);

}  // namespace qob::t4enc
