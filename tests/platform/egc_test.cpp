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

// A string move does what its word moves do one by one: across line ends,
// with the offsets rising or falling, overlapping its own source either way,
// under a partial mask and plane access, and at the planes' ends.
TEST(EgcTest, StringMoveEqualsItsWordMoves) {
  struct Case {
    uint16_t bitAddress;  // 4ACh
    uint16_t bitLength;   // 4AEh
    uint16_t planeAccess, mask;
    uint32_t dst, src;
    int count;
    bool descendingOffsets;
  };
  const Case cases[] = {
      {0x0000, 479, 0xFFF0, 0xFFFF, 1600, 2880, 30, false},    // up a row, unshifted
      {0x0088, 479, 0xFFF0, 0xFFFF, 2880, 1600, 31, false},    // down, both at bit 8
      {0x0008, 463, 0xFFF0, 0xFFFF, 1600, 1602, 31, false},    // left 8 within the row
      {0x1080, 463, 0xFFF0, 0xFFFF, 1660, 1658, 31, true},     // right 8 within the row
      {0x1000, 447, 0xFFF0, 0xFFFF, 1660, 1658, 28, true},     // right 16, unshifted
      {0x0000, 447, 0xFFF0, 0xFFFF, 1602, 1600, 28, false},    // rising offsets smearing rightwards
      {0x1000, 447, 0xFFF0, 0xFFFF, 1600, 1602, 28, true},     // falling offsets smearing leftwards
      {0x0035, 100, 0xFFF0, 0xFFFF, 4000, 8000, 40, false},    // several lines in one move
      {0x1053, 100, 0xFFF0, 0xFFFF, 8000, 4000, 40, true},     // the same right to left
      {0x0000, 300, 0xFFF0, 0xFFFF, 4000, 8000, 30, true},     // flow and offsets disagree
      {0x0000, 479, 0xFFFA, 0x0FF0, 1600, 2880, 30, false},    // two planes, part of each word
      {0x0000, 479, 0xFFF0, 0xFFFF, 31960, 20000, 30, false},  // writes run off the plane
      {0x0000, 479, 0xFFF0, 0xFFFF, 20000, 31960, 30, false},  // reads run off the plane
      {0x1000, 479, 0xFFF0, 0xFFFF, 20, 4000, 30, true},       // writes run below offset 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "4ACh " << std::hex << c.bitAddress << " dst " << std::dec
                                      << c.dst << " src " << c.src);
    Vram byWords, byString;
    Scribble(byWords, c.dst);
    byString = byWords;
    Egc one, string;
    for (Egc* egc : {&one, &string}) {
      EnterCopyMode(*egc);
      egc->WriteRegister(0x4A0, c.planeAccess);
      egc->WriteRegister(0x4A8, c.mask);
      egc->WriteRegister(0x4AE, c.bitLength);
      egc->WriteRegister(0x4AC, c.bitAddress);
    }
    const uint32_t step = c.descendingOffsets ? uint32_t(-2) : 2u;
    // Split in two string moves, so that the second continues a line.
    const int firstPart = c.count / 3;
    for (int i = 0; i < c.count; ++i) {
      one.MoveWord(byWords, c.dst + step * uint32_t(i), c.src + step * uint32_t(i));
    }
    const Egc::WordOrder order =
        c.descendingOffsets ? Egc::WordOrder::Descending : Egc::WordOrder::Ascending;
    string.MoveWords(byString, c.dst, c.src, firstPart, order);
    string.MoveWords(byString, c.dst + step * uint32_t(firstPart),
                     c.src + step * uint32_t(firstPart), c.count - firstPart, order);
    for (int p = 0; p < kPlaneCount; ++p) {
      EXPECT_EQ(std::memcmp(byWords.Plane(p), byString.Plane(p), size_t(kPlaneBytes)), 0)
          << "plane " << p;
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
