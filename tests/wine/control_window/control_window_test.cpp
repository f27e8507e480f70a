// The control hosted in the project's own container: the idle picture on the window's pixels,
// the host's title across deactivation, the per-second statistics, the teardown notice, the
// module's unload, restricted mode, persistence of the extent and the answers of a control
// without a connection.
#include <windows.h>
#include <objsafe.h>
#include <ocidl.h>

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "control/object/osd_flag_letters.h"
#include "control/object/split_hit_test.h"
#include "module/qor_ctrl_idl.h"
#include "net/win/command_job.h"
#include "tests/qor_ctrl_path.h"
#include "tests/support/container/test_container.h"
#include "tests/support/wine_test_util/thread_count.h"
#include "tests/support/wine_test_util/wine_gdi_renderer.h"

using vesmira_test::ArgLong;
using vesmira_test::ArgStr;
using vesmira_test::TestContainer;
using vesmira_test::ThreadCount;

namespace {

constexpr wchar_t kProgId[] = L"Qor_Ctrl_Hdd.Vesmira_Ctrl_Hdd.1";
constexpr int kWidth = 400, kHeight = 300;

// The client area of a window as 32-bit pixels (top row first).
struct Pixels {
  int w = 0, h = 0;
  std::vector<uint32_t> px;
  COLORREF At(int x, int y) const {
    uint32_t v = px[static_cast<size_t>(y) * w + x];
    return RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
  }
};

Pixels Capture(HWND hwnd) {
  Pixels p;
  RECT rc;
  GetClientRect(hwnd, &rc);
  p.w = rc.right;
  p.h = rc.bottom;
  HDC wdc = GetDC(hwnd);
  HDC mdc = CreateCompatibleDC(wdc);
  BITMAPINFO bi = {};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = p.w;
  bi.bmiHeader.biHeight = -p.h;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP bmp = CreateDIBSection(mdc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(mdc, bmp);
  BitBlt(mdc, 0, 0, p.w, p.h, wdc, 0, 0, SRCCOPY);
  GdiFlush();
  p.px.assign(static_cast<uint32_t*>(bits), static_cast<uint32_t*>(bits) + static_cast<size_t>(p.w) * p.h);
  SelectObject(mdc, old);
  DeleteObject(bmp);
  DeleteDC(mdc);
  ReleaseDC(hwnd, wdc);
  return p;
}

bool IsTitleColour(COLORREF c) {
  return GetRValue(c) > 200 && GetGValue(c) > 90 && GetGValue(c) < 180 && GetBValue(c) < 70;
}

// Columns spanned by title-coloured pixels in rows [top, bottom).
struct Span {
  int left = -1, right = -1, count = 0;
};

Span TitleSpan(const Pixels& p, int top, int bottom) {
  Span s;
  for (int y = top < 0 ? 0 : top; y < bottom && y < p.h; ++y)
    for (int x = 0; x < p.w; ++x)
      if (IsTitleColour(p.At(x, y))) {
        if (s.left < 0 || x < s.left) s.left = x;
        if (x > s.right) s.right = x;
        ++s.count;
      }
  return s;
}

// Width of a text in the control's fonts (Tahoma, weight 500, the given character height).
int TextWidth(const wchar_t* text, int height) {
  HDC dc = GetDC(nullptr);
  HFONT f = CreateFontW(-height, 0, 0, 0, 500, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, L"Tahoma");
  HGDIOBJ old = SelectObject(dc, f);
  SIZE sz = {};
  GetTextExtentPoint32W(dc, text, static_cast<int>(wcslen(text)), &sz);
  SelectObject(dc, old);
  DeleteObject(f);
  ReleaseDC(nullptr, dc);
  return sz.cx;
}

// The title line is centred on the window's middle with its baseline there; the version line
// has its baseline 24 pixels lower.
void ExpectIdlePicture(HWND hwnd, const wchar_t* title, const wchar_t* versionLine) {
  Pixels p = Capture(hwnd);
  ASSERT_EQ(p.w, kWidth);
  ASSERT_EQ(p.h, kHeight);
  for (POINT c : {POINT{0, 0}, POINT{kWidth - 1, 0}, POINT{0, kHeight - 1}, POINT{kWidth - 1, kHeight - 1},
                  POINT{kWidth / 2, 10}})
    EXPECT_EQ(p.At(c.x, c.y), RGB(0, 0, 0)) << c.x << "," << c.y;
  const int cx = kWidth / 2, cy = kHeight / 2;
  Span t = TitleSpan(p, cy - 24, cy + 2);
  ASSERT_GT(t.count, 20) << "no title text";
  const int tw = TextWidth(title, 24);
  EXPECT_NEAR(t.right - t.left + 1, tw, 4);
  EXPECT_NEAR((t.left + t.right + 1) / 2.0, cx, 3);
  Span v = TitleSpan(p, cy + 24 - 12, cy + 24 + 2);
  ASSERT_GT(v.count, 10) << "no version text";
  // The version line may start with blanks: its drawn part ends at the right edge of the
  // whole centred line.
  const int full = TextWidth(versionLine, 12);
  EXPECT_NEAR(v.right + 1, cx + full / 2.0, 3);
  // Nothing but the two lines in title colour.
  EXPECT_EQ(TitleSpan(p, 0, cy - 26).count, 0);
  EXPECT_EQ(TitleSpan(p, cy + 28, kHeight).count, 0);
}

class ControlWindow : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    vesmira_test::UseWineGdiRenderer();
    OleInitialize(nullptr);
    ASSERT_EQ(vesmira_test::RegisterServerDll(VZ_QOR_CTRL_DLL), S_OK);
  }
  static void TearDownTestSuite() { OleUninitialize(); }
  void CreateActive(bool untrusted = false) {
    ASSERT_EQ(c.Create(kProgId, kWidth, kHeight, untrusted), S_OK);
    ASSERT_EQ(c.Activate(), S_OK);
    ASSERT_NE(c.ControlWindow(), nullptr);
    TestContainer::Pump(200);
  }
  TestContainer c;
};

TEST_F(ControlWindow, ShowsTheIdlePictureWithTitleAndVersion) {
  CreateActive();
  HWND w = c.ControlWindow();
  RECT rc;
  GetClientRect(w, &rc);
  EXPECT_EQ(rc.right, kWidth);
  EXPECT_EQ(rc.bottom, kHeight);
  InvalidateRect(w, nullptr, TRUE);
  UpdateWindow(w);
  ExpectIdlePicture(w, L"Web  Client", L"               Ver 1.0.3.8");
}

