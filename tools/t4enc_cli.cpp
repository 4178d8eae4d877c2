// t4enc: codes PBM pages as T.4 and writes them into one of the fax containers
// the viewer reads (used by tools/make-samples).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "t4enc/t4enc.h"

namespace {

using namespace qob::t4enc;

// Exits with status 1, while main returns 2 for a page that can't be read or an output that can't
// be written. Since it never returns, callers need no code after it.
[[noreturn]] void Usage() {
  std::fputs(
      "usage: t4enc FORMAT [option...] -o OUTPUT PAGE.pbm...\n"
      "  FORMAT  starfax | fff | btf | def | bet | t4 (one page, no container)\n"
      "  --normal       normal resolution (default fine); one PBM row per coded line\n"
      "  --mr[=K]       Modified READ, K lines per one-dimensional line (default 4)\n"
      "  --msb          most significant bit first (default least significant first)\n"
      "  --fill         fill bits so that every EOL ends on a byte boundary\n"
      "  --header N     def: N bytes before the first page\n",
      stderr);
  std::exit(1);
}

}  // namespace

// All pages are read, then coded, then packed into one byte vector, and WriteFile comes last, so
// an earlier failure ends the run before the output is written.
int main(int argc, char** argv) {
  if (argc < 2) Usage();
  std::string format = argv[1];
  EncodeOptions options;
  bool fine = true;
  int header = 0;
  std::string output;
  std::vector<std::string> inputs;
  for (int i = 2; i < argc; ++i) {
    std::string argument = argv[i];
    if (argument == "--normal") {
      fine = false;
    } else if (argument.rfind("--mr", 0) == 0) {
      options.coding = Coding::MR;
      // "--mr=" is five characters, so the number starts at index 5: "--mr=8" has size 6 and gives
      // k = 8. A bare "--mr" or "--mr=" leaves k at its default.
      if (argument.size() > 5 && argument[4] == '=') options.k = std::atoi(argument.c_str() + 5);
    } else if (argument == "--msb") {
      options.bitOrder = BitOrder::MsbFirst;
    } else if (argument == "--fill") {
      options.fill = true;
    } else if (argument == "--header" && i + 1 < argc) {
      // The increment consumes the value so that the loop doesn't take it for a page. With no
      // value after it, the option falls through to the leading '-' test and ends in Usage.
      header = std::atoi(argv[++i]);
    } else if (argument == "-o" && i + 1 < argc) {
      output = argv[++i];
    } else if (!argument.empty() && argument[0] == '-') {
      Usage();
    } else {
      inputs.push_back(argument);
    }
  }
  if (output.empty() || inputs.empty()) Usage();
  // Handled after the loop so that it overrides --mr wherever that stands on the command line, and
  // before EncodePage and CodedPage use the options.
  if (format == "btf") {
    // Let's Beat Fax pages are always MH, most significant bit first.
    options.coding = Coding::MH;
    options.bitOrder = BitOrder::MsbFirst;
  }

  std::vector<Bitmap> images;
  for (const std::string& input : inputs) {
    Bitmap image = ReadPbmFile(input);
    if (image.width == 0) {
      std::fprintf(stderr, "t4enc: %s is not a PBM image\n", input.c_str());
      return 2;
    }
    images.push_back(std::move(image));
  }
  std::vector<CodedPage> pages;
  std::vector<std::vector<uint8_t>> streams;
  for (const Bitmap& image : images) {
    CodedPage page{EncodePage(image, options), fine, image.width, options.coding, options.bitOrder};
    // Copied before the move below, which would leave page.data empty.
    streams.push_back(page.data);
    pages.push_back(std::move(page));
  }

  std::vector<uint8_t> bytes;
  if (format == "starfax") {
    // The first page alone decides the 2048 flag for the whole file.
    bytes = WriteStarfax(streams, fine, images[0].width == 2048);
  } else if (format == "fff") {
    bytes = WriteFff(pages);
  } else if (format == "btf") {
    bytes = WriteBtf(pages);
  } else if (format == "def") {
    bytes = WriteRawCoded(streams, header);
  } else if (format == "bet") {
    // Takes the image itself, not its coded stream, so the coding options don't affect this
    // output.
    bytes = WriteRawBitmap(images[0]);
  } else if (format == "t4") {
    bytes = streams[0];
  } else {
    // An unknown format is noticed only here, after the pages have been coded.
    Usage();
  }
  if (!WriteFile(output, bytes)) {
    std::fprintf(stderr, "t4enc: cannot write %s\n", output.c_str());
    return 2;
  }
  return 0;
}
