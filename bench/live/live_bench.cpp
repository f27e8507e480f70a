// live_bench (Windows, run under wine): Qor_Ctrl.dll in the project's host window, connected to
// the recorder simulator that streams D1 video on 16 channels at 25 fps, live in the 16-cell view.
// After a warm-up it measures for SECONDS (default 20) and reports, per second, the frames the
// control received (its own statistics notice), the pictures decoded and shown and the frames
// dropped by cause (the module's presentation counters), then the process's CPU use (all its
// threads, in per cent of one core) and its committed private memory at start, end and peak. The
// simulator runs natively beside it and is not counted. Exit code 3 when the peak reaches 256 MB,
// 4 when at the end a cell has stopped moving.
// Usage: live_bench [SECONDS] [--noisy | --mixed | --h264 FILE [--mpeg4 FILE --mpeg4-mask M]]
//                   [--quiet] [--no-draw]
//   default: the D1 H.264 stream of bench/media (2 Mbit/s, 3 reference frames) on every channel;
//   --noisy: a noisy D1 H.264 stream at 3 Mbit/s on every channel; --mixed: the default stream on
//   the even channels and a D1 MPEG-4 stream at 2 Mbit/s on the odd ones; --quiet: no per-second
//   lines; --no-draw: pictures are decoded but not drawn, which shows the renderer's share.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "module/qor_ctrl_idl.h"
#include "native_process.h"
#include "bench/process_usage.h"
#include "media/win/presentation_probe.h"
#include "tests/qor_ctrl_path.h"
#include "tests/support/container/test_container.h"

using vesmira::PresentationProbe;
using vesmira_test::TestContainer;
using vz_test::NativeProcess;
using vz_bench::PrivateCommitBytes;
using vz_bench::ProcessCpuSeconds;