TEST_F(ControlWindow, HostTitleSurvivesDeactivationAndReactivation) {
  ASSERT_EQ(c.Create(kProgId, kWidth, kHeight), S_OK);
  EXPECT_EQ(c.CallLong(L"SetControlTitle", {ArgStr(L"Gate 7")}), 1);  // before any window
  EXPECT_EQ(c.CallLong(L"SetControlVersion", {ArgStr(L"build 42")}), 1);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(c.Activate(), S_OK);
    TestContainer::Pump(200);
    HWND w = c.ControlWindow();
    ASSERT_NE(w, nullptr);
    InvalidateRect(w, nullptr, TRUE);
    UpdateWindow(w);
    ExpectIdlePicture(w, L"Gate 7", L"build 42");
    c.ClearEvents();
    ASSERT_EQ(c.Deactivate(), S_OK);
    EXPECT_EQ(c.ControlWindow(), nullptr);
    EXPECT_EQ(c.CountNotify(2), 1);  // the window's teardown, announced once
  }
  // An empty title shows "Web Client" with one blank; format characters stay as they are.
  ASSERT_EQ(c.Activate(), S_OK);
  c.CallLong(L"SetControlTitle", {ArgStr(nullptr)});
  c.CallLong(L"SetControlVersion", {ArgStr(L"")});
  TestContainer::Pump(100);
  UpdateWindow(c.ControlWindow());
  ExpectIdlePicture(c.ControlWindow(), L"Web Client", L"               Ver 1.0.3.8");
  c.CallLong(L"SetControlTitle", {ArgStr(L"%s%d%n")});
  TestContainer::Pump(100);
  UpdateWindow(c.ControlWindow());
  ExpectIdlePicture(c.ControlWindow(), L"%s%d%n", L"               Ver 1.0.3.8");
}

TEST_F(ControlWindow, StatisticsArriveAboutOnceASecondOnTheWindowThread) {
  CreateActive();
  c.ClearEvents();
  TestContainer::Pump(3500);
  int n = c.CountNotify(19);
  EXPECT_GE(n, 2);
  EXPECT_LE(n, 5);
  for (const auto& e : c.Events()) EXPECT_EQ(e.threadId, GetCurrentThreadId());
}

TEST_F(ControlWindow, DestroyingTheWindowNotifiesOnceAndTheModuleUnloads) {
  const int threadsBefore = ThreadCount();
  CreateActive();
  HMODULE dll = GetModuleHandleW(L"Qor_Ctrl.dll");
  ASSERT_NE(dll, nullptr);
  using CanUnload = HRESULT(STDAPICALLTYPE*)();
  auto canUnload = reinterpret_cast<CanUnload>(reinterpret_cast<void*>(GetProcAddress(dll, "DllCanUnloadNow")));
  ASSERT_NE(canUnload, nullptr);
  EXPECT_EQ(canUnload(), S_FALSE);
  EXPECT_GT(ThreadCount(), threadsBefore);  // the connection thread (and the timer) run
  c.ClearEvents();
  c.Destroy();
  EXPECT_EQ(c.CountNotify(2), 1);
  EXPECT_EQ(canUnload(), S_OK);
  CoFreeUnusedLibrariesEx(0, 0);
  EXPECT_EQ(GetModuleHandleW(L"Qor_Ctrl.dll"), nullptr);
  TestContainer::PumpUntil([&] { return ThreadCount() <= threadsBefore; }, 3000);
  EXPECT_LE(ThreadCount(), threadsBefore);
  // A new control after the unload works (the window class was registered anew).
  CreateActive();
  EXPECT_EQ(c.CallLong(L"IsConnect"), 0);
}

// HRESULTs other than failures do not pass through IDispatch::Invoke (S_FALSE arrives as
// S_OK), so results are checked on the interface itself.
IVesmira_Ctrl_Hdd* Iface(TestContainer& c) {
  IVesmira_Ctrl_Hdd* p = nullptr;
  c.Control()->QueryInterface(IID_IVesmira_Ctrl_Hdd, reinterpret_cast<void**>(&p));
  return p;
}

struct Answer {
  const char* method;
  HRESULT hr;
  LONG retval;
  LONG expected;
};

