// The one way the program opens an iconv conversion: a descriptor that closes
// with its object, for the code page conversions, the font's code points and
// the window's text input.
#pragma once

#include <iconv.h>

#include <cstddef>

namespace qob::platform {

class IconvConverter {
 public:
  // Opens the conversion from `from` to `to` (iconv's names); valid() tells
  // whether iconv has it.
  IconvConverter(const char* to, const char* from) : handle_(iconv_open(to, from)) {}
  ~IconvConverter() {
    if (valid()) iconv_close(handle_);
  }
  IconvConverter(const IconvConverter&) = delete;
  IconvConverter& operator=(const IconvConverter&) = delete;

  // iconv_open gives (iconv_t)-1 for a conversion it does not have.
  bool valid() const { return handle_ != reinterpret_cast<iconv_t>(-1); }

  // iconv(3) on the open conversion: converts from *in, *inLeft bytes, into
  // *out, *outLeft bytes, and returns what iconv returns. With in null, ends
  // the conversion's shift state into *out, or with out null as well, resets it.
  size_t Convert(char** in, size_t* inLeft, char** out, size_t* outLeft) const {
    return iconv(handle_, in, inLeft, out, outLeft);
  }
  void Reset() const { iconv(handle_, nullptr, nullptr, nullptr, nullptr); }

 private:
  iconv_t handle_;
};

}  // namespace qob::platform