namespace {

constexpr DWORD kWarmUpMs = 4000;
constexpr size_t kLimitBytes = 256u << 20;

struct Counts {
  uint32_t decoded, shown, overflow, key_wait, filtered, reset, refused, no_picture, no_decoder, show_failures;
};

Counts Read(const PresentationProbe* p) {
  if (!p) return {};
  return {p->pictures_decoded, p->pictures_shown, p->drops.overflow,  p->drops.key_wait, p->drops.filtered,
          p->drops.reset,      p->drops.refused,  p->no_picture,      p->no_decoder,     p->show_failures};
}

Counts Minus(const Counts& a, const Counts& b) {
  return {a.decoded - b.decoded,   a.shown - b.shown,       a.overflow - b.overflow,
          a.key_wait - b.key_wait, a.filtered - b.filtered, a.reset - b.reset,
          a.refused - b.refused,   a.no_picture - b.no_picture, a.no_decoder - b.no_decoder,
          a.show_failures - b.show_failures};
}

uint32_t Dropped(const Counts& c) {
  return c.overflow + c.key_wait + c.filtered + c.reset + c.refused + c.no_picture + c.no_decoder + c.show_failures;
}

void PrintDrops(const Counts& c) {
  std::printf("overflow %u, key wait %u, filtered %u, reset %u, refused %u, no picture %u, no decoder %u, "
              "not drawn %u",
              c.overflow, c.key_wait, c.filtered, c.reset, c.refused, c.no_picture, c.no_decoder, c.show_failures);
}

// The 16 cells' pixels of the 800 x 640 window.
std::vector<uint32_t> Grab(HWND w) {
  std::vector<uint32_t> px(800 * 640);
  HDC wdc = GetDC(w);
  HDC mem = CreateCompatibleDC(wdc);
  BITMAPINFO bi = {};
  bi.bmiHeader = {sizeof(BITMAPINFOHEADER), 800, -640, 1, 32, BI_RGB};
  void* bits = nullptr;
  HBITMAP bmp = CreateDIBSection(wdc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(mem, bmp);
  BitBlt(mem, 0, 0, 800, 640, wdc, 0, 0, SRCCOPY);
  std::memcpy(px.data(), bits, px.size() * 4);
  SelectObject(mem, old);
  DeleteObject(bmp);
  DeleteDC(mem);
  ReleaseDC(w, wdc);
  return px;
}

// Cells (4 x 4 of 200 x 160) whose pixels changed between the two grabs.
int MovingCells(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  int moving = 0;
  for (int cell = 0; cell < 16; ++cell) {
    const int x0 = cell % 4 * 200, y0 = cell / 4 * 160;
    int changed = 0;
    for (int y = y0 + 20; y < y0 + 150; ++y)
      for (int x = x0 + 10; x < x0 + 190; ++x) changed += a[y * 800 + x] != b[y * 800 + x];
    moving += changed > 100;
  }
  return moving;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) {
    std::puts("usage: live_bench [SECONDS] [--noisy | --mixed] [--no-draw] [--quiet]\n"
              "16 live D1 channels from the simulator in the control (default: H.264 at 2 Mbit/s on every\n"
              "channel; --noisy: noisy H.264 at 3 Mbit/s; --mixed: MPEG-4 on the odd channels); after a\n"
              "warm-up reports per second the frames received, pictures decoded and shown and frames dropped,\n"
              "then CPU and private memory, for SECONDS (default 20). --no-draw decodes without drawing;\n"
              "--quiet leaves out the per-second lines.");
    return 0;
  }
  int seconds = 20;
  bool quiet = false;
  bool noDraw = false;  // every picture is decoded but not drawn (the renderer's share of the cost)
  std::vector<std::string> video;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if ((a == "--h264" || a == "--mpeg4" || a == "--mpeg4-mask") && i + 1 < argc) {
      video.push_back(a);
      video.push_back(argv[++i]);
    } else if (a == "--quiet") {
      quiet = true;
    } else if (a == "--no-draw") {
      noDraw = true;
    } else if (a == "--noisy") {
      video = {"--h264", LIVE_BENCH_NOISY};
    } else if (a == "--mixed") {
      video = {"--h264", LIVE_BENCH_STREAM, "--mpeg4", LIVE_BENCH_MPEG4, "--mpeg4-mask", "0xAAAA"};
    } else {
      seconds = std::atoi(argv[i]);
    }
  }
  if (seconds <= 0) return 2;
  if (video.empty()) video = {"--h264", LIVE_BENCH_STREAM};
  const std::string dir = NativeProcess::NativeDir();
  if (dir.empty()) {
    std::fprintf(stderr, "live_bench: no native build tree for the simulator\n");
    return 2;
  }
  std::vector<std::string> simArgs = {"--port", "0", "--port-file", "port", "--time-limit",
                                      std::to_string(seconds + 60), "--fps", "25", "--video-channels", "16",
                                      "--audio-channels", "4", "--keep-start-codes", "--at",
                                      "login+300ms:status9 video=0xFFFF"};
  simArgs.insert(simArgs.end(), video.begin(), video.end());
  NativeProcess sim;
  if (!sim.Start(dir + "/tools/simulator/vesmira-sim", simArgs, seconds + 90)) {
    std::fprintf(stderr, "live_bench: the simulator did not start\n");
    return 1;
  }
  std::string portText;
  if (!sim.WaitForFile(sim.WorkDir() + "/port", 10000, &portText)) return 1;
  OleInitialize(nullptr);
  int rc = 1;
  {
    TestContainer c;
    IVesmira_Ctrl_Hdd* x = nullptr;
    const size_t before = PrivateCommitBytes();
    HRESULT hr = vesmira_test::RegisterServerDll(VZ_QOR_CTRL_DLL);
    if (SUCCEEDED(hr)) hr = c.Create(L"Qor_Ctrl_Hdd.Vesmira_Ctrl_Hdd.1", 800, 640);
    if (SUCCEEDED(hr)) hr = c.Activate();
    if (SUCCEEDED(hr)) hr = c.Control()->QueryInterface(IID_IVesmira_Ctrl_Hdd, reinterpret_cast<void**>(&x));
    using ProbeFn = PresentationProbe* (*)();
    HMODULE dll = GetModuleHandleW(L"Qor_Ctrl.dll");
    auto probeFn = dll ? reinterpret_cast<ProbeFn>(reinterpret_cast<void*>(GetProcAddress(dll, "VesmiraPresentationProbe")))
                       : nullptr;
    PresentationProbe* probe = probeFn ? probeFn() : nullptr;
    if (probe && noDraw) {
      probe->show_failure = static_cast<int32_t>(E_ABORT);
      probe->fail_shows = 0x7FFFFFFF;
    }
    if (SUCCEEDED(hr) && x) {
      BSTR a = SysAllocString(L"127.0.0.1");
      BSTR p = SysAllocString(L"");
      x->ConnectToDvr(a, std::atoi(portText.c_str()), 0, p);
      SysFreeString(a);
      SysFreeString(p);
      if (TestContainer::PumpUntil([&] { return c.CountNotify(3) >= 1; }, 15000)) {
        x->SetOperationMode(1, 0xFFFF);
        size_t peak = 0;
        auto pumpSampling = [&](DWORD ms) {
          for (DWORD t = 0; t < ms; t += 100) {
            TestContainer::Pump(100);
            const size_t now = PrivateCommitBytes();
            if (now > peak) peak = now;
          }
        };
        pumpSampling(kWarmUpMs);
        c.ClearEvents();
        const size_t memStart = PrivateCommitBytes();
        const double cpu0 = ProcessCpuSeconds();
        const DWORD t0 = GetTickCount();
        const Counts start = Read(probe);
        Counts last = start;
        size_t notices = 0;
        long received = 0, reports = 0;
        for (int s = 1; s <= seconds; ++s) {
          pumpSampling(1000);
          const Counts now = Read(probe);
          const Counts d = Minus(now, last);
          last = now;
          // Ctrl_Notify 19 carries the frames and bytes of about one second (950 ms).
          long got = 0;
          const auto events = c.Events();
          for (; notices < events.size(); ++notices) {
            const auto& e = events[notices];
            if (e.dispid == 3 && e.args.size() == 3 && e.args[0] == 19) got += e.args[1], ++reports;
          }
          received += got;
          if (!quiet) {
            std::printf("%4d s: received %3ld, decoded %3u, shown %3u, dropped %u (", s, got, d.decoded, d.shown,
                        Dropped(d));
            PrintDrops(d);
            std::printf(")\n");
          }
          std::fflush(stdout);
        }
        const double wall = (GetTickCount() - t0) / 1000.0;
        const double cpu = ProcessCpuSeconds() - cpu0;
        const size_t memEnd = PrivateCommitBytes();
        const Counts total = Minus(last, start);
        const std::vector<uint32_t> shot1 = Grab(c.ControlWindow());
        TestContainer::Pump(200);
        const int moving = MovingCells(shot1, Grab(c.ControlWindow()));
        std::printf("live_bench: 16 channels, 25 fps, %d s:", seconds);
        for (const std::string& v : video) std::printf(" %s", v.c_str());
        std::printf("\n  frames received:      %.1f per second (%ld statistics notices, each of 950 ms)\n",
                    reports ? received / (0.95 * reports) : 0.0, reports);
        std::printf("  pictures decoded:     %.1f per second\n", total.decoded / wall);
        std::printf("  pictures shown:       %.1f per second\n", total.shown / wall);
        std::printf("  frames dropped:       %u in all (", Dropped(total));
        PrintDrops(total);
        std::printf(")\n");
        std::printf("  cells moving at end:  %d of 16\n", moving);
        std::printf("  CPU use:              %.1f %% of one core (%.2f s CPU in %.2f s)\n", 100.0 * cpu / wall, cpu,
                    wall);
        std::printf("  private memory:       %.1f MB at start, %.1f MB at end, peak %.1f MB (%.1f MB before the "
                    "control; limit %zu MB)\n",
                    memStart / 1048576.0, memEnd / 1048576.0, peak / 1048576.0, before / 1048576.0,
                    kLimitBytes >> 20);
        if (!probe) std::printf("  (no presentation counters: the module has no VesmiraPresentationProbe)\n");
        rc = peak >= kLimitBytes ? 3 : moving < 16 ? 4 : 0;
        x->DisconnectToDvr();
        TestContainer::PumpUntil([&] { return c.CountNotify(2) >= 1; }, 5000);
      } else {
        std::fprintf(stderr, "live_bench: no login\n");
      }
      x->Release();
    }
    c.Destroy();
  }
  sim.Stop();
  CoFreeUnusedLibrariesEx(0, 0);
  OleUninitialize();
  return rc;
}
