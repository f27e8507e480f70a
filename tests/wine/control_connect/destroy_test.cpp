// Destroying the window while a connect is pending or while the recorder is silent returns
// promptly and leaves none of the control's threads behind.
#include "tests/wine/control_connect/connect_fixture.h"

namespace conn_test {
namespace {

class DestroyTest : public ConnectTest {
 protected:
  // Destroys the control; the time it took in milliseconds.
  DWORD TimedDestroy() {
    x_->Release();
    x_ = nullptr;
    const DWORD start = GetTickCount();
    c_.Destroy();
    return GetTickCount() - start;
  }
  // Other controls of the session may have the mutex open: take it by waiting.
  static HANDLE HoldConnectionMutex() {
    HANDLE m = CreateMutexW(nullptr, FALSE, L"Zan_AX Connection Mutex");
    if (m && WaitForSingleObject(m, 20000) != WAIT_OBJECT_0) {
      CloseHandle(m);
      return nullptr;
    }
    return m;
  }
  void ExpectThreadsBackTo(int before) {
    TestContainer::PumpUntil([&] { return ThreadCount() <= before; }, 3000);
    EXPECT_LE(ThreadCount(), before);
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
  ASSERT_TRUE(WaitNotify(3, 1, 8000)) << Codes();
  EXPECT_GE(GetTickCount() - released, 950u);
  CloseHandle(mutex);
}

TEST_F(DestroyTest, WithASilentRecorder) {
  StartSim({"--stall"});
  const int before = ThreadCount();
  CreateControl();
  ASSERT_EQ(ConnectToDvr(sim_.port()), S_OK);
  ASSERT_TRUE(TestContainer::PumpUntil([&] { return Connected() == 1; }, 6000));
  TestContainer::Pump(1000);
  EXPECT_LT(TimedDestroy(), 1500u);
  ExpectThreadsBackTo(before);
  EXPECT_EQ(c_.CountNotify(2), 1);  // the window's own teardown
}

}  // namespace
}  // namespace conn_test
