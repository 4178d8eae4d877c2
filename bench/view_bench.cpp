// The page view's speed: each blitter member filling the 480 x 368 page
// window from a text page, next to a plain copy of the same VRAM bytes, and
// one scroll step of each arrow at each zoom and direction, by bytes and
// through the EGC, with every kernel set the processor runs (only the one
// QOB_BLIT_KERNELS names, when it is set). Prints, last,
// "ratio view.SET.NAME ours=X memcpy=Y ratio=R" (nanoseconds per drawing)
// for each set and "ratio view.NAME ..." for the set the viewer would use,
// then "time view.scroll.NAME ms=T" (per step) for that set and
// "time view.SET.scroll.slowest ms=T" (the slowest step) for each set.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "pc98/key_codes.h"
#include "pc98/text.h"
#include "platform/ems.h"
#include "platform/machine.h"
#include "platform/vram.h"
#include "store/page_store.h"
#include "time_reporter.h"
#include "view/blitters.h"
#include "view/scroll_engine.h"
#include "view/viewport.h"

namespace {

using namespace qob;
using view::ViewDirection;
using view::ZoomLevel;

// A B4 page, wide enough to fill the window at every zoom and direction.
constexpr int kPageWidth = 2048;
constexpr int kPageHeight = 2880;
constexpr ui::Rect kWindow{144, 16, 480, 368};

// A page of text: lines of words in the half-width font, each glyph doubled
// to 16 x 32 pixels (about 10-point type at fine resolution), black on
// white, with margins and paragraph gaps.
std::vector<uint8_t> TextPage() {
  const int rowBytes = kPageWidth / 8;
  std::vector<uint8_t> page(size_t(rowBytes) * kPageHeight, 0xFF);
  const auto& font = pc98::AnkFontTable();
  std::mt19937 random(1);
  auto blackPixel = [&](int x, int y) {
    page[size_t(y) * rowBytes + x / 8] &= uint8_t(~(0x80 >> (x % 8)));
  };
  for (int line = 0; 120 + line * 44 + 32 < kPageHeight - 120; ++line) {
    if (random() % 9 == 0) continue;  // a paragraph gap
    const int top = 120 + line * 44;
    int x = 160;
    while (x < kPageWidth - 200) {
      const int letters = 2 + int(random() % 9);
      for (int i = 0; i < letters && x < kPageWidth - 176; ++i, x += 16) {
        const uint8_t code = uint8_t('a' + random() % 26 - (random() % 7 == 0 ? 32 : 0));
        for (int row = 0; row < 16; ++row) {
          const uint8_t bits = font[size_t(code) * 16 + size_t(row)];
          for (int column = 0; column < 8; ++column) {
            if (!((bits << column) & 0x80)) continue;
            for (int dy = 0; dy < 2; ++dy) {
              for (int dx = 0; dx < 2; ++dx) blackPixel(x + 2 * column + dx, top + 2 * row + dy);
            }
          }
        }
      }
      x += 16;
    }
  }
  return page;
}

void Prepare() {
  static bool ready = false;
  if (ready) return;
  ready = true;
  platform::ResetMachine();
  pc98::ReadAnkFontFromRom();
  platform::MachineEms().reset(256, 0);
  store::OpenPageStore(store::kStorePageCount);
  const std::vector<uint8_t> page = TextPage();
  const int rowBytes = kPageWidth / 8;
  for (int row = 0; row < kPageHeight; ++row) {
    std::memcpy(store::MapRowOrAbort(row, rowBytes), page.data() + size_t(row) * rowBytes,
                size_t(rowBytes));
  }
}

struct Member {
  ZoomLevel zoom;
  ViewDirection direction;
  const char* name;
};
constexpr Member kMembers[] = {
    {ZoomLevel::Full, ViewDirection::Upright, "full.upright"},
    {ZoomLevel::Full, ViewDirection::RotatedLeft, "full.rotated_left"},
    {ZoomLevel::Full, ViewDirection::UpsideDown, "full.upside_down"},
    {ZoomLevel::Full, ViewDirection::RotatedRight, "full.rotated_right"},
    {ZoomLevel::Half, ViewDirection::Upright, "half.upright"},
    {ZoomLevel::Half, ViewDirection::RotatedLeft, "half.rotated_left"},
    {ZoomLevel::Half, ViewDirection::UpsideDown, "half.upside_down"},
    {ZoomLevel::Half, ViewDirection::RotatedRight, "half.rotated_right"},
    {ZoomLevel::Quarter, ViewDirection::Upright, "quarter.upright"},
    {ZoomLevel::Quarter, ViewDirection::RotatedLeft, "quarter.rotated_left"},
    {ZoomLevel::Quarter, ViewDirection::UpsideDown, "quarter.upside_down"},
    {ZoomLevel::Quarter, ViewDirection::RotatedRight, "quarter.rotated_right"},
};

// The whole window from a position in the middle of the page, where the text is.
void DrawWindow(benchmark::State& state, const Member& member, view::KernelSet set) {
  Prepare();
  view::ForceBlitterKernels(set);
  const view::DisplayedSize size =
      view::DisplayedImageSize(member.zoom, member.direction, kPageWidth, kPageHeight);
  const int sx = (size.width - kWindow.width) / 2 & ~7;
  const int sy = (size.height - kWindow.height) / 2 & ~7;
  for (auto _ : state) {
    view::drawRegion(member.zoom, member.direction, sx, sy, kWindow.x, kWindow.y, kWindow.width,
                     kWindow.height, kPageWidth, kPageHeight);
    benchmark::ClobberMemory();
  }
}

// The same VRAM bytes written by row copies: the fourth plane at full size,
// all four reduced.
void CopyWindow(benchmark::State& state, const Member& member) {
  Prepare();
  const int planes = member.zoom == ZoomLevel::Full ? 1 : platform::kPlaneCount;
  std::vector<uint8_t> source(size_t(kWindow.width / 8) * kWindow.height * planes, 0x5A);
  platform::Vram& vram = platform::MachineVram();
  for (auto _ : state) {
    const uint8_t* from = source.data();
    for (int p = 0; p < planes; ++p) {
      uint8_t* plane = vram.Plane(platform::kPlaneCount - 1 - p);
      for (int row = 0; row < kWindow.height; ++row, from += kWindow.width / 8) {
        std::memcpy(plane + (kWindow.y + row) * platform::kBytesPerLine + kWindow.x / 8, from,
                    size_t(kWindow.width / 8));
      }
    }
    benchmark::ClobberMemory();
  }
}

struct Arrow {
  pc98::KeyCode key;
  const char* name;
};
constexpr Arrow kArrows[] = {{pc98::kKeyUp, "up"},
                             {pc98::kKeyDown, "down"},
                             {pc98::kKeyLeft, "left"},
                             {pc98::kKeyRight, "right"}};

// One step of the arrow from the middle of the page, walking on until the
// limit and starting again from the middle (outside the timing).
void ScrollStep(benchmark::State& state, const Member& member, pc98::KeyCode arrow, int egc,
                view::KernelSet set) {
  Prepare();
  view::ForceBlitterKernels(set);
  view::ViewState view;
  view.scroll = {16, view::ScrollMode::Redraw, ui::EgcUse(egc)};
  view.zoom = member.zoom;
  view.direction = member.direction;
  view.window = kWindow;
  view.pageWidth = kPageWidth;
  view.pageHeight = kPageHeight;
  view.scrollDirection[size_t(member.zoom)] = int16_t(member.direction);
  auto centre = [&] {
    view.scrollX[size_t(member.zoom)] = int16_t(view.maxX / 2 & ~7);
    view.scrollY[size_t(member.zoom)] = int16_t(view.maxY / 2 & ~7);
  };
  view::prepareView(view);
  centre();
  view::prepareView(view);
  for (auto _ : state) {
    int moved = view::stepScroll(view, arrow);
    if (moved == 0) {
      state.PauseTiming();
      centre();
      state.ResumeTiming();
      moved = view::stepScroll(view, arrow);
    }
    view::ScrollEngine::scroll(view, arrow, moved);
    benchmark::ClobberMemory();
  }
}

// The sets to measure: the one QOB_BLIT_KERNELS names, or every set the
// processor runs, the viewer's own (the widest) first.
std::vector<view::KernelSet> MeasuredSets() {
  const view::KernelSet chosen = view::ReadKernelSetSetting();
  if (std::getenv("QOB_BLIT_KERNELS") != nullptr) return {chosen};
  std::vector<view::KernelSet> sets;
  for (int s = int(view::KernelSet::Avx512); s >= int(view::KernelSet::Portable); --s) {
    if (view::KernelSetSupported(view::KernelSet(s))) sets.push_back(view::KernelSet(s));
  }
  return sets;
}

void RegisterAll(const std::vector<view::KernelSet>& sets) {
  for (const Member& member : kMembers) {
    for (view::KernelSet set : sets) {
      benchmark::RegisterBenchmark(
          (std::string("draw.") + view::KernelSetName(set) + "." + member.name).c_str(), DrawWindow,
          member, set)
          ->MinTime(0.1);
    }
    benchmark::RegisterBenchmark((std::string("copy.") + member.name).c_str(), CopyWindow, member)
        ->MinTime(0.1);
  }
  for (view::KernelSet set : sets) {
    for (const Member& member : kMembers) {
      for (const Arrow& arrow : kArrows) {
        for (int egc = 0; egc < 2; ++egc) {
          const std::string name = std::string("scroll.") + view::KernelSetName(set) + "." +
                                   member.name + "." + arrow.name + (egc ? ".egc" : ".bytes");
          benchmark::RegisterBenchmark(name.c_str(), ScrollStep, member, arrow.key, egc, set)
              ->MinTime(0.05);
        }
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<view::KernelSet> sets = MeasuredSets();
  RegisterAll(sets);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  qob::bench::TimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  char line[200];
  auto time = [&](const std::string& name) {
    const auto found = reporter.nanoseconds.find(name);
    return found == reporter.nanoseconds.end() ? -1.0 : found->second;
  };
  // Each set's lines, then the viewer's set's under the names without a set.
  for (const bool named : {true, false}) {
    for (view::KernelSet set : sets) {
      if (!named && set != sets.front()) continue;
      const std::string shown = named ? std::string(view::KernelSetName(set)) + "." : "";
      for (const Member& member : kMembers) {
        const double ours =
            time(std::string("draw.") + view::KernelSetName(set) + "." + member.name);
        const double copy = time(std::string("copy.") + member.name);
        if (ours < 0 || copy < 0) continue;
        std::snprintf(line, sizeof line, "ratio view.%s%s ours=%.1f memcpy=%.1f ratio=%.2f\n",
                      shown.c_str(), member.name, ours, copy, ours / copy);
        std::cout << line;
      }
    }
  }
  for (view::KernelSet set : sets) {
    const std::string prefix = std::string("scroll.") + view::KernelSetName(set) + ".";
    double slowest = -1;
    for (const auto& [name, nanoseconds] : reporter.nanoseconds) {
      if (name.rfind(prefix, 0) != 0) continue;
      slowest = std::max(slowest, nanoseconds);
      if (set != sets.front()) continue;
      std::snprintf(line, sizeof line, "time view.scroll.%s ms=%.4f\n",
                    name.substr(prefix.size()).c_str(), nanoseconds / 1e6);
      std::cout << line;
    }
    if (slowest < 0) continue;
    std::snprintf(line, sizeof line, "time view.%s.scroll.slowest ms=%.4f\n",
                  view::KernelSetName(set), slowest / 1e6);
    std::cout << line;
  }
  return 0;
}