// Before the window exists there is no command socket object and no renderer.
TEST_F(ControlWindow, MethodsAnswerAsNotConnected) {
  ASSERT_EQ(c.Create(kProgId, kWidth, kHeight), S_OK);
  IVesmira_Ctrl_Hdd* x = Iface(c);
  ASSERT_NE(x, nullptr);
  BSTR path = SysAllocString(L"C:\\x\\y.avi");
  BSTR t = SysAllocString(L"t");
  std::vector<Answer> answers;
  auto rec = [&](const char* name, HRESULT hr, LONG r, LONG want) { answers.push_back({name, hr, r, want}); };
  LONG r;
#define REC(name, call, want)   \
  do {                          \
    r = 77;                     \
    const HRESULT hr_ = (call); \
    rec(name, hr_, r, want);    \
  } while (0)
  REC("IsConnect", x->IsConnect(&r), 0);
  REC("GetVsHddCount", x->GetVsHddCount(&r), 0);
  REC("GetVsHddSessionCount", x->GetVsHddSessionCount(0, &r), -1);
  REC("VsHddBackupOpen", x->VsHddBackupOpen(3, &r), -1);
  REC("VsHddPlay", x->VsHddPlay(1, &r), -1);
  REC("GetDLSInfo", x->GetDLSInfo(&r), 0);
  REC("SetRelay", x->SetRelay(2, 0, &r), -1);
  REC("KeyFrameOnly", x->KeyFrameOnly(1, &r), -1);
  REC("RealMethod", x->RealMethod(t, 0, &r), 1);
  REC("TestMethod", x->TestMethod(t, 0, &r), 77);
  REC("GetMaxSensor", x->GetMaxSensor(&r), 0);
  REC("GetMaxRelay", x->GetMaxRelay(&r), 0);
  REC("GetUserAccount", x->GetUserAccount(&r), 0);
  REC("GetModelName", x->GetModelName(&r), 77);
  REC("BackupToAvi", x->BackupToAvi(0, 0, 0, path, &r), 0);
  REC("SearchAvibackup", x->SearchAvibackup(0, 0, 0, path, 0, 1, &r), 0);
  REC("SetHDDPlaybackData", x->SetHDDPlaybackData(nullptr, 0, &r), 1);
  REC("SetFullScreen", x->SetFullScreen(&r), 77);
  REC("CaptureToFile", x->CaptureToFile(nullptr, &r), 0);
  for (const Answer& a : answers) {
    EXPECT_EQ(a.hr, S_OK) << a.method;
    EXPECT_EQ(a.retval, a.expected) << a.method;
  }
  answers.clear();
  REC("GetStorLimits", x->GetStorLimits(&r), 0);
  REC("CameraPanTilt_UA", x->CameraPanTilt_UA(1, 1, &r), 0);
  REC("GetMicVolume", x->GetMicVolume(&r), 77);
  for (const Answer& a : answers) {
    EXPECT_EQ(a.hr, S_FALSE) << a.method;
    EXPECT_EQ(a.retval, a.expected) << a.method;
  }
  EXPECT_EQ(x->GetRecordDate(0), S_FALSE);
  EXPECT_EQ(x->StopNetworkLive(), S_FALSE);
  EXPECT_EQ(x->StopNetworkPlayback(), S_FALSE);
  EXPECT_EQ(x->SetNetworkPlayback(1, 0), S_OK);
  EXPECT_EQ(x->SetNetworkPlaybackTime(0), S_FALSE);
  EXPECT_EQ(x->SetPlaySpeed(2), S_OK);
  EXPECT_EQ(x->GetRecordTime2(0, 0), S_FALSE);
  EXPECT_EQ(x->CameraPanTilt(1), S_FALSE);
  EXPECT_EQ(x->SetOperationMode(1, 1), S_FALSE);  // no window
  EXPECT_EQ(x->Paint(), S_FALSE);
  EXPECT_EQ(x->CtrlSize(3, 2), S_FALSE);
  EXPECT_EQ(x->SetSelectChannel(2, 4), S_FALSE);
  EXPECT_EQ(x->SetChannelName(16, 0), S_FALSE);
  EXPECT_EQ(x->SetMicVolume(3), S_FALSE);
  EXPECT_EQ(x->SetAlarm(1), S_OK);
  EXPECT_EQ(x->DisconnectToDvr(), S_OK);
  EXPECT_EQ(x->LiveAvibackup(1, 0, path, 1), S_FALSE);  // starting needs the sockets
  EXPECT_EQ(x->LiveAvibackup(0, 0, nullptr, 0), S_OK);
  EXPECT_EQ(x->StopBackupToAvi(), S_OK);
  LONG sel = 55;
  EXPECT_EQ(x->get_SelectChannel(&sel), S_OK);
  EXPECT_EQ(sel, 55);  // no renderer: untouched
  SysFreeString(path);
  SysFreeString(t);

  SAFEARRAY* sa = nullptr;
  ASSERT_EQ(x->GetStorLog2(&sa), S_OK);
  ASSERT_NE(sa, nullptr);
  LONG lo = 1, hi = 0;
  SafeArrayGetLBound(sa, 1, &lo);
  SafeArrayGetUBound(sa, 1, &hi);
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, 3839);
  SafeArrayDestroy(sa);
  BSTR ip = nullptr;
  ASSERT_EQ(x->GetIPbyID_IP(nullptr, nullptr, &ip), S_OK);
  EXPECT_STREQ(ip, L"Not found DLL.");
  SysFreeString(ip);
  BSTR port = reinterpret_cast<BSTR>(1);
  ASSERT_EQ(x->GetIPbyID_PORT(&port), S_OK);
  EXPECT_NE(port, nullptr);  // the empty kept text
  EXPECT_EQ(SysStringLen(port), 0u);
  SysFreeString(port);
  BSTR model = reinterpret_cast<BSTR>(1);
  EXPECT_EQ(x->GetVsHddModelName(0, &model), S_OK);
  EXPECT_EQ(model, nullptr);
  x->Release();

  // The same through IDispatch, as a script sees it.
  EXPECT_EQ(c.CallLong(L"IsConnect"), 0);
  EXPECT_EQ(c.CallLong(L"GetVsHddCount"), 0);
}

// With the window the command socket object and the renderer exist, unconnected: requests
// that need only the object are queued, those that need an open socket are refused.
TEST_F(ControlWindow, WithAWindowRequestsNeedingOnlyTheObjectAreQueued) {
  CreateActive();
  IVesmira_Ctrl_Hdd* x = Iface(c);
  ASSERT_NE(x, nullptr);
  LONG r = 77;
  EXPECT_EQ(x->GetStorLimits(&r), S_OK);
  EXPECT_EQ(r, 1);
  EXPECT_EQ(x->GetDLSInfo(&r), S_OK);
  EXPECT_EQ(r, 1);
  EXPECT_EQ(x->CameraPanTilt_UA(1, 2, &r), S_OK);
  EXPECT_EQ(r, 1);
  EXPECT_EQ(x->CameraPanTilt(3), S_OK);
  EXPECT_EQ(x->SetRelay(2, 0, &r), S_OK);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(x->KeyFrameOnly(1, &r), S_OK);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(x->GetRecordDate(0), S_FALSE);
  EXPECT_EQ(x->StopNetworkLive(), S_FALSE);
  EXPECT_EQ(x->SetNetworkPlaybackTime(0), S_FALSE);
  EXPECT_EQ(x->GetRecordTime2(0, 0), S_FALSE);
  EXPECT_EQ(x->SetOperationMode(1, 1), S_OK);
  EXPECT_EQ(x->IsConnect(&r), S_OK);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(x->CtrlSize(4, 0), S_FALSE);
  EXPECT_EQ(x->CtrlSize(0, 1), S_FALSE);
  EXPECT_EQ(x->CtrlSize(3, 2), S_OK);
  EXPECT_EQ(x->SetSelectChannel(16, 4), S_OK);
  LONG split = 0, sel = 55;
  EXPECT_EQ(x->get_SplitMode(&split), S_OK);
  EXPECT_EQ(split, 4);
  EXPECT_EQ(x->get_SelectChannel(&sel), S_OK);
  EXPECT_NE(sel, 16);  // 16 is no channel: the selection stays
  x->Release();
}

// Without a connect sequence in this build a connect request fails the way a refused connect
// does: the connection thread hands code 23 to the window thread.
TEST_F(ControlWindow, ConnectRequestEndsInConnectFailedOnTheWindowThread) {
  ASSERT_EQ(c.Create(kProgId, kWidth, kHeight), S_OK);
  IVesmira_Ctrl_Hdd* x = Iface(c);
  ASSERT_NE(x, nullptr);
  BSTR addr = SysAllocString(L"127.0.0.1");
  EXPECT_EQ(x->ConnectToDvr(addr, 9, 0, nullptr), S_FALSE);  // no window yet: stored, nothing connects
  EXPECT_EQ(x->SetOperationMode(1, 1), S_FALSE);
  ASSERT_EQ(c.Activate(), S_OK);
  c.ClearEvents();
  EXPECT_EQ(x->ConnectToDvr(addr, 9, 0, nullptr), S_OK);  // a null password is the empty text
  EXPECT_TRUE(TestContainer::PumpUntil([&] { return c.CountNotify(23) == 1; }, 30000));
  EXPECT_EQ(c.CountNotify(2), 0);  // a failed connect is no disconnect
  for (const auto& e : c.Events()) EXPECT_EQ(e.threadId, GetCurrentThreadId());
  LONG r = 5;
  EXPECT_EQ(x->Connect(addr, 9, 7, nullptr, &r), S_FALSE);  // account outside 1-4
  EXPECT_EQ(r, 0);
  EXPECT_EQ(x->Connect(addr, 9, 2, nullptr, &r), S_OK);
  EXPECT_EQ(r, 1);
  EXPECT_TRUE(TestContainer::PumpUntil([&] { return c.CountNotify(23) == 2; }, 30000));
  x->GetUserAccount(&r);
  EXPECT_EQ(r, 2);
  EXPECT_EQ(x->IsConnected(&r), S_OK);
  EXPECT_EQ(r, 0);
  SysFreeString(addr);
  x->Release();
}

