#include "media/win/wave_in.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

#include "control/core/private_messages.h"

namespace vesmira {
namespace {

// A window on the test thread that takes the uploads as the control window does.
class UploadWindow {
 public:
  UploadWindow() {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = &UploadWindow::Proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"VesmiraAudioUploadTest";
    RegisterClassW(&wc);
    hwnd_ = CreateWindowExW(0, wc.lpszClassName, L"", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                            wc.hInstance, nullptr);
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }
  ~UploadWindow() { DestroyWindow(hwnd_); }

  HWND hwnd() const { return hwnd_; }
  size_t Count() const { return lengths_.size(); }
  const std::vector<LPARAM>& Lengths() const { return lengths_; }
  bool AllBlocksReadable() const { return readable_; }
  const std::set<uint8_t>& DistinctBytes() const { return bytes_; }

  // Handles messages for about ms milliseconds.
  static void Pump(DWORD ms) {
    DWORD start = GetTickCount();
    while (GetTickCount() - start < ms) {
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
      MSG msg;
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    }
  }

  bool PumpUntil(size_t count, DWORD timeoutMs) {
    DWORD start = GetTickCount();
    while (Count() < count && GetTickCount() - start < timeoutMs) Pump(10);
    return Count() >= count;
  }

 private:
  static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_AUDIO_UPLOAD) {
      UploadWindow* self = reinterpret_cast<UploadWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
      if (self) {
        const volatile uint8_t* block = reinterpret_cast<const uint8_t*>(wp);
        if (!block || lp <= 0) {
          self->readable_ = false;
        } else {
          for (LPARAM i = 0; i < lp; ++i) self->bytes_.insert(static_cast<uint8_t>(block[i]));
        }
        self->lengths_.push_back(lp);
      }
      return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
  }

