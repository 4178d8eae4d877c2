// PDF output in the browser build: the converter's PDF writer goes through
// qpdf, which the browser build does not have yet, so a PDF cannot be
// written there and says so. Only the browser build compiles this file, in
// place of pdf_writer.cpp.
// FIXME: build qpdf (and the libjpeg it needs) with emcc from Debian's
// sources, as zlib, libpng and libtiff are, and drop this file.
#include <string>

#include "control/image_writers.h"

namespace qob::control {

struct PdfWriter::Document {};

PdfWriter::PdfWriter() = default;
PdfWriter::~PdfWriter() = default;

std::string PdfWriter::Open(const std::string& path) {
  return "cannot write " + path + ": the browser build writes no PDF files";
}

std::string PdfWriter::AddPage(const PageBitmap&) {
  return "the browser build writes no PDF files";
}

bool PdfWriter::IsOpen() const {
  return false;
}

std::string PdfWriter::Close() {
  return "";
}

std::string QpdfVersion() {
  return "none";
}

}  // namespace qob::control
