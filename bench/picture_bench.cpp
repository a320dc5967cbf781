// What a frame's picture costs: the window draws one every 14.3 ms frame, and qrb-replay one for
// each frame asked for with --frames, so drawing must take a small part of a frame.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "frontends/picture/font.h"
#include "frontends/picture/png_file.h"
#include "frontends/picture/render.h"
#include "platform/emulated/machine.h"

namespace {

// The costliest state a frame can show: a wide page of varied characters and colours on every
// cell, half-way through a line so that 26 rows are drawn, with the cursor shown.
void BusyPage(pc::Machine& m) {
  uint32_t seed = 12345;
  for (std::size_t i = 0; i < m.textMemory.size(); i += 2) {
    seed = seed * 1103515245u + 12345u;
    m.textMemory[i] = static_cast<uint8_t>(seed >> 16);
    m.textMemory[i + 1] = static_cast<uint8_t>(seed >> 24) & 0x7F;
  }
  m.crtc.regs[kCrtcOffset] = 0x50;
  m.crtc.regs[kCrtcPresetRowScan] = 8;
  m.crtc.regs[kCrtcCursorLow] = 0x10;
}

bool LoadDefaultFonts(benchmark::State& state, qrb::Font& font) {
  qrb::Status read = qrb::LoadFontChain(qrb::DefaultFontChain(), font);
  if (!read) state.SkipWithError(read.Reason().c_str());
  return read.Ok();
}

// What the frame benchmarks draw: the busy page in the default fonts.
struct BusyFrame {
  qrb::Font font;
  pc::Machine m;
  qrb::Picture picture;
};

bool SetUpBusyFrame(benchmark::State& state, BusyFrame& busy) {
  if (!LoadDefaultFonts(state, busy.font)) return false;
  BusyPage(busy.m);
  return true;
}

void BM_RenderFrame(benchmark::State& state) {
  BusyFrame busy;
  if (!SetUpBusyFrame(state, busy)) return;
  uint64_t frame = 0;
  for (auto _ : state) {
    qrb::RenderFrame(busy.m, frame++, busy.font, busy.picture);
    benchmark::DoNotOptimize(busy.picture.pixels.data());
  }
}
BENCHMARK(BM_RenderFrame)->Unit(benchmark::kMicrosecond);

void BM_WritePng(benchmark::State& state) {
  BusyFrame busy;
  if (!SetUpBusyFrame(state, busy)) return;
  qrb::RenderFrame(busy.m, 0, busy.font, busy.picture);
  char pattern[] = "/tmp/qrb-bench-XXXXXX.png";
  int fd = ::mkstemps(pattern, 4);
  if (fd < 0) {
    state.SkipWithError("cannot make a temporary file");
    return;
  }
  ::close(fd);
  for (auto _ : state) {
    qrb::Status written = qrb::WritePng(pattern, busy.picture);
    if (!written) {
      state.SkipWithError(written.Reason().c_str());
      break;
    }
  }
  ::unlink(pattern);
}
BENCHMARK(BM_WritePng)->Unit(benchmark::kMillisecond);

void BM_LoadDefaultFonts(benchmark::State& state) {
  for (auto _ : state) {
    qrb::Font font;
    if (!LoadDefaultFonts(state, font)) return;
    benchmark::DoNotOptimize(font.glyphs.data());
  }
}
BENCHMARK(BM_LoadDefaultFonts)->Unit(benchmark::kMillisecond);

}  // namespace
