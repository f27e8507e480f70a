// The presentation path put together as the control's threads use it: a producer pushes H.264
// frames of four channels into the frame queue, a decode thread takes them, decodes them with
// CZan_Decoder into its own picture buffer and hands them to CDDrawX; the window then shows each
// channel's last picture in its cell of the split-4 view.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "control/core/aligned_alloc.h"
#include "media/core/cell_geometry.h"
#include "media/core/display_format.h"
#include "media/core/frame_queue.h"
#include "media/core/picture_size.h"
#include "media/core/yuv_convert.h"
#include "media/win/ddraw_x.h"
#include "media/win/zan_decoder.h"
#include "stream_frames.h"

namespace vesmira {
namespace {

constexpr int kChannels = 4;

LRESULT CALLBACK Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcW(w, m, wp, lp); }

void Pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

TEST(PresentationPath, FourLiveChannelsReachTheirCells) {
  WNDCLASSW wc = {};
  wc.lpfnWndProc = Proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"VesmiraPathTest";
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  RegisterClassW(&wc);
  HWND window = CreateWindowExW(0, wc.lpszClassName, L"path", WS_POPUP | WS_VISIBLE, 0, 0, kCanvasWidth,
                                kCanvasHeight, nullptr, nullptr, wc.hInstance, nullptr);
  ASSERT_NE(window, nullptr);
  Pump();
  CDDrawX renderer;
  // This program carries no overlay bitmaps: Init reports that (after the canvases exist), and a
  // resource number is never taken for a file name.
  EXPECT_EQ(renderer.Init(window), E_FAIL);
  ASSERT_NE(renderer.GetComposeSurface(), nullptr);
  renderer.Split = 4;
  const int32_t depth = static_cast<int32_t>(renderer.DisplayDepth.load());
  const uint32_t csp = ColourSpaceByDepth(depth);
  ASSERT_NE(csp, 0u);

  const auto frames = H264Frames(ReadWholeFile(H264_FIXTURE));
  ASSERT_GE(frames.size(), 50u);
  CFrameQueue queue;
  ASSERT_TRUE(queue.Allocate());
  std::atomic<bool> produced{false};
  std::thread producer([&] {
    for (size_t k = 0; k < 50; ++k) {
      for (uint32_t ch = 0; ch < kChannels; ++ch) {
        FrameRecordHeader h = {};
        h.channel = ch;
        h.length = static_cast<uint32_t>(frames[k].size());
        // The decode thread keeps up in this test; a reset would restart every channel at its next
        // key frame, which the stream has only at frame 25.
        while (queue.PendingFrameBytes() > 300000) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        queue.PushFrame(h, frames[k].data(), false);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    produced = true;
  });

  // The decode thread: its own frame buffer, NAL buffers, picture buffer and wrapper.
  int shown = 0;
  std::thread decoder([&] {
    std::vector<uint8_t> frame(CFrameQueue::kMaxFrameBytes), picture(kPictureBufferBytes);
    std::vector<uint8_t> payload(kChannels * CFrameQueue::kMaxFrameBytes);
    avcor_nal_unit nal[kChannels] = {};
    for (int ch = 0; ch < kChannels; ++ch) nal[ch].payload = &payload[ch * CFrameQueue::kMaxFrameBytes];
    std::unique_ptr<CZan_Decoder> wrapper(new CZan_Decoder(0, depth, kChannels, kCodecIdH264));
    queue.SetAllKeyFrameWait();
    DecodedPicture last_sps = {0, 0};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      FrameRecordHeader h;
      const FrameFilter filter{renderer.Split, renderer.SelectedChannel, false};
      if (!queue.PopFrame(&h, frame.data(), static_cast<uint32_t>(frame.size()), filter)) {
        if (produced && queue.PendingFrameBytes() == 0) break;
        std::this_thread::yield();
        continue;
      }
      DecodedPicture out = {};
      DecodeResult r = wrapper->DecodeH264Frame(h.channel, &nal[h.channel], CFrameQueue::kMaxFrameBytes, frame.data(),
                                                h.length, &last_sps, picture.data(), &out);
      if (r == kDecodeNewSize) {  // the window thread's WM_CREATE_DECODER
        wrapper.reset(new CZan_Decoder(0, depth, kChannels, kCodecIdH264));
        r = wrapper->DecodeH264Frame(h.channel, &nal[h.channel], CFrameQueue::kMaxFrameBytes, frame.data(), h.length,
                                     &last_sps, picture.data(), &out);
      }
      if (r == kDecodePicture &&
          SUCCEEDED(renderer.ShowDecodedPicture(window, h.channel, out.width, out.height, kChannels, picture.data())))
        ++shown;
    }
  });
  producer.join();
  decoder.join();
  // Channel 0's first key frame replaced the wrapper; the others then restart at frame 25.
  EXPECT_GE(shown, 50 + 3 * 25 - 4);
  EXPECT_EQ(renderer.MosaicLayout.load(), 4u);

  // The last picture (frame 49) in each cell, against ffmpeg's decode of it.
  const auto yuv = ReadWholeFile(H264_REFERENCE);
  const size_t frame_bytes = 352 * 288 * 3 / 2;
  ASSERT_GE(yuv.size(), 50 * frame_bytes);
  const uint8_t* y = &yuv[49 * frame_bytes];
  std::vector<uint8_t> ref(352 * 288 * 4);
  ASSERT_TRUE(ConvertYuv420ToDisplay(YuvPlanes{y, y + 352 * 288, y + 352 * 288 * 5 / 4, 352, 176}, 352, 288, ref.data(),
                                     352 * 4, kCspBgra));
  for (int ch = 0; ch < kChannels; ++ch) {
    CellRect cell;
    ASSERT_TRUE(CellRectBySplit(4, 0, ch, &cell));
    // Sample points inside the cell, away from the texts and the grid.
    int matched = 0, sampled = 0;
    for (int i = 0; i < 5; ++i)
      for (int j = 0; j < 5; ++j) {
        const int px = 40 + i * 68, py = 60 + j * 48;  // picture coordinates
        const int wx = cell.left + px * 400 / 352, wy = cell.top + py * 320 / 288;
        // Stretching may take a neighbouring source pixel: any within one pixel will do.
        auto close = [&](COLORREF c) {
          for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
              const uint8_t* want = &ref[((py + dy) * 352 + px + dx) * 4];
              if (std::abs(GetRValue(c) - want[2]) < 40 && std::abs(GetGValue(c) - want[1]) < 40 &&
                  std::abs(GetBValue(c) - want[0]) < 40)
                return true;
            }
          return false;
        };
        bool ok = false;
        for (int t = 0; t < 50 && !ok; ++t) {
          HDC dc = GetDC(window);
          ok = close(GetPixel(dc, wx, wy));
          ReleaseDC(window, dc);
          if (!ok) Sleep(20), renderer.Repaint(), Pump();
        }
        ++sampled;
        matched += ok;
      }
    EXPECT_GE(matched, sampled - 3) << "channel " << ch;
  }
  DestroyWindow(window);
}

}  // namespace
}  // namespace vesmira
