// Test pages in the page store with a copy kept aside, and the displayed
// image computed straight from the page pixels: the reference the blitters
// and the scrolling are checked against.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "platform/ems.h"
#include "platform/grcg.h"
#include "platform/machine.h"
#include "platform/vram.h"
#include "store/page_store.h"
#include "view/blitters.h"
#include "view/view_types.h"

namespace qob::view::testing {

// A page image of W x H pixels (1 = white), kept here and in the store.
struct TestPage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> bytes;  // height rows of width / 8 bytes

  int rowBytes() const { return width / 8; }
  int Pixel(int x, int y) const {
    return (bytes[size_t(y) * rowBytes() + x / 8] >> (7 - x % 8)) & 1;
  }
  void SetPixel(int x, int y, int value) {
    uint8_t& byte = bytes[size_t(y) * rowBytes() + x / 8];
    const uint8_t bit = uint8_t(0x80 >> (x % 8));
    byte = value ? uint8_t(byte | bit) : uint8_t(byte & ~bit);
  }

  // Writes every row into the page store by its layout.
  void Store() const {
    for (int row = 0; row < height; ++row) {
      std::copy_n(bytes.begin() + ptrdiff_t(row) * rowBytes(), rowBytes(),
                  store::MapRowOrAbort(row, rowBytes()));
    }
  }
};

// Random content whose density changes from one 16 x 16 area to the next
// (empty, a few pixels, half, nearly full, full), so that every block count
// of the reduced sizes occurs, and the four corners marked differently.
inline TestPage MakeRandomPage(int width, int height, uint32_t seed) {
  TestPage page{width, height, std::vector<uint8_t>(size_t(width / 8) * height)};
  std::mt19937 random(seed);
  static constexpr int kDensity[] = {0, 1, 8, 15, 16, 4, 12};  // in sixteenths
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint32_t area = uint32_t((x / 16) * 7919 + (y / 16) * 104729) ^ seed;
      const int density = kDensity[(area * 2654435761u >> 16) % 7];
      page.SetPixel(x, y, int(random() % 16) < density);
    }
  }
  // Corners: top-left a black 8x8 square, top-right a white one with a black
  // centre, bottom-left a diagonal, bottom-right a black bar two rows high.
  for (int i = 0; i < 8; ++i) {
    for (int j = 0; j < 8; ++j) {
      page.SetPixel(i, j, 0);
      page.SetPixel(width - 1 - i, j, !(i >= 3 && i <= 4 && j >= 3 && j <= 4));
      page.SetPixel(i, height - 1 - j, i == j);
      page.SetPixel(width - 1 - i, height - 1 - j, j >= 2);
    }
  }
  return page;
}

inline int Factor(ZoomLevel zoom) {
  return 1 << int(zoom);
}

// Page pixel shown at full-size displayed pixel (X, Y) in a direction.
inline int FullDisplayedPixel(const TestPage& page, ViewDirection direction, int X, int Y) {
  const int W = page.width, H = page.height;
  switch (direction) {
    case ViewDirection::Upright:
      return page.Pixel(X, Y);
    case ViewDirection::RotatedLeft:
      return page.Pixel(W - 1 - Y, X);
    case ViewDirection::UpsideDown:
      return page.Pixel(W - 1 - X, H - 1 - Y);
    case ViewDirection::RotatedRight:
      return page.Pixel(Y, H - 1 - X);
  }
  return 0;
}

// The colour index of displayed pixel (X, Y): n set pixels of its block give
// 8 or 0 at Full, 2n at Half, n div 2 at Quarter.
inline int ExpectedIndex(const TestPage& page, ZoomLevel zoom, ViewDirection direction, int X,
                         int Y) {
  const int f = Factor(zoom);
  int n = 0;
  for (int i = 0; i < f; ++i) {
    for (int j = 0; j < f; ++j) n += FullDisplayedPixel(page, direction, f * X + i, f * Y + j);
  }
  switch (zoom) {
    case ZoomLevel::Full:
      return n ? 8 : 0;
    case ZoomLevel::Half:
      return 2 * n;
    case ZoomLevel::Quarter:
      return n / 2;
  }
  return -1;
}

inline int VramIndex(int x, int y) {
  const platform::Vram& vram = platform::MachineVram();
  const int offset = y * platform::kBytesPerLine + x / 8, bit = 7 - x % 8;
  int index = 0;
  for (int p = 0; p < platform::kPlaneCount; ++p)
    index |= ((vram.Plane(p)[offset] >> bit) & 1) << p;
  return index;
}

// A fresh machine with the page store open.
class PageStoreFixture : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(store::OpenPageStore(store::kStorePageCount), 1); }
  void TearDown() override { store::ClosePageStore(); }

  platform::FreshMachine machine_;

  // Fills all four planes of the drawing page with random bytes.
  static void ScribbleVram(uint32_t seed) {
    std::mt19937 random(seed);
    for (int p = 0; p < platform::kPlaneCount; ++p) {
      uint8_t* plane = platform::MachineVram().Plane(p);
      for (int i = 0; i < platform::kPlaneBytes; ++i) plane[i] = uint8_t(random());
    }
  }
};

}  // namespace qob::view::testing
