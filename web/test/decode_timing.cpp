// The decode timing: the converter's reading of the arguments and the
// viewer's page production, repeated on page 1.
#include "decode_timing.h"

#include <algorithm>
#include <chrono>

#include "container/fax_file.h"
#include "container/identify.h"
#include "container/raw_bitmap.h"
#include "control/converter.h"
#include "control/recovery.h"
#include "control/run_settings.h"
#include "platform/codepage.h"
#include "store/page_store.h"
#include "t4/decode_page.h"

namespace qob::web {
namespace {

// Keeping the fastest of several batches lessens the effect of other work on the machine.
constexpr int kBatches = 3;

// Produces page 1 into the page store; false with `problem` set on failure.
bool ProduceFirstPage(std::string& problem) {
  // The fax file is shared state, so the page index (0 for page 1) and the error count are reset
  // before each decode; otherwise repetitions would not start alike.
  container::FaxFile& fax = container::CurrentFaxFile();
  fax.currentPage = 0;
  fax.errorLines = 0;
  // Both readers report failure as a negative result, so one check serves for either.
  const int result = fax.format == container::FaxFormat::RawBitmap
                         ? container::ReadRawBitmap()
                         : t4::DecodePage(control::DecodeOptionsOf(control::CurrentRunSettings()));
  if (result < 0) {
    problem = platform::SjisToUtf8(t4::PageResultMessage(result));
    return false;
  }
  // Part of the measured time too, since the timed loop calls this whole function.
  if (fax.resolution != 1) t4::CompleteNormalResolution();
  return true;
}

// The name must be set before identification, and the format must be known before ProduceFirstPage
// chooses a reader. Needs an open page store, which the caller provides.
double TimeDecodes(const std::string& file, int repetitions, std::string& problem) {
  container::FaxFile& fax = container::CurrentFaxFile();
  fax.name = file;
  fax.currentPage = 0;
  fax.lastPage = -1;
  const int identified = container::IdentifyFaxFile();
  if (identified < 0) {
    problem = platform::SjisToUtf8(container::IdentifyResultMessage(identified));
    return -1;
  }
  // One decode first, so that the file is in the host's cache.
  if (!ProduceFirstPage(problem)) return -1;
  double best = -1;
  for (int batch = 0; batch < kBatches; ++batch) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < repetitions; ++i) {
      if (!ProduceFirstPage(problem)) return -1;
    }
    const std::chrono::duration<double, std::milli> spent =
        std::chrono::steady_clock::now() - start;
    // For example, 50 decodes in 200 ms give 4 ms each. A negative best means no batch has
    // finished yet, so the first result is taken as it is.
    const double each = spent.count() / repetitions;
    best = best < 0 ? each : std::min(best, each);
  }
  return best;
}

}  // namespace

double FirstPageDecodeMilliseconds(const std::string& file, int repetitions, std::string& problem) {
  control::ConverterOptions options;
  const char* arguments[] = {file.c_str()};
  // Zero would make the division in TimeDecodes meaningless. This also catches a count that atoi
  // turned into 0.
  if (repetitions < 1) {
    problem = "the number of decodes must be at least 1";
    return -1;
  }
  if (!control::ParseConverterArguments(1, arguments, options, problem)) return -1;
  if (store::OpenPageStore(store::kStorePageCount) == 0) {
    problem = "too little expanded memory";
    return -1;
  }
  // Stays -1 if RecoveryAbort cuts the timing short, so the caller still sees a failure.
  double milliseconds = -1;
  try {
    milliseconds = TimeDecodes(file, repetitions, problem);
  } catch (const control::RecoveryAbort&) {
    problem = "a page of expanded memory could not be mapped";
  }
  // Reached after success, after a failed decode and after a caught RecoveryAbort, so the store
  // opened above is closed in each case.
  store::ClosePageStore();
  return milliseconds;
}

}  // namespace qob::web
