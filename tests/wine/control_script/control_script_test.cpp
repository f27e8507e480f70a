// The control scripted through wine's script host: JScript creates it by ProgID (no container,
// no window) and calls methods that answer as a control without a connection.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/qor_ctrl_path.h"
#include "tests/support/container/test_container.h"

namespace {

// Runs cmd and returns what it wrote to stdout (empty when it could not start).
std::string RunCapture(std::wstring cmd, DWORD* exitCode) {
  // The TRUE makes both pipe handles inheritable, which the child needs to write to wr.
  SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
  HANDLE rd = nullptr, wr = nullptr;
  if (!CreatePipe(&rd, &wr, &sa, 0)) return {};
  // The read end stays with this process; only the write end should reach the child.
  SetHandleInformation(rd, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW si = {};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdOutput = wr;
  si.hStdError = wr;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  PROCESS_INFORMATION pi = {};
  // CreateProcessW may write into its command line buffer, so cmd is taken by value and passed as
  // a mutable array.
  BOOL ok = CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
  // The parent's copy of the write end must go before reading: while it stays open, ReadFile would
  // not report the end of the output and the loop below would hang.
  CloseHandle(wr);
  std::string out;
  // When the process could not start, exitCode is left untouched, which is why the callers preset
  // it to 99.
  if (ok) {
    char buf[512];
    DWORD n = 0;
    while (ReadFile(rd, buf, sizeof buf, &n, nullptr) && n > 0) out.append(buf, n);
    // The wait comes after the pipe is drained, since a child blocked on a full pipe could not
    // exit. A child still running after 60 seconds yields STILL_ACTIVE (259), not 0.
    WaitForSingleObject(pi.hProcess, 60000);
    GetExitCodeProcess(pi.hProcess, exitCode);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
  CloseHandle(rd);
  return out;
}

// Each Echo prints a name=value pair for the test to look up. A script error in any call,
// including the two without output, ends the run before "done".
const char kScript[] =
    "var c = new ActiveXObject(\"Qor_Ctrl_Hdd.Vesmira_Ctrl_Hdd.1\");\r\n"
    "WScript.Echo(\"IsConnect=\" + c.IsConnect());\r\n"
    "WScript.Echo(\"GetVsHddCount=\" + c.GetVsHddCount());\r\n"
    "WScript.Echo(\"VsHddBackupOpen=\" + c.VsHddBackupOpen(1));\r\n"
    "WScript.Echo(\"GetStorLimits=\" + c.GetStorLimits());\r\n"
    "WScript.Echo(\"RealMethod=\" + c.RealMethod(\"x\", 3));\r\n"
    "WScript.Echo(\"SetControlTitle=\" + c.SetControlTitle(\"Lobby\"));\r\n"
    "WScript.Echo(\"GetIPbyID_IP=\" + c.GetIPbyID_IP(\"srv\", \"dom\"));\r\n"
    "c.SetOperationMode(1, 65535);\r\n"
    "c.DisconnectToDvr();\r\n"
    "var v = new ActiveXObject(\"Qor_Ctrl_Hdd.Vesmira_Ctrl_Hdd\");\r\n"
    "WScript.Echo(\"ByVersionIndependentId=\" + v.IsConnect());\r\n"
    "WScript.Echo(\"done\");\r\n";

TEST(ControlScript, JScriptCreatesTheControlAndSeesNoConnection) {
  ASSERT_EQ(vesmira_test::RegisterServerDll(VZ_QOR_CTRL_DLL), S_OK);
  wchar_t dir[MAX_PATH], file[MAX_PATH];
  GetTempPathW(MAX_PATH, dir);
  GetTempFileNameW(dir, L"vzs", 0, file);
  // GetTempFileNameW has already created file itself; the script needs a second name because
  // cscript picks the engine by the .js extension. Both are deleted below.
  std::wstring js = std::wstring(file) + L".js";
  HANDLE h = CreateFileW(js.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  // The minus 1 leaves out the string's terminating null.
  WriteFile(h, kScript, sizeof kScript - 1, &written, nullptr);
  CloseHandle(h);
  DWORD code = 99;
  std::string out = RunCapture(L"cscript.exe //nologo \"" + js + L"\"", &code);
  DeleteFileW(js.c_str());
  DeleteFileW(file);
  EXPECT_EQ(code, 0u) << out;
  // These are substring searches, so the order of the lines is not checked.
  for (const char* line : {"IsConnect=0", "GetVsHddCount=0", "VsHddBackupOpen=-1", "GetStorLimits=0",
                           "RealMethod=1", "SetControlTitle=1", "GetIPbyID_IP=Not found DLL.",
                           "ByVersionIndependentId=0", "done"})
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n--- output:\n" << out;
}

// The container program hosts the control, drives it by name, prints the events and exits
// cleanly once the control and its threads are gone.
TEST(ControlScript, ContainerProgramDrivesTheControlByName) {
  ASSERT_EQ(vesmira_test::RegisterServerDll(VZ_QOR_CTRL_DLL), S_OK);
  DWORD code = 99;
  std::string out = RunCapture(std::wstring(L"\"") + VZ_CONTAINER_EXE +
                                   L"\" --call SetControlTitle s:Hall --call IsConnect --call GetVsHddCount"
                                   L" --call RealMethod s:x 1 --seconds 2",
                               &code);
  EXPECT_EQ(code, 0u) << out;
  // A call prints its HRESULT and then its return value. Events show the dispid and arguments:
  // 3(19, ...) is the periodic statistics, left open because its values vary, and 3(2, 0, 0) the
  // window's teardown.
  for (const char* line : {"create 0x00000000", "SetControlTitle 0x00000000 1", "IsConnect 0x00000000 0",
                           "GetVsHddCount 0x00000000 0", "RealMethod 0x00000000 1", "event 3(19, ",
                           "event 3(2, 0, 0)"})
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n--- output:\n" << out;
}

// A loopback port that nothing listens on: bound once, then closed.
int ClosedLoopbackPort() {
  WSADATA wsa;
  if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return 0;
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int len = sizeof a, port = 0;
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  closesocket(s);
  WSACleanup();
  return port;
}

// The steps between calls: a wait for a notice holds the next call back until the notice has come,
// a wait that is not met ends the run with status 1 before the remaining calls, and a sleep keeps
// the control's window running (its statistics notice comes about every second); hidden events
// are not printed.
TEST(ControlScript, ContainerProgramWaitsAndSleepsBetweenCalls) {
  ASSERT_EQ(vesmira_test::RegisterServerDll(VZ_QOR_CTRL_DLL), S_OK);
  const int port = ClosedLoopbackPort();
  ASSERT_GT(port, 0);
  struct Case {
    std::wstring args;
    DWORD code;
    std::vector<const char*> inOrder;
    const char* absent;
  } cases[] = {
      {L"--call ConnectToDvr s:127.0.0.1 " + std::to_wstring(port) +
           L" 0 s: --wait-notify 22,23 --call IsConnect --sleep 2500 --call GetVsHddCount",
       0,
       {"ConnectToDvr 0x00000000", "event 3(23, 0, 0)", "IsConnect 0x00000000 0", "event 3(19, ",
        "GetVsHddCount 0x00000000 0"},
       nullptr},
      {L"--call IsConnect --wait-notify 3,26 --wait-limit 300 --call GetVsHddCount",
       1,
       {"IsConnect 0x00000000 0", "wait-notify: no such Ctrl_Notify within 300 ms"},
       "GetVsHddCount"},
      {L"--hide-events 3 --call IsConnect --sleep 1500", 0, {"IsConnect 0x00000000 0"}, "event 3("},
      {L"--help", 0, {"usage: vesmira_container", "--wait-notify CODE"}, "create 0x"},
      {L"--sleep", 2, {"usage: vesmira_container"}, "create 0x"},
  };
  for (const Case& c : cases) {
    DWORD code = 99;
    std::string out = RunCapture(std::wstring(L"\"") + VZ_CONTAINER_EXE + L"\" " + c.args, &code);
    EXPECT_EQ(code, c.code) << out;
    size_t at = 0;
    for (const char* line : c.inOrder) {
      at = out.find(line, at);
      ASSERT_NE(at, std::string::npos) << line << "\n--- output:\n" << out;
    }
    if (c.absent) {
      EXPECT_EQ(out.find(c.absent), std::string::npos) << c.absent << "\n--- output:\n" << out;
    }
  }
}

}  // namespace
