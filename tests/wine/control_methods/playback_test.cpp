// Network playback as a host drives it: SetOperationMode(2, mask), SetNetworkPlaybackTime and
// SetPlaySpeed against the simulator streaming the H.264 fixture: the three requests go out, the
// window shows the played-back pictures and the stream times come as Ctrl_Notify 9 marked as
// playback, from the chosen time on; the recorder's message of type 8 becomes code 6 then.
#include "tests/wine/control_methods/methods_fixture.h"

namespace methods_test {
namespace {

// Share of the window's pixels (every fourth one each way) that are not black.
double LitShare(HWND hwnd) {
  RECT rc;
  GetClientRect(hwnd, &rc);
  const int w = rc.right, h = rc.bottom;
  HDC wdc = GetDC(hwnd);
  HDC mdc = CreateCompatibleDC(wdc);
  BITMAPINFO bi = {};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = w;
  bi.bmiHeader.biHeight = -h;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP bmp = CreateDIBSection(mdc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(mdc, bmp);
  BitBlt(mdc, 0, 0, w, h, wdc, 0, 0, SRCCOPY);
  GdiFlush();
  int lit = 0, all = 0;
  const uint32_t* px = static_cast<const uint32_t*>(bits);
  for (int y = 0; px && y < h; y += 4)
    for (int x = 0; x < w; x += 4, ++all)
      if ((px[static_cast<size_t>(y) * w + x] & 0xFFFFFF) > 0x101010) ++lit;
  SelectObject(mdc, old);
  DeleteObject(bmp);
  DeleteDC(mdc);
  ReleaseDC(hwnd, wdc);
  return all ? static_cast<double>(lit) / all : 0.0;
}

// The fixture as the simulator (a Linux program) names it: the test paths are on wine's Z: drive.
std::string FixturePath(const char* name) {
  std::string dir = VESMIRA_FIXTURES_DIR;
  if (dir.rfind("Z:", 0) == 0) dir.erase(0, 2);
  return dir + "/" + name;
}

TEST_F(MethodsTest, PlaybackShowsPicturesWithPlaybackStreamTimes) {
  LoggedIn({"--video-channels", "4", "--audio-channels", "1", "--h264", FixturePath("h264_baseline_352x288.264")});
  if (IsSkipped() || HasFatalFailure()) return;
  const double idle = LitShare(c_.ControlWindow());
  // The recorder's message of type 8 means something only during network playback.
  sim_.Command("msg8");
  TestContainer::Pump(600);
  EXPECT_EQ(c_.CountNotify(6), 0);
  c_.ClearEvents();
  const LONG start = 1767225600;  // 2026-01-01 00:00:00
  ASSERT_EQ(Call(L"SetOperationMode", {ArgLong(2), ArgLong(1)}), S_OK);
  ASSERT_TRUE(WaitNotify(7, 1, 4000)) << Codes();
  ASSERT_EQ(Call(L"SetNetworkPlaybackTime", {ArgLong(start)}), S_OK);
  ASSERT_EQ(Call(L"SetPlaySpeed", {ArgLong(1)}), S_OK);
  const std::vector<SimLine> got = NewRequests(3);
  ASSERT_EQ(got.size(), 3u) << sim_.Log();
  EXPECT_TRUE(got[0].Has("\"req\":\"playback\"") && got[0].Has("\"mask\":1")) << got[0].text;
  EXPECT_TRUE(got[1].Has("\"req\":\"playback_time\"") && got[1].Has("\"time\":1767225600")) << got[1].text;
  EXPECT_TRUE(got[2].Has("\"req\":\"playback_control\"") && got[2].Has("\"parameter\":1")) << got[2].text;

  // Stream times from the chosen time on, each marked as playback.
  auto playbackTimes = [&] {
    int n = 0;
    for (const Notice& k : Notices())
      if (k.code == 9 && k.p1 == 1 && k.p2 >= start) ++n;
    return n;
  };
  ASSERT_TRUE(TestContainer::PumpUntil([&] { return playbackTimes() >= 2; }, 10000)) << Codes();
  // Frames sent before the recorder had the time carry its default position; the latest are
  // from the chosen time.
  LONG last = 0;
  for (const Notice& k : Notices())
    if (k.code == 9) {
      EXPECT_EQ(k.p1, 1) << "a live stream time during playback";
      last = k.p2;
    }
  EXPECT_GE(last, start);
  EXPECT_LT(last - start, 60);
  // The pictures: channel 0 in single view lights most of the window, where the idle picture is
  // mostly black.
  ASSERT_EQ(x_->SetSelectChannel(0, 1), S_OK);
  double shown = 0;
  TestContainer::PumpUntil([&] { return (shown = LitShare(c_.ControlWindow())) > 0.3; }, 8000);
  EXPECT_GT(shown, 0.3) << "idle " << idle;
  EXPECT_LT(idle, 0.1);
  sim_.Command("msg8");
  EXPECT_TRUE(WaitNotify(6, 1, 3000)) << Codes();
}

}  // namespace
}  // namespace methods_test
