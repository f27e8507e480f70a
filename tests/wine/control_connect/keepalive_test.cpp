// The status connection's keep-alive: the first one right after the connect sequence, then one
// every 5 seconds for more than 20 seconds.
#include "tests/wine/control_connect/connect_fixture.h"

namespace conn_test {
namespace {

TEST_F(ConnectTest, KeepAliveRightAfterConnectThenEveryFiveSeconds) {
  StartSim({});
  CreateControl();
  ASSERT_EQ(ConnectToDvr(sim_.port()), S_OK);
  ASSERT_TRUE(WaitNotify(3, 1, kConnectWaitMs)) << Codes();
  ASSERT_TRUE(TestContainer::PumpUntil([&] { return sim_.Requests("keepalive").size() >= 6; }, 35000))
      << sim_.Log();
  const std::vector<SimLine> ka = sim_.Requests("keepalive");
  EXPECT_LE(JsonNumber(ka[0].text, "since_accept_ms"), 500);
  // The receive thread waits in 1-second steps: 5 to about 6 seconds apart.
  for (size_t i = 1; i < ka.size(); ++i) {
    const long gap = JsonNumber(ka[i].text, "gap_ms");
    EXPECT_GE(gap, 4800) << ka[i].text;
    EXPECT_LE(gap, 6500) << ka[i].text;
  }
  EXPECT_GE(ka.back().t - ka[0].t, 20000);
  for (const SimLine& l : ka) EXPECT_EQ(l.set, 1);
  EXPECT_EQ(c_.CountNotify(2), 0);
  EXPECT_EQ(Connected(), 1);
}

}  // namespace
}  // namespace conn_test