LONG SplitOf(IVesmira_Ctrl_Hdd* x) {
  LONG v = -77;
  x->get_SplitMode(&v);
  return v;
}

LONG SelectedOf(IVesmira_Ctrl_Hdd* x) {
  LONG v = -77;
  x->get_SelectChannel(&v);
  return v;
}

TEST_F(ControlWindow, ClicksSelectChannelsAndDoubleClicksSwitchSplits) {
  CreateActive();
  IVesmira_Ctrl_Hdd* x = Iface(c);
  ASSERT_NE(x, nullptr);
  HWND w = c.ControlWindow();
  auto events = [&](DISPID id) {
    std::vector<std::vector<LONG>> out;
    for (const auto& e : c.Events())
      if (e.dispid == id) out.push_back(e.args);
    return out;
  };
  // Split 4 on a 400 x 300 client area: a click in the lower right quarter selects 3.
  ASSERT_EQ(x->SetSelectChannel(0, 4), S_OK);
  TestContainer::Pump(50);
  ASSERT_EQ(SplitOf(x), 4);
  c.ClearEvents();
  SendMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(300, 250));
  EXPECT_EQ(SelectedOf(x), 3);
  ASSERT_EQ(events(5).size(), 1u);
  EXPECT_EQ(events(5)[0], (std::vector<LONG>{300, 250}));

  // Split 9: a double click on channel 5 (column 2, row 1) switches to single view.
  ASSERT_EQ(x->SetSelectChannel(0, 9), S_OK);
  TestContainer::Pump(50);
  c.ClearEvents();
  SendMessageW(w, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(350, 150));
  EXPECT_EQ(SelectedOf(x), 5);
  EXPECT_EQ(SplitOf(x), 1);
  ASSERT_EQ(events(6).size(), 1u);
  EXPECT_EQ(events(6)[0], (std::vector<LONG>{350, 150}));
  TestContainer::Pump(50);  // the posted WM_SET_SPLIT(1)
  EXPECT_EQ(SplitOf(x), 1);
  // In single view a click fires nothing; a second double click returns to split 9.
  SendMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10));
  EXPECT_EQ(events(5).size(), 0u);
  SendMessageW(w, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(10, 10));
  TestContainer::Pump(50);
  EXPECT_EQ(SplitOf(x), 9);
  EXPECT_EQ(SelectedOf(x), 5);
  EXPECT_EQ(events(6).size(), 2u);

  // The full-screen window's click messages become the same events.
  c.ClearEvents();
  SendMessageW(w, WM_USER + 157, 11, 22);
  SendMessageW(w, WM_USER + 158, 33, 44);
  ASSERT_EQ(events(5).size(), 1u);
  EXPECT_EQ(events(5)[0], (std::vector<LONG>{11, 22}));
  ASSERT_EQ(events(6).size(), 1u);
  EXPECT_EQ(events(6)[0], (std::vector<LONG>{33, 44}));

  // Disk playback mode (4): a double click changes nothing and fires nothing.
  ASSERT_EQ(x->SetOperationMode(4, 0), S_OK);
  TestContainer::Pump(50);
  const LONG split = SplitOf(x);
  c.ClearEvents();
  SendMessageW(w, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(350, 150));
  TestContainer::Pump(50);
  EXPECT_EQ(SplitOf(x), split);
  EXPECT_EQ(events(6).size(), 0u);
  x->Release();
}

