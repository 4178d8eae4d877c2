// The graphic charger against hand-computed plane bytes: tile-write,
// read-modify-write, plane disable bits and the tile register sequence.
#include "platform/grcg.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/machine.h"

namespace qob::platform {
namespace {

class GrcgTest : public ::testing::Test {
 protected:
  FreshMachine machine_;

  // Loads the four tile registers in plane order after a mode write.
  void Load(uint8_t mode, uint8_t t0, uint8_t t1, uint8_t t2, uint8_t t3) {
    grcg.WriteMode(mode);
    for (uint8_t tile : {t0, t1, t2, t3}) grcg.WriteTile(tile);
  }
  void Fill(uint32_t offset, uint8_t p0, uint8_t p1, uint8_t p2, uint8_t p3) {
    vram.Plane(0)[offset] = p0;
    vram.Plane(1)[offset] = p1;
    vram.Plane(2)[offset] = p2;
    vram.Plane(3)[offset] = p3;
  }
  std::array<uint8_t, 4> At(uint32_t offset) const {
    return {vram.Plane(0)[offset], vram.Plane(1)[offset], vram.Plane(2)[offset],
            vram.Plane(3)[offset]};
  }

  Vram& vram = MachineVram();
  Grcg& grcg = MachineGrcg();
};

using Planes = std::array<uint8_t, 4>;

TEST_F(GrcgTest, TileWriteStoresTheTilesWhateverTheByteAndPlane) {
  Load(0x80, 0xFF, 0x00, 0xAA, 0x55);
  Fill(1234, 0x12, 0x34, 0x56, 0x78);
  grcg.Write(vram, 2, 1234, 0x00);
  EXPECT_EQ(At(1234), (Planes{0xFF, 0x00, 0xAA, 0x55}));
  Fill(1235, 0x12, 0x34, 0x56, 0x78);
  grcg.Write(vram, 0, 1235, 0x81);
  EXPECT_EQ(At(1235), (Planes{0xFF, 0x00, 0xAA, 0x55}));
  // The fast path gives the same bytes.
  grcg.TileWrite(vram, 1236);
  EXPECT_EQ(At(1236), (Planes{0xFF, 0x00, 0xAA, 0x55}));
}

TEST_F(GrcgTest, ReadModifyWritePutsTileBitsWhereTheMaskHasOnes) {
  struct Case {
    uint8_t vram, tile, mask, expected;
  };
  // expected = (vram & ~mask) | (tile & mask), worked by hand.
  const Case cases[] = {
      {0xF0, 0x0F, 0x3C, 0xCC}, {0x00, 0xFF, 0x81, 0x81}, {0xFF, 0x00, 0x81, 0x7E},
      {0xA5, 0xFF, 0x00, 0xA5}, {0xA5, 0x00, 0xFF, 0x00}, {0x5A, 0xFF, 0xFF, 0xFF},
  };
  for (const Case& c : cases) {
    ResetMachine();
    Load(0xC0, c.tile, c.tile, static_cast<uint8_t>(~c.tile), c.tile);
    Fill(80, c.vram, c.vram, c.vram, static_cast<uint8_t>(~c.vram));
    grcg.Write(vram, 0, 80, c.mask);
    const uint8_t plane2 =
        static_cast<uint8_t>((c.vram & ~c.mask) | (static_cast<uint8_t>(~c.tile) & c.mask));
    const uint8_t plane3 =
        static_cast<uint8_t>((static_cast<uint8_t>(~c.vram) & ~c.mask) | (c.tile & c.mask));
    EXPECT_EQ(At(80), (Planes{c.expected, c.expected, plane2, plane3}))
        << std::hex << "vram " << int(c.vram) << " tile " << int(c.tile) << " mask " << int(c.mask);
  }
}

TEST_F(GrcgTest, DisabledPlanesAreNotWritten) {
  // Mode 85h: tile-write with planes 0 and 2 disabled; C6h: read-modify-write
  // with planes 1 and 2 disabled.
  Load(0x85, 0x11, 0x22, 0x33, 0x44);
  Fill(10, 0xA0, 0xA1, 0xA2, 0xA3);
  grcg.Write(vram, 0, 10, 0xFF);
  EXPECT_EQ(At(10), (Planes{0xA0, 0x22, 0xA2, 0x44}));
  Load(0xC6, 0xFF, 0xFF, 0xFF, 0xFF);
  Fill(11, 0x00, 0x00, 0x00, 0x00);
  grcg.Write(vram, 0, 11, 0x0F);
  EXPECT_EQ(At(11), (Planes{0x0F, 0x00, 0x00, 0x0F}));
}

TEST_F(GrcgTest, TileRegistersWrapAndRestartWhenTheModeIsWritten) {
  grcg.WriteMode(0x80);
  for (uint8_t tile : {0x01, 0x02, 0x03, 0x04, 0x05}) grcg.WriteTile(tile);
  // The fifth write wrapped round to plane 0.
  EXPECT_EQ(grcg.tile(0), 0x05);
  EXPECT_EQ(grcg.tile(1), 0x02);
  grcg.WriteTile(0x06);
  EXPECT_EQ(grcg.tile(1), 0x06);
  // Two writes into a new sequence, then the mode again: the next tile is plane 0.
  grcg.WriteMode(0x80);
  grcg.WriteTile(0x10);
  grcg.WriteTile(0x20);
  grcg.WriteMode(0xC0);
  grcg.WriteTile(0x30);
  EXPECT_EQ(grcg.tile(0), 0x30);
  EXPECT_EQ(grcg.tile(1), 0x20);
  EXPECT_EQ(grcg.tile(2), 0x03);
}

TEST_F(GrcgTest, PlanarRunEqualsOneTileWritePerByte) {
  // From a fresh register sequence and from one left two tiles in, the run
  // leaves VRAM and the tile registers as the single writes do.
  const uint8_t tiles[4][5] = {{0x01, 0x02, 0x03, 0x04, 0x05},
                               {0x11, 0x12, 0x13, 0x14, 0x15},
                               {0x21, 0x22, 0x23, 0x24, 0x25},
                               {0x31, 0x32, 0x33, 0x34, 0x35}};
  const uint8_t* const planes[4] = {tiles[0], tiles[1], tiles[2], tiles[3]};
  for (int pending : {0, 2}) {
    SCOPED_TRACE("tiles pending " + std::to_string(pending));
    ResetMachine();
    grcg.WriteMode(0x80);
    for (int k = 0; k < pending; ++k) grcg.WriteTile(0xEE);
    const Grcg start = grcg;
    grcg.TileWritePlanes(vram, 700, planes, 5);
    const Vram run = vram;
    const Grcg afterRun = grcg;
    ResetMachine();
    grcg = start;
    for (int i = 0; i < 5; ++i) {
      for (int p = 0; p < 4; ++p) grcg.WriteTile(tiles[p][i]);
      grcg.TileWrite(vram, 700 + uint32_t(i));
    }
    for (int p = 0; p < kPlaneCount; ++p) {
      EXPECT_EQ(0, std::memcmp(run.Plane(p), vram.Plane(p), kPlaneBytes)) << "plane " << p;
      EXPECT_EQ(afterRun.tile(p), grcg.tile(p)) << "tile " << p;
    }
    if (pending == 0) {
      EXPECT_EQ(At(704), (Planes{0x05, 0x15, 0x25, 0x35}));
    }
  }
}

TEST_F(GrcgTest, OffIsAPlainWriteToOnePlaneOfTheDrawingPage) {
  Load(0x80, 0xFF, 0xFF, 0xFF, 0xFF);
  grcg.WriteMode(0x00);
  EXPECT_FALSE(grcg.enabled());
  grcg.Write(vram, 3, 500, 0x5A);
  EXPECT_EQ(At(500), (Planes{0x00, 0x00, 0x00, 0x5A}));
  vram.SetDrawPage(1);
  grcg.Write(vram, 1, 500, 0xC3);
  EXPECT_EQ(vram.PagePlane(1, 1)[500], 0xC3);
  EXPECT_EQ(vram.PagePlane(0, 1)[500], 0x00);
}

TEST_F(GrcgTest, WritesPastTheShownRowsAreDropped) {
  Load(0x80, 0xFF, 0xFF, 0xFF, 0xFF);
  grcg.Write(vram, 0, kPlaneBytes, 0xFF);
  grcg.Write(vram, 0, 0xFFFF, 0xFF);
  grcg.WriteMode(0);
  grcg.Write(vram, 0, kPlaneBytes + 10, 0xFF);
  grcg.Write(vram, 7, 0, 0xFF);  // no such plane
  for (int p = 0; p < kPlaneCount; ++p) {
    EXPECT_EQ(vram.Plane(p)[kPlaneBytes - 1], 0);
    EXPECT_EQ(vram.Plane(p)[0], 0);
  }
}

// The blitters' block of read-modify-writes does what its byte writes do
// one by one: in every mode, at every width, with rows overlapping or
// running upwards, and at the end of the plane.
TEST_F(GrcgTest, AWriteBlockEqualsItsByteWrites) {
  struct Case {
    uint8_t mode;
    uint32_t offset;
    int stride, width;
  };
  const Case cases[] = {
      {0xC0, 8000, 80, 1},        {0xC0, 8001, 80, 2}, {0xC0, 8003, 80, 3},
      {0xC0, 8002, 80, 4},        {0xC0, 8000, 2, 3},  {0xC0, 9200, -80, 3},
      {0xC0, 31997 - 800, 80, 3},  // the last row ends at the plane's last byte
      {0xC0, 31998 - 800, 80, 2}, {0xC5, 8000, 80, 3},  // planes 0 and 2 disabled
      {0x80, 8000, 80, 3},        {0x00, 8000, 80, 3},
  };
  uint32_t masks[11];
  for (int r = 0; r < 11; ++r) masks[r] = 0x9E3779B9u * uint32_t(r + 1) >> 3;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "mode " << int(c.mode) << " offset " << c.offset
                                      << " stride " << c.stride << " width " << c.width);
    for (int p = 0; p < kPlaneCount; ++p) {
      for (int i = 0; i < kPlaneBytes; ++i) vram.Plane(p)[i] = uint8_t(i * 7 + p * 61);
    }
    Load(c.mode, 0xF0, 0x3C, 0xFF, 0x00);
    const Vram before = vram;
    for (int r = 0; r < 11; ++r) {
      for (int b = 0; b < c.width; ++b) {
        grcg.Write(vram, 0, uint32_t(int(c.offset) + r * c.stride + b),
                   uint8_t(masks[r] >> (8 * (c.width - 1 - b))));
      }
    }
    const Vram byBytes = vram;
    vram = before;
    grcg.ModifyWriteRows(vram, c.offset, c.stride, masks, c.width, 11);
    for (int p = 0; p < kPlaneCount; ++p) {
      EXPECT_EQ(std::memcmp(vram.Plane(p), byBytes.Plane(p), size_t(kPlaneBytes)), 0)
          << "plane " << p;
    }
  }
}

