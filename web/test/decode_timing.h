// Times the decoding of a fax file's first page as the viewer produces it,
// so that the browser build and the native one can be compared on the same
// page in the same run.
#pragma once

#include <string>

namespace qob::web {

// Milliseconds per decode of page 1 of `file` (its format found from its
// content), the best of three batches of `repetitions` decodes each; -1 with
// `problem` set when the file cannot be read or decoded.
double FirstPageDecodeMilliseconds(const std::string& file, int repetitions, std::string& problem);

}  // namespace qob::web