// Private messages that become events on the window thread, in the order the sink gets them.
TEST_F(ControlWindow, PrivateMessagesBecomeEvents) {
  CreateActive();
  HWND w = c.ControlWindow();
  struct Case {
    UINT msg;
    WPARAM wp;
    LPARAM lp;
    std::vector<LONG> notify;  // Ctrl_Notify code, param1, param2; empty: no event
  };
  const UINT U = WM_USER;
  const Case cases[] = {
      {U + 146, 1, 1700000000, {9, 1, 1700000000}},  // stream time
      {U + 147, 0, 40, {10, 0, 40}},                 // backup progress
      {U + 148, 5, 6, {32, 5, 6}},                   // storage limits
      {U + 149, 7, 8, {33, 7, 8}},                   // daylight-saving info
      {U + 150, 1, -1, {34, 1, -1}},
      {U + 151, 2, 3, {35, 2, 3}},
      {U + 154, 1700000001, 4, {36, 1700000001, 4}},  // search-backup time
      {U + 129, 25, 123456, {19, 25, 123456}},        // statistics
      {U + 135, 6, 99, {4, 0, 99}},                   // record-date reply
      {U + 135, 5, 2, {6, 0, 0}},                     // playback refused
      {U + 135, 5, 3, {29, 0, 0}},
      {U + 135, 5, 0, {7, 0, 0}},
      {U + 135, 16, -1, {30, 0, 0}},
      {U + 135, 3, -2, {22, 0, 0}},                   // a socket failure in the login
      {U + 135, 99, 0, {}},
      {U + 136, 5, 0x21, {13, 0, 0x21}},              // sensor mask
      {U + 136, 6, 0x3, {14, 0, 0x3}},
      {U + 136, 9, 0x8, {17, 0, 0x8}},
      {U + 136, 10, 0, {}},                           // type 8 outside network playback
      {U + 136, 4, 0x7, {12, 0, 0x7}},                // video-present mask
      {U + 136, 14, 0x2, {37, 0, 0x2}},               // logo mask
      {U + 100, 0, 0, {}},
      {U + 138, 0, 0, {}},
  };
  for (const Case& k : cases) {
    c.ClearEvents();
    SendMessageW(w, k.msg, k.wp, k.lp);
    auto ev = c.Events();
    SCOPED_TRACE(testing::Message() << "message +" << (k.msg - U) << " " << k.wp);
    if (k.notify.empty()) {
      EXPECT_TRUE(ev.empty());
      continue;
    }
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].dispid, 3);
    EXPECT_EQ(ev[0].args, k.notify);
  }
  EXPECT_EQ(SendMessageW(w, U + 160, 0, 0), 0x2);  // the logo mask the last status notice set
  // The login notice: code 3 with the recorder's channel counts (none kept yet).
  c.ClearEvents();
  SendMessageW(w, U + 135, 3, 0);
  ASSERT_EQ(c.Events().size(), 1u);
  EXPECT_EQ(c.Events()[0].args, (std::vector<LONG>{3, 0, 0}));
  // A refused password tears down without code 2, then reports 25.
  c.ClearEvents();
  SendMessageW(w, U + 135, 13, 0);
  EXPECT_EQ(c.CountNotify(2), 0);
  EXPECT_EQ(c.CountNotify(25), 1);
  // A posted hand-over from a worker thread arrives on the window thread.
  c.ClearEvents();
  std::thread([w] { PostMessageW(w, WM_USER + 200, 20, 0); }).join();
  ASSERT_TRUE(TestContainer::PumpUntil([&] { return c.CountNotify(20) == 1; }, 2000));
  EXPECT_EQ(c.Events()[0].threadId, GetCurrentThreadId());
  // The per-frame callbacks, sent with the address of their arguments.
  static LONG live[2] = {0x1000, 0x2000};
  static LONG audio[3] = {2, 160, 0x3000};
  c.ClearEvents();
  std::thread sender([w] {
    SendMessageW(w, WM_USER + 201, 4, reinterpret_cast<LPARAM>(live));
    SendMessageW(w, WM_USER + 201, 7, reinterpret_cast<LPARAM>(audio));
    SendMessageW(w, WM_USER + 201, 3, reinterpret_cast<LPARAM>(audio));  // no such callback
  });
  TestContainer::PumpUntil([&] { return c.Events().size() >= 2; }, 2000);
  TestContainer::Pump(100);
  sender.join();
  auto ev = c.Events();
  ASSERT_EQ(ev.size(), 2u);
  EXPECT_EQ(ev[0].dispid, 4);
  EXPECT_EQ(ev[0].args, (std::vector<LONG>{0x1000, 0x2000}));
  EXPECT_EQ(ev[1].dispid, 7);
  EXPECT_EQ(ev[1].args, (std::vector<LONG>{2, 160, 0x3000}));
  EXPECT_EQ(ev[1].threadId, GetCurrentThreadId());
}

// The record map of a reply is copied into the host's buffer before Ctrl_Notify 5, only for a
// trusted host.
TEST_F(ControlWindow, RecordMapReachesOnlyATrustedHostsBuffer) {
  for (bool untrusted : {false, true}) {
    SCOPED_TRACE(untrusted);
    CreateActive(untrusted);
    std::vector<uint32_t> map(6000), host(6000, 0xCDCDCDCDu);
    for (size_t i = 0; i < map.size(); ++i) map[i] = static_cast<uint32_t>(i * 7);
    vesmira::RecordReply reply = {host.data(), static_cast<uint32_t>(map.size() * 4), map.data()};
    c.ClearEvents();
    SendMessageW(c.ControlWindow(), WM_USER + 135, 7, reinterpret_cast<LPARAM>(&reply));
    EXPECT_EQ(c.CountNotify(5), 1);
    EXPECT_EQ(host == map, !untrusted);
    if (untrusted)
      for (uint32_t v : host) ASSERT_EQ(v, 0xCDCDCDCDu);
    c.Destroy();
  }
}

TEST_F(ControlWindow, CallbacksThatHandOutAddressesAreNotFiredInRestrictedMode) {
  CreateActive(true);
  LONG live[2] = {0x1000, 0x2000};
  c.ClearEvents();
  SendMessageW(c.ControlWindow(), WM_USER + 201, 4, reinterpret_cast<LPARAM>(live));
  SendMessageW(c.ControlWindow(), WM_USER + 129, 1, 2);
  ASSERT_EQ(c.Events().size(), 1u);
  EXPECT_EQ(c.Events()[0].dispid, 3);
}

