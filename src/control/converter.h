// The batch converter: every page of each fax file given (and of each fax
// file in the directories given), produced as the viewer produces it, written
// as PBM, PNG, or one multi-page TIFF or PDF per file.
#pragma once

#include <string>
#include <vector>

#include "control/image_writers.h"

namespace qob::control {

enum class ImageFormat { Pbm, Png, Tiff, Pdf };

struct ConverterOptions {
  std::vector<std::string> inputs;  // the files and directories, as typed
  ImageFormat imageFormat = ImageFormat::Pbm;
  // /OUT: the prefix of one file's outputs, or with several inputs (or a
  // directory) the directory of all outputs. Empty: the current directory.
  std::string output;
  int page = 0;            // 1 to 99: only that page; 0: every page
  bool recursive = false;  // /R: directories with their subdirectories
  int jobs = 0;            // /J:n files converted at once; 0: one per core
  bool help = false;       // --help, -h
  bool version = false;    // --version
};

// Reads the converter's arguments (without the program's own name): the
// viewer's options through its parser, the output options, and the inputs.
// Fills CurrentRunSettings() and CurrentFaxFile() as the viewer's command line
// does. False on a usage error, with what is wrong in `problem`.
bool ParseConverterArguments(int count, const char* const* arguments, ConverterOptions& options,
                             std::string& problem);

// The output prefix when /OUT: is not given: the file's name without its
// directory, drive and extension, in the current directory.
std::string DefaultOutputPrefix(const std::string& file);

// The converter's usage text in English, ending with a newline.
std::string ConverterUsageText();

// Whether a file name has the extension of a fax file QOB reads (.FAX .FFF
// .BTF .TIF .TIFF .G3, any case): the files a directory contributes.
bool HasFaxExtension(const std::string& name);

// The current page of CurrentFaxFile() as the viewer shows it at full size,
// without the fill rows: FaxFile.width wide, decodedLines rows at fine and
// 2 x decodedLines at normal resolution. A mapping failure of the page store
// goes to the recovery point.
PageBitmap ReadPageBitmap();

// The standard output line of a page written (1-based page number):
// "page N: WIDTHxROWS RES CODING lines=D errors=E".
std::string PageReportLine(int pageNumber, const PageBitmap& page);

// Converts the inputs; the exit status: 0 done, 1 too little expanded memory
// (one file), 2 a file or a page that cannot be read, produced or written.
int RunConverter(const ConverterOptions& options);

// The converter program on its arguments (argv[0] its name): the usage or
// the version when asked, else a message and the usage for a bad argument
// (status 1), else the conversion. The machine is set up first, so that a
// bad setting ends the run with status 2 before anything else.
int ConverterMain(int argc, char** argv);

}  // namespace qob::control
