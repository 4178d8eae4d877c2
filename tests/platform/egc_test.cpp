// The EGC's mode bracket and its block copy: every pair of bit addresses in
// both directions, overlapping or not, against a pixel-by-pixel copy.
#include "platform/egc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace qob::platform {
namespace {

int Pixel(const Vram& vram, int plane, int x, int y) {
  return (vram.Plane(plane)[y * kBytesPerLine + x / 8] >> (7 - x % 8)) & 1;
}

void Scribble(Vram& vram, uint32_t seed) {
  std::mt19937 random(seed);
  for (int p = 0; p < kPlaneCount; ++p) {
    for (int i = 0; i < kPlaneBytes; ++i) vram.Plane(p)[i] = uint8_t(random());
  }
}

// The bracket that puts the EGC into its copy mode, as the viewer drives it.
void EnterCopyMode(Egc& egc) {
  egc.WritePort6A(0x07);
  egc.WritePort6A(0x05);
  egc.WritePort6A(0x06);
  egc.WriteRegister(0x4A0, 0xFFF0);
  egc.WriteRegister(0x4A8, 0xFFFF);
  egc.WriteRegister(0x4AC, 0x0000);
  egc.WriteRegister(0x4A4, 0x29F0);
  egc.WriteRegister(0x4A2, 0x00FF);
}

void LeaveCopyMode(Egc& egc) {
  egc.WriteRegister(0x4AE, 0xFFFF);
  egc.WriteRegister(0x4AC, 0x0000);
  egc.WritePort6A(0x07);
  egc.WritePort6A(0x04);
  egc.WritePort6A(0x06);
}

// Copies `length` pixels from (srcX, srcRow) to (dstX, dstRow) by word
// moves: left to right, or right to left with bit addresses counted from the
// right end; one more word, starting a word earlier, when the source bit
// address is the greater.
void CopySegment(Egc& egc, Vram& vram, int srcRow, int srcX, int dstRow, int dstX, int length,
                 bool descending) {
  const int srcEdge = descending ? srcX + length - 1 : srcX;
  const int dstEdge = descending ? dstX + length - 1 : dstX;
  const int srcBit = descending ? 15 - srcEdge % 16 : srcEdge % 16;
  const int dstBit = descending ? 15 - dstEdge % 16 : dstEdge % 16;
  egc.WriteRegister(0x4AE, uint16_t(length - 1));
  egc.WriteRegister(0x4AC, uint16_t(srcBit | dstBit << 4 | (descending ? 0x1000 : 0)));
  int words = (dstBit + length + 15) / 16;
  const int step = descending ? -2 : 2;
  int dst = dstRow * kBytesPerLine + dstEdge / 16 * 2;
  int src = srcRow * kBytesPerLine + srcEdge / 16 * 2;
  if (srcBit > dstBit) {
    ++words;
    dst -= step;
  }
  for (int i = 0; i < words; ++i, dst += step, src += step) {
    egc.MoveWord(vram, uint32_t(dst), uint32_t(src));
  }
}

TEST(EgcTest, ModeChangesOnlyWhileAllowed) {
  Egc egc;
  EXPECT_FALSE(egc.active());
  egc.WritePort6A(0x05);
  EXPECT_FALSE(egc.active()) << "mode change not allowed yet";
  egc.WritePort6A(0x07);
  egc.WritePort6A(0x05);
  egc.WritePort6A(0x06);
  EXPECT_TRUE(egc.active());
  egc.WritePort6A(0x04);
  EXPECT_TRUE(egc.active()) << "forbidden again";
  LeaveCopyMode(egc);
  EXPECT_FALSE(egc.active());
  EXPECT_EQ(egc.registerValue(0x4AE), 0xFFFF);
}

// Every source and destination bit address, in both directions, with lengths
// from one pixel to several words, as separate and as overlapping copies.
TEST(EgcTest, CopiesAnySegmentInBothDirections) {
  Vram vram;
  Egc egc;
  EnterCopyMode(egc);
  std::mt19937 random(5);
  Scribble(vram, 5);
  for (int srcBit = 0; srcBit < 16; ++srcBit) {
    for (int dstBit = 0; dstBit < 16; ++dstBit) {
      for (bool descending : {false, true}) {
        for (bool overlapping : {false, true}) {
          const int length = 1 + int(random() % (overlapping ? 120 : 200));
          const int srcX = 64 + 16 * int(random() % 8) + srcBit;
          const int dstX = overlapping
                               ? srcX + (int(random() % 64) - 32) / 16 * 16 + dstBit - srcBit
                               : 64 + 16 * int(random() % 8) + dstBit;
          const int srcRow = 10 + int(random() % 100);
          const int dstRow = overlapping ? srcRow : srcRow + 150;
          const Vram before = vram;
          // A copy within one row runs in the direction that reads each
          // source pixel before it is overwritten; between rows either way.
          const bool down = overlapping ? dstX > srcX : descending;
          CopySegment(egc, vram, srcRow, srcX, dstRow, dstX, length, down);
          SCOPED_TRACE(::testing::Message() << "src " << srcX << " dst " << dstX << " length "
                                            << length << (down ? " descending" : " ascending"));
          int mismatches = 0;
          for (int p = 0; p < kPlaneCount && mismatches < 4; ++p) {
            for (int x = 0; x < kScreenWidth && mismatches < 4; ++x) {
              const bool inside = x >= dstX && x < dstX + length;
              const int expected =
                  inside ? Pixel(before, p, srcX + x - dstX, srcRow) : Pixel(before, p, x, dstRow);
              if (Pixel(vram, p, x, dstRow) != expected) {
                ++mismatches;
                ADD_FAILURE() << "plane " << p << " x " << x << (inside ? " inside" : " outside");
              }
            }
          }
          EXPECT_EQ(std::memcmp(vram.Plane(0), before.Plane(0), size_t(dstRow * kBytesPerLine)), 0)
              << "rows above the destination";
        }
      }
    }
  }
}

TEST(EgcTest, PlaneAccessAndMaskLimitTheWrite) {
  Vram vram;
  Egc egc;
  EnterCopyMode(egc);
  Scribble(vram, 9);
  const Vram before = vram;
  egc.WriteRegister(0x4A0, 0xFFF5);  // planes 0 and 2 not written
  egc.WriteRegister(0x4A8, 0xFF00);  // only the right 8 pixels of each word
  CopySegment(egc, vram, 100, 0, 100, 320, 32, false);
  for (int p = 0; p < kPlaneCount; ++p) {
    for (int x = 320; x < 352; ++x) {
      const bool written = (p == 1 || p == 3) && x % 16 >= 8;
      EXPECT_EQ(Pixel(vram, p, x, 100), Pixel(before, p, written ? x - 320 : x, 100))
          << "plane " << p << " x " << x;
    }
  }
}

TEST(EgcTest, OutsideEgcModeAWordMoveCopiesTheFirstPlane) {
  Vram vram;
  Egc egc;
  Scribble(vram, 3);
  const Vram before = vram;
  egc.MoveWord(vram, 400, 802);
  EXPECT_EQ(vram.Plane(0)[400], before.Plane(0)[802]);
  EXPECT_EQ(vram.Plane(0)[401], before.Plane(0)[803]);
  EXPECT_EQ(vram.Plane(1)[400], before.Plane(1)[400]);
  // Offsets beyond the plane are neither read nor written.
  egc.MoveWord(vram, uint32_t(kPlaneBytes), 0);
  egc.MoveWord(vram, 0, uint32_t(kPlaneBytes - 1));
  EXPECT_EQ(vram.Plane(0)[0], 0);
}

}  // namespace
}  // namespace qob::platform