// Wine's ATL host (atl100) calls InitNew before SetClientSite: the control works in that order
// too, shows its idle picture and answers through IDispatch.
TEST_F(ControlWindow, HostedByAtlAxWin) {
  HMODULE atl = LoadLibraryW(L"atl100.dll");
  if (!atl) GTEST_SKIP() << "atl100.dll is not available";
  using AxInit = BOOL(WINAPI*)();
  using AxGetControl = HRESULT(WINAPI*)(HWND, IUnknown**);
  auto init = reinterpret_cast<AxInit>(reinterpret_cast<void*>(GetProcAddress(atl, "AtlAxWinInit")));
  auto getControl = reinterpret_cast<AxGetControl>(reinterpret_cast<void*>(GetProcAddress(atl, "AtlAxGetControl")));
  ASSERT_TRUE(init && getControl);
  ASSERT_TRUE(init());
  HWND top = CreateWindowExW(0, L"STATIC", L"atl host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, kWidth + 40,
                             kHeight + 60, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(top, nullptr);
  HWND ax = CreateWindowExW(0, L"AtlAxWin100", kProgId, WS_CHILD | WS_VISIBLE, 0, 0, kWidth, kHeight, top, nullptr,
                            nullptr, nullptr);
  ASSERT_NE(ax, nullptr);
  TestContainer::Pump(300);
  IUnknown* unk = nullptr;
  ASSERT_EQ(getControl(ax, &unk), S_OK);
  IVesmira_Ctrl_Hdd* x = nullptr;
  ASSERT_EQ(unk->QueryInterface(IID_IVesmira_Ctrl_Hdd, reinterpret_cast<void**>(&x)), S_OK);
  LONG r = 7;
  EXPECT_EQ(x->IsConnect(&r), S_OK);
  EXPECT_EQ(r, 0);
  HWND ctl = FindWindowExW(ax, nullptr, L"Vesmira_Ctrl_Hdd_Window", nullptr);
  ASSERT_NE(ctl, nullptr);
  RECT rc;
  GetClientRect(ctl, &rc);
  EXPECT_EQ(rc.right, kWidth);
  EXPECT_EQ(rc.bottom, kHeight);
  InvalidateRect(ctl, nullptr, TRUE);
  UpdateWindow(ctl);
  ExpectIdlePicture(ctl, L"Web  Client", L"               Ver 1.0.3.8");
  x->Release();
  unk->Release();
  DestroyWindow(top);
  TestContainer::Pump(100);
}

// The socket messages: new sockets without a connect, then the objects deleted; requests that
// need the command socket object are refused after that, and the window still closes cleanly.
TEST_F(ControlWindow, SocketResetAndDeleteMessages) {
  CreateActive();
  HWND w = c.ControlWindow();
  IVesmira_Ctrl_Hdd* x = Iface(c);
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(SendMessageW(w, WM_USER + 144, 0, 0), 1);
  EXPECT_EQ(SendMessageW(w, WM_USER + 143, 0, 5), 0);  // the command socket is open now
  LONG r = 7;
  EXPECT_EQ(x->IsConnect(&r), S_OK);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(SendMessageW(w, WM_USER + 145, 0, 0), 1);
  EXPECT_EQ(SendMessageW(w, WM_USER + 143, 0, 5), 1);  // no command socket any more
  EXPECT_EQ(x->GetStorLimits(&r), S_FALSE);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(SendMessageW(w, WM_USER + 144, 0, 0), 1);  // nothing left to reset
  x->Release();
  c.ClearEvents();
  c.Destroy();
  EXPECT_EQ(c.CountNotify(2), 1);
}

// Drawing outside the window (a container's print or a metafile) gives the idle picture, and
// the extent also persists through a storage.
TEST_F(ControlWindow, ViewDrawMetafileAndStorage) {
  ASSERT_EQ(c.Create(kProgId, kWidth, kHeight), S_OK);
  IViewObjectEx* view = nullptr;
  ASSERT_EQ(c.Control()->QueryInterface(IID_IViewObjectEx, reinterpret_cast<void**>(&view)), S_OK);
  HDC screen = GetDC(nullptr);
  HDC mdc = CreateCompatibleDC(screen);
  BITMAPINFO bi = {};
  bi.bmiHeader = {sizeof(BITMAPINFOHEADER), kWidth, -kHeight, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP bmp = CreateDIBSection(mdc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(mdc, bmp);
  memset(bits, 0x40, static_cast<size_t>(kWidth) * kHeight * 4);
  RECTL bounds = {0, 0, kWidth, kHeight};
  ASSERT_EQ(view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, mdc, &bounds, nullptr, nullptr, 0), S_OK);
  GdiFlush();
  const uint32_t* px = static_cast<const uint32_t*>(bits);
  EXPECT_EQ(px[0] & 0xFFFFFF, 0u);  // black background
  int orange = 0;
  for (int i = 0; i < kWidth * kHeight; ++i)
    if (IsTitleColour(RGB((px[i] >> 16) & 0xFF, (px[i] >> 8) & 0xFF, px[i] & 0xFF))) ++orange;
  EXPECT_GT(orange, 20);
  SelectObject(mdc, old);
  DeleteObject(bmp);
  DeleteDC(mdc);
  ReleaseDC(nullptr, screen);
  DWORD status = 0;
  EXPECT_EQ(view->GetViewStatus(&status), S_OK);
  EXPECT_TRUE(status & VIEWSTATUS_OPAQUE);
  view->Release();

  IDataObject* data = nullptr;
  ASSERT_EQ(c.Control()->QueryInterface(IID_IDataObject, reinterpret_cast<void**>(&data)), S_OK);
  FORMATETC fe = {CF_METAFILEPICT, nullptr, DVASPECT_CONTENT, -1, TYMED_MFPICT};
  STGMEDIUM med = {};
  ASSERT_EQ(data->GetData(&fe, &med), S_OK);
  EXPECT_EQ(med.tymed, static_cast<DWORD>(TYMED_MFPICT));
  ReleaseStgMedium(&med);
  fe.cfFormat = CF_TEXT;
  EXPECT_EQ(data->GetData(&fe, &med), DV_E_FORMATETC);
  data->Release();

  IOleObject* ole = nullptr;
  ASSERT_EQ(c.Control()->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&ole)), S_OK);
  SIZEL ext = {4321, 8765};
  ole->SetExtent(DVASPECT_CONTENT, &ext);
  ole->Release();
  IStorage* stg = nullptr;
  ASSERT_EQ(StgCreateDocfile(nullptr, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_DELETEONRELEASE, 0,
                             &stg),
            S_OK);
  IPersistStorage* ps = nullptr;
  ASSERT_EQ(c.Control()->QueryInterface(IID_IPersistStorage, reinterpret_cast<void**>(&ps)), S_OK);
  ASSERT_EQ(ps->Save(stg, FALSE), S_OK);
  ps->Release();
  TestContainer other;
  ASSERT_EQ(other.Create(kProgId, kWidth, kHeight), S_OK);
  ASSERT_EQ(other.Control()->QueryInterface(IID_IPersistStorage, reinterpret_cast<void**>(&ps)), S_OK);
  ASSERT_EQ(ps->Load(stg), S_OK);
  ps->Release();
  stg->Release();
  ASSERT_EQ(other.Control()->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&ole)), S_OK);
  SIZEL got = {};
  ole->GetExtent(DVASPECT_CONTENT, &got);
  EXPECT_EQ(got.cx, 4321);
  EXPECT_EQ(got.cy, 8765);
  ole->Release();
}

// Without a window the control makes no thread; its window brings the timer, the command
// worker and the connection thread, and they all go with the window.
TEST_F(ControlWindow, ThreadsLiveWithTheWindowOnly) {
  ASSERT_EQ(c.Create(kProgId, kWidth, kHeight), S_OK);  // loads the module first
  c.Destroy();
  const int base = ThreadCount();
  ASSERT_EQ(c.Create(kProgId, kWidth, kHeight), S_OK);
  EXPECT_EQ(ThreadCount(), base);
  LONG r = 7;
  IVesmira_Ctrl_Hdd* x = Iface(c);
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(x->IsConnect(&r), S_OK);
  EXPECT_EQ(r, 0);
  ASSERT_EQ(c.Activate(), S_OK);
  TestContainer::Pump(100);
  EXPECT_GT(ThreadCount(), base);
  ASSERT_EQ(c.Deactivate(), S_OK);
  TestContainer::PumpUntil([&] { return ThreadCount() <= base; }, 3000);
  EXPECT_LE(ThreadCount(), base);
  ASSERT_EQ(c.Activate(), S_OK);  // a new window: new objects and threads
  TestContainer::Pump(100);
  EXPECT_GT(ThreadCount(), base);
  EXPECT_EQ(x->GetStorLimits(&r), S_OK);
  x->Release();
}

