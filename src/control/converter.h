// The batch converter: every page of a fax file, produced as the viewer
// produces it, written as PBM, PNG or one multi-page TIFF.
#pragma once

#include <string>

#include "control/image_writers.h"

namespace qob::control {

enum class ImageFormat { Pbm, Png, Tiff };

struct ConverterOptions {
  std::string file;  // the fax file, as typed
  ImageFormat imageFormat = ImageFormat::Pbm;
  std::string outputPrefix;  // empty: the file's name without its extension
  int page = 0;              // 1 to 99: only that page; 0: every page
};

// Reads the converter's arguments (without the program's own name): the
// viewer's options through its parser, the output options, and one file.
// Fills CurrentRunSettings() and CurrentFaxFile() as the viewer's command line
// does. False on a usage error, with what is wrong in `problem`.
bool ParseConverterArguments(int count, const char* const* arguments, ConverterOptions& options,
                             std::string& problem);

// The output prefix when /OUT: is not given: the file's name without its
// directory, drive and extension, in the current directory.
std::string DefaultOutputPrefix(const std::string& file);

// The converter's usage text, Shift-JIS, ending with a newline.
std::string ConverterUsageText();

// The current page of CurrentFaxFile() as the viewer shows it at full size,
// without the fill rows: FaxFile.width wide, decodedLines rows at fine and
// 2 x decodedLines at normal resolution. A mapping failure of the page store
// goes to the recovery point.
PageBitmap ReadPageBitmap();

// The standard output line of a page written (1-based page number):
// "page N: WIDTHxROWS RES CODING lines=D errors=E".
std::string PageReportLine(int pageNumber, const PageBitmap& page);

// Produces and writes the pages; the exit status: 0 done, 1 too little
// expanded memory, 2 a page that cannot be produced or written.
int RunConverter(const ConverterOptions& options);

}  // namespace qob::control
