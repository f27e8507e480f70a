// Capture, GetSnapshot and SetFullScreen on a hosted control: BMP files of the whole view, one
// channel's picture in a host buffer, and the full-screen window replaced, ended and destroyed
// with the control.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "connect_fixture.h"

namespace stills_test {
namespace {

using conn_test::ConnectTest;
using vesmira_test::TestContainer;

struct Bmp {
  bool ok = false;
  std::vector<uint8_t> bytes;
  uint32_t U32(size_t at) const { return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | bytes[at + 3] << 24; }
  uint16_t U16(size_t at) const { return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8); }
  int32_t Width() const { return static_cast<int32_t>(U32(18)); }
  int32_t Height() const { return static_cast<int32_t>(U32(22)); }
  int Bpp() const { return U16(28); }
};

Bmp ReadBmp(const std::wstring& path) {
  Bmp b;
  FILE* f = _wfopen(path.c_str(), L"rb");
  if (!f) return b;
  uint8_t chunk[65536];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) b.bytes.insert(b.bytes.end(), chunk, chunk + n);
  fclose(f);
  b.ok = b.bytes.size() >= 54;
  return b;
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The mean of the green channel over a rectangle of 32-bit BGRX rows (stride bytes apart).
double MeanGreen(const uint8_t* rows, size_t stride, int x0, int y0, int w, int h) {
  double sum = 0;
  for (int y = y0; y < y0 + h; ++y)
    for (int x = x0; x < x0 + w; ++x) sum += rows[y * stride + x * 4 + 1];
  return sum / (static_cast<double>(w) * h);
}

// The spread of the green channel: a picture has some, a plain fill none.
double SpreadGreen(const uint8_t* rows, size_t stride, int x0, int y0, int w, int h) {
  const double mean = MeanGreen(rows, stride, x0, y0, w, h);
  double sum = 0;
  for (int y = y0; y < y0 + h; ++y)
    for (int x = x0; x < x0 + w; ++x) {
      const double d = rows[y * stride + x * 4 + 1] - mean;
      sum += d * d;
    }
  return sum / (static_cast<double>(w) * h);
}

struct FindDialogs {
  std::vector<HWND> found;
  static BOOL CALLBACK Visit(HWND w, LPARAM p) {
    wchar_t cls[32] = {};
    GetClassNameW(w, cls, 32);
    if (wcscmp(cls, L"#32770") == 0) reinterpret_cast<FindDialogs*>(p)->found.push_back(w);
    return TRUE;
  }
};

// The dialog windows of this thread (the control window and its full-screen window live here).
std::vector<HWND> Dialogs() {
  FindDialogs d;
  EnumThreadWindows(GetCurrentThreadId(), &FindDialogs::Visit, reinterpret_cast<LPARAM>(&d));
  return d.found;
}

class StillsTest : public ConnectTest {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    folder_ = std::wstring(temp) + L"vz_stills_" + std::to_wstring(GetCurrentProcessId());
  }
  void TearDown() override {
    ConnectTest::TearDown();
    for (const auto& f : written_) DeleteFileW(f.c_str());
    RemoveDirectoryW((folder_ + L"\\day1").c_str());
    RemoveDirectoryW(folder_.c_str());
  }

  void Capture(const wchar_t* name) {
    BSTR b = name ? SysAllocString(name) : nullptr;
    EXPECT_EQ(x_->Capture(b), S_OK);
    SysFreeString(b);
  }
  // Captures into path and waits until the handler has written it.
  Bmp CaptureTo(const std::wstring& path) {
    DeleteFileW(path.c_str());
    written_.push_back(path);
    Capture(path.c_str());
    TestContainer::PumpUntil([&] { return Exists(path); }, 5000);
    TestContainer::Pump(100);
    return ReadBmp(path);
  }

  struct Shot {
    LONG result = 99;
    int32_t width = -1, height = -1, bpp = -1;
    std::vector<uint8_t> pixels = std::vector<uint8_t>(1024 * 1024 * 4, 0xAB);
  };
  Shot Snapshot(LONG ch) {
    Shot s;
    auto addr = [](void* p) { return static_cast<LONG>(reinterpret_cast<uintptr_t>(p)); };
    EXPECT_EQ(x_->GetSnapshot(ch, addr(s.pixels.data()), addr(&s.width), addr(&s.height), addr(&s.bpp), &s.result),
              S_OK);
    return s;
  }