// The cell grid of the window in split views (the geometry the click handlers use).
TEST(SplitHitTest, CellsOfTheGrid) {
  struct Case {
    uint32_t split;
    int w, h, x, y;
    bool grid;
    int channel;
  };
  const Case cases[] = {
      {1, 800, 640, 10, 10, false, -1},
      {4, 800, 640, 700, 600, true, 3},   // lower right quarter
      {4, 800, 640, 399, 319, true, 0},
      {4, 800, 640, 400, 320, true, 3},
      {9, 801, 641, 266, 212, true, 0},   // columns 0-266, 267-533, 534-800
      {9, 801, 641, 267, 213, true, 4},   // rows 0-212, 213-425, 426-640
      {9, 801, 641, 534, 426, true, 8},
      {9, 801, 641, 800, 640, true, 8},   // the last column and row reach the edges
      {9, 801, 641, 801, 640, true, -1},  // outside: TRUE, nothing selected
      {16, 800, 640, 799, 0, true, 3},
      {16, 800, 640, 0, 639, true, 12},
      {2, 800, 640, 10, 10, false, -1},
  };
  for (const Case& k : cases) {
    vesmira::SplitHit h = vesmira::HitTestSplit(k.split, k.w, k.h, k.x, k.y);
    EXPECT_EQ(h.grid, k.grid) << k.split << " " << k.x << "," << k.y;
    EXPECT_EQ(h.channel, k.channel) << k.split << " " << k.x << "," << k.y;
  }
}

TEST_F(ControlWindow, ContextMenuGoesOnlyToAnOwnerThatExists) {
  CreateActive();
  HWND w = c.ControlWindow();
  auto drain = [] {
    MSG m;
    int n = 0;
    while (PeekMessageW(&m, nullptr, WM_CONTEXTMENU, WM_CONTEXTMENU, PM_REMOVE)) ++n;
    return n;
  };
  drain();
  SendMessageW(w, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(w), MAKELPARAM(5, 6));
  EXPECT_EQ(drain(), 0);  // no owner: nothing lands in this thread's queue
  HWND owner = CreateWindowExW(0, L"STATIC", L"owner", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(owner, nullptr);
  c.CallLong(L"Set_Owner", {ArgLong(static_cast<LONG>(reinterpret_cast<LONG_PTR>(owner)))});
  SendMessageW(w, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(w), MAKELPARAM(5, 6));
  MSG m;
  ASSERT_TRUE(PeekMessageW(&m, owner, WM_CONTEXTMENU, WM_CONTEXTMENU, PM_REMOVE));
  EXPECT_EQ(m.lParam, MAKELPARAM(5, 6));
  DestroyWindow(owner);
  SendMessageW(w, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(w), MAKELPARAM(5, 6));
  EXPECT_EQ(drain(), 0);
}

// Restricted mode: address-taking methods refuse without touching the host's memory; a
// trusted host keeps the contract.
TEST_F(ControlWindow, RestrictedModeRefusesAddressMethods) {
  CreateActive(true);
  IObjectSafety* safety = nullptr;
  ASSERT_EQ(c.Control()->QueryInterface(IID_IObjectSafety, reinterpret_cast<void**>(&safety)), S_OK);
  DWORD supported = 0, enabled = 0;
  ASSERT_EQ(safety->GetInterfaceSafetyOptions(IID_IDispatch, &supported, &enabled), S_OK);
  EXPECT_EQ(supported, static_cast<DWORD>(INTERFACESAFE_FOR_UNTRUSTED_CALLER | INTERFACESAFE_FOR_UNTRUSTED_DATA));
  EXPECT_EQ(enabled, static_cast<DWORD>(INTERFACESAFE_FOR_UNTRUSTED_CALLER));
  EXPECT_EQ(safety->SetInterfaceSafetyOptions(IID_IDispatch, 0x100, 0x100), E_FAIL);
  safety->Release();

  std::vector<unsigned char> buf(64, 0xAB);
  LONG w = 0x11111111, h = 0x22222222, bpp = 0x33333333;
  auto addr = [](const void* p) { return static_cast<LONG>(reinterpret_cast<LONG_PTR>(p)); };
  IVesmira_Ctrl_Hdd* x = Iface(c);
  ASSERT_NE(x, nullptr);
  LONG r = 7;
  EXPECT_EQ(x->GetSnapshot(0, addr(buf.data()), addr(&w), addr(&h), addr(&bpp), &r), S_FALSE);
  EXPECT_EQ(r, -1);
  EXPECT_EQ(x->GetVolume(addr(&w)), S_FALSE);
  EXPECT_EQ(x->SetChannelName(0, addr(L"cam")), S_FALSE);
  EXPECT_EQ(x->GetRecordTime(0, 0, addr(buf.data())), S_FALSE);
  EXPECT_EQ(x->SetLocalplaybackData(addr(buf.data()), 0, 0, 0, 64, 1, 0), S_FALSE);
  r = 0x5A5A5A5A;
  EXPECT_EQ(x->GetModelName(&r), S_FALSE);
  EXPECT_EQ(r, 0x5A5A5A5A);
  r = 7;
  EXPECT_EQ(x->VsHddBackupTell(0, buf.data(), &r), S_FALSE);
  EXPECT_EQ(r, -1);
  EXPECT_EQ(x->VsHddBackupRead(0, buf.data(), 64, &r), S_FALSE);
  EXPECT_EQ(x->VsHddBackupiSeek(0, buf.data(), &r), S_FALSE);
  EXPECT_EQ(x->GetLiveStream(buf.data(), &w, &h, &bpp, &w), S_FALSE);
  EXPECT_EQ(x->SetHDDPlaybackData(buf.data(), 64, &r), S_FALSE);
  // Through IDispatch, as a script calls: the default output, memory untouched.
  EXPECT_EQ(c.CallLong(L"GetSnapshot", {ArgLong(0), ArgLong(addr(buf.data())), ArgLong(addr(&w)),
                                        ArgLong(addr(&h)), ArgLong(addr(&bpp))}),
            -1);
  for (unsigned char b : buf) ASSERT_EQ(b, 0xAB);
  EXPECT_EQ(w, 0x11111111);
  EXPECT_EQ(h, 0x22222222);
  EXPECT_EQ(bpp, 0x33333333);
  // Methods without addresses still work.
  EXPECT_EQ(x->RealMethod(nullptr, 0, &r), S_OK);
  EXPECT_EQ(r, 1);
  x->Release();

  // A trusted host keeps the address contract (no player, no renderer: nothing is written).
  ASSERT_EQ(c.Create(kProgId, kWidth, kHeight, false), S_OK);
  x = Iface(c);
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(x->GetVolume(addr(&w)), S_OK);
  EXPECT_EQ(x->GetSnapshot(0, addr(buf.data()), addr(&w), addr(&h), addr(&bpp), &r), S_OK);
  EXPECT_EQ(r, -1);
  EXPECT_EQ(x->SetChannelName(0, addr(L"(null)")), S_FALSE);
  EXPECT_EQ(x->SetChannelName(0, addr(L"cam")), S_OK);
  EXPECT_EQ(x->SetChannelName(0, 0), S_FALSE);
  x->Release();
}

TEST_F(ControlWindow, PersistsTheExtentOnly) {
  ASSERT_EQ(c.Create(kProgId, kWidth, kHeight), S_OK);
  IOleObject* ole = nullptr;
  ASSERT_EQ(c.Control()->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&ole)), S_OK);
  SIZEL ext = {1234, 5678};
  ASSERT_EQ(ole->SetExtent(DVASPECT_CONTENT, &ext), S_OK);
  DWORD misc = 0;
  ole->GetMiscStatus(DVASPECT_CONTENT, &misc);
  EXPECT_EQ(misc, 131473u);
  ole->Release();
  IPersistStreamInit* psi = nullptr;
  ASSERT_EQ(c.Control()->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&psi)), S_OK);
  EXPECT_EQ(psi->IsDirty(), S_OK);
  IStream* s = nullptr;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &s), S_OK);
  ASSERT_EQ(psi->Save(s, TRUE), S_OK);
  EXPECT_EQ(psi->IsDirty(), S_FALSE);
  psi->Release();
  STATSTG st = {};
  s->Stat(&st, STATFLAG_NONAME);
  ASSERT_EQ(st.cbSize.QuadPart, 16u);
  unsigned char bytes[16];
  LARGE_INTEGER zero = {};
  s->Seek(zero, STREAM_SEEK_SET, nullptr);
  s->Read(bytes, 16, nullptr);
  VARTYPE vt1, vt2;
  DWORD cx, cy;
  memcpy(&vt1, bytes + 4, 2);
  memcpy(&cx, bytes + 6, 4);
  memcpy(&vt2, bytes + 10, 2);
  memcpy(&cy, bytes + 12, 4);
  EXPECT_EQ(vt1, VT_UI4);
  EXPECT_EQ(vt2, VT_UI4);
  EXPECT_EQ(cx, 1234u);
  EXPECT_EQ(cy, 5678u);

  // A new control loads it; a truncated stream changes nothing.
  TestContainer other;
  ASSERT_EQ(other.Create(kProgId, kWidth, kHeight), S_OK);
  ASSERT_EQ(other.Control()->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&psi)), S_OK);
  IStream* shortStream = nullptr;
  CreateStreamOnHGlobal(nullptr, TRUE, &shortStream);
  shortStream->Write(bytes, 12, nullptr);
  shortStream->Seek(zero, STREAM_SEEK_SET, nullptr);
  EXPECT_NE(psi->Load(shortStream), S_OK);
  shortStream->Release();
  s->Seek(zero, STREAM_SEEK_SET, nullptr);
  ASSERT_EQ(psi->Load(s), S_OK);
  psi->Release();
  s->Release();
  ASSERT_EQ(other.Control()->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&ole)), S_OK);
  SIZEL got = {};
  ole->GetExtent(DVASPECT_CONTENT, &got);
  EXPECT_EQ(got.cx, 1234);
  EXPECT_EQ(got.cy, 5678);
  ole->Release();
}

