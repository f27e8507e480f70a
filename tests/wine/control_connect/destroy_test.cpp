// Destroying the window while a connect is pending or while the recorder is silent returns
// promptly and leaves none of the control's threads behind.
#include <winsock2.h>

#include "tests/wine/control_connect/connect_fixture.h"

namespace conn_test {
namespace {

class DestroyTest : public ConnectTest {
 protected:
  // Other controls of the session may have the mutex open: take it by waiting.
  static HANDLE HoldConnectionMutex() {
    HANDLE m = CreateMutexW(nullptr, FALSE, L"Zan_AX Connection Mutex");
    if (m && WaitForSingleObject(m, 20000) != WAIT_OBJECT_0) {
      CloseHandle(m);
      return nullptr;
    }
    return m;
  }
};

TEST_F(DestroyTest, DuringTheWaitBeforeTheConnectSequence) {
  StartSim({});
  const int before = ThreadCount();
  CreateControl();
  ASSERT_EQ(ConnectToDvr(sim_.port()), S_OK);
  TestContainer::Pump(300);
  EXPECT_LT(TimedDestroy(), 500u);
  ExpectThreadsBackTo(before);
  TestContainer::Pump(1500);
  EXPECT_EQ(sim_.Sets(), 0) << sim_.Log();
}

// Another control (here: this thread) holds the session's connection mutex: the connect waits
// for it, and the window's destruction does not.
TEST_F(DestroyTest, WhileTheConnectionMutexIsHeldElsewhere) {
  StartSim({});
  HANDLE mutex = HoldConnectionMutex();
  ASSERT_NE(mutex, nullptr);
  const int before = ThreadCount();
  CreateControl();
  ASSERT_EQ(ConnectToDvr(sim_.port()), S_OK);
  TestContainer::Pump(2500);
  EXPECT_EQ(sim_.Sets(), 0);
  EXPECT_EQ(Codes(), "");
  EXPECT_LT(TimedDestroy(), 500u);
  ExpectThreadsBackTo(before);
  ReleaseMutex(mutex);
  CloseHandle(mutex);
}

TEST_F(DestroyTest, MutexReleasedByItsHolderLetsTheConnectGoOn) {
  StartSim({});
  HANDLE mutex = HoldConnectionMutex();
  ASSERT_NE(mutex, nullptr);
  CreateControl();
  ASSERT_EQ(ConnectToDvr(sim_.port()), S_OK);
  TestContainer::Pump(2000);
  EXPECT_EQ(sim_.Sets(), 0);
  const DWORD released = GetTickCount();
  ReleaseMutex(mutex);
  ASSERT_TRUE(WaitNotify(3, 1, kConnectWaitMs)) << Codes();
  EXPECT_GE(GetTickCount() - released, 950u);
  CloseHandle(mutex);
}

// A listener whose accept queue is full: further connects stay unanswered (the SYN is dropped).
class UnansweredPort {
 public:
  UnansweredPort() {
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(listener_, 0);
    int len = sizeof a;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    // Fill the queue; the fillers' own connects may hang too, so they are non-blocking.
    for (SOCKET& f : fillers_) {
      f = socket(AF_INET, SOCK_STREAM, 0);
      u_long on = 1;
      ioctlsocket(f, FIONBIO, &on);
      connect(f, reinterpret_cast<sockaddr*>(&a), sizeof a);
      Sleep(50);
    }
  }
  ~UnansweredPort() {
    for (SOCKET f : fillers_) closesocket(f);
    closesocket(listener_);
    WSACleanup();
  }
  int port() const { return port_; }
  // True when a fresh connect really stays unanswered for half a second.
  bool Silent() const {
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    u_long on = 1;
    ioctlsocket(s, FIONBIO, &on);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<u_short>(port_));
    connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    fd_set w, e;
    FD_ZERO(&w);
    FD_ZERO(&e);
    FD_SET(s, &w);
    FD_SET(s, &e);
    timeval tv = {0, 500000};
    const int n = select(0, nullptr, &w, &e, &tv);
    closesocket(s);
    return n == 0;
  }

 private:
  SOCKET listener_ = INVALID_SOCKET;
  SOCKET fillers_[3] = {INVALID_SOCKET, INVALID_SOCKET, INVALID_SOCKET};
  int port_ = 0;
};

TEST_F(DestroyTest, UnansweredConnectFailsAfterASecond) {
  UnansweredPort port;
  if (!port.Silent()) GTEST_SKIP() << "this system answers connects beyond the accept queue";
  CreateControl();
  const DWORD start = GetTickCount();
  ASSERT_EQ(ConnectToDvr(port.port()), S_OK);
  ASSERT_TRUE(WaitNotify(23, 1, kConnectWaitMs)) << Codes();
  // 1.000-1.078 s of wait, then a second for the status connection.
  EXPECT_GE(GetTickCount() - start, 1950u);
  EXPECT_EQ(Codes(), "23 ");
}

TEST_F(DestroyTest, DuringAnUnansweredConnect) {
  UnansweredPort port;
  if (!port.Silent()) GTEST_SKIP() << "this system answers connects beyond the accept queue";
  const int before = ThreadCount();
  CreateControl();
  ASSERT_EQ(ConnectToDvr(port.port()), S_OK);
  TestContainer::Pump(1300);  // inside the status connection's wait
  EXPECT_LT(TimedDestroy(), 400u);
  ExpectThreadsBackTo(before);
}

TEST_F(DestroyTest, WithASilentRecorder) {
  StartSim({"--stall"});
  const int before = ThreadCount();
  CreateControl();
  ASSERT_EQ(ConnectToDvr(sim_.port()), S_OK);
  ASSERT_TRUE(TestContainer::PumpUntil([&] { return Connected() == 1; }, kConnectWaitMs));
  TestContainer::Pump(1000);
  EXPECT_LT(TimedDestroy(), 1500u);
  ExpectThreadsBackTo(before);
  EXPECT_EQ(c_.CountNotify(2), 1);  // the window's own teardown
}

}  // namespace
}  // namespace conn_test
