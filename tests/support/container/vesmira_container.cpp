// vesmira_container.exe: hosts the control in a window of its own and drives it by name, so that
// the control can be tried by hand as well as from tests. See kUsage.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "tests/support/container/test_container.h"

using vesmira_test::TestContainer;

namespace {

const char kUsage[] =
    "usage: vesmira_container [--register DLL] [--unregister DLL] [--untrusted] [--size W H]\n"
    "                         [STEP]... [--seconds N]\n"
    "Creates Qor_Ctrl_Hdd.Vesmira_Ctrl_Hdd in a window of W x H (default 640 x 480), in-place\n"
    "activated, then runs the steps in order:\n"
    "  --call NAME ARG...       calls a method; an ARG is a number (LONG, 0x.. allowed) or s:TEXT\n"
    "                           (BSTR); prints \"NAME HRESULT RESULT\"\n"
    "  --sleep MS               keeps the window and its messages running for MS milliseconds\n"
    "  --wait-notify CODE[,CODE...]\n"
    "                           waits until a Ctrl_Notify with one of the codes has come since the\n"
    "                           last call, e.g. 3,26 for a login; if none comes, the remaining\n"
    "                           steps are skipped and the exit status is 1\n"
    "  --wait-limit MS          the longest a --wait-notify waits (default 30000)\n"
    "  --seconds N              after the steps, keeps the window open for N seconds (default 0)\n"
    "Every event is printed as it arrives: \"event DISPID(ARG, ...)\" (Ctrl_Notify is dispid 3);\n"
    "--hide-events DISPID[,DISPID...] leaves those out, e.g. 4,7 for the per-frame and audio callbacks.\n"
    "--register and --unregister run the DLL's DllRegisterServer/DllUnregisterServer first.\n"
    "--untrusted sets INTERFACESAFE_FOR_UNTRUSTED_CALLER, as a page's browser would.\n"
    "Exit status 0 when the control was created and every wait was met.\n";

enum class StepKind { kCall, kSleep, kWaitNotify };

struct Step {
  StepKind kind;
  std::wstring name;               // kCall
  std::vector<std::wstring> args;  // kCall
  std::vector<LONG> codes;         // kWaitNotify
  DWORD ms = 0;                    // kSleep
};

struct Options {
  std::vector<std::pair<std::wstring, bool>> registrations;  // path, unregister
  bool untrusted = false;
  int width = 640, height = 480, seconds = 0;
  DWORD waitLimitMs = 30000;
  std::vector<LONG> hiddenEvents;
  std::vector<Step> steps;
};

bool ParseNumber(const wchar_t* s, long* out) {
  wchar_t* end = nullptr;
  *out = wcstol(s, &end, 0);
  return end != s && *end == 0;
}

// "3,26" -> {3, 26}; false on anything else.
bool ParseCodes(const wchar_t* s, std::vector<LONG>* codes) {
  std::wstring text(s);
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(L',', start);
    long v = 0;
    if (!ParseNumber(text.substr(start, comma - start).c_str(), &v)) return false;
    codes->push_back(static_cast<LONG>(v));
    if (comma == std::wstring::npos) return true;
    start = comma + 1;
  }
}

// Returns 0 on success, 1 for --help, 2 for a bad command line (with a message on stderr).
int Parse(int argc, wchar_t** argv, Options* o) {
  for (int i = 1; i < argc; ++i) {
    const wchar_t* a = argv[i];
    const bool has1 = i + 1 < argc, has2 = i + 2 < argc;
    long n = 0, m = 0;
    if (!wcscmp(a, L"--help") || !wcscmp(a, L"-h")) {
      return 1;
    } else if ((!wcscmp(a, L"--register") || !wcscmp(a, L"--unregister")) && has1) {
      o->registrations.emplace_back(argv[++i], a[2] == L'u');
    } else if (!wcscmp(a, L"--untrusted")) {
      o->untrusted = true;
    } else if (!wcscmp(a, L"--size") && has2 && ParseNumber(argv[i + 1], &n) && ParseNumber(argv[i + 2], &m) &&
               n > 0 && m > 0) {
      o->width = static_cast<int>(n);
      o->height = static_cast<int>(m);
      i += 2;
    } else if (!wcscmp(a, L"--seconds") && has1 && ParseNumber(argv[i + 1], &n) && n >= 0) {
      o->seconds = static_cast<int>(n);
      ++i;
    } else if (!wcscmp(a, L"--wait-limit") && has1 && ParseNumber(argv[i + 1], &n) && n >= 0) {
      o->waitLimitMs = static_cast<DWORD>(n);
      ++i;
    } else if (!wcscmp(a, L"--sleep") && has1 && ParseNumber(argv[i + 1], &n) && n >= 0) {
      Step s{StepKind::kSleep};
      s.ms = static_cast<DWORD>(n);
      o->steps.push_back(s);
      ++i;
    } else if (!wcscmp(a, L"--hide-events") && has1) {
      if (!ParseCodes(argv[++i], &o->hiddenEvents)) {
        std::fprintf(stderr, "vesmira_container: bad dispid list %ls\n", argv[i]);
        return 2;
      }
    } else if (!wcscmp(a, L"--wait-notify") && has1) {
      Step s{StepKind::kWaitNotify};
      if (!ParseCodes(argv[++i], &s.codes)) {
        std::fprintf(stderr, "vesmira_container: bad code list %ls\n", argv[i]);
        return 2;
      }
      o->steps.push_back(s);
    } else if (!wcscmp(a, L"--call") && has1) {
      Step s{StepKind::kCall};
      s.name = argv[++i];
      while (i + 1 < argc && wcsncmp(argv[i + 1], L"--", 2) != 0) s.args.push_back(argv[++i]);
      o->steps.push_back(s);
    } else {
      std::fprintf(stderr, "vesmira_container: bad option or missing value: %ls\n", a);
      return 2;
    }
  }
  return 0;
}