  void ConnectLive() {
    StartSim({"--h264", STILLS_H264, "--video-channels", "4"});
    if (IsSkipped() || HasFatalFailure()) return;
    CreateControl();
    ASSERT_EQ(ConnectToDvr(sim_.port()), S_OK);
    ASSERT_TRUE(WaitNotify(3, 1, conn_test::kConnectWaitMs)) << sim_.Log();
    ASSERT_EQ(x_->SetOperationMode(1, 0xF), S_OK);
    ASSERT_TRUE(WaitNotify(8, 1, 10000)) << sim_.Log();
    TestContainer::Pump(1500);  // a few pictures on every channel
  }

  std::wstring folder_;
  std::vector<std::wstring> written_;
};

void ExpectBmpHeader(const Bmp& b) {
  ASSERT_TRUE(b.ok);
  EXPECT_EQ(b.bytes[0], 'B');
  EXPECT_EQ(b.bytes[1], 'M');
  EXPECT_EQ(b.Width(), 800);
  EXPECT_EQ(b.Height(), 640);
  EXPECT_EQ(b.U32(10), 54u);
  EXPECT_EQ(b.U32(14), 40u);
  EXPECT_EQ(b.U32(30), 0u);  // BI_RGB
  EXPECT_TRUE(b.Bpp() == 16 || b.Bpp() == 24 || b.Bpp() == 32) << b.Bpp();
  EXPECT_EQ(b.U32(2), b.bytes.size());
  EXPECT_EQ(b.U32(34) + 54, b.bytes.size());
  if (b.Bpp() == 32) EXPECT_EQ(b.bytes.size(), 54u + 2048000u);
}

TEST_F(StillsTest, IdleCaptureMakesTheFoldersOverwritesAndANullNameDoesNothing) {
  CreateControl();
  if (HasFatalFailure()) return;
  const std::wstring path = folder_ + L"\\day1\\a.bmp";
  ExpectBmpHeader(CaptureTo(path));
  // A second capture under the same name replaces the file without asking.
  FILE* f = _wfopen(path.c_str(), L"wb");
  ASSERT_NE(f, nullptr);
  fputs("not a picture", f);
  fclose(f);
  ExpectBmpHeader(CaptureTo(path));
  // A null name leaves the stored name alone and posts nothing.
  DeleteFileW(path.c_str());
  Capture(nullptr);
  TestContainer::Pump(500);
  EXPECT_FALSE(Exists(path));
  // CaptureToFile captures through Capture and answers 0.
  LONG r = -1;
  BSTR b = SysAllocString(path.c_str());
  EXPECT_EQ(x_->CaptureToFile(b, &r), S_OK);
  SysFreeString(b);
  EXPECT_EQ(r, 0);
  EXPECT_TRUE(TestContainer::PumpUntil([&] { return Exists(path); }, 5000));
}

TEST_F(StillsTest, SnapshotRefusesMissingBufferAndChannelsWithoutACell) {
  CreateControl();
  if (HasFatalFailure()) return;
  LONG r = 5;
  int32_t w = 0, h = 0, bpp = 0;
  auto addr = [](void* p) { return static_cast<LONG>(reinterpret_cast<uintptr_t>(p)); };
  EXPECT_EQ(x_->GetSnapshot(0, 0, addr(&w), addr(&h), addr(&bpp), &r), S_OK);
  EXPECT_EQ(r, -1);
  for (LONG ch : {-1L, 16L, 1000L}) {
    SCOPED_TRACE(ch);
    const Shot s = Snapshot(ch);
    EXPECT_EQ(s.result, -1);
    EXPECT_EQ(s.pixels[0], 0xAB);
  }
}

