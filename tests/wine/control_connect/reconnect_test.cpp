// Failed connects and reconnection: nothing listening gives exactly one code 23; with
// reconnection allowed a lost link is connected again; DisconnectToDvr ends the retries.
#include <winsock2.h>

#include "tests/wine/control_connect/connect_fixture.h"

namespace conn_test {
namespace {

// A loopback port that nothing listens on (bound once, then closed).
int FreePort() {
  WSADATA wsa;
  WSAStartup(MAKEWORD(2, 2), &wsa);
  SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  int len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  closesocket(s);
  WSACleanup();
  return ntohs(a.sin_port);
}

TEST_F(ConnectTest, NothingListeningGivesOneConnectFailedAndNoDisconnect) {
  CreateControl();
  // Reconnection allowed but no login on this request yet: still a single attempt.
  x_->SetAutoReconnect(1);
  const int port = FreePort();
  ASSERT_EQ(ConnectToDvr(port), S_OK);
  ASSERT_TRUE(WaitNotify(23, 1, kConnectWaitMs)) << Codes();
  TestContainer::Pump(3000);
  EXPECT_EQ(Codes(), "23 ");
  EXPECT_EQ(Connected(), 0);
  for (const auto& e : c_.Events()) EXPECT_EQ(e.threadId, GetCurrentThreadId());
}

TEST_F(ConnectTest, DroppedLinkIsConnectedAgainWhenAllowed) {
  StartSim({});
  CreateControl();
  x_->SetAutoReconnect(1);
  ASSERT_EQ(ConnectToDvr(sim_.port()), S_OK);
  ASSERT_TRUE(WaitNotify(3, 1, kConnectWaitMs)) << Codes();
  sim_.Command("drop rst");
  // The next keep-alive fails: teardown with code 2, then a new connection set and a new login.
  ASSERT_TRUE(WaitNotify(3, 2, 2 * kConnectWaitMs)) << Codes() << sim_.Log();
  EXPECT_EQ(Codes(), "3 2 3 ");
  EXPECT_EQ(sim_.Sets(), 2);
  EXPECT_EQ(Connected(), 1);
  const std::vector<SimLine> accepts = sim_.Accepts();
  ASSERT_EQ(accepts.size(), 6u);
  EXPECT_EQ(accepts[3].conn, "status");
  EXPECT_EQ(accepts[4].conn, "command");
  EXPECT_EQ(accepts[5].conn, "data");
  EXPECT_EQ(sim_.Requests("login").size(), 2u);
}

TEST_F(ConnectTest, WithoutReconnectionADroppedLinkStaysDown) {
  StartSim({});
  CreateControl();
  ASSERT_EQ(ConnectToDvr(sim_.port()), S_OK);
  ASSERT_TRUE(WaitNotify(3, 1, kConnectWaitMs)) << Codes();
  sim_.Command("drop rst");
  ASSERT_TRUE(WaitNotify(2, 1, 15000)) << Codes();
  EXPECT_EQ(Connected(), 0);
  TestContainer::Pump(3000);
  EXPECT_EQ(Codes(), "3 2 ");
  EXPECT_EQ(sim_.Sets(), 1);
}

// The recorder stops listening after the first set (for 15 s) and drops it: the control keeps
// trying silently until DisconnectToDvr, which ends the retries with code 2.
TEST_F(ConnectTest, DisconnectEndsTheRetries) {
  StartSim({"--refuse-after", "3", "--refuse-for", "15", "--at", "login+1s:drop rst"});
  CreateControl();
  x_->SetAutoReconnect(1);
  ASSERT_EQ(ConnectToDvr(sim_.port()), S_OK);
  ASSERT_TRUE(WaitNotify(3, 1, kConnectWaitMs)) << Codes();
  const DWORD start = GetTickCount();  // the listener closed just before the login
  ASSERT_TRUE(WaitNotify(2, 1, 10000)) << Codes();
  // Refused attempts, about one a second, none reported.
  TestContainer::Pump(2500);
  EXPECT_EQ(Codes(), "3 2 ");
  EXPECT_EQ(Connected(), 0);
  c_.ClearEvents();
  x_->DisconnectToDvr();
  ASSERT_TRUE(WaitNotify(2, 1, kConnectWaitMs)) << Codes();
  // The attempt under way when the request ended may still report its failure (code 23, posted,
  // so it can arrive on either side of the 2).
  TestContainer::Pump(300);
  const std::string codes = Codes();
  EXPECT_TRUE(codes == "2 " || codes == "23 2 " || codes == "2 23 ") << codes;
  // Once the recorder listens again nothing connects.
  const DWORD listenAgain = 15000 + 500;
  const DWORD elapsed = GetTickCount() - start;
  TestContainer::Pump(elapsed < listenAgain ? listenAgain - elapsed + 3000 : 3000);
  EXPECT_EQ(sim_.Sets(), 1) << sim_.Log();
  EXPECT_EQ(c_.CountNotify(3), 0);
}

}  // namespace
}  // namespace conn_test