// The opaque block write does what its two passes of byte writes do: with
// tiles of 00h and FFh and others, masks of ink beyond the cell, in every
// mode, the tile sequence mid-way, rows overlapping or running upwards, a
// glyph's block at a chunk boundary and not, and chunks that would run past
// the end of the plane.
TEST_F(GrcgTest, AnOpaqueBlockEqualsItsTwoPassesOfByteWrites) {
  struct Case {
    uint8_t mode;
    uint32_t offset;
    int stride, width, rows;
    int tilesBefore;  // tile writes after the mode write, before the block
  };
  const Case cases[] = {
      {0xC0, 9925, 80, 9, 16, 0},
      {0xC0, 9920, 80, 14, 16, 0},
      {0xC0, 9920, 80, 14, 16, 2},
      {0xC0, 30784, 80, 16, 16, 0},
      {0xC0, 8000, 80, 1, 16, 0},
      {0xC0, 8003, 80, 17, 5, 0},
      {0xC0, 8002, 80, 80, 16, 0},
      {0xC0, 8002, 80, 40, 16, 3},
      {0xC0, 9200, -80, 12, 16, 0},
      {0xC0, 8000, 4, 9, 16, 0},
      {0xC0, 31999 - 15 * 80 - 8, 80, 9, 16, 0},
      {0xC0, 31990 - 80, 80, 10, 2, 1},
      {0xC5, 8000, 80, 9, 16, 0},
      {0x80, 8000, 80, 9, 16, 0},
      {0x00, 8000, 80, 9, 16, 0},
  };
  const std::array<uint8_t, 4> tileSets[][2] = {
      {{0x00, 0x00, 0x00, 0xFF}, {0x00, 0xFF, 0xFF, 0xFF}},  // ink 8 on paper 14
      {{0xFF, 0x00, 0xFF, 0x00}, {0x00, 0xFF, 0xFF, 0x00}},
      {{0xF0, 0x3C, 0xFF, 0x00}, {0x5A, 0x00, 0x81, 0xFF}},
  };
  OpaqueBlock block;
  for (const Case& c : cases) {
    for (const auto& tiles : tileSets) {
      SCOPED_TRACE(::testing::Message()
                   << "mode " << int(c.mode) << " offset " << c.offset << " stride " << c.stride
                   << " width " << c.width << " tiles " << int(tiles[0][0]) << ","
                   << int(tiles[0][3]));
      block.width = c.width;
      block.rows = c.rows;
      std::memset(block.cell, 0, sizeof block.cell);
      std::memset(block.ink, 0, sizeof block.ink);
      for (int b = 0; b < c.width; ++b) {
        block.cell[b] = b == 0 ? 0x1F : b == c.width - 1 ? 0xF8 : 0xFF;
        for (int r = 0; r < c.rows; ++r)
          block.ink[r][b] = uint8_t(0x9E3779B9u * uint32_t(r * 97 + b) >> 24);
      }
      for (int p = 0; p < kPlaneCount; ++p) {
        for (int i = 0; i < kPlaneBytes; ++i) vram.Plane(p)[i] = uint8_t(i * 7 + p * 61);
      }
      grcg.WriteMode(c.mode);
      for (int i = 0; i < c.tilesBefore; ++i) grcg.WriteTile(0x77);
      const Vram before = vram;
      const Grcg charger = grcg;
      for (const int pass : {0, 1}) {
        for (uint8_t tile : tiles[pass]) grcg.WriteTile(tile);
        for (int r = 0; r < c.rows; ++r) {
          for (int b = 0; b < c.width; ++b) {
            const uint8_t ink = block.ink[r][b];
            grcg.Write(vram, 0, uint32_t(int(c.offset) + r * c.stride + b),
                       pass == 0 ? ink : uint8_t(block.cell[b] & ~ink));
          }
        }
      }
      const Vram byBytes = vram;
      const Grcg chargerAfter = grcg;
      vram = before;
      grcg = charger;
      grcg.ModifyWriteOpaqueBlock(vram, c.offset, c.stride, block, tiles[0], tiles[1]);
      for (int p = 0; p < kPlaneCount; ++p) {
        EXPECT_EQ(std::memcmp(vram.Plane(p), byBytes.Plane(p), size_t(kPlaneBytes)), 0)
            << "plane " << p;
        EXPECT_EQ(grcg.tile(p), chargerAfter.tile(p)) << "tile " << p;
      }
      // The sequence goes on where the byte writes leave it.
      grcg.WriteTile(0x42);
      Grcg next = chargerAfter;
      next.WriteTile(0x42);
      for (int p = 0; p < kPlaneCount; ++p) EXPECT_EQ(grcg.tile(p), next.tile(p)) << "tile " << p;
    }
  }
}

TEST(VramTest, PixelIndexGathersOneBitFromEachPlane) {
  FreshMachine machine;
  Vram& vram = MachineVram();
  // Pixel (9, 2): byte 2 * 80 + 1, bit 6.
  vram.Plane(0)[161] = 0x40;
  vram.Plane(3)[161] = 0x40;
  vram.Plane(2)[161] = 0x80;  // pixel 8
  EXPECT_EQ(vram.PixelIndex(9, 2), 9);
  EXPECT_EQ(vram.PixelIndex(8, 2), 4);
  EXPECT_EQ(vram.PixelIndex(10, 2), 0);
  EXPECT_EQ(vram.ShownPixelIndex(9, 2), 9);
  vram.SetShownPage(1);
  EXPECT_EQ(vram.ShownPixelIndex(9, 2), 0);
  EXPECT_EQ(vram.PixelIndex(-1, 0), 0);
  EXPECT_EQ(vram.PixelIndex(640, 0), 0);
}

}  // namespace
}  // namespace qob::platform
