// Two controls in two wine processes of one session connecting at the same moment: the
// session's connection mutex runs their connect sequences one after the other.
#include <cstdlib>
#include <string>

#include "tests/wine/control_connect/connect_fixture.h"

namespace conn_test {
namespace {

constexpr wchar_t kPortVar[] = L"VZ_CONNECT_CHILD_PORT";
constexpr wchar_t kReadyEvent[] = L"vz_connect_child_ready";
constexpr wchar_t kGoEvent[] = L"vz_connect_child_go";

// The second process: only when started by the test below.
TEST_F(ConnectTest, ChildConnectsOnSignal) {
  wchar_t text[16] = {};
  if (!GetEnvironmentVariableW(kPortVar, text, 16)) GTEST_SKIP() << "run by TwoProcessesConnectInTurn";
  CreateControl();
  HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, kReadyEvent);
  HANDLE go = OpenEventW(SYNCHRONIZE, FALSE, kGoEvent);
  ASSERT_NE(ready, nullptr);
  ASSERT_NE(go, nullptr);
  SetEvent(ready);
  ASSERT_TRUE(TestContainer::PumpUntil([&] { return WaitForSingleObject(go, 0) == WAIT_OBJECT_0; }, 20000));
  ASSERT_EQ(ConnectToDvr(_wtoi(text)), S_OK);
  EXPECT_TRUE(WaitNotify(3, 1, kConnectWaitMs)) << Codes();
  CloseHandle(ready);
  CloseHandle(go);
}

TEST_F(ConnectTest, TwoProcessesConnectInTurn) {
  StartSim({});
  CreateControl();
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, kReadyEvent);
  HANDLE go = CreateEventW(nullptr, TRUE, FALSE, kGoEvent);
  ASSERT_NE(ready, nullptr);
  ASSERT_NE(go, nullptr);

  wchar_t exe[MAX_PATH];
  GetModuleFileNameW(nullptr, exe, MAX_PATH);
  std::wstring cmd = L"\"" + std::wstring(exe) + L"\" --gtest_filter=ConnectTest.ChildConnectsOnSignal";
  SetEnvironmentVariableW(kPortVar, std::to_wstring(sim_.port()).c_str());
  STARTUPINFOW si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi = {};
  ASSERT_TRUE(CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  SetEnvironmentVariableW(kPortVar, nullptr);

  ASSERT_TRUE(TestContainer::PumpUntil([&] { return WaitForSingleObject(ready, 0) == WAIT_OBJECT_0; }, 30000));
  SetEvent(go);
  ASSERT_EQ(ConnectToDvr(sim_.port()), S_OK);
  EXPECT_TRUE(WaitNotify(3, 1, kConnectWaitMs)) << Codes();
  EXPECT_TRUE(TestContainer::PumpUntil([&] { return WaitForSingleObject(pi.hProcess, 0) == WAIT_OBJECT_0; }, 2 * kConnectWaitMs));
  DWORD exitCode = 1;
  GetExitCodeProcess(pi.hProcess, &exitCode);
  EXPECT_EQ(exitCode, 0u);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  CloseHandle(ready);
  CloseHandle(go);

  const std::vector<SimLine> accepts = sim_.Accepts();
  ASSERT_EQ(accepts.size(), 6u) << sim_.Log();
  EXPECT_EQ(accepts[0].set, 1);
  EXPECT_EQ(accepts[2].set, 1);
  EXPECT_EQ(accepts[3].set, 2);
  EXPECT_EQ(accepts[5].set, 2);
  // The second sequence starts only after the first has released the mutex and waited its own
  // second (20 ms for timer granularity between the two clocks).
  EXPECT_GE(accepts[3].t - accepts[2].t, 980) << sim_.Log();
  EXPECT_EQ(sim_.Requests("login").size(), 2u);
}

}  // namespace
}  // namespace conn_test