  HWND hwnd_;
  std::vector<LPARAM> lengths_;
  bool readable_ = true;
  std::set<uint8_t> bytes_;
};

bool AllOf960(const std::vector<LPARAM>& lengths) {
  for (LPARAM l : lengths) {
    if (l != static_cast<LPARAM>(kWaveInBlockBytes)) return false;
  }
  return true;
}

// The PCM formats reach the window as 960-byte mu-law blocks (mu-law capture itself never delivers
// a block under wine). The null device records digital silence, which is 0xFF in mu-law: a raw
// 16-bit block would be 0x00, a raw 8-bit one 0x80.
TEST(WaveIn, PcmCaptureUploadsMuLawBlocks) {
  struct Case {
    const char* what;
    uint16_t tag, bits;
  } cases[] = {{"as constructed: 16-bit PCM", 0, 0}, {"8-bit PCM", WAVE_FORMAT_PCM, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UploadWindow window;
    std::unique_ptr<CWaveIn> mic(new CWaveIn(window.hwnd()));
    if (c.tag) {
      mic->Stop();
      mic->SetFormatTag(c.tag);
      mic->SetBitsPerSample(c.bits);
      ASSERT_TRUE(mic->Start()) << "last wave-in result " << mic->LastResult();
    } else {
      EXPECT_EQ(mic->FormatTag(), WAVE_FORMAT_PCM);
      EXPECT_EQ(mic->BitsPerSample(), 16);
    }
    ASSERT_TRUE(mic->Recording()) << "last wave-in result " << mic->LastResult();
    ASSERT_TRUE(window.PumpUntil(3, 3000));
    mic.reset();
    EXPECT_TRUE(AllOf960(window.Lengths()));
    EXPECT_EQ(window.DistinctBytes(), std::set<uint8_t>{0xFF});
  }
}

TEST(WaveIn, RecordsBlocksOf960ToTheWindow) {
  UploadWindow window;
  ASSERT_TRUE(window.hwnd());
  CWaveIn* mic = new CWaveIn(window.hwnd());
  ASSERT_TRUE(mic->Recording()) << "last wave-in result " << mic->LastResult();
  EXPECT_TRUE(mic->ThreadRunning());
  EXPECT_TRUE(mic->DeviceOpen());
  EXPECT_TRUE(mic->BuffersPrepared());
  UploadWindow::Pump(1000);
  // 1 s of sound is eight blocks from a real microphone; the null device is not paced and gives
  // more, so only the lower bound holds.
  EXPECT_GE(window.Count(), 4u);
  EXPECT_TRUE(AllOf960(window.Lengths()));
  EXPECT_TRUE(window.AllBlocksReadable());

  DWORD start = GetTickCount();
  delete mic;
  EXPECT_LT(GetTickCount() - start, 1000u);
  size_t after = window.Count();
  UploadWindow::Pump(300);
  EXPECT_EQ(window.Count(), after);  // nothing arrives once it is deleted
}

TEST(WaveIn, StartAndStopTwice) {
  UploadWindow window;
  std::unique_ptr<CWaveIn> owned(new CWaveIn(window.hwnd()));
  CWaveIn& mic = *owned;
  ASSERT_TRUE(mic.Recording());
  ASSERT_TRUE(window.PumpUntil(2, 3000));
  EXPECT_TRUE(mic.Stop());
  EXPECT_FALSE(mic.Recording());
  EXPECT_FALSE(mic.ThreadRunning());
  EXPECT_FALSE(mic.DeviceOpen());
  EXPECT_FALSE(mic.BuffersPrepared());
  EXPECT_TRUE(mic.Stop());  // nothing left to stop
  EXPECT_FALSE(mic.StopThread());
  EXPECT_FALSE(mic.CloseDevice());
  EXPECT_FALSE(mic.FreeBuffers());
  EXPECT_FALSE(mic.StopRecording());

  size_t first = window.Count();
  ASSERT_TRUE(mic.Start());
  EXPECT_FALSE(mic.StartThread());
  EXPECT_FALSE(mic.OpenDevice());
  EXPECT_FALSE(mic.PrepareBuffers());
  EXPECT_FALSE(mic.StartRecording());
  ASSERT_TRUE(window.PumpUntil(first + 2, 3000));
  EXPECT_TRUE(mic.Stop());
  EXPECT_TRUE(AllOf960(window.Lengths()));

  // A second object in turn gets the device again.
  std::unique_ptr<CWaveIn> second(new CWaveIn(window.hwnd()));
  EXPECT_TRUE(second->Recording());
  EXPECT_TRUE(window.PumpUntil(window.Count() + 1, 3000));
}

TEST(WaveIn, StopWhileABlockWaitsForTheWindowThread) {
  UploadWindow window;
  CWaveIn* mic = new CWaveIn(window.hwnd());
  ASSERT_TRUE(mic->Recording());
  // No messages handled: the capture thread sits in its send with the first block.
  Sleep(400);
  EXPECT_EQ(window.Count(), 0u);
  DWORD start = GetTickCount();
  delete mic;
  DWORD took = GetTickCount() - start;
  // The stop handled the waiting block instead of ending the thread at its 500 ms limit.
  EXPECT_GE(window.Count(), 1u);
  EXPECT_LT(took, 490u);
}

TEST(WaveIn, FormatSettings) {
  UploadWindow window;
  CWaveIn mic(window.hwnd());
  mic.Stop();
  struct Case {
    uint16_t set;
    uint16_t bits;
  };
  for (Case c : {Case{8, 8}, Case{12, 16}, Case{16, 16}, Case{0, 16}}) {
    mic.SetBitsPerSample(c.set);
    EXPECT_EQ(mic.BitsPerSample(), c.bits) << c.set;
  }
  mic.SetBitsPerSample(8);

  // A format that the device cannot record: the query fails and nothing keeps running.
  mic.SetFormatTag(0x7A7A);
  EXPECT_FALSE(mic.Start());
  EXPECT_NE(mic.LastResult(), static_cast<MMRESULT>(MMSYSERR_NOERROR));
  EXPECT_FALSE(mic.ThreadRunning());
  EXPECT_FALSE(mic.DeviceOpen());
  EXPECT_FALSE(mic.Recording());

  // A supported format again: the same object records.
  mic.SetFormatTag(WAVE_FORMAT_PCM);
  EXPECT_TRUE(mic.Start());
  EXPECT_TRUE(window.PumpUntil(1, 3000));
  // Settings made while recording wait for the next open: the blocks are still read as recorded.
  mic.SetChannels(2);
  mic.SetBitsPerSample(16);
  EXPECT_TRUE(window.PumpUntil(window.Count() + 3, 3000));
  EXPECT_TRUE(AllOf960(window.Lengths()));
  EXPECT_EQ(window.DistinctBytes(), std::set<uint8_t>{0xFF});
}

TEST(WaveIn, NoWindowNoUpload) {
  UploadWindow window;
  std::unique_ptr<CWaveIn> owned(new CWaveIn(nullptr));
  CWaveIn& mic = *owned;
  ASSERT_TRUE(mic.Recording());
  UploadWindow::Pump(500);
  EXPECT_EQ(window.Count(), 0u);
  mic.SetWindow(window.hwnd());
  EXPECT_TRUE(window.PumpUntil(1, 3000));
}

}  // namespace
}  // namespace vesmira
