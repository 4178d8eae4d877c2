// The page blitter: draws any rectangle of the displayed image (the page
// turned to the view direction and reduced by the zoom level) into the
// graphics VRAM, reading the page rows from the page store.
#pragma once

#include <array>
#include <cstdint>

#include "platform/byte_order.h"
#include "view/view_types.h"

namespace qob::view {

// The displayed image's size in screen pixels for a page of W x H pixels.
struct DisplayedSize {
  int width;
  int height;
};
DisplayedSize DisplayedImageSize(ZoomLevel zoom, ViewDirection direction, int W, int H);

// Draws the region of the displayed image whose top-left pixel is (sx, sy)
// at screen (dx, dy), w x h screen pixels, for a page of W x H page pixels
// (H the stored height, a multiple of 32). dx and w are multiples of 8; sx
// is a multiple of 8 (Full), 4 (Half) or 2 (Quarter) for the upright and
// upside-down views, and for the turned views sy is, with w a multiple of 8
// and h of 8, 4 or 2; the region lies inside the displayed image and the
// screen. Full size writes only the fourth plane (the caller has cleared the
// window to colour 0); the reduced sizes write all four through the graphic
// charger's tiles. A store page that cannot be mapped goes to the recovery
// point, with the charger switched off on the way.
void drawRegion(ZoomLevel zoom, ViewDirection direction, int sx, int sy, int dx, int dy, int w,
                int h, int W, int H);

// The sets of kernels the blitter is built with. The widest the processor
// runs is chosen, unless QOB_BLIT_KERNELS names another. `Portable` works on 64-bit words and
// runs on every target; `Baseline` uses sixteen-byte vectors (every x86-64);
// `Avx2Gfni` is `Avx2` with the affine bit-matrix steps where they pay;
// `Avx512` adds 64-byte vectors with byte permutes, bit counts and bit
// gathers (AVX-512 F, BW, VL, VBMI and BITALG, with GFNI). Each set is a
// superset of the one before: a member it has no kernel of its own for runs
// the previous set's.
enum class KernelSet { Portable, Baseline, Avx2, Avx2Gfni, Avx512 };
bool KernelSetSupported(KernelSet set);
// The set's name in the QOB_BLIT_KERNELS setting: "portable", "baseline",
// "avx2", "avx2gfni" or "avx512".
const char* KernelSetName(KernelSet set);

// The set QOB_BLIT_KERNELS names, or the widest that `supported` lets run
// when it is unset. A value that names no set, or a set the processor
// cannot run, is reported on standard error with the setting's name and
// ends the process with exit status 2, as every bad setting does.
KernelSet ReadKernelSetSetting(bool (*supported)(KernelSet) = KernelSetSupported);
// Chooses the set the blitter draws with from the setting. The viewer calls
// it at start with the other settings; otherwise the first drawing does.
void SelectBlitterKernels();
// Makes the blitter use `set` from now on (for tests and benchmarks); a set
// the processor cannot run gives the portable set.
void ForceBlitterKernels(KernelSet set);

// Set bits of each 4-bit and 2-bit value, and each byte with its bits in
// the opposite order (the one bit reversal table): the blitter's constant
// tables.
inline constexpr std::array<uint8_t, 16> kNibbleBitCount = {0, 1, 1, 2, 1, 2, 2, 3,
                                                            1, 2, 2, 3, 2, 3, 3, 4};
inline constexpr std::array<uint8_t, 4> kPairBitCount = {0, 1, 1, 2};
inline constexpr const std::array<uint8_t, 256>& kReversedBits = platform::kBitReversal;

}  // namespace qob::view
