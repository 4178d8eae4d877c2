// Test helpers that read the emulated VRAM pixel by pixel: a background
// pattern to show what a drawing operation left untouched, and a check of a
// text cell against the glyphs it should show.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pc98/text.h"
#include "platform/codepage.h"
#include "platform/machine.h"
#include "platform/vram.h"

namespace qob::testing {

inline int Pixel(int x, int y) {
  return platform::MachineVram().PixelIndex(x, y);
}

// A colour for every pixel that differs from its neighbours left, right,
// above and below, so that a pixel painted by mistake shows.
inline int PatternColour(int x, int y) {
  return (x * 5 + y * 3) % 16;
}

inline void FillPattern() {
  platform::Vram& vram = platform::MachineVram();
  for (int y = 0; y < platform::kScreenHeight; ++y) {
    for (int x = 0; x < platform::kScreenWidth; ++x) {
      const int colour = PatternColour(x, y);
      const int offset = y * platform::kBytesPerLine + x / 8;
      const uint8_t bit = static_cast<uint8_t>(0x80 >> (x % 8));
      for (int p = 0; p < platform::kPlaneCount; ++p) {
        if (colour & (1 << p)) {
          vram.Plane(p)[offset] |= bit;
        } else {
          vram.Plane(p)[offset] &= static_cast<uint8_t>(~bit);
        }
      }
    }
  }
}

// The four planes of the drawing page, for before/after comparisons.
inline std::vector<uint8_t> PlaneSnapshot() {
  std::vector<uint8_t> all(platform::kPlaneCount * platform::kPlaneBytes);
  for (int p = 0; p < platform::kPlaneCount; ++p) {
    std::memcpy(all.data() + p * platform::kPlaneBytes, platform::MachineVram().Plane(p),
                platform::kPlaneBytes);
  }
  return all;
}

// The pixels of the rectangle that do not have `colour`, as "(x,y)=c" text
// (empty when all of them have it).
inline std::string OffColour(int x, int y, int width, int height, int colour) {
  std::string off;
  for (int row = y; row < y + height; ++row) {
    for (int column = x; column < x + width; ++column) {
      const int found = Pixel(column, row);
      if (found != colour && off.size() < 200) {
        off += "(" + std::to_string(column) + "," + std::to_string(row) +
               ")=" + std::to_string(found) + " ";
      }
    }
  }
  return off;
}

// Compares the cells from (x, y) with the glyphs of the Shift-JIS text: ink
// where a glyph bit is 1, paper where it is 0. Returns the mismatches as text.
inline std::string TextMismatches(int x, int y, const char* sjis, int ink, int paper) {
  std::string off;
  const auto* p = reinterpret_cast<const uint8_t*>(sjis);
  while (*p) {
    uint16_t code = *p++;
    const bool wide = platform::IsSjisLeadByte(static_cast<unsigned char>(code));
    if (wide) code = static_cast<uint16_t>(code << 8 | *p++);
    uint8_t glyph[32];
    pc98::FetchGlyph(code, glyph);
    const int width = wide ? 16 : 8;
    for (int row = 0; row < 16; ++row) {
      for (int column = 0; column < width; ++column) {
        const int byte = wide ? glyph[2 * row + column / 8] : glyph[row];
        const bool inked = (byte << (column % 8)) & 0x80;
        const int want = inked ? ink : paper;
        const int found = Pixel(x + column, y + row);
        if (found != want && off.size() < 200) {
          off += "(" + std::to_string(x + column) + "," + std::to_string(y + row) +
                 ")=" + std::to_string(found) + " ";
        }
      }
    }
    x += width;
  }
  return off;
}

// A front end that runs `watch` at every read that waits for a key and does
// otherwise what the front end it wraps does.
class WatchingFrontEnd : public platform::FrontEnd {
 public:
  explicit WatchingFrontEnd(std::function<void()> watch) : watch_(std::move(watch)) {}
  void ShowGraphics(bool on) override { inner_->ShowGraphics(on); }
  void Service(platform::InputRequest request) override {
    if (request == platform::InputRequest::Read) watch_();
    inner_->Service(request);
  }
  void SetTitle(const std::string& title) override { inner_->SetTitle(title); }
  bool closed() const override { return inner_->closed(); }
  void Close() override { inner_->Close(); }
  std::unique_ptr<platform::FrontEnd> inner_;

 private:
  std::function<void()> watch_;
};

// Runs `body` with `watch` called at every read that waits for a key (to look
// at the screen while the program waits), then puts the front end back.
template <typename Body>
auto WatchingKeyReads(std::function<void()> watch, Body&& body) {
  auto watcher = std::make_unique<WatchingFrontEnd>(std::move(watch));
  WatchingFrontEnd* watching = watcher.get();
  watching->inner_ = platform::InstallFrontEnd(std::move(watcher));
  auto result = body();
  platform::InstallFrontEnd(std::move(watching->inner_));
  return result;
}

}  // namespace qob::testing
