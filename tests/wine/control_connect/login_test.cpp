// Connecting and logging in: the three connections in order with the first keep-alive right after
// them, the login answers with the recorder's counts, the refused logins and their teardown, and
// what IsConnected says on the way.
#include "tests/wine/control_connect/connect_fixture.h"

namespace conn_test {
namespace {

TEST_F(ConnectTest, PlainLoginGivesCountsAfterThreeConnectionsInOrder) {
  StartSim({"--video-channels", "8", "--audio-channels", "2"});
  CreateControl();
  EXPECT_EQ(Connected(), 0);
  const DWORD start = GetTickCount();
  ASSERT_EQ(ConnectToDvr(sim_.port(), L"secret"), S_OK);
  ASSERT_TRUE(WaitNotify(3, 1, kConnectWaitMs)) << Codes();
  // The connect sequence waits 1.000-1.078 s before it starts.
  EXPECT_GE(GetTickCount() - start, 950u);
  EXPECT_EQ(Connected(), 1);
  for (const Notice& n : Notices())
    if (n.code == 3) {
      EXPECT_EQ(n.p1, 8);
      EXPECT_EQ(n.p2, 2);
    }
  for (const auto& e : c_.Events()) EXPECT_EQ(e.threadId, GetCurrentThreadId());

  TestContainer::Pump(300);
  const std::vector<SimLine> accepts = sim_.Accepts();
  ASSERT_EQ(accepts.size(), 3u) << sim_.Log();
  EXPECT_EQ(accepts[0].conn, "status");
  EXPECT_EQ(accepts[1].conn, "command");
  EXPECT_EQ(accepts[2].conn, "data");
  for (const SimLine& a : accepts) EXPECT_EQ(a.set, 1);
  EXPECT_LE(accepts[2].t - accepts[0].t, 500);
  // The keep-alive is the first thing on the status connection, sent right after the sequence.
  const std::vector<SimLine> ka = sim_.Requests("keepalive");
  ASSERT_GE(ka.size(), 1u) << sim_.Log();
  EXPECT_EQ(JsonNumber(ka[0].text, "n"), 1);
  EXPECT_LE(JsonNumber(ka[0].text, "since_accept_ms"), 500);
  EXPECT_GE(ka[0].t, accepts[2].t);
  for (const SimLine& l : sim_.Lines())
    if (l.conn == "status" && l.Has("\"req\":") && !l.Has("keepalive")) ADD_FAILURE() << l.text;
  // Plain login with the password, then the queries.
  const std::vector<SimLine> logins = sim_.Requests("login");
  ASSERT_EQ(logins.size(), 1u);
  EXPECT_TRUE(logins[0].Has("\"account\":0")) << logins[0].text;
  EXPECT_TRUE(logins[0].Has("\"password_len\":6")) << logins[0].text;

  // While connected a new request is refused.
  EXPECT_EQ(ConnectToDvr(sim_.port()), S_FALSE);
  c_.ClearEvents();
  EXPECT_EQ(x_->DisconnectToDvr(), S_OK);
  ASSERT_TRUE(WaitNotify(2, 1, 5000));
  EXPECT_EQ(Connected(), 0);
  EXPECT_TRUE(TestContainer::PumpUntil(
      [&] {
        int closes = 0;
        for (const SimLine& l : sim_.Lines())
          if (l.Has("\"event\":\"close\"") && l.set == 1) ++closes;
        return closes == 3;
      },
      3000))
      << sim_.Log();
  EXPECT_EQ(sim_.Sets(), 1);
  EXPECT_EQ(Codes(), "2 ");
}

TEST_F(ConnectTest, AccountLoginsGive26AndOtherAccountsAreRefused) {
  StartSim({"--video-channels", "4", "--audio-channels", "1"});
  CreateControl();
  BSTR a = SysAllocString(L"127.0.0.1");
  LONG r = 7;
  for (LONG bad : {0L, 5L, -1L}) {
    EXPECT_EQ(x_->Connect(a, sim_.port(), bad, nullptr, &r), S_FALSE);
    EXPECT_EQ(r, 0);
  }
  for (LONG account = 1; account <= 4; ++account) {
    SCOPED_TRACE(account);
    c_.ClearEvents();
    r = 7;
    ASSERT_EQ(x_->Connect(a, sim_.port(), account, nullptr, &r), S_OK);
    EXPECT_EQ(r, 1);
    ASSERT_TRUE(WaitNotify(26, 1, kConnectWaitMs)) << Codes();
    EXPECT_EQ(c_.CountNotify(3), 0);
    for (const Notice& n : Notices())
      if (n.code == 26) {
        EXPECT_EQ(n.p1, 4);
        EXPECT_EQ(n.p2, 1);
      }
    LONG level = -1;
    x_->GetUserAccount(&level);
    EXPECT_EQ(level, account);
    x_->DisconnectToDvr();
    ASSERT_TRUE(WaitNotify(2, 1, 5000));
  }
  SysFreeString(a);
  const std::vector<SimLine> logins = sim_.Requests("login");
  ASSERT_EQ(logins.size(), 4u) << sim_.Log();
  for (int i = 0; i < 4; ++i)
    EXPECT_TRUE(logins[i].Has("\"account\":" + std::to_string(i + 1))) << logins[i].text;
  EXPECT_EQ(sim_.Sets(), 4);
}

// Refused logins tear the connection down (no code 2) and give their failure codes.
TEST_F(ConnectTest, RefusedLoginsTearDown) {
  if (NativeProcess::NativeDir().empty()) GTEST_SKIP() << "no native build tree for the simulator";
  CreateControl();
  x_->SetAutoReconnect(1);
  struct Case {
    const char* reply;
    LONG account;
    LONG code;
  } cases[] = {{"102", 0, 25}, {"-2", 2, 27}, {"-1", 3, 22}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.code);
    Simulator sim;
    ASSERT_TRUE(sim.Start({"--password", "right", "--wrong-password-reply", k.reply}));
    c_.ClearEvents();
    BSTR a = SysAllocString(L"127.0.0.1");
    BSTR p = SysAllocString(L"wrong");
    LONG r = 0;
    if (k.account == 0)
      ASSERT_EQ(x_->ConnectToDvr(a, sim.port(), 0, p), S_OK);
    else
      ASSERT_EQ(x_->Connect(a, sim.port(), k.account, p, &r), S_OK);
    SysFreeString(a);
    SysFreeString(p);
    ASSERT_TRUE(WaitNotify(k.code, 1, kConnectWaitMs)) << Codes();
    EXPECT_EQ(Connected(), 0);
    EXPECT_TRUE(TestContainer::PumpUntil(
        [&] {
          int closes = 0;
          for (const SimLine& l : sim.Lines())
            if (l.Has("\"event\":\"close\"")) ++closes;
          return closes == 3;
        },
        3000))
        << sim.Log();
    // No code 2 and, even with reconnection allowed, no new attempt after a refused login.
    TestContainer::Pump(2500);
    EXPECT_EQ(c_.CountNotify(2), 0) << Codes();
    EXPECT_EQ(c_.CountNotify(3) + c_.CountNotify(26), 0);
    EXPECT_EQ(sim.Sets(), 1);
  }
}

TEST_F(ConnectTest, LoginRefusedByTheRecorderGives22AndClearsTheLoginFlag) {
  StartSim({"--refuse-login", "-1"});
  CreateControl();
  x_->SetAutoReconnect(1);
  ASSERT_EQ(ConnectToDvr(sim_.port()), S_OK);
  ASSERT_TRUE(WaitNotify(22, 1, kConnectWaitMs)) << Codes();
  EXPECT_EQ(Connected(), 0);
  TestContainer::Pump(2500);
  EXPECT_EQ(c_.CountNotify(2), 0);
  EXPECT_EQ(sim_.Sets(), 1);
}

// With a recorder that accepts but never answers, the control stays in "logging in": connected
// from the end of the connect sequence, without a login answer.
TEST_F(ConnectTest, ConnectedFromTheEndOfTheSequenceBeforeTheLoginAnswer) {
  StartSim({"--stall"});
  CreateControl();
  ASSERT_EQ(ConnectToDvr(sim_.port()), S_OK);
  EXPECT_EQ(Connected(), 0);
  ASSERT_TRUE(TestContainer::PumpUntil([&] { return Connected() == 1; }, kConnectWaitMs));
  ASSERT_TRUE(TestContainer::PumpUntil([&] { return sim_.Requests("login").size() == 1; }, 3000));
  EXPECT_EQ(Notices().size() - static_cast<size_t>(c_.CountNotify(19)), 0u) << Codes();
  x_->DisconnectToDvr();
  ASSERT_TRUE(WaitNotify(2, 1, 8000));
  EXPECT_EQ(Connected(), 0);
}

// A request repeated while the first is connecting leaves one connection set and one login.
TEST_F(ConnectTest, RepeatedRequestWhileConnectingConnectsOnce) {
  StartSim({});
  CreateControl();
  ASSERT_EQ(ConnectToDvr(sim_.port()), S_OK);
  TestContainer::Pump(200);
  ASSERT_EQ(ConnectToDvr(sim_.port()), S_OK);
  ASSERT_TRUE(WaitNotify(3, 1, kConnectWaitMs)) << Codes();
  TestContainer::Pump(2500);
  EXPECT_EQ(Codes(), "3 ");
  EXPECT_EQ(sim_.Sets(), 1);
  EXPECT_EQ(sim_.Requests("login").size(), 1u);
  EXPECT_EQ(Connected(), 1);
}

TEST_F(ConnectTest, EmptyAddressMakesNoAttempt) {
  StartSim({});
  CreateControl();
  EXPECT_EQ(ConnectToDvr(sim_.port(), L"", L""), S_FALSE);
  BSTR empty = nullptr;
  EXPECT_EQ(x_->ConnectToDvr(empty, sim_.port(), 0, nullptr), S_FALSE);
  LONG r = 7;
  EXPECT_EQ(x_->Connect(empty, sim_.port(), 1, nullptr, &r), S_FALSE);
  EXPECT_EQ(r, 0);
  TestContainer::Pump(2000);
  EXPECT_EQ(Codes(), "");
  EXPECT_EQ(sim_.Sets(), 0);
}

}  // namespace
}  // namespace conn_test
