// The control in the test container against the recorder simulator on loopback: a simulator per
// test (its own port, log and control file) and a control hosted on the test's thread.
#pragma once
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "module/qor_ctrl_idl.h"
#include "native_process.h"
#include "tests/qor_ctrl_path.h"
#include "tests/support/container/test_container.h"
#include "tests/support/wine_test_util/thread_count.h"
#include "tests/support/wine_test_util/wine_gdi_renderer.h"

namespace conn_test {

using vesmira_test::ArgLong;
using vesmira_test::ArgStr;
using vesmira_test::TestContainer;
using vz_test::NativeProcess;

constexpr wchar_t kProgId[] = L"Qor_Ctrl_Hdd.Vesmira_Ctrl_Hdd.1";
// Every control of the wine session (other test programs included) waits for the one connect
// mutex, so the outcome of a connect may take several sequences' time under a parallel run.
constexpr DWORD kConnectWaitMs = 60000;

// One JSON line of the simulator's log, with the few fields the tests look at.
struct SimLine {
  std::string text;
  long t = -1;
  int set = -1;
  std::string conn;
  bool Has(const std::string& s) const { return text.find(s) != std::string::npos; }
};

inline long JsonNumber(const std::string& line, const std::string& key) {
  const size_t at = line.find("\"" + key + "\":");
  if (at == std::string::npos) return -1;
  return std::strtol(line.c_str() + at + key.size() + 3, nullptr, 10);
}

inline std::string JsonText(const std::string& line, const std::string& key) {
  const std::string k = "\"" + key + "\":\"";
  const size_t at = line.find(k);
  if (at == std::string::npos) return "";
  const size_t end = line.find('"', at + k.size());
  return line.substr(at + k.size(), end - at - k.size());
}

class Simulator {
 public:
  // False when there is no native tree (the test then skips) or it did not start.
  bool Start(std::vector<std::string> args, unsigned timeLimit = 90) {
    const std::string dir = NativeProcess::NativeDir();
    if (dir.empty()) return false;
    args.insert(args.begin(), {"--port", "0", "--port-file", "port", "--log", "log", "--control", "control",
                               "--time-limit", std::to_string(timeLimit)});
    if (!proc_.Start(dir + "/tools/simulator/vesmira-sim", args, timeLimit + 30)) return false;
    std::string text;
    if (!proc_.WaitForFile(proc_.WorkDir() + "/port", 10000, &text)) return false;
    port_ = std::atoi(text.c_str());
    return port_ != 0;
  }
  void Stop() { proc_.Stop(); }
  int port() const { return port_; }

  std::vector<SimLine> Lines() const {
    std::string log;
    NativeProcess::ReadUnixFile(proc_.WorkDir() + "/log", &log);
    std::vector<SimLine> out;
    size_t pos = 0;
    while (pos < log.size()) {
      const size_t end = log.find('\n', pos);
      if (end == std::string::npos) break;
      SimLine l;
      l.text = log.substr(pos, end - pos);
      l.t = JsonNumber(l.text, "t");
      l.set = static_cast<int>(JsonNumber(l.text, "set"));
      l.conn = JsonText(l.text, "conn");
      out.push_back(l);
      pos = end + 1;
    }
    return out;
  }
  // The accepts of recorder connections (not the search-backup port), in log order.
  std::vector<SimLine> Accepts() const {
    std::vector<SimLine> out;
    for (const SimLine& l : Lines())
      if (l.Has("\"event\":\"accept\"") && l.conn != "search") out.push_back(l);
    return out;
  }
  std::vector<SimLine> Requests(const std::string& req) const {
    std::vector<SimLine> out;
    for (const SimLine& l : Lines())
      if (l.Has("\"req\":\"" + req + "\"")) out.push_back(l);
    return out;
  }
  int Sets() const {
    int n = 0;
    for (const SimLine& l : Accepts())
      if (l.set > n) n = l.set;
    return n;
  }
  // Appends one control line (through wine's view of the Linux file).
  void Command(const std::string& line) {
    const std::wstring path = NativeProcess::ToWindowsPath(proc_.WorkDir() + "/control");
    std::ofstream f(path.c_str(), std::ios::app | std::ios::binary);
    f << line << "\n";
  }
  std::string Log() const {
    std::string log;
    NativeProcess::ReadUnixFile(proc_.WorkDir() + "/log", &log);
    return log;
  }

