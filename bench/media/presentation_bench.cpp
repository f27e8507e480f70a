// presentation_bench (Windows, run under wine): the presentation path of 16 live D1 H.264 channels
// at 25 fps as the control runs it, one producer standing in for the media-stream thread and one
// H.264 decode thread, drawing into a 16-cell view. Reports pictures shown per second, the
// process's CPU use and its peak private memory.
// Usage: presentation_bench STREAM.264 [SECONDS] [CHANNELS] [DRAW: 1, or 0 to decode only]
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "media/core/display_format.h"
#include "media/core/frame_queue.h"
#include "media/core/picture_size.h"
#include "media/win/ddraw_x.h"
#include "media/win/zan_decoder.h"
#include "bench/process_usage.h"
#include "stream_frames.h"

using namespace vesmira;
using vz_bench::PrivateCommitBytes;
using vz_bench::ProcessCpuSeconds;

namespace {

constexpr int kMaxChannels = 16;

LRESULT CALLBACK Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcW(w, m, wp, lp); }

}  // namespace

int main(int argc, char** argv) {
  const bool help = argc > 1 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"));
  if (argc < 2 || help) {
    std::fputs("usage: presentation_bench STREAM.264 [SECONDS] [CHANNELS] [DRAW: 1, or 0 to decode only]\n"
               "Decodes and draws CHANNELS (default 16) live channels of STREAM for SECONDS (default 10).\n",
               help ? stdout : stderr);
    return help ? 0 : 2;
  }
  const int seconds = argc > 2 ? std::atoi(argv[2]) : 10;
  const int channels = argc > 3 ? std::atoi(argv[3]) : kMaxChannels;
  const bool draw = argc > 4 ? std::atoi(argv[4]) != 0 : true;
  if (seconds <= 0 || channels < 1 || channels > kMaxChannels) {
    std::fprintf(stderr, "seconds must be positive, channels 1..16\n");
    return 2;
  }
  const auto frames = H264Frames(ReadWholeFile(argv[1]));
  if (frames.empty()) {
    std::fprintf(stderr, "no frames in %s\n", argv[1]);
    return 1;
  }
  WNDCLASSW wc = {};
  wc.lpfnWndProc = Proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"VesmiraBench";
  RegisterClassW(&wc);
  HWND window = CreateWindowExW(0, wc.lpszClassName, L"bench", WS_POPUP | WS_VISIBLE, 0, 0, 800, 640, nullptr, nullptr,
                                wc.hInstance, nullptr);
  CDDrawX renderer;
  renderer.Init(window);
  renderer.Split = 16;
  renderer.PresentChannelMask = 0xFFFF;
  const int32_t depth = static_cast<int32_t>(renderer.DisplayDepth.load());

  CFrameQueue queue;
  queue.Allocate();
  std::atomic<bool> stop{false};
  std::atomic<long> pushed{0}, refused{0}, shown{0};
  // The decode thread's wake event, set after every frame queued.
  HANDLE wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  const double cpu0 = ProcessCpuSeconds();
  const auto t0 = std::chrono::steady_clock::now();

  std::thread producer([&] {
    auto next = std::chrono::steady_clock::now();
    for (size_t k = 0; !stop; ++k) {
      for (uint32_t ch = 0; ch < static_cast<uint32_t>(channels); ++ch) {
        // Cameras are not in step: each channel runs the stream from its own offset, so that
        // the key frames of all channels do not arrive in the same 40 ms.
        const Frame& f = frames[(k + ch * 3) % frames.size()];
        FrameRecordHeader h = {};
        h.channel = ch;
        h.length = static_cast<uint32_t>(f.size());
        (queue.PushFrame(h, f.data(), false) ? pushed : refused)++;
        SetEvent(wake);
      }
      next += std::chrono::milliseconds(40);
      std::this_thread::sleep_until(next);
    }
  });
  std::thread decoder([&] {
    std::vector<uint8_t> frame(CFrameQueue::kMaxFrameBytes), picture(kPictureBufferBytes);
    std::vector<uint8_t> payload(kMaxChannels * CFrameQueue::kMaxFrameBytes);
    avcor_nal_unit nal[kMaxChannels] = {};
    for (int ch = 0; ch < kMaxChannels; ++ch) nal[ch].payload = &payload[ch * CFrameQueue::kMaxFrameBytes];
    std::unique_ptr<CZan_Decoder> wrapper(new CZan_Decoder(0, depth, channels, kCodecIdH264));
    queue.SetAllKeyFrameWait();
    DecodedPicture last_sps = {0, 0};
    while (!stop) {
      FrameRecordHeader h;
      if (!queue.PopFrame(&h, frame.data(), static_cast<uint32_t>(frame.size()), FrameFilter{16, 0, false})) {
        // A frame taken and dropped (a channel waiting for its key frame) is no reason to wait.
        if (queue.PendingFrameBytes() == 0) WaitForSingleObject(wake, 10);
        continue;
      }
      DecodedPicture out = {};
      DecodeResult r = wrapper->DecodeH264Frame(h.channel, &nal[h.channel], CFrameQueue::kMaxFrameBytes, frame.data(),
                                                h.length, &last_sps, picture.data(), &out);
      if (r == kDecodeNewSize) {
        wrapper.reset(new CZan_Decoder(0, depth, channels, kCodecIdH264));
        r = wrapper->DecodeH264Frame(h.channel, &nal[h.channel], CFrameQueue::kMaxFrameBytes, frame.data(), h.length,
                                     &last_sps, picture.data(), &out);
      }
      if (r == kDecodePicture &&
          (!draw || SUCCEEDED(renderer.ShowDecodedPicture(window, h.channel, out.width, out.height, channels,
                                                          picture.data()))))
        shown++;
    }
  });

  size_t peak_private = 0;
  while (std::chrono::steady_clock::now() - t0 < std::chrono::seconds(seconds)) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    const size_t now = PrivateCommitBytes();
    if (now > peak_private) peak_private = now;
    Sleep(100);
  }
  stop = true;
  producer.join();
  decoder.join();
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const double cpu = ProcessCpuSeconds() - cpu0;
  std::printf("channels %d, %.1f s, display depth %d, %s\n", channels, wall, depth, draw ? "drawn" : "decoded only");
  std::printf("frames queued %ld, refused %ld, pictures shown %ld (%.1f per second, %.1f per channel)\n",
              pushed.load(), refused.load(), shown.load(), shown / wall, shown / wall / channels);
  std::printf("cpu %.2f s = %.0f%% of one core\n", cpu, 100.0 * cpu / wall);
  std::printf("peak private memory %.1f MB (committed, sampled every 100 ms)\n", peak_private / 1048576.0);
  CloseHandle(wake);
  DestroyWindow(window);
  return 0;
}
