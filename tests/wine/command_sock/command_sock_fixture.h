// A command socket connected to a FakeRecorder, with a recording window on the test thread as
// its notify window.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "control/core/notify_codes.h"
#include "control/core/private_messages.h"
#include "net/win/command_sock.h"
#include "net/win/recorder_socket.h"
#include "tests/wine/command_sock/fake_recorder.h"
#include "tests/wine/control_kit/test_window.h"

namespace vesmira {
namespace testing_support {

class CommandSockTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
  }

  void SetUp() override {
    sock.reset(new CCommandSock());
    sock->SetNotifyWindow(window.hwnd());
  }

  void TearDown() override {
    sock->Close();
    sock.reset();
  }

  // The connect sequence's steps for a command socket, with this window for its notices.
  void ConnectTo(CCommandSock& s, FakeRecorder& rec) {
    s.SetNotifyWindow(window.hwnd());
    ASSERT_EQ(s.CreateSocket(0, SOCK_STREAM, 0, nullptr), 1);
    ASSERT_TRUE(s.SetNonBlocking());
    s.ConnectHost(L"127.0.0.1", rec.port());
    ASSERT_TRUE(WaitSocketConnected(s.Socket(), 2000));
    s.SetConnected(true);
  }
  void Connect() { ConnectTo(*sock, recorder); }

  CommandJob* Login(const wchar_t* password, uint32_t account = 0) {
    CommandJob* job = NewCommandJob(account == 0 ? kJobLogin : kJobAccountLogin);
    wcsncpy(job->password, password, kCommandJobTextChars - 1);
    job->userAccount = account;
    return job;
  }

  // Connects, logs in and waits for the success notice.
  void ConnectAndLogin() {
    Connect();
    sock->QueueJob(Login(L"pw"));
    ASSERT_TRUE(WaitNotice(kCmdLogin)) << "no login notice";
    ASSERT_EQ(FindNotice(kCmdLogin)->lParam, 0);
    window.messages.clear();
  }

  const RecordedMessage* FindNotice(uint32_t code) const {
    for (const RecordedMessage& m : window.messages)
      if (m.msg == WM_CMDSOCK_NOTIFY && m.wParam == code) return &m;
    return nullptr;
  }
  const RecordedMessage* Find(UINT msg) const {
    for (const RecordedMessage& m : window.messages)
      if (m.msg == msg) return &m;
    return nullptr;
  }
  bool WaitNotice(uint32_t code, DWORD ms = 5000) {
    return window.PumpUntil([&] { return FindNotice(code) != nullptr; }, ms);
  }
  bool WaitMessage(UINT msg, DWORD ms = 5000) {
    return window.PumpUntil([&] { return Find(msg) != nullptr; }, ms);
  }
  // Queues a job and waits until the recorder has seen count requests in all.
  void Run(CommandJob* job, size_t count) {
    sock->QueueJob(job);
    ASSERT_TRUE(window.PumpUntil([&] { return recorder.Requests().size() >= count; }, 5000));
  }

  Watchdog dog{60000};
  RecordingWindow window;
  FakeRecorder recorder;
  std::unique_ptr<CCommandSock> sock;
};

}  // namespace testing_support
}  // namespace vesmira