 private:
  NativeProcess proc_;
  int port_ = 0;
};

using vesmira_test::ThreadCount;

// The Ctrl_Notify codes in the order fired, with their values.
struct Notice {
  LONG code, p1, p2;
};

class ConnectTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    vesmira_test::UseWineGdiRenderer();
    OleInitialize(nullptr);
    // The programs of this folder run side by side in one wine session: one registration at a
    // time.
    HANDLE lock = CreateMutexW(nullptr, FALSE, L"vz_control_connect_registration");
    if (lock) WaitForSingleObject(lock, 30000);
    // Other test programs may register at the same moment: a few tries.
    HRESULT hr = E_FAIL;
    for (int i = 0; i < 10 && hr != S_OK; ++i) {
      if (i) Sleep(300);
      hr = vesmira_test::RegisterServerDll(VZ_QOR_CTRL_DLL);
    }
    if (lock) {
      ReleaseMutex(lock);
      CloseHandle(lock);
    }
    ASSERT_EQ(hr, S_OK);
  }
  static void TearDownTestSuite() { OleUninitialize(); }

  void TearDown() override {
    if (x_) x_->Release();
    x_ = nullptr;
    c_.Destroy();
  }

  void StartSim(const std::vector<std::string>& args, unsigned timeLimit = 90) {
    if (NativeProcess::NativeDir().empty()) GTEST_SKIP() << "no native build tree for the simulator";
    ASSERT_TRUE(sim_.Start(args, timeLimit));
  }

  void CreateControl() {
    // A test program of another folder may be re-registering the class just now.
    HRESULT hr = c_.Create(kProgId, 400, 300);
    for (int i = 0; i < 10 && hr == REGDB_E_CLASSNOTREG; ++i) {
      Sleep(300);
      vesmira_test::RegisterServerDll(VZ_QOR_CTRL_DLL);
      hr = c_.Create(kProgId, 400, 300);
    }
    ASSERT_EQ(hr, S_OK);
    ASSERT_EQ(c_.Activate(), S_OK);
    ASSERT_NE(c_.ControlWindow(), nullptr);
    c_.Control()->QueryInterface(IID_IVesmira_Ctrl_Hdd, reinterpret_cast<void**>(&x_));
    ASSERT_NE(x_, nullptr);
  }

  HRESULT ConnectToDvr(int port, const wchar_t* password = L"", const wchar_t* address = L"127.0.0.1") {
    BSTR a = SysAllocString(address);
    BSTR p = SysAllocString(password);
    const HRESULT hr = x_->ConnectToDvr(a, port, 0, p);
    SysFreeString(a);
    SysFreeString(p);
    return hr;
  }

  LONG Connected() {
    LONG v = -1;
    x_->IsConnected(&v);
    return v;
  }

  // Destroys the control; the time it took in milliseconds.
  DWORD TimedDestroy() {
    x_->Release();
    x_ = nullptr;
    const DWORD start = GetTickCount();
    c_.Destroy();
    return GetTickCount() - start;
  }

  void ExpectThreadsBackTo(int before) {
    TestContainer::PumpUntil([&] { return ThreadCount() <= before; }, 3000);
    EXPECT_LE(ThreadCount(), before);
  }

  std::vector<Notice> Notices() const {
    std::vector<Notice> out;
    for (const auto& e : c_.Events())
      if (e.dispid == 3 && e.args.size() == 3) out.push_back({e.args[0], e.args[1], e.args[2]});
    return out;
  }

  bool WaitNotify(LONG code, int count, DWORD timeoutMs) {
    return TestContainer::PumpUntil([&] { return c_.CountNotify(code) >= count; }, timeoutMs);
  }

  std::string Codes() const {
    std::string s;
    for (const Notice& n : Notices())
      if (n.code != 19) s += std::to_string(n.code) + " ";
    return s;
  }

  Simulator sim_;
  TestContainer c_;
  IVesmira_Ctrl_Hdd* x_ = nullptr;
};

}  // namespace conn_test