TEST_F(StillsTest, LiveSnapshotAndCaptureShowTheChannelsPictures) {
  ConnectLive();
  if (IsSkipped() || HasFatalFailure()) return;
  const Shot s = Snapshot(0);
  ASSERT_EQ(s.result, 0);
  EXPECT_EQ(s.width, 352);
  EXPECT_EQ(s.height, 288);
  ASSERT_TRUE(s.bpp == 15 || s.bpp == 16 || s.bpp == 24 || s.bpp == 32) << s.bpp;
  const int bytes = s.bpp == 32 ? 4 : s.bpp == 24 ? 3 : 2;
  const size_t filled = static_cast<size_t>(s.width) * s.height * bytes;
  EXPECT_NE(s.pixels[filled - 1], 0xAB);
  EXPECT_EQ(s.pixels[filled], 0xAB) << "nothing past the picture";

  const Bmp b = CaptureTo(folder_ + L"\\live.bmp");
  ExpectBmpHeader(b);
  if (b.Bpp() != 32 || s.bpp != 32) GTEST_SKIP() << "picture comparison needs a 32-bit display";
  // Both are bottom-up. The view is in split 4: channel 0 is the top-left quarter of the view,
  // the upper half of the BMP's rows are its bottom rows.
  const uint8_t* view = b.bytes.data() + 54;
  const size_t stride = 800 * 4;
  const double shotMean = MeanGreen(s.pixels.data(), 352 * 4, 0, 0, 352, 288);
  EXPECT_GT(SpreadGreen(s.pixels.data(), 352 * 4, 0, 0, 352, 288), 50.0) << "a picture, not a fill";
  const int cellTop = 320 + 40, cellH = 240, cellW = 320;  // inside the cell, away from the title
  const double cellMean = MeanGreen(view, stride, 40, cellTop, cellW, cellH);
  EXPECT_NEAR(cellMean, shotMean, 25.0);
  for (int cell = 0; cell < 4; ++cell) {
    SCOPED_TRACE(cell);
    EXPECT_GT(SpreadGreen(view, stride, (cell % 2) * 400 + 40, (1 - cell / 2) * 320 + 40, cellW, cellH), 50.0);
  }
}

TEST_F(StillsTest, FullScreenIsReplacedEndedByEscapeAndGoesWithTheControl) {
  ConnectLive();
  if (IsSkipped() || HasFatalFailure()) return;
  HWND control = c_.ControlWindow();
  EXPECT_EQ(x_->SetFullScreen(nullptr), S_OK);
  ASSERT_TRUE(TestContainer::PumpUntil([] { return Dialogs().size() == 1; }, 5000));
  HWND first = Dialogs()[0];
  EXPECT_TRUE(IsWindowVisible(first));
  RECT r = {};
  GetWindowRect(first, &r);
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.top, 0);
  EXPECT_EQ(r.right, GetSystemMetrics(SM_CXSCREEN));
  EXPECT_EQ(r.bottom, GetSystemMetrics(SM_CYSCREEN));
  TestContainer::Pump(500);

  // A second call replaces the window.
  EXPECT_EQ(x_->SetFullScreen(nullptr), S_OK);
  ASSERT_TRUE(TestContainer::PumpUntil([&] { return !IsWindow(first) && Dialogs().size() == 1; }, 5000));
  HWND second = Dialogs()[0];
  TestContainer::Pump(500);

  // Escape ends the view: the window hides and the control presents in its own window again.
  SendMessageW(second, WM_KEYDOWN, VK_ESCAPE, 0);
  EXPECT_TRUE(TestContainer::PumpUntil([&] { return !IsWindowVisible(second); }, 3000));
  TestContainer::Pump(500);
  EXPECT_TRUE(IsWindow(control));
  EXPECT_TRUE(IsWindowVisible(control));
  EXPECT_EQ(Connected(), 1);
  ExpectBmpHeader(CaptureTo(folder_ + L"\\after.bmp"));
  EXPECT_EQ(Snapshot(1).result, 0);

  // Full screen again, then the control goes while it shows.
  EXPECT_EQ(x_->SetFullScreen(nullptr), S_OK);
  ASSERT_TRUE(TestContainer::PumpUntil([&] { return !IsWindow(second) && Dialogs().size() == 1; }, 5000));
  HWND third = Dialogs()[0];
  TestContainer::Pump(300);
  x_->Release();
  x_ = nullptr;
  c_.Destroy();
  TestContainer::Pump(300);
  EXPECT_FALSE(IsWindow(third));
  EXPECT_FALSE(IsWindow(control));
}

}  // namespace
}  // namespace stills_test
