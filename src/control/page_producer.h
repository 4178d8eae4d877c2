// Opening a file and producing its pages, for the viewer and the converter
// alike: the file is read in the format the options chose, in the one its
// signature shows when that is another QOB reads, or in the one its content
// shows; raw T.4 data gets the parameters its lines show; each page comes
// from the decoder, the raw bitmap reader or the TIFF reader, normal pages
// completed, and the error-line limit is applied.
#pragma once

#include "control/run_settings.h"
#include "t4/decode_page.h"

namespace qob::control {

// An identification result beside the container's: raw T.4 data in which no
// EOL is found.
inline constexpr int kNoEolInData = -5;

// How a file's format is chosen.
enum class FormatChoice {
  Chosen,     // the options' format; a signature-checked one falls back to the file's signature
  ByContent,  // the signature, else raw T.4 data
};

// The choice the run's settings make: ByContent with /ANY, and in the
// converter when no format option was given.
FormatChoice FormatChoiceOf(const RunSettings& settings, bool converter);

// Sets FaxFile.format for the file FaxFile.name and identifies it, starting
// from the format fields the command line chose: the container's header, or,
// for raw T.4 data, the bit order, coding, width and resolution its data
// show, for the items the command line did not give. 0 or a negative result
// (container::kFileNotFound ... , kNoEolInData).
int IdentifyFile(const RunSettings& settings, FormatChoice choice);

// The Shift-JIS message of a negative IdentifyFile result, and the same in
// English.
const char* IdentifyMessage(int result);
const char* IdentifyMessageInEnglish(int result);

enum class PageOutcome { Produced, Failed, TooManyErrorLines };

struct ProducedPage {
  PageOutcome outcome = PageOutcome::Produced;
  int result = 0;  // for Failed: the reader's negative result
};

// Produces page FaxFile.currentPage in the page store: decoded, read as a
// raw bitmap or read from the TIFF file, then completed at normal resolution.
// A mapping failure goes to the recovery point.
ProducedPage ProducePage(const t4::DecodeOptions& options);

// The viewer's Shift-JIS message for a page that is not Produced, and the
// same in English.
const char* ProducedPageMessage(const ProducedPage& page);
const char* ProducedPageMessageInEnglish(const ProducedPage& page);

}  // namespace qob::control
