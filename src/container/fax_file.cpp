// The run's single FaxFile.
#include "container/fax_file.h"

namespace qob::container {

// Hands out one shared record, built on the first call and kept for the rest of the run, and turns
// its format fields into the current page's coding and a coding into printable text.
FaxFile& CurrentFaxFile() {
  static FaxFile file;
  return file;
}

ImageCoding CurrentImageCoding(const FaxFile& fax) {
  if (fax.format == FaxFormat::RawBitmap) return ImageCoding::None;
  if (fax.format == FaxFormat::Tiff) return fax.tiffCoding;
  // Any value but 1 counts as MH here.
  return fax.coding == 1 ? ImageCoding::MR : ImageCoding::MH;
}

const char* ImageCodingName(ImageCoding coding) {
  switch (coding) {
    case ImageCoding::MH:
      return "MH";
    case ImageCoding::MR:
      return "MR";
    case ImageCoding::G4:
      return "G4";
    case ImageCoding::Rle:
      return "RLE";
    case ImageCoding::PackBits:
      return "PackBits";
    case ImageCoding::Lzw:
      return "LZW";
    case ImageCoding::Deflate:
      return "Deflate";
    case ImageCoding::None:
      break;
  }
  return "none";
}

}  // namespace qob::container
