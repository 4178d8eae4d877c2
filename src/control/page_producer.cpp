// The page producer of both programs.
#include "control/page_producer.h"

#include <vector>

#include "container/fax_file.h"
#include "container/identify.h"
#include "container/raw_bitmap.h"
#include "container/tiff_file.h"
#include "platform/dos.h"
#include "t4/raw_parameters.h"

namespace qob::control {
namespace {

namespace dos = platform::dos;
using container::CurrentFaxFile;
using container::FaxFile;
using container::FaxFormat;

// The raw data looked at for its parameters: a first page of fine MH lines
// of dense print fits.
constexpr size_t kRawSampleBytes = 512 * 1024;

// A kFormatError from one of these formats makes IdentifyFile look at the file's signature and try
// again. For any other chosen format, Tiff for example, the error stands as the result.
bool ChecksSignature(FaxFormat format) {
  return format == FaxFormat::Starfax || format == FaxFormat::Fff ||
         format == FaxFormat::LetsBeatFax;
}

// The raw T.4 parameters the data show, for the items not given; 0,
// kFileNotFound or kNoEolInData.
int FindRawParameters(uint8_t givenItems) {
  FaxFile& fax = CurrentFaxFile();
  dos::OpenFile file(dos::OpenRead(fax.name));
  if (file.handle() < 0) return container::kFileNotFound;
  std::vector<uint8_t> sample(kRawSampleBytes);
  long got = -1;
  // If the seek fails, got stays -1 and the detector below is handed a length of 0. Without that
  // test a negative count would turn into an enormous size_t.
  if (dos::Seek(file.handle(), fax.headerOffset, dos::SeekFrom::Start) >= 0) {
    got = dos::Read(file.handle(), sample.data(), sample.size());
  }
  file.Close();
  const t4::RawParameters found =
      t4::DetectRawParameters(sample.data(), got > 0 ? static_cast<size_t>(got) : 0);
  // Returns before any field is written, so the values IdentifyFile took from the settings stay in
  // the FaxFile when no EOL is found.
  if (!found.eolFound) return kNoEolInData;
  if ((givenItems & kGivenBitOrder) == 0) fax.bitOrder = found.bitOrder;
  if ((givenItems & kGivenResolution) == 0) fax.resolution = found.resolution;
  // Bit order and resolution are taken as soon as an EOL is found, but coding and width only when
  // lines were decoded as well. Otherwise the chosen ones stay.
  if (found.linesDecoded) {
    if ((givenItems & kGivenCoding) == 0) fax.coding = found.coding;
    if ((givenItems & kGivenWidth) == 0) fax.width = found.width;
  }
  return 0;
}

}  // namespace

FormatChoice FormatChoiceOf(const RunSettings& settings, bool converter) {
  if (settings.formatByContent) return FormatChoice::ByContent;
  return converter && !settings.formatOptionGiven ? FormatChoice::ByContent : FormatChoice::Chosen;
}

int IdentifyFile(const RunSettings& settings, FormatChoice choice) {
  FaxFile& fax = CurrentFaxFile();
  // The FaxFile is shared between calls and FindRawParameters overwrites these fields, so each
  // call sets them afresh. Otherwise the values detected for one file would carry over to the
  // next.
  fax.format = settings.chosenFormat;
  fax.resolution = settings.chosenFields.resolution;
  fax.width = settings.chosenFields.width;
  fax.coding = settings.chosenFields.coding;
  fax.bitOrder = settings.chosenFields.bitOrder;
  if (choice == FormatChoice::ByContent) {
    bool opened = false;
    const auto found = container::DetectContainer(fax.name, opened);
    // An empty result alone does not tell an unreadable path from a file without a known
    // signature. The opened flag does: false ends here, while true with nothing found means raw
    // T.4 data.
    if (!opened) return container::kFileNotFound;
    fax.format = found.value_or(FaxFormat::RawCoded);
  }
  int result = container::IdentifyFaxFile();
  if (result == container::kFormatError && ChecksSignature(fax.format)) {
    // Not the chosen container, but perhaps another one QOB reads.
    bool opened = false;
    const auto found = container::DetectContainer(fax.name, opened);
    // Identification is repeated only for a different format. If the signature confirms the chosen
    // one, the header itself was refused and kFormatError is returned.
    if (found && *found != fax.format) {
      fax.format = *found;
      result = container::IdentifyFaxFile();
    }
  }
  // This also covers files that fell back to RawCoded by content. When the command line gave every
  // raw item, the data are not sampled, and kNoEolInData cannot be returned.
  if (result == 0 && fax.format == FaxFormat::RawCoded &&
      (settings.givenFormatItems & kGivenAllRawItems) != kGivenAllRawItems) {
    result = FindRawParameters(settings.givenFormatItems);
  }
  return result;
}

const char* IdentifyMessage(int result) {
  // kNoEolInData is defined beside the container's results, not among them, so it is caught here
  // and shares the text of a page data error.
  if (result == kNoEolInData) return t4::PageResultMessage(t4::kPageDataError);
  return container::IdentifyResultMessage(result);
}

const char* IdentifyMessageInEnglish(int result) {
  switch (result) {
    case container::kFileNotFound:
      return "cannot open the file";
    case container::kFormatError:
      return "not a fax file of the chosen format";
    case container::kVersionMismatch:
      return "FFF version is not 001";
    case kNoEolInData:
      return "no T.4 data (no EOL found)";
    default:
      return "a variant of the format QOB does not read";
  }
}

ProducedPage ProducePage(const t4::DecodeOptions& options) {
  FaxFile& fax = CurrentFaxFile();
  // The count belongs to one page. It is cleared before the reader runs because the limit test
  // below reads it.
  fax.errorLines = 0;
  const bool limitStops = options.errorLimit == t4::ErrorLineLimit::StopsPage;
  int result = 0;
  switch (fax.format) {
    case FaxFormat::RawBitmap:
      result = container::ReadRawBitmap();
      break;
    case FaxFormat::Tiff:
      result = container::ReadTiffPage(limitStops ? t4::kErrorLineLimit : 0);
      break;
    default:
      result = t4::DecodePage(options);
      break;
  }
  // Completion comes before the error-limit test, so a page stopped for too many damaged lines is
  // completed too. Only a failed page is left as it is.
  if (result >= 0 && fax.resolution != 1) t4::CompleteNormalResolution();
  if (result < 0) return {PageOutcome::Failed, result};
  // Reaching the limit exactly already counts as too many. A negative result has returned by now,
  // so Failed takes precedence over TooManyErrorLines.
  if (fax.errorLines >= t4::kErrorLineLimit && limitStops)
    return {PageOutcome::TooManyErrorLines, 0};
  return {};
}

const char* ProducedPageMessage(const ProducedPage& page) {
  // The outcome has to be tested first: a page with too many error lines carries result 0, which
  // says nothing about the cause.
  if (page.outcome == PageOutcome::TooManyErrorLines) return t4::TooManyErrorLinesMessage();
  return t4::PageResultMessage(page.result);
}

const char* ProducedPageMessageInEnglish(const ProducedPage& page) {
  if (page.outcome == PageOutcome::TooManyErrorLines) return "too many damaged lines";
  switch (page.result) {
    case t4::kPageFileNotFound:
      return "cannot open the file";
    case t4::kPageReadFailed:
      return "cannot read the page";
    default:
      return "damaged data";
  }
}

}  // namespace qob::control
