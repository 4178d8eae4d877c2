// Presenting the screen in a window without a 3-D stack: the shown page
// turned into 32-bit pixels of window sizes (the 640x400 screen at scale 1
// and 2, and scaled to fit a 1920x1080 full screen), each next to a plain
// copy of the same window bytes. Prints, last, one line
// "ratio present.NAME ours=X memcpy=Y ratio=R" per size (nanoseconds a frame).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/screen_image.h"
#include "platform/vram.h"
#include "time_reporter.h"

namespace {

using namespace qob;

struct WindowSize {
  const char* name;
  int width, height;
};
constexpr WindowSize kSizes[] = {
    {"scale1_640x400", 640, 400}, {"scale2_1280x800", 1280, 800}, {"fit_1920x1080", 1920, 1080}};

// A shown page of varied pixels in every plane.
void Prepare() {
  static bool ready = false;
  if (ready) return;
  ready = true;
  platform::ResetMachine();
  platform::Vram& vram = platform::MachineVram();
  for (int plane = 0; plane < platform::kPlaneCount; ++plane) {
    uint8_t* bytes = vram.Plane(plane);
    for (int i = 0; i < platform::kPlaneBytes; ++i)
      bytes[i] = uint8_t(i * (plane + 3) * 2654435761u >> 13);
  }
}

void BM_Present(benchmark::State& state, int sizeIndex) {
  Prepare();
  const WindowSize& size = kSizes[sizeIndex];
  std::vector<uint32_t> pixels(size_t(size.width) * size.height);
  std::array<uint32_t, 16> colours;
  for (uint32_t i = 0; i < 16; ++i) colours[i] = 0xFF000000u | i * 0x111111u;
  platform::ScreenImage image;
  for (auto _ : state) {
    image.Draw(platform::MachineVram(), colours, colours[11], pixels.data(), size.width * 4,
               size.width, size.height);
    benchmark::DoNotOptimize(pixels.data());
    benchmark::ClobberMemory();
  }
}

void BM_PresentMemcpy(benchmark::State& state, int sizeIndex) {
  const WindowSize& size = kSizes[sizeIndex];
  const size_t bytes = size_t(size.width) * size.height * 4;
  std::vector<uint8_t> source(bytes, 0x5A), target(bytes);
  for (auto _ : state) {
    std::memcpy(target.data(), source.data(), bytes);
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
}

BENCHMARK_CAPTURE(BM_Present, 0, 0);
BENCHMARK_CAPTURE(BM_Present, 1, 1);
BENCHMARK_CAPTURE(BM_Present, 2, 2);
BENCHMARK_CAPTURE(BM_PresentMemcpy, 0, 0);
BENCHMARK_CAPTURE(BM_PresentMemcpy, 1, 1);
BENCHMARK_CAPTURE(BM_PresentMemcpy, 2, 2);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  qob::bench::TimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  for (int i = 0; i < 3; ++i) {
    const auto ours = reporter.nanoseconds.find("BM_Present/" + std::to_string(i));
    const auto copy = reporter.nanoseconds.find("BM_PresentMemcpy/" + std::to_string(i));
    if (ours == reporter.nanoseconds.end() || copy == reporter.nanoseconds.end()) continue;
    char line[160];
    std::snprintf(line, sizeof line, "ratio present.%s ours=%.1f memcpy=%.1f ratio=%.2f\n",
                  kSizes[i].name, ours->second, copy->second, ours->second / copy->second);
    std::cout << line;
  }
  return 0;
}
