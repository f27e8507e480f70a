// Status messages of a logged-in connection: a status record becomes codes 12-17 in the
// receiver's order, type 79 the logo mask (37), type 6 code 24 with a teardown.
#include "tests/wine/control_connect/connect_fixture.h"

namespace conn_test {
namespace {

// Runs the control against a logged-in simulator, feeds it recorder messages through the
// simulator's control file and checks which notifications reach the host. LoggedIn goes first in
// each test: it waits for code 3, then empties the event list, so later counts and Codes() cover
// only what the test itself triggers. Waits pump messages, and the notifications are expected on
// the test's own thread.
class StatusTest : public ConnectTest {
 protected:
  void LoggedIn() {
    StartSim({});
    CreateControl();
    ASSERT_EQ(ConnectToDvr(sim_.port()), S_OK);
    ASSERT_TRUE(WaitNotify(3, 1, kConnectWaitMs)) << Codes();
    c_.ClearEvents();
  }
};

TEST_F(StatusTest, RecordAndLogoMaskReachTheHostInOrder) {
  LoggedIn();
  sim_.Command("status9 sensor=0x11 alarm=0x22 video=0x33 motion=0x44 record=0x55 value=0x66");
  // Code 12 comes last of the six, so its arrival means the others are already in the list.
  ASSERT_TRUE(WaitNotify(12, 1, 5000)) << Codes();
  TestContainer::Pump(200);
  std::vector<Notice> got;
  for (const Notice& n : Notices())
    if (n.code != 19) got.push_back(n);
  // Each field has its own value, so a swap shows: alarm=0x22 must arrive second, as code 14 with
  // p2 0x22.
  const Notice want[] = {{16, 0, 0x66}, {14, 0, 0x22}, {15, 0, 0x55}, {13, 0, 0x11}, {17, 0, 0x44}, {12, 0, 0x33}};
  ASSERT_EQ(got.size(), 6u) << Codes();
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(got[i].code, want[i].code) << i;
    EXPECT_EQ(got[i].p1, 0);
    EXPECT_EQ(got[i].p2, want[i].p2) << i;
  }
  // The same record again changes nothing; one changed field gives its code alone.
  c_.ClearEvents();
  sim_.Command("status9 sensor=0x11 alarm=0x22 video=0x33 motion=0x44 record=0x55 value=0x66");
  sim_.Command("status9 sensor=0x11 alarm=0x23 video=0x33 motion=0x44 record=0x55 value=0x66");
  ASSERT_TRUE(WaitNotify(14, 1, 5000)) << Codes();
  TestContainer::Pump(300);
  EXPECT_EQ(Codes(), "14 ");

  c_.ClearEvents();
  sim_.Command("msg79 0x5");
  ASSERT_TRUE(WaitNotify(37, 1, 5000)) << Codes();
  for (const Notice& n : Notices())
    if (n.code == 37) EXPECT_EQ(n.p2, 5);
  EXPECT_EQ(Connected(), 1);
  for (const auto& e : c_.Events()) EXPECT_EQ(e.threadId, GetCurrentThreadId());
}

TEST_F(StatusTest, RecorderDisconnectMessageTearsDownWithoutReconnecting) {
  LoggedIn();
  // With reconnection allowed, a single set at the end shows that the message itself rules out a
  // retry.
  x_->SetAutoReconnect(1);
  sim_.Command("msg6");
  ASSERT_TRUE(WaitNotify(24, 1, 5000)) << Codes();
  EXPECT_EQ(Connected(), 0);
  EXPECT_TRUE(TestContainer::PumpUntil(
      [&] {
        int closes = 0;
        for (const SimLine& l : sim_.Lines())
          if (l.Has("\"event\":\"close\"")) ++closes;
        // One set is three connections: status, command and data.
        return closes == 3;
      },
      3000))
      << sim_.Log();
  TestContainer::Pump(3000);
  EXPECT_EQ(Codes(), "24 ");
  EXPECT_EQ(sim_.Sets(), 1);
  // A new request connects again.
  ASSERT_EQ(ConnectToDvr(sim_.port()), S_OK);
  ASSERT_TRUE(WaitNotify(3, 1, kConnectWaitMs)) << Codes();
  EXPECT_EQ(sim_.Sets(), 2);
}

}  // namespace
}  // namespace conn_test
