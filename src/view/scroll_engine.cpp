// The scroll engine: VRAM moves of the drawing area by bytes or through the
// EGC, and the strip drawn after each move.
#include "view/scroll_engine.h"

#include <cstring>

#include "platform/egc.h"
#include "platform/grcg.h"
#include "platform/machine.h"
#include "view/blitters.h"

namespace qob::view {
namespace {

using platform::kBytesPerLine;

// The EGC's copy mode, entered and left as the hardware wants it.
class EgcCopyMode {
 public:
  EgcCopyMode() : egc_(platform::MachineEgc()) {
    egc_.WritePort6A(0x07);  // allow the mode change
    egc_.WritePort6A(0x05);  // EGC mode
    // The charger on, in EGC mode the EGC (interrupts disabled around it).
    platform::MachineGrcg().WriteMode(platform::Grcg::kEnable);
    egc_.WritePort6A(0x06);                                       // forbid the mode change
    egc_.WriteRegister(platform::Egc::kPlaneAccessPort, 0xFFF0);  // all four planes
    egc_.WriteRegister(platform::Egc::kMaskPort, 0xFFFF);
    egc_.WriteRegister(platform::Egc::kBitAddressPort, 0x0000);
    egc_.WriteRegister(platform::Egc::kModeRopPort, 0x29F0);  // source from VRAM, result = source
    egc_.WriteRegister(platform::Egc::kReadPlanePort, 0x00FF);
  }
  ~EgcCopyMode() {
    egc_.WriteRegister(platform::Egc::kBitLengthPort, 0xFFFF);
    egc_.WriteRegister(platform::Egc::kBitAddressPort, 0x0000);
    egc_.WritePort6A(0x07);
    egc_.WritePort6A(0x04);  // back to GRCG-compatible mode
    platform::MachineGrcg().WriteMode(0);
    egc_.WritePort6A(0x06);
  }
  EgcCopyMode(const EgcCopyMode&) = delete;
  EgcCopyMode& operator=(const EgcCopyMode&) = delete;

  // One copy: its bit length and bit addresses, then `rows` lines of `words`
  // word moves each (one string move per line), the lines `rowStep` bytes
  // apart, the words 2 bytes apart in the copy's direction.
  void Copy(int bitLength, uint16_t bitAddresses, int rows, int words, uint32_t destination,
            uint32_t source, int rowStep) {
    egc_.WriteRegister(platform::Egc::kBitLengthPort, uint16_t(bitLength - 1));
    egc_.WriteRegister(platform::Egc::kBitAddressPort, bitAddresses);
    const platform::Egc::WordOrder order = (bitAddresses & platform::Egc::kRightToLeft)
                                               ? platform::Egc::WordOrder::Descending
                                               : platform::Egc::WordOrder::Ascending;
    platform::Vram& vram = platform::MachineVram();
    for (int row = 0; row < rows; ++row) {
      egc_.MoveWords(vram, destination, source, words, order);
      destination += uint32_t(rowStep);
      source += uint32_t(rowStep);
    }
  }

