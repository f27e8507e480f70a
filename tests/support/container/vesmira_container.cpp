// vesmira_container.exe: hosts the control in a window of its own and drives it by name.
//   vesmira_container [--register DLL] [--unregister DLL] [--untrusted] [--size W H]
//                     [--call NAME ARG...]... [--seconds N]
// An ARG is a number (LONG) or s:TEXT (BSTR). Each call prints its HRESULT and result; every
// event the control fires is printed as it is recorded, after the calls, while the window
// stays open for N seconds (default 0).
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "tests/support/container/test_container.h"

using vesmira_test::TestContainer;

namespace {
void PrintEvents(const TestContainer& c, size_t& shown) {
  auto events = c.Events();
  for (; shown < events.size(); ++shown) {
    std::printf("event %ld(", static_cast<long>(events[shown].dispid));
    for (size_t i = 0; i < events[shown].args.size(); ++i)
      std::printf("%s%ld", i ? ", " : "", static_cast<long>(events[shown].args[i]));
    std::printf(")\n");
  }
  std::fflush(stdout);
}
}  // namespace

int wmain(int argc, wchar_t** argv) {
  OleInitialize(nullptr);
  int width = 640, height = 480, seconds = 0;
  bool untrusted = false;
  for (int i = 1; i < argc; ++i) {
    if (!wcscmp(argv[i], L"--register") && i + 1 < argc) {
      HRESULT hr = vesmira_test::RegisterServerDll(argv[++i], false);
      std::printf("register 0x%08lx\n", static_cast<unsigned long>(hr));
    } else if (!wcscmp(argv[i], L"--unregister") && i + 1 < argc) {
      HRESULT hr = vesmira_test::RegisterServerDll(argv[++i], true);
      std::printf("unregister 0x%08lx\n", static_cast<unsigned long>(hr));
    } else if (!wcscmp(argv[i], L"--untrusted")) {
      untrusted = true;
    } else if (!wcscmp(argv[i], L"--size") && i + 2 < argc) {
      width = _wtoi(argv[++i]);
      height = _wtoi(argv[++i]);
    }
  }
  int rc = 0;
  {
    TestContainer c;
    HRESULT hr = c.Create(L"Qor_Ctrl_Hdd.Vesmira_Ctrl_Hdd.1", width, height, untrusted);
    if (SUCCEEDED(hr)) hr = c.Activate();
    std::printf("create 0x%08lx\n", static_cast<unsigned long>(hr));
    if (FAILED(hr)) rc = 1;
    size_t shown = 0;
    for (int i = 1; SUCCEEDED(hr) && i < argc; ++i) {
      if (!wcscmp(argv[i], L"--seconds") && i + 1 < argc) {
        seconds = _wtoi(argv[++i]);
      } else if (!wcscmp(argv[i], L"--call") && i + 1 < argc) {
        const wchar_t* name = argv[++i];
        std::vector<VARIANT> args;
        while (i + 1 < argc && wcsncmp(argv[i + 1], L"--", 2) != 0) {
          const wchar_t* a = argv[++i];
          args.push_back(!wcsncmp(a, L"s:", 2) ? vesmira_test::ArgStr(a + 2)
                                               : vesmira_test::ArgLong(static_cast<LONG>(wcstol(a, nullptr, 0))));
        }
        VARIANT r;
        VariantInit(&r);
        HRESULT chr = c.Call(name, std::move(args), &r);
        VARIANT s;
        VariantInit(&s);
        VariantChangeType(&s, &r, 0, VT_BSTR);
        std::printf("%ls 0x%08lx %ls\n", name, static_cast<unsigned long>(chr),
                    s.vt == VT_BSTR && s.bstrVal ? s.bstrVal : L"");
        VariantClear(&s);
        VariantClear(&r);
        TestContainer::Pump(0);
        PrintEvents(c, shown);
      }
    }
    for (int t = 0; t < seconds * 10; ++t) {
      TestContainer::Pump(100);
      PrintEvents(c, shown);
    }
    c.Destroy();
    PrintEvents(c, shown);
  }
  CoFreeUnusedLibrariesEx(0, 0);
  OleUninitialize();
  return rc;
}
