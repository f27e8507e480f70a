// The control on a PC without any sound device (this program's wine process sees an ALSA
// configuration with none). Live audio brings the box "Audio device error." up once, on the
// window thread; while it is up the pictures go on, the live backup grows and a disconnect
// completes. The box's modal loop holds this thread, so everything that happens while it is up is
// watched from a thread timer, which that loop dispatches as well.
#include <windows.h>
#include <mmsystem.h>

#include <set>

#include "backup_fixture.h"
#include "live_shot.h"

namespace {

using backup_test::BackupTest;
using backup_test::FileSize;
using vesmira_test::TestContainer;

constexpr wchar_t kBoxText[] = L"Audio device error.";
constexpr DWORD kBoxUpMs = 3000;  // how long the media is watched under the box before the disconnect

BOOL CALLBACK MatchBox(HWND w, LPARAM found) {
  DWORD pid = 0;
  GetWindowThreadProcessId(w, &pid);
  if (pid != GetCurrentProcessId()) return TRUE;
  wchar_t cls[16] = {};
  GetClassNameW(w, cls, 16);
  if (wcscmp(cls, L"#32770") != 0 || !IsWindowVisible(w) || !FindWindowExW(w, nullptr, L"Static", kBoxText))
    return TRUE;
  *reinterpret_cast<HWND*>(found) = w;
  return FALSE;
}

// The box in this process, on whichever thread, or null.
HWND AudioErrorBox() {
  HWND box = nullptr;
  EnumWindows(&MatchBox, reinterpret_cast<LPARAM>(&box));
  return box;
}

class NoSoundTest : public BackupTest {
 protected:
  // Statistics notices that counted frames taken in.
  int FramesNotices() const {
    int n = 0;
    for (const auto& e : Notices())
      if (e.code == 19 && e.p1 > 0) ++n;
    return n;
  }
  std::wstring AviPath() const { return folder_ + L"\\20100314\\[CH01]09_26_53.avi"; }

  // What the watch saw; filled on the timer, looked at once the pump is done.
  struct Seen {
    std::set<HWND> boxes;
    HWND box = nullptr;
    DWORD boxThread = 0;
    DWORD boxAt = 0;
    int framesAtBox = 0, framesLater = 0;
    uint64_t aviAtBox = 0, aviLater = 0;
    live_test::Shot shotMid, shotLater;
    HRESULT disconnect = E_FAIL;
    DWORD disconnectCallMs = 0;
    bool upAfterCall = false;
    DWORD disconnectedMs = 0;  // from the call to notice 2
    bool upWhenDisconnected = false;
    DWORD destroyMs = 0;
    bool upAfterDestroy = false;
    HRESULT unloadWhileUp = E_FAIL, unloadAfter = E_FAIL;  // DllCanUnloadNow
    DWORD closedAt = 0;
    size_t boxesFirstConnection = 0;
    bool done = false;
  };

  // One tick of the watch: 0 waits for the box, 1 watches the media under it, 2 waits for the
  // disconnect to complete and closes the box, 3 looks out for a second box; with reconnect_, 4
  // and 5 log in and go live again until the new connection's box comes, 6 looks out for a third.
  void Tick() {
    const DWORD now = GetTickCount();
    const HWND box = AudioErrorBox();
    if (box) seen_.boxes.insert(box);
    if (!backupStarted_ && c_.CountNotify(8) >= 1) {
      BSTR path = SysAllocString((folder_ + L"\\").c_str());
      backupStarted_ = x_->LiveAvibackup(0x1, 1268558813, path, 1) == S_OK;  // 2010-03-14 09:26:53
      SysFreeString(path);
    }
    switch (phase_) {
      case 0:
        if (!box || !backupStarted_) return;
        seen_.box = box;
        seen_.boxThread = GetWindowThreadProcessId(box, nullptr);
        seen_.boxAt = now;
        seen_.framesAtBox = FramesNotices();
        seen_.aviAtBox = FileSize(AviPath());
        phase_ = 1;
        return;
      case 1: {
        if (destroyUnderBox_) {
          if (now - seen_.boxAt < kBoxUpMs / 3) return;
          canUnload_ = CanUnloadNow();
          seen_.destroyMs = TimedDestroy();
          seen_.upAfterDestroy = AudioErrorBox() == seen_.box;
          seen_.unloadWhileUp = canUnload_ ? canUnload_() : E_FAIL;
          PostMessageW(seen_.box, WM_COMMAND, IDOK, 0);
          seen_.closedAt = GetTickCount();
          phase_ = 3;
          return;
        }
        // Two pictures a second and a half apart, both under the box.
        if (seen_.shotMid.px.empty() && now - seen_.boxAt >= kBoxUpMs / 2)
          seen_.shotMid = live_test::Capture(c_.ControlWindow());
        if (now - seen_.boxAt < kBoxUpMs) return;
        seen_.framesLater = FramesNotices();
        seen_.aviLater = FileSize(AviPath());
        seen_.shotLater = live_test::Capture(c_.ControlWindow());
        const DWORD start = GetTickCount();
        seen_.disconnect = x_->DisconnectToDvr();
        seen_.disconnectCallMs = GetTickCount() - start;
        seen_.upAfterCall = AudioErrorBox() == seen_.box;
        disconnectAt_ = start;
        phase_ = 2;
        return;
      }
      case 2:
        if (c_.CountNotify(2) < 1 && now - disconnectAt_ < 10000) return;
        seen_.disconnectedMs = now - disconnectAt_;
        seen_.upWhenDisconnected = AudioErrorBox() == seen_.box;
        PostMessageW(seen_.box, WM_COMMAND, IDOK, 0);
        seen_.closedAt = now;
        phase_ = 3;
        return;
      case 3:
        if (now - seen_.closedAt < 1500) return;
        if (canUnload_) seen_.unloadAfter = canUnload_();
        seen_.boxesFirstConnection = seen_.boxes.size();
        if (!reconnect_ || ConnectToDvr(sim_.port()) != S_OK) {
          seen_.done = true;
          return;
        }
        phase_ = 4;
        return;
      case 4:
        if (c_.CountNotify(3) < 2) return;
        x_->SetOperationMode(1, 0xF);
        phase_ = 5;
        return;
      case 5:
        if (!box || box == seen_.box) return;
        PostMessageW(box, WM_COMMAND, IDOK, 0);
        seen_.closedAt = now;
        phase_ = 6;
        return;
      default:
        if (now - seen_.closedAt >= 1500) seen_.done = true;
        return;
    }
  }

