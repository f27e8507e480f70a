// Costs on the presentation path per picture: a D1 (704 x 576) conversion into each display
// format, and one frame through the frame queue. 16 live channels at 25 fps need 400 of each per
// second; the "share" counter is the part of one core that rate takes (seconds per second).
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "media/core/display_format.h"
#include "media/core/frame_queue.h"
#include "media/core/yuv_convert.h"

namespace vesmira {
namespace {

constexpr int kW = 704, kH = 576;
constexpr double kPicturesPerSecond = 16 * 25;

void BM_Convert(benchmark::State& state) {
  const uint32_t csp = static_cast<uint32_t>(state.range(0));
  std::mt19937 rng(1);
  std::vector<uint8_t> y(kW * kH), u(kW * kH / 4), v(kW * kH / 4);
  for (auto* p : {&y, &u, &v})
    for (auto& b : *p) b = static_cast<uint8_t>(rng());
  const int bpp = BytesPerPixelByColourSpace(csp);
  std::vector<uint8_t> out(static_cast<size_t>(kW) * kH * bpp);
  const YuvPlanes planes{y.data(), u.data(), v.data(), kW, kW / 2};
  for (auto _ : state) {
    ConvertYuv420ToDisplay(planes, kW, kH, out.data(), kW * bpp, csp);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["pictures/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["share"] = benchmark::Counter(state.iterations() / kPicturesPerSecond,
                                               benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Convert)->Arg(kCspBgra)->Arg(kCspBgr)->Arg(kCspRgb565)->Arg(kCspRgb555)->Unit(benchmark::kMillisecond);

void BM_FrameQueue(benchmark::State& state) {
  CFrameQueue q;
  q.Allocate();
  const uint32_t len = static_cast<uint32_t>(state.range(0));
  std::vector<uint8_t> frame(len, 0x11), out(CFrameQueue::kMaxFrameBytes);
  frame[0] = 0, frame[1] = 0, frame[2] = 1, frame[3] = 0xB0;
  FrameRecordHeader h{};
  h.length = len;
  FrameRecordHeader got{};
  const FrameFilter filter{16, 0, false};
  for (auto _ : state) {
    // Eight channels' frames queued, then taken: the queue moves its rest forward on every take.
    for (uint32_t ch = 0; ch < 8; ++ch) {
      h.channel = ch;
      q.PushFrame(h, frame.data(), false);
    }
    for (int i = 0; i < 8; ++i) q.PopFrame(&got, out.data(), out.size(), filter);
  }
  state.SetItemsProcessed(state.iterations() * 8);
}
BENCHMARK(BM_FrameQueue)->Arg(4000)->Arg(30000)->Arg(60000);

}  // namespace
}  // namespace vesmira