TEST_F(ControlWindow, ConnectionPointsInOrderAndClassInfo) {
  ASSERT_EQ(c.Create(kProgId, kWidth, kHeight), S_OK);
  IConnectionPointContainer* cpc = nullptr;
  ASSERT_EQ(c.Control()->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&cpc)), S_OK);
  IEnumConnectionPoints* e = nullptr;
  ASSERT_EQ(cpc->EnumConnectionPoints(&e), S_OK);
  IConnectionPoint* points[3] = {};
  ULONG got = 0;
  EXPECT_EQ(e->Next(3, points, &got), S_FALSE);
  ASSERT_EQ(got, 2u);
  const IID diid = {0xA47D0E93, 0x61C2, 0x4B58, {0x8F, 0x3D, 0xE0, 0x2B, 0x95, 0xC1, 0x64, 0xA7}};
  IID iid;
  points[0]->GetConnectionInterface(&iid);
  EXPECT_TRUE(IsEqualIID(iid, diid));
  points[1]->GetConnectionInterface(&iid);
  EXPECT_TRUE(IsEqualIID(iid, IID_IPropertyNotifySink));
  points[0]->Release();
  points[1]->Release();
  e->Release();
  cpc->Release();
  IProvideClassInfo2* pci = nullptr;
  ASSERT_EQ(c.Control()->QueryInterface(IID_IProvideClassInfo2, reinterpret_cast<void**>(&pci)), S_OK);
  ITypeInfo* ti = nullptr;
  ASSERT_EQ(pci->GetClassInfo(&ti), S_OK);
  TYPEATTR* ta = nullptr;
  ti->GetTypeAttr(&ta);
  EXPECT_EQ(ta->typekind, TKIND_COCLASS);
  ti->ReleaseTypeAttr(ta);
  ti->Release();
  pci->Release();
}

// The status letters of a channel from the switches and the masks.
TEST(OsdFlagLetters, LettersFollowSwitchesAndMasks) {
  using vesmira::BuildOsdFlagLetters;
  using vesmira::StatusMasks;
  struct Case {
    StatusMasks masks;
    uint32_t sw[5];  // R, S, M, A, L
    int channel;
    const wchar_t* letters;
  };
  const Case cases[] = {
      // Recording, motion and sensor bits with R and M on, S off: the sensor bit wins, blank.
      {{0x1, 0, 0x1, 0x1, 0x1}, {1, 0, 1, 0, 0}, 0, L" R "},
      {{0, 0, 0x1, 0x1, 0x1}, {1, 0, 1, 0, 0}, 0, L"MR "},
      {{0x1, 0, 0x1, 0x1, 0x1}, {1, 1, 1, 0, 0}, 0, L"SR "},
      // Neither recording nor present: "L" only with switch L, never an R.
      {{0, 0, 0, 0, 0}, {1, 1, 1, 1, 1}, 3, L"L  "},
      {{0, 0, 0, 0, 0}, {1, 1, 1, 1, 0}, 3, L"   "},
      // Alarm letter with A on and off; channel 15 uses the top bit.
      {{0, 0x8000, 0x8000, 0, 0}, {0, 0, 0, 1, 0}, 15, L"  A"},
      {{0, 0x8000, 0x8000, 0, 0}, {0, 0, 0, 0, 0}, 15, L"   "},
      {{0, 0, 0x4, 0, 0x4}, {0, 0, 0, 0, 0}, 2, L"   "},
  };
  for (const Case& k : cases) {
    wchar_t letters[16][3];
    BuildOsdFlagLetters(k.masks, k.sw, letters);
    EXPECT_EQ(std::wstring(letters[k.channel], 3), k.letters) << k.channel;
  }
}

}  // namespace

