// live_bench (Windows, run under wine): Qor_Ctrl.dll in the project's host window, connected to
// the recorder simulator that streams a D1 H.264 stream (3 reference frames) on 16 channels at
// 25 fps, live in the 16-cell view. After a warm-up it measures for SECONDS (default 20): the
// process's CPU use (all its threads, in per cent of one core), the frames the control received
// per second (its own statistics notice) and the peak of its committed private memory, sampled
// every 100 ms. The simulator runs natively beside it and is not counted.
// Usage: live_bench [SECONDS]
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "module/qor_ctrl_idl.h"
#include "native_process.h"
#include "bench/process_usage.h"
#include "tests/qor_ctrl_path.h"
#include "tests/support/container/test_container.h"

using vesmira_test::TestContainer;
using vz_test::NativeProcess;
using vz_bench::PrivateCommitBytes;
using vz_bench::ProcessCpuSeconds;

namespace {

constexpr DWORD kWarmUpMs = 4000;
constexpr size_t kLimitBytes = 256u << 20;
}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) {
    std::puts("usage: live_bench [SECONDS]\n"
              "16 live D1 H.264 channels from the simulator in the control; after a warm-up measures CPU,\n"
              "frames per second and peak private memory for SECONDS (default 20).");
    return 0;
  }
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 20;
  if (seconds <= 0) return 2;
  const std::string dir = NativeProcess::NativeDir();
  if (dir.empty()) {
    std::fprintf(stderr, "live_bench: no native build tree for the simulator\n");
    return 2;
  }
  NativeProcess sim;
  if (!sim.Start(dir + "/tools/simulator/vesmira-sim",
                 {"--port", "0", "--port-file", "port", "--time-limit", std::to_string(seconds + 60), "--fps", "25",
                  "--video-channels", "16", "--audio-channels", "4", "--h264", LIVE_BENCH_STREAM, "--at",
                  "login+300ms:status9 video=0xFFFF"},
                 seconds + 90)) {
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
        const double cpu0 = ProcessCpuSeconds();
        const DWORD t0 = GetTickCount();
        pumpSampling(static_cast<DWORD>(seconds) * 1000);
        const double wall = (GetTickCount() - t0) / 1000.0;
        const double cpu = ProcessCpuSeconds() - cpu0;
        // Ctrl_Notify 19 carries the frames and bytes of about one second.
        long frames = 0, reports = 0;
        for (const auto& e : c.Events())
          if (e.dispid == 3 && e.args.size() == 3 && e.args[0] == 19) frames += e.args[1], ++reports;
        std::printf("live_bench: 16 channels, D1 H.264 with 3 reference frames, 25 fps, %d s\n", seconds);
        std::printf("  frames received:      %.1f per second (%ld statistics notices)\n",
                    reports ? static_cast<double>(frames) / reports : 0.0, reports);
        std::printf("  CPU use:              %.1f %% of one core (%.2f s CPU in %.2f s)\n", 100.0 * cpu / wall, cpu,
                    wall);
        std::printf("  peak private memory:  %.1f MB (%.1f MB before the control; limit %zu MB)\n", peak / 1048576.0,
                    before / 1048576.0, kLimitBytes >> 20);
        rc = peak < kLimitBytes ? 0 : 3;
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
