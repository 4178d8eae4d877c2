// Screenshots through libpng: the shown page's palette indices and palette.
#include "platform/screenshot.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

namespace qob::platform {

// Copies the shown page's palette indices into memory, scales the palette to 8-bit levels and
// hands both to libpng to write as a file. The pixel buffer and its row pointers are built before
// the file is opened and live until the function returns, since libpng reads the pixels through
// those pointers while writing. Each failure path closes what is open, puts a message in error and
// returns false.
bool WriteScreenshot(const std::string& path, const Vram& vram, std::string& error) {
  // The pixels first, so that nothing below can fail after the file is open.
  std::vector<png_byte> pixels(static_cast<size_t>(kScreenWidth) * kScreenHeight);
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      pixels[static_cast<size_t>(y) * kScreenWidth + x] =
          static_cast<png_byte>(vram.ShownPixelIndex(x, y));
    }
  }
  std::vector<png_bytep> rows(kScreenHeight);
  for (int y = 0; y < kScreenHeight; ++y) rows[y] = &pixels[static_cast<size_t>(y) * kScreenWidth];
  png_color palette[16];
  for (int i = 0; i < 16; ++i) {
    // The mask keeps the low four bits, and 17 spreads 0-15 evenly over 0-255: 8 becomes 136 and
    // 15 becomes 255.
    palette[i].red = static_cast<png_byte>((vram.palette[i].red & 0x0F) * 17);
    palette[i].green = static_cast<png_byte>((vram.palette[i].green & 0x0F) * 17);
    palette[i].blue = static_cast<png_byte>((vram.palette[i].blue & 0x0F) * 17);
  }

  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    error = "cannot write the screenshot " + path + ": " + std::strerror(errno);
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (png == nullptr || info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    std::fclose(file);
    error = "cannot write the screenshot " + path + ": out of memory";
    return false;
  }
  // With no error handler given, libpng reports an error in the calls below by jumping back here,
  // where setjmp then returns non-zero. It must therefore be set before them.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    error = "cannot write the screenshot " + path;
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, kScreenWidth, kScreenHeight, 8, PNG_COLOR_TYPE_PALETTE,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_PLTE(png, info, palette, 16);
  png_set_rows(png, info, rows.data());
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  png_destroy_write_struct(&png, &info);
  // Buffered bytes may reach the disk only on closing, so a full disk can first show here.
  if (std::fclose(file) != 0) {
    error = "cannot write the screenshot " + path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace qob::platform