std::vector<LONG> g_hiddenEvents;

bool Hidden(DISPID dispid) {
  for (LONG h : g_hiddenEvents)
    if (h == dispid) return true;
  return false;
}

void PrintEvents(const TestContainer& c, size_t& shown) {
  auto events = c.Events();
  for (; shown < events.size(); ++shown) {
    if (Hidden(events[shown].dispid)) continue;
    std::printf("event %ld(", static_cast<long>(events[shown].dispid));
    for (size_t i = 0; i < events[shown].args.size(); ++i)
      std::printf("%s%ld", i ? ", " : "", static_cast<long>(events[shown].args[i]));
    std::printf(")\n");
  }
  std::fflush(stdout);
}

// Pumps for ms milliseconds, printing events as they come.
void PumpShowing(const TestContainer& c, size_t& shown, DWORD ms) {
  const DWORD start = GetTickCount();
  for (;;) {
    const DWORD spent = GetTickCount() - start;
    if (spent >= ms) break;
    TestContainer::Pump(ms - spent < 100 ? ms - spent : 100);
    PrintEvents(c, shown);
  }
  PrintEvents(c, shown);
}

bool NotifySince(const TestContainer& c, size_t mark, const std::vector<LONG>& codes) {
  auto events = c.Events();
  for (size_t i = mark; i < events.size(); ++i) {
    if (events[i].dispid != 3 || events[i].args.empty()) continue;
    for (LONG code : codes)
      if (events[i].args[0] == code) return true;
  }
  return false;
}

void RunCall(TestContainer& c, const Step& s) {
  std::vector<VARIANT> args;
  for (const std::wstring& a : s.args)
    args.push_back(!a.compare(0, 2, L"s:") ? vesmira_test::ArgStr(a.c_str() + 2)
                                           : vesmira_test::ArgLong(static_cast<LONG>(wcstol(a.c_str(), nullptr, 0))));
  VARIANT r;
  VariantInit(&r);
  HRESULT hr = c.Call(s.name.c_str(), std::move(args), &r);
  VARIANT text;
  VariantInit(&text);
  VariantChangeType(&text, &r, 0, VT_BSTR);
  std::printf("%ls 0x%08lx %ls\n", s.name.c_str(), static_cast<unsigned long>(hr),
              text.vt == VT_BSTR && text.bstrVal ? text.bstrVal : L"");
  VariantClear(&text);
  VariantClear(&r);
}

// Runs the steps; false when a wait was not met (the remaining steps are skipped).
bool RunSteps(TestContainer& c, const std::vector<Step>& steps, DWORD waitLimitMs) {
  size_t shown = 0, mark = 0;
  for (const Step& s : steps) {
    switch (s.kind) {
      case StepKind::kCall:
        mark = c.Events().size();
        RunCall(c, s);
        PumpShowing(c, shown, 0);
        break;
      case StepKind::kSleep:
        PumpShowing(c, shown, s.ms);
        break;
      case StepKind::kWaitNotify: {
        const bool met = TestContainer::PumpUntil([&] { return NotifySince(c, mark, s.codes); }, waitLimitMs);
        PrintEvents(c, shown);
        if (!met) {
          std::printf("wait-notify: no such Ctrl_Notify within %lu ms\n", static_cast<unsigned long>(waitLimitMs));
          std::fflush(stdout);
          return false;
        }
        break;
      }
    }
  }
  return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  Options o;
  const int parsed = Parse(argc, argv, &o);
  if (parsed != 0) {
    std::fputs(kUsage, parsed == 1 ? stdout : stderr);
    return parsed == 1 ? 0 : 2;
  }
  g_hiddenEvents = o.hiddenEvents;
  OleInitialize(nullptr);
  for (const auto& r : o.registrations) {
    HRESULT hr = vesmira_test::RegisterServerDll(r.first.c_str(), r.second);
    std::printf("%s 0x%08lx\n", r.second ? "unregister" : "register", static_cast<unsigned long>(hr));
  }
  int rc = 0;
  {
    TestContainer c;
    HRESULT hr = c.Create(L"Qor_Ctrl_Hdd.Vesmira_Ctrl_Hdd.1", o.width, o.height, o.untrusted);
    if (SUCCEEDED(hr)) hr = c.Activate();
    std::printf("create 0x%08lx\n", static_cast<unsigned long>(hr));
    if (FAILED(hr)) {
      rc = 1;
    } else {
      if (!RunSteps(c, o.steps, o.waitLimitMs)) rc = 1;
      size_t shown = c.Events().size();
      if (rc == 0) PumpShowing(c, shown, static_cast<DWORD>(o.seconds) * 1000);
      c.Destroy();
      PrintEvents(c, shown);
    }
  }
  CoFreeUnusedLibrariesEx(0, 0);
  OleUninitialize();
  return rc;
}
