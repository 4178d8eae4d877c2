// The page decode driver: produces the current page's image in the page store
// from its T.4 data, and completes normal-resolution pages.
#pragma once

namespace qob::t4 {

// Result codes of producing a page; 0 is success.
inline constexpr int kPageFileNotFound = -1;  // the file cannot be opened
inline constexpr int kPageReadFailed = -2;    // seek, page header or no data at all
inline constexpr int kPageDataError = -3;     // no EOL within a full search window; bad width

// Decodes page FaxFile.currentPage of FaxFile.name into the page store: lines
// until the end-of-page run of RunSettings.rtcCount EOLs, the end of the data,
// the line limit or the 300th erroneous line (with checkErrorLines), then the
// fill rows. Sets decodedLines, errorLines and totalLines; for STARFAX and raw
// coded files also pageOffset[currentPage + 1] and, at the end of the file,
// lastPage. Writes the decode log with RunSettings.decodeLog. 0 or a result
// code above; a mapping failure goes to the recovery point.
int DecodePage();

// Turns a normal-resolution page, whose lines stand in every second row, into
// full rows: each line doubled, then the fill rows; sets totalLines.
void CompleteNormalResolution();

// The Shift-JIS message of a negative DecodePage or ReadRawBitmap result.
const char* PageResultMessage(int result);
// The Shift-JIS message for a page stopped at 300 erroneous lines.
const char* TooManyErrorLinesMessage();

}  // namespace qob::t4