  static void CALLBACK OnTimer(HWND, UINT, UINT_PTR, DWORD) {
    if (watched_) watched_->Tick();
  }

  static NoSoundTest* watched_;
  Seen seen_;
  int phase_ = 0;
  bool backupStarted_ = false;
  DWORD disconnectAt_ = 0;
  bool destroyUnderBox_ = false;
  bool reconnect_ = false;
  using CanUnload = HRESULT(STDAPICALLTYPE*)();
  CanUnload canUnload_ = nullptr;

  static CanUnload CanUnloadNow() {
    HMODULE dll = GetModuleHandleW(L"Qor_Ctrl.dll");
    return dll ? reinterpret_cast<CanUnload>(reinterpret_cast<void*>(GetProcAddress(dll, "DllCanUnloadNow"))) : nullptr;
  }

  // Connected, live on every channel with channel 0 over the whole window, the watch ticking until
  // it is done (at most a minute); then no box is left.
  void RunWatched() {
    ASSERT_EQ(waveOutGetNumDevs(), 0u) << "run by the control_no_sound test entry";
    Connect({"--at", "login+300ms:status9 video=0xFFFF"});  // every camera present: no overlay
    if (IsSkipped() || HasFatalFailure()) return;
    watched_ = this;
    const UINT_PTR timer = SetTimer(nullptr, 0, 50, &NoSoundTest::OnTimer);
    ASSERT_NE(timer, 0u);
    ASSERT_EQ(x_->SetSelectChannel(0, 1), S_OK);
    ASSERT_EQ(x_->SetOperationMode(1, 0xF), S_OK);
    TestContainer::PumpUntil([&] { return seen_.done; }, 60000);
    KillTimer(nullptr, timer);
    watched_ = nullptr;
    if (HWND box = AudioErrorBox()) PostMessageW(box, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(seen_.done) << "phase " << phase_ << ", boxes seen " << seen_.boxes.size() << "\n" << sim_.Log();
    EXPECT_EQ(seen_.boxesFirstConnection, 1u) << "one box for the connection";
    EXPECT_EQ(seen_.boxes.size(), reconnect_ ? 2u : 1u) << "one more for the next connection";
    EXPECT_EQ(seen_.boxThread, GetCurrentThreadId()) << "shown on the window thread";
  }
};

NoSoundTest* NoSoundTest::watched_ = nullptr;

TEST_F(NoSoundTest, TheBoxComesOncePerConnectionAndHoldsUpNeitherMediaNorDisconnect) {
  reconnect_ = true;
  RunWatched();
  if (IsSkipped() || HasFatalFailure()) return;
  // Under the box: frames still taken in, the picture moving, the backup file growing.
  EXPECT_GE(seen_.framesLater - seen_.framesAtBox, 2);
  const RECT whole = {0, 0, seen_.shotLater.width, seen_.shotLater.height};
  EXPECT_GT(seen_.shotLater.Brightness(whole), 30.0) << "a picture, not the black window";
  EXPECT_GT(seen_.shotLater.ChangedShare(seen_.shotMid, whole), 0.01);
  EXPECT_GT(seen_.aviLater, seen_.aviAtBox + 20000) << "bytes written in " << kBoxUpMs << " ms";
  // The disconnect: the call returns at once and the teardown completes, the box still up.
  EXPECT_EQ(seen_.disconnect, S_OK);
  EXPECT_LT(seen_.disconnectCallMs, 2000u);
  EXPECT_TRUE(seen_.upAfterCall);
  EXPECT_LT(seen_.disconnectedMs, 2000u);
  EXPECT_TRUE(seen_.upWhenDisconnected);
}

// The host lets the control go while the box is up: the teardown does not wait for the box, and
// the object (with the module) stays until the box has returned into it.
TEST_F(NoSoundTest, DestroyedWhileTheBoxIsUp) {
  destroyUnderBox_ = true;
  RunWatched();
  if (IsSkipped() || HasFatalFailure()) return;
  EXPECT_LT(seen_.destroyMs, 5000u);
  EXPECT_TRUE(seen_.upAfterDestroy);
  EXPECT_EQ(seen_.unloadWhileUp, S_FALSE);
  EXPECT_EQ(seen_.unloadAfter, S_OK);
}

}  // namespace
