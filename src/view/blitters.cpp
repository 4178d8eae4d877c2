// The page blitter's entry: the twelve members of each kernel set in one
// table, the choice of the set the processor runs, and drawRegion, which
// draws with the widest kernel the chosen set has for the member.
#include "view/blitters.h"

#include <string>

#include "platform/host_settings.h"
#include "view/blit_kernels.h"

namespace qob::view {
namespace {

using namespace blit;

constexpr int kKernelSetCount = int(KernelSet::Avx512) + 1;
constexpr const char* kKernelSetNames[kKernelSetCount] = {"portable", "baseline", "avx2",
                                                          "avx2gfni", "avx512"};
constexpr const char* kKernelSetChoices = "portable|baseline|avx2|avx2gfni|avx512";
constexpr const char* kKernelSetting = "QOB_BLIT_KERNELS";

// The kernels by set, zoom level and direction (upright, turned left, upside
// down, turned right). An empty entry draws with the kernel of the set
// before, which the processor runs too; the portable set has every member.
// A build for another processor than x86-64 has only the portable set.
constexpr MemberKernel kKernels[kKernelSetCount][3][4] = {
    // Portable
    {{DrawFullUpright, DrawFullTurned<true>, DrawFullUpsideDown, DrawFullTurned<false>},
     {DrawReducedStraight<2, false>, DrawReducedTurned<2, true>, DrawReducedStraight<2, true>,
      DrawReducedTurned<2, false>},
     {DrawReducedStraight<4, false>, DrawReducedTurned<4, true>, DrawReducedStraight<4, true>,
      DrawReducedTurned<4, false>}},
#if defined(QOB_X86_KERNELS)
    // Baseline
    {{nullptr, DrawFullTurnedVector<true>, DrawFullUpsideDownVector, DrawFullTurnedVector<false>},
     {DrawReducedStraightVector<2, false>, DrawReducedTurnedVector<2, true>,
      DrawReducedStraightVector<2, true>, DrawReducedTurnedVector<2, false>},
     {DrawQuarterStraightVector<false>, DrawQuarterTurnedVector<true>,
      DrawQuarterStraightVector<true>, DrawQuarterTurnedVector<false>}},
    // Avx2
    {{DrawFullUprightAvx2, DrawFullTurnedAvx2<true>, DrawFullUpsideDownAvx2,
      DrawFullTurnedAvx2<false>},
     {DrawHalfUprightAvx2, DrawReducedTurnedAvx2<2, true>, DrawHalfUpsideDownAvx2,
      DrawReducedTurnedAvx2<2, false>},
     {DrawQuarterStraightAvx2<false>, DrawQuarterTurnedAvx2<true>, DrawQuarterStraightAvx2<true>,
      DrawQuarterTurnedAvx2<false>}},
    // Avx2Gfni
    {{nullptr, DrawFullTurnedGfni<true>, nullptr, DrawFullTurnedGfni<false>},
     {nullptr, DrawReducedTurnedGfni<2, true>, nullptr, DrawReducedTurnedGfni<2, false>},
     {DrawQuarterStraightGfni<false>, DrawQuarterTurnedGfni<true>, DrawQuarterStraightGfni<true>,
      DrawQuarterTurnedGfni<false>}},
    // Avx512
    {{nullptr, DrawFullTurnedAvx512<true>, DrawFullUpsideDownAvx512, DrawFullTurnedAvx512<false>},
     {DrawReducedStraightAvx512<2, false>, DrawReducedTurnedAvx512<2, true>,
      DrawReducedStraightAvx512<2, true>, DrawReducedTurnedAvx512<2, false>},
     {DrawReducedStraightAvx512<4, false>, DrawReducedTurnedAvx512<4, true>,
      DrawReducedStraightAvx512<4, true>, DrawReducedTurnedAvx512<4, false>}},
#endif
};

// The widest set that `supported` lets run.
KernelSet WidestKernelSet(bool (*supported)(KernelSet)) {
  for (int s = kKernelSetCount - 1; s > 0; --s) {
    if (supported(KernelSet(s))) return KernelSet(s);
  }
  return KernelSet::Portable;
}

// The set in use, chosen by SelectBlitterKernels (at the latest at the
// first drawing) or forced.
bool kernelSetChosen = false;
KernelSet activeKernelSet = KernelSet::Portable;

KernelSet ActiveKernelSet() {
  if (!kernelSetChosen) SelectBlitterKernels();
  return activeKernelSet;
}

}  // namespace

const char* KernelSetName(KernelSet set) {
  return kKernelSetNames[int(set)];
}

bool KernelSetSupported(KernelSet set) {
  switch (set) {
    case KernelSet::Portable:
      return true;
    case KernelSet::Baseline:
#if defined(QOB_X86_KERNELS)
      return true;
#else
      return false;
#endif
    case KernelSet::Avx2:
#if defined(QOB_X86_KERNELS)
      return __builtin_cpu_supports("avx2");
#else
      return false;
#endif
    case KernelSet::Avx2Gfni:
#if defined(QOB_X86_KERNELS)
      return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("gfni");
#else
      return false;
#endif
    case KernelSet::Avx512:
#if defined(QOB_X86_KERNELS)
      return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("gfni") &&
             __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
             __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi") &&
             __builtin_cpu_supports("avx512bitalg");
#else
      return false;
#endif
  }
  return false;
}

KernelSet ReadKernelSetSetting(bool (*supported)(KernelSet)) {
  // Unset, the widest; set, one of the names (an empty value is not one).
  const std::string name = platform::ReadChoiceSetting(kKernelSetting, kKernelSetChoices, "");
  if (name.empty()) return WidestKernelSet(supported);
  KernelSet set = KernelSet::Portable;
  for (int s = 0; s < kKernelSetCount; ++s) {
    if (name == kKernelSetNames[s]) set = KernelSet(s);
  }
  if (!supported(set)) {
    std::string runs;
    for (int s = 0; s < kKernelSetCount; ++s) {
      if (supported(KernelSet(s)))
        runs += std::string(runs.empty() ? "" : ", ") + kKernelSetNames[s];
    }
    platform::RejectSetting(kKernelSetting, "this processor cannot run the " + name +
                                                " kernels (it runs " + runs + ")");
  }
  return set;
}

void SelectBlitterKernels() {
  activeKernelSet = ReadKernelSetSetting(KernelSetSupported);
  kernelSetChosen = true;
}

void ForceBlitterKernels(KernelSet set) {
  activeKernelSet = KernelSetSupported(set) ? set : KernelSet::Portable;
  kernelSetChosen = true;
}

DisplayedSize DisplayedImageSize(ZoomLevel zoom, ViewDirection direction, int W, int H) {
  const int factor = 1 << int(zoom);
  const bool turned =
      direction == ViewDirection::RotatedLeft || direction == ViewDirection::RotatedRight;
  return turned ? DisplayedSize{H / factor, W / factor} : DisplayedSize{W / factor, H / factor};
}

void drawRegion(ZoomLevel zoom, ViewDirection direction, int sx, int sy, int dx, int dy, int w,
                int h, int W, int H) {
  if (w <= 0 || h <= 0) return;
  for (int s = int(ActiveKernelSet()); s >= 0; --s) {
    if (const MemberKernel kernel = kKernels[s][int(zoom)][int(direction)]) {
      return kernel(sx, sy, dx, dy, w, h, W, H);
    }
  }
}

}  // namespace qob::view
