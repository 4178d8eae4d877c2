// The page decode driver: produces the current page's image in the page store
// from its T.4 data, and completes normal-resolution pages.
#pragma once

#include <cstdint>
#include <functional>

namespace qob::t4 {

// Result codes of producing a page; 0 is success.
inline constexpr int kPageFileNotFound = -1;  // the file cannot be opened
inline constexpr int kPageReadFailed = -2;    // seek, page header or no data at all
inline constexpr int kPageDataError = -3;     // no EOL within a full search window; bad width

// A page of this many erroneous lines is refused, whatever reads it (unless
// /NOE): the decoder stops at the line that reaches it.
inline constexpr int kErrorLineLimit = 300;
// Whether kErrorLineLimit erroneous lines stop a page (/NOE ignores them).
enum class ErrorLineLimit : int16_t { Ignored = 0, StopsPage = 1 };
// Whether each decoded page writes its decode log qoblog.N (/LOG).
enum class DecodeLogging : int16_t { Off = 0, On = 1 };

// What the command line decides about decoding a page.
struct DecodeOptions {
  int rtcCount = 6;  // consecutive EOLs that end a page, 2 or more
  ErrorLineLimit errorLimit = ErrorLineLimit::StopsPage;
  DecodeLogging logging = DecodeLogging::Off;
  // Told when logging is On and the page's decode log cannot be created;
  // the page is decoded all the same, without a log.
  std::function<void(int page)> logUnavailable;
};

// Decodes page FaxFile.currentPage of FaxFile.name into the page store: lines
// until the end-of-page run of options.rtcCount EOLs, the end of the data,
// the line limit or the 300th erroneous line (when the limit stops a page),
// then the fill rows. Sets decodedLines, errorLines and totalLines; for
// STARFAX and raw coded files also pageOffset[currentPage + 1] and, at the
// end of the file, lastPage. Writes the decode log when options.logging is
// On. 0 or a result code above; a mapping failure throws the page store's
// MappingFailure to the recovery point.
int DecodePage(const DecodeOptions& options);

// Turns a normal-resolution page, whose lines stand in every second row, into
// full rows: each line doubled, then the fill rows; sets totalLines.
void CompleteNormalResolution();

// The Shift-JIS message of a negative DecodePage or ReadRawBitmap result.
const char* PageResultMessage(int result);
// The Shift-JIS message for a page stopped at 300 erroneous lines.
const char* TooManyErrorLinesMessage();

}  // namespace qob::t4
