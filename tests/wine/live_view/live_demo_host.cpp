// live_demo_host.exe: the control in the project's host window, live on every channel of a
// recorder, for tools/demo.
// The command line is in kUsage.
#include <windows.h>

#include <cstdio>
#include <ctime>
#include <cwchar>
#include <string>

#include "live_shot.h"
#include "module/qor_ctrl_idl.h"
#include "tests/support/container/test_container.h"

using vesmira_test::TestContainer;

namespace {
const char kUsage[] =
    "usage: live_demo_host --dll DLL --port N --shot FILE [--shot-after S] [--seconds S] [--mask M]\n"
    "                      [--capture FILE] [--backup FOLDER\\]\n"
    "Registers DLL, connects to the recorder at 127.0.0.1:N and shows live video of the channels of\n"
    "mask M (default 0xFFFF) in the 16-cell view; saves the window as a BMP after S seconds\n"
    "(default 5) and runs until the window is closed, or for --seconds (0: until closed).\n"
    "  --capture FILE   the control saves its own view (Capture) when the shot is taken\n"
    "  --backup FOLDER\\ the control backs the channels up into AVI files from the first second on\n"
    "Exit status 0 when the control logged in and the shot was written.\n";
}  // namespace

int wmain(int argc, wchar_t** argv) {
  for (int i = 1; i < argc; ++i) {
    if (!wcscmp(argv[i], L"--help") || !wcscmp(argv[i], L"-h")) {
      std::fputs(kUsage, stdout);
      return 0;
    }
  }
  const wchar_t* dll = nullptr;
  std::wstring shot, capture, backup;
  int port = 0, shotAfter = 5, seconds = 0;
  LONG mask = 0xFFFF;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!wcscmp(argv[i], L"--dll")) dll = argv[i + 1];
    else if (!wcscmp(argv[i], L"--port")) port = _wtoi(argv[i + 1]);
    else if (!wcscmp(argv[i], L"--shot")) shot = argv[i + 1];
    else if (!wcscmp(argv[i], L"--shot-after")) shotAfter = _wtoi(argv[i + 1]);
    else if (!wcscmp(argv[i], L"--seconds")) seconds = _wtoi(argv[i + 1]);
    else if (!wcscmp(argv[i], L"--mask")) mask = static_cast<LONG>(wcstoul(argv[i + 1], nullptr, 0));
    else if (!wcscmp(argv[i], L"--capture")) capture = argv[i + 1];
    else if (!wcscmp(argv[i], L"--backup")) backup = argv[i + 1];
  }
  if (!dll || port <= 0 || shot.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  OleInitialize(nullptr);
  int rc = 1;
  {
    TestContainer c;
    IVesmira_Ctrl_Hdd* x = nullptr;
    HRESULT hr = vesmira_test::RegisterServerDll(dll);
    if (SUCCEEDED(hr)) hr = c.Create(L"Qor_Ctrl_Hdd.Vesmira_Ctrl_Hdd.1", 800, 640);
    if (SUCCEEDED(hr)) hr = c.Activate();
    if (SUCCEEDED(hr)) hr = c.Control()->QueryInterface(IID_IVesmira_Ctrl_Hdd, reinterpret_cast<void**>(&x));
    if (FAILED(hr) || !x) {
      std::printf("the control could not be created: 0x%08lx\n", static_cast<unsigned long>(hr));
    } else {
      SetWindowTextW(c.HostWindow(), L"Vesmira live view");
      BSTR a = SysAllocString(L"127.0.0.1");
      BSTR p = SysAllocString(L"");
      x->ConnectToDvr(a, port, 0, p);
      SysFreeString(a);
      SysFreeString(p);
      const bool loggedIn = TestContainer::PumpUntil([&] { return c.CountNotify(3) >= 1; }, 15000);
      std::printf("logged in: %s\n", loggedIn ? "yes" : "no");
      std::fflush(stdout);
      if (loggedIn) {
        x->SetSelectChannel(0, 16);
        x->SetOperationMode(1, mask);
        bool saved = false, backingUp = false;
        const DWORD start = GetTickCount();
        // Runs until the host window goes, or the time is up.
        while (IsWindow(c.HostWindow()) &&
               (seconds == 0 || GetTickCount() - start < static_cast<DWORD>(seconds) * 1000)) {
          TestContainer::Pump(100);
          if (!backup.empty() && !backingUp && GetTickCount() - start >= 1000) {
            BSTR folder = SysAllocString(backup.c_str());
            const LONG now = static_cast<LONG>(time(nullptr));
            backingUp = x->LiveAvibackup(mask, now, folder, 1) == S_OK;
            SysFreeString(folder);
            std::printf("backup: %s\n", backingUp ? "started" : "refused");
            std::fflush(stdout);
          }
          if (!saved && GetTickCount() - start >= static_cast<DWORD>(shotAfter) * 1000 && c.ControlWindow()) {
            saved = live_test::Capture(c.ControlWindow()).SaveBmp(shot);
            std::printf("screenshot: %s\n", saved ? "written" : "failed");
            if (!capture.empty()) {
              BSTR name = SysAllocString(capture.c_str());
              x->Capture(name);
              SysFreeString(name);
              std::printf("capture: asked\n");
            }
            std::fflush(stdout);
          }
        }
        if (backingUp) {
          BSTR folder = SysAllocString(backup.c_str());
          x->LiveAvibackup(0, 0, folder, 0);  // closes every writer
          SysFreeString(folder);
          std::printf("backup: closed\n");
        }
        TestContainer::Pump(300);  // the posted capture runs on the window thread
        if (saved) rc = 0;
        if (IsWindow(c.HostWindow())) x->DisconnectToDvr();
      }
      x->Release();
    }
    c.Destroy();
  }
  CoFreeUnusedLibrariesEx(0, 0);
  OleUninitialize();
  return rc;
}
