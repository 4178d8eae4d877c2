// The user interface's drawing against plain copies of the same amount of
// VRAM: a menu label through the glyph blitters, the whole screen frame, and
// the screen save and restore under the message box. Prints, last, one line
// "ratio ui.NAME ours=X memcpy=Y ratio=R" per pair (nanoseconds per run).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "pc98/text.h"
#include "platform/codepage.h"
#include "platform/machine.h"
#include "platform/vram.h"
#include "time_reporter.h"
#include "ui/frame.h"
#include "ui/windows.h"

namespace {

using namespace qob;

// The VRAM bytes each operation covers, all four planes.
// A menu label at (44, y): 64 pixels from x mod 8 = 4 span 9 bytes, 16 rows.
constexpr size_t kLabelBytes = 9 * 16 * platform::kPlaneCount;
// The whole frame: every byte of the four planes.
constexpr size_t kFrameBytes = platform::kPlaneBytes * platform::kPlaneCount;
// The message box (180, 186, 408, 28): 52 bytes by 28 rows, saved and restored.
constexpr size_t kMessageBoxBytes = 52 * 28 * platform::kPlaneCount * 2;

void Prepare() {
  static bool ready = false;
  if (ready) return;
  ready = true;
  platform::ResetMachine();
  pc98::ReadAnkFontFromRom();
  ui::DrawScreenFrame(ui::EgcUse::On);
}

void MemcpyOf(benchmark::State& state, size_t bytes) {
  std::vector<uint8_t> source(bytes, 0x5A);
  std::vector<uint8_t> target(bytes);
  for (auto _ : state) {
    std::memcpy(target.data(), source.data(), bytes);
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
}

void BM_DrawTextMenuLabel(benchmark::State& state) {
  Prepare();
  const char* label = platform::Sjis("1/2 表示");
  for (auto _ : state) {
    pc98::DrawText(44, 124, label, pc98::TextColour(8, 14), 640);
    benchmark::ClobberMemory();
  }
}
void BM_DrawTextMenuLabelMemcpy(benchmark::State& state) {
  MemcpyOf(state, kLabelBytes);
}

void BM_DrawScreenFrame(benchmark::State& state) {
  Prepare();
  for (auto _ : state) {
    ui::DrawScreenFrame(ui::EgcUse::On);
    benchmark::ClobberMemory();
  }
}
void BM_DrawScreenFrameMemcpy(benchmark::State& state) {
  MemcpyOf(state, kFrameBytes);
}

void BM_MessageBoxSaveRestore(benchmark::State& state) {
  Prepare();
  for (auto _ : state) {
    ui::SaveScreenRect(180, 186, 408, 28);
    ui::RestoreScreenRect(180, 186, 408, 28);
    benchmark::ClobberMemory();
  }
}
void BM_MessageBoxSaveRestoreMemcpy(benchmark::State& state) {
  MemcpyOf(state, kMessageBoxBytes);
}

BENCHMARK(BM_DrawTextMenuLabel);
BENCHMARK(BM_DrawTextMenuLabelMemcpy);
BENCHMARK(BM_DrawScreenFrame);
BENCHMARK(BM_DrawScreenFrameMemcpy);
BENCHMARK(BM_MessageBoxSaveRestore);
BENCHMARK(BM_MessageBoxSaveRestoreMemcpy);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  qob::bench::TimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const char* pairs[][2] = {{"drawtext_menu_label", "BM_DrawTextMenuLabel"},
                            {"draw_screen_frame", "BM_DrawScreenFrame"},
                            {"message_box_save_restore", "BM_MessageBoxSaveRestore"}};
  for (const auto& pair : pairs) {
    const auto ours = reporter.nanoseconds.find(pair[1]);
    const auto copy = reporter.nanoseconds.find(std::string(pair[1]) + "Memcpy");
    if (ours == reporter.nanoseconds.end() || copy == reporter.nanoseconds.end()) continue;
    char line[160];
    std::snprintf(line, sizeof line, "ratio ui.%s ours=%.1f memcpy=%.1f ratio=%.2f\n", pair[0],
                  ours->second, copy->second, ours->second / copy->second);
    std::cout << line;
  }
  return 0;
}
