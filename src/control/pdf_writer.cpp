// The PDF writer: qpdf builds the document, each page one image whose CCITT
// Group 4 data come from our T.6 encoder and are stored as they are. This file
// is compiled as C++17, the language qpdf's headers are written in (clang
// refuses their JSON class under C++20).
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>

// qpdf's own smart pointers only, none of its old PointerHolder.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include "control/image_writers.h"
#include "t4/t6_encoder.h"

namespace qob::control {
namespace {

std::string CannotWrite(const std::string& path, const std::string& why) {
  return "cannot write " + path + ": " + why;
}

}  // namespace

// The PDF document being built: qpdf's objects for every page added.
struct PdfWriter::Document {
  QPDF pdf;
  std::unique_ptr<OutputFile> output;
  bool failed = false;
  std::vector<uint8_t> strip;
};

PdfWriter::PdfWriter() = default;

PdfWriter::~PdfWriter() {
  Close();
}

bool PdfWriter::IsOpen() const {
  return document_ != nullptr;
}

std::string PdfWriter::Open(const std::string& path) {
  Close();
  auto document = std::make_unique<Document>();
  document->output = std::make_unique<OutputFile>(path);
  if (std::string problem = document->output->Create(); !problem.empty()) return problem;
  try {
    document->pdf.emptyPDF();
  } catch (const std::exception& error) {
    return CannotWrite(path, error.what());
  }
  document_ = std::move(document);
  return {};
}

std::string PdfWriter::AddPage(const PageBitmap& page) {
  Document& document = *document_;
  document.strip.clear();
  t4::EncodeT6Page(page.bits.data(), static_cast<size_t>(page.RowBytes()), page.width, page.rows,
                   document.strip);
  // The page measures the image at 204 dots per inch across and 196 or 98
  // down, in points of 1/72 inch.
  const double pageWidth = page.width * 72.0 / 204.0;
  const double pageHeight = page.rows * 72.0 / (page.resolution == 1 ? 196.0 : 98.0);
  try {
    QPDF& pdf = document.pdf;
    QPDFObjectHandle image = QPDFObjectHandle::newStream(&pdf);
    QPDFObjectHandle imageDictionary = image.getDict();
    imageDictionary.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    imageDictionary.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
    imageDictionary.replaceKey("/Width", QPDFObjectHandle::newInteger(page.width));
    imageDictionary.replaceKey("/Height", QPDFObjectHandle::newInteger(page.rows));
    imageDictionary.replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceGray"));
    imageDictionary.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(1));
    // K -1: pure two-dimensional (T.6) coding; BlackIs1 false: a decoded 0
    // is black, which DeviceGray shows as black.
    QPDFObjectHandle parameters = QPDFObjectHandle::newDictionary();
    parameters.replaceKey("/K", QPDFObjectHandle::newInteger(-1));
    parameters.replaceKey("/Columns", QPDFObjectHandle::newInteger(page.width));
    parameters.replaceKey("/Rows", QPDFObjectHandle::newInteger(page.rows));
    parameters.replaceKey("/BlackIs1", QPDFObjectHandle::newBool(false));
    image.replaceStreamData(
        std::string(reinterpret_cast<const char*>(document.strip.data()), document.strip.size()),
        QPDFObjectHandle::newName("/CCITTFaxDecode"), parameters);

    char drawing[128];
    std::snprintf(drawing, sizeof drawing, "q %.4f 0 0 %.4f 0 0 cm /Im0 Do Q\n", pageWidth,
                  pageHeight);
    QPDFObjectHandle contents = QPDFObjectHandle::newStream(&pdf, drawing);
    QPDFObjectHandle objects = QPDFObjectHandle::newDictionary();
    objects.replaceKey("/Im0", image);
    QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
    resources.replaceKey("/XObject", objects);
    QPDFObjectHandle box = QPDFObjectHandle::newArray();
    box.appendItem(QPDFObjectHandle::newInteger(0));
    box.appendItem(QPDFObjectHandle::newInteger(0));
    box.appendItem(QPDFObjectHandle::newReal(pageWidth, 4));
    box.appendItem(QPDFObjectHandle::newReal(pageHeight, 4));
    QPDFObjectHandle pageObject = QPDFObjectHandle::newDictionary();
    pageObject.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
    pageObject.replaceKey("/MediaBox", box);
    pageObject.replaceKey("/Contents", contents);
    pageObject.replaceKey("/Resources", resources);
    QPDFPageDocumentHelper(pdf).addPage(pdf.makeIndirectObject(pageObject), false);
  } catch (const std::exception& error) {
    document.failed = true;
    return CannotWrite(document.output->Path(), error.what());
  }
  return {};
}

std::string PdfWriter::Close() {
  if (!document_) return {};
  std::unique_ptr<Document> document = std::move(document_);
  if (document->failed) return {};
  OutputFile& output = *document->output;
  std::FILE* file = ::fdopen(output.Descriptor(), "wb");
  if (file == nullptr) return CannotWrite(output.Path(), std::strerror(errno));
  output.Release();
  try {
    // The stream is closed here, not by qpdf, which would not tell of a
    // write that fails when the last buffer goes out.
    QPDFWriter writer(document->pdf, output.Path().c_str(), file, false);
    // The same pages give the same file.
    writer.setDeterministicID(true);
    writer.write();
  } catch (const std::exception& error) {
    std::fclose(file);
    return CannotWrite(output.Path(), error.what());
  }
  const bool flushed = std::fflush(file) == 0 && std::ferror(file) == 0;
  const int error = errno;
  if (std::fclose(file) != 0 || !flushed) {
    return CannotWrite(output.Path(), std::strerror(flushed ? errno : error));
  }
  return output.Commit();
}

std::string QpdfVersion() {
  return QPDF::QPDFVersion();
}

}  // namespace qob::control