 private:
  platform::Egc& egc_;
};

uint16_t BitAddresses(int source, int destination, bool rightToLeft) {
  return uint16_t(source | destination << platform::Egc::kDestinationBitShift |
                  (rightToLeft ? platform::Egc::kRightToLeft : 0));
}

uint32_t WordAddress(int y, int byte) {
  return uint32_t(y * kBytesPerLine + byte) & ~1u;
}

}  // namespace

void MoveAreaBytes(int x, int y, int width, int height, VramMove move, int distance) {
  platform::Vram& vram = platform::MachineVram();
  const int bytes = width / 8;
  const int firstByte = x / 8;
  switch (move) {
    case VramMove::Up:
      // Top to bottom, each row from the row `distance` below.
      for (int row = y; row < y + height - distance; ++row) {
        for (int p = 0; p < platform::kPlaneCount; ++p) {
          uint8_t* plane = vram.Plane(p);
          std::memcpy(plane + row * kBytesPerLine + firstByte,
                      plane + (row + distance) * kBytesPerLine + firstByte, size_t(bytes));
        }
      }
      break;
    case VramMove::Down:
      for (int row = y + height - 1; row >= y + distance; --row) {
        for (int p = 0; p < platform::kPlaneCount; ++p) {
          uint8_t* plane = vram.Plane(p);
          std::memcpy(plane + row * kBytesPerLine + firstByte,
                      plane + (row - distance) * kBytesPerLine + firstByte, size_t(bytes));
        }
      }
      break;
    case VramMove::Left:
    case VramMove::Right: {
      // Within each row, left to right for a move left and right to left for
      // a move right, so that no byte is overwritten before it is read.
      const int shift = distance / 8;
      const int count = bytes - shift;
      if (count <= 0) break;
      for (int row = y; row < y + height; ++row) {
        for (int p = 0; p < platform::kPlaneCount; ++p) {
          uint8_t* line = vram.Plane(p) + row * kBytesPerLine + firstByte;
          if (move == VramMove::Left) {
            std::memmove(line, line + shift, size_t(count));
          } else {
            std::memmove(line + shift, line, size_t(count));
          }
        }
      }
      break;
    }
  }
}

void MoveAreaEgc(int x, int y, int width, int height, VramMove move, int distance) {
  EgcCopyMode egc;
  switch (move) {
    case VramMove::Up:
    case VramMove::Down: {
      const int bit = x % 16;
      const int words = (bit + width + 15) / 16;
      const int rows = height - distance;
      if (rows <= 0) break;
      const uint16_t addresses = BitAddresses(bit, bit, false);
      if (move == VramMove::Up) {
        egc.Copy(width, addresses, rows, words, WordAddress(y, x / 8),
                 WordAddress(y + distance, x / 8), kBytesPerLine);
      } else {
        const int bottom = y + height - 1;
        egc.Copy(width, addresses, rows, words, WordAddress(bottom, x / 8),
                 WordAddress(bottom - distance, x / 8), -kBytesPerLine);
      }
      break;
    }
    case VramMove::Left: {
      const int length = width - distance;
      if (length <= 0) break;
      const int destinationBit = x % 16;
      const int sourceBit = (x + distance) % 16;
      int words = (destinationBit + length + 15) / 16;
      uint32_t destination = WordAddress(y, x / 8);
      const uint32_t source = WordAddress(y, x / 8 + distance / 8);
      // The first read only fills the shifter: one more word, a word earlier.
      if (sourceBit > destinationBit) {
        ++words;
        destination -= 2;
      }
      egc.Copy(length, BitAddresses(sourceBit, destinationBit, false), height, words, destination,
               source, kBytesPerLine);
      break;
    }
    case VramMove::Right: {
      const int length = width - distance;
      if (length <= 0) break;
      // Right to left: bit addresses count from the right end of a word.
      const int sourceBit = (16 - (x + width - distance) % 16) % 16;
      const int destinationBit = (sourceBit + distance) % 16;
      int words = (destinationBit + length + 15) / 16;
      const int lastByte = (x + width - 1) / 8;
      uint32_t destination = WordAddress(y, lastByte);
      const uint32_t source = WordAddress(y, lastByte - distance / 8);
      if (sourceBit > destinationBit) {
        ++words;
        destination += 2;
      }
      egc.Copy(length, BitAddresses(sourceBit, destinationBit, true), height, words, destination,
               source, kBytesPerLine);
      break;
    }
  }
}

void ScrollEngine::scroll(ViewState& state, pc98::KeyCode arrow, int moved) {
  const int W = state.pageWidth, H = state.pageHeight;
  const int sx = state.currentScrollX(), sy = state.currentScrollY();
  const bool straight =
      state.direction == ViewDirection::Upright || state.direction == ViewDirection::UpsideDown;
  if (state.zoom == ZoomLevel::Full && straight && state.scroll.mode == ScrollMode::Redraw) {
    drawRegion(state.zoom, state.direction, sx, sy, state.drawX, state.drawY, state.drawW,
               state.drawH, W, H);
    return;
  }
  // The picture moves the other way from the view.
  VramMove move;
  switch (arrow) {
    case pc98::kKeyUp:
      move = VramMove::Down;
      break;
    case pc98::kKeyDown:
      move = VramMove::Up;
      break;
    case pc98::kKeyLeft:
      move = VramMove::Right;
      break;
    case pc98::kKeyRight:
      move = VramMove::Left;
      break;
    default:
      return;
  }
  const int width = state.drawW & ~7;
  if (state.scroll.egc == ui::EgcUse::On) {
    MoveAreaEgc(state.drawX, state.drawY, width, state.drawH, move, moved);
  } else {
    MoveAreaBytes(state.drawX, state.drawY, width, state.drawH, move, moved);
  }
  switch (arrow) {
    case pc98::kKeyUp:
      drawRegion(state.zoom, state.direction, sx, sy, state.drawX, state.drawY, state.drawW, moved,
                 W, H);
      break;
    case pc98::kKeyDown:
      drawRegion(state.zoom, state.direction, sx, sy + state.drawH - moved, state.drawX,
                 state.drawY + state.drawH - moved, state.drawW, moved, W, H);
      break;
    case pc98::kKeyLeft:
      drawRegion(state.zoom, state.direction, sx, sy, state.drawX, state.drawY, moved, state.drawH,
                 W, H);
      break;
    case pc98::kKeyRight:
      drawRegion(state.zoom, state.direction, sx + state.drawW - moved, sy,
                 state.drawX + state.drawW - moved, state.drawY, moved, state.drawH, W, H);
      break;
    default:
      break;
  }
}

}  // namespace qob::view
