// Login sequences, notices, ordering, time limits, close and connection changes.
#include <cstring>

#include "tests/wine/command_sock/command_sock_fixture.h"

namespace vesmira {
namespace testing_support {
namespace {

using Commands = std::vector<uint16_t>;

// One login: account 0 stands for a plain login, and details tells whether commands 70, 71 and 72
// must follow the version query.
struct GateCase {
  uint32_t account;
  const char* version;
  bool details;
};

TEST_F(CommandSockTest, LoginSequencesFollowTheVersionGates) {
  // Of the three versions, a plain login asks for details only with v5.0, while a login with an
  // account asks with v5.0 and v5.1. Changing one gate to match the other breaks the v5.1 rows.
  const GateCase cases[] = {
      {0, "v5.0", true}, {0, "v5.1", false}, {0, "v4.9", false},
      {3, "v5.0", true}, {3, "v5.1", true},  {3, "v4.9", false},
  };
  for (const GateCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "account " << c.account << " version " << c.version);
    // Each case gets its own recorder and socket, so the connection number is 1 every time. The
    // recorder is declared first and therefore outlives the socket that talks to it. The window is
    // shared, which is why its messages are cleared.
    FakeRecorder rec;
    rec.version = c.version;
    CCommandSock s;
    window.messages.clear();
    ConnectTo(s, rec);
    s.QueueJob(Login(L"secret", c.account));
    const uint32_t code = c.account == 0 ? kCmdLogin : kCmdAccountLogin;
    ASSERT_TRUE(WaitNotice(code));
    EXPECT_EQ(FindNotice(code)->lParam, 0);
    EXPECT_EQ(FindNotice(code)->sent, c.account != 0);  // plain success is posted, account success sent
    window.Pump(250);  // nothing else follows
    const Commands want = c.details ? Commands{12, 30, 25, 70, 71, 72} : Commands{12, 30, 25};
    EXPECT_EQ(rec.Commands(1), want);
    const std::vector<LoggedRequest> reqs = rec.Requests();
    ASSERT_FALSE(reqs.empty());
    EXPECT_EQ(reqs[0].p0, 20u);
    // An account goes out with 32 added, so account 3 gives 35, and a plain login sends 0. P0 is
    // the 20-byte length of the password field behind the header: 6 letters and 14 zero bytes
    // here.
    EXPECT_EQ(reqs[0].p1, c.account == 0 ? 0 : c.account + 32);
    EXPECT_EQ(reqs[0].passwordField, std::string("secret") + std::string(14, '\0'));
    EXPECT_EQ(s.VideoChannels(), 4u);
    EXPECT_EQ(s.AudioChannels(), 4u);
    EXPECT_EQ(std::wstring(s.VersionText()), std::wstring(c.version, c.version + 4));
    if (c.details) {
      EXPECT_STREQ(s.ModelName(), "QR-1604");
      EXPECT_EQ(s.SensorCount(), 8);
      EXPECT_EQ(s.RelayCount(), 2);
    } else {
      EXPECT_STREQ(s.ModelName(), "");
    }
    EXPECT_EQ(window.CountOf(WM_CMDSOCK_NOTIFY), 1u);
    s.Close();
  }
}

// The field holds 20 bytes and must end in a zero, so 19 of the 25 characters go out. The second
// login checks that account 2 from the first one does not linger, on the wire or in UserAccount.
TEST_F(CommandSockTest, LongPasswordAndAccountFieldOnTheWire) {
  Connect();
  sock->QueueJob(Login(L"abcdefghijklmnopqrstuvwxy", 2));  // 25 characters
  ASSERT_TRUE(WaitNotice(kCmdAccountLogin));
  window.messages.clear();
  sock->QueueJob(Login(L"pw"));  // a plain login after one with an account goes out with P1 = 0
  ASSERT_TRUE(WaitNotice(kCmdLogin));
  std::vector<LoggedRequest> reqs = recorder.Requests();
  ASSERT_GE(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].p1, 34);
  EXPECT_EQ(reqs[0].passwordField, std::string("abcdefghijklmnopqrs") + '\0');
  const LoggedRequest* second = nullptr;
  // Entry 0 is the first login, so the search starts behind it and skips the queries in between.
  for (size_t i = 1; i < reqs.size(); ++i)
    if (reqs[i].command == 12) second = &reqs[i];
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->p1, 0);
  EXPECT_EQ(sock->UserAccount(), 0u);
}

// One login reply and what must come of it. The fields code, value and sent are compared only when
// notice is true.
struct ReplyCase {
  uint32_t account;
  uint32_t reply;
  bool notice;
  uint32_t code;
  int32_t value;
  bool sent;
  bool queries;  // info and version follow
};

TEST_F(CommandSockTest, LoginRepliesGiveTheirNotices) {
  // The same reply can mean different things: 2 is a success for a plain login but a refusal with
  // an account, and 102 is a refused password for a plain login but gives no notice with an
  // account. Only the successful rows go on to commands 30 and 25.
  const ReplyCase cases[] = {
      {0, 0, true, kCmdLogin, 0, false, true},
      {0, 2, true, kCmdLogin, 0, false, true},
      {0, 102, true, kCmdPasswordRefused, 0, true, false},
      {0, 0xFFFFFFFFu, true, kCmdLogin, -1, true, false},
      {0, 0xFFFFFFFEu, true, kCmdLogin, -2, true, false},
      {0, 7, false, 0, 0, false, false},
      {5, 0, true, kCmdAccountLogin, 0, true, true},
      {5, 2, true, kCmdAccountRefused, 0, true, false},
      {5, 102, false, 0, 0, false, false},
      {5, 0xFFFFFFFFu, true, kCmdAccountLogin, -1, true, false},
      {5, 0xFFFFFFFEu, true, kCmdAccountLogin, -2, true, false},
  };
  for (const ReplyCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "account " << c.account << " reply " << static_cast<int32_t>(c.reply));
    FakeRecorder rec;
    rec.loginReply = c.reply;
    rec.version = "v4.9";  // no details in either sequence
    CCommandSock s;
    window.messages.clear();
    ConnectTo(s, rec);
    s.QueueJob(Login(L"pw", c.account));
    ASSERT_TRUE(window.PumpUntil([&] { return !rec.Requests().empty(); }, 5000));
    // Rows without a notice wait the full 300 ms, which gives a wrong one time to arrive. The
    // extra pumping after it would catch a second notice.
    window.PumpUntil([&] { return window.CountOf(WM_CMDSOCK_NOTIFY) > 0; }, c.notice ? 5000 : 300);
    window.Pump(100);
    ASSERT_EQ(window.CountOf(WM_CMDSOCK_NOTIFY), c.notice ? 1u : 0u);
    if (c.notice) {
      // Looks the message up by type and not by code, so a notice with the wrong code fails the
      // comparison below instead of not being found.
      const RecordedMessage* m = Find(WM_CMDSOCK_NOTIFY);
      EXPECT_EQ(m->wParam, c.code);
      EXPECT_EQ(m->lParam, c.value);
      EXPECT_EQ(m->sent, c.sent);
    }
    EXPECT_EQ(rec.Commands(1), c.queries ? Commands({12, 30, 25}) : Commands({12}));
    s.Close();
  }
}

TEST_F(CommandSockTest, ChannelCountsAbove16FailTheLogin) {
  // 17 is the first count over the limit. 0xFFFFFFFF would pass as -1 if the check compared signed
  // numbers. Either way the sequence stops after command 30 and the channel count stays 0.
  for (uint32_t bad : {17u, 0xFFFFFFFFu}) {
    FakeRecorder rec;
    rec.videoChannels = bad;
    CCommandSock s;
    window.messages.clear();
    ConnectTo(s, rec);
    s.QueueJob(Login(L"pw"));
    ASSERT_TRUE(WaitNotice(kCmdLogin));
    EXPECT_EQ(FindNotice(kCmdLogin)->lParam, -2);
    EXPECT_EQ(rec.Commands(1), Commands({12, 30}));
    EXPECT_EQ(s.VideoChannels(), 0u);
    s.Close();
  }
}

TEST_F(CommandSockTest, ThreeJobsRunInOrderAbout100msApart) {
  ConnectAndLogin();
  const size_t before = recorder.Requests().size();
  for (uint32_t mask : {1u, 2u, 4u}) {
    CommandJob* job = NewCommandJob(kJobLiveRequest);
    job->param3 = mask;
    job->param6 = 1;  // no state message
    sock->QueueJob(job);
  }
  ASSERT_TRUE(window.PumpUntil([&] { return recorder.Requests().size() >= before + 3; }, 5000));
  window.PumpUntil([&] { return window.CountOf(WM_CMDSOCK_NOTIFY) >= 3; }, 2000);
  const std::vector<LoggedRequest> reqs = recorder.Requests();
  ASSERT_EQ(reqs.size(), before + 3);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(reqs[before + i].command, 15);
    EXPECT_EQ(reqs[before + i].p0, 1u << i);
  }
  for (size_t i = 1; i < 3; ++i) {
    // The ticks are taken by the recorder as it parses each request, so the gap includes delivery
    // and timer steps; hence the wide bounds around 100 ms. The unsigned subtraction stays right
    // when the tick counter wraps.
    const DWORD gap = reqs[before + i].tick - reqs[before + i - 1].tick;
    EXPECT_GE(gap, 60u);
    EXPECT_LE(gap, 600u);
  }
  EXPECT_EQ(window.CountOf(WM_CMDSOCK_NOTIFY), 3u);
  EXPECT_EQ(window.CountOf(WM_CMDSOCK_STATE), 0u);
  EXPECT_FALSE(window.messages.front().sent);  // N(4, 0) is posted
}

// The date query gets no answer and must give up after 300 ms, after which the live job behind it
// still runs. The two state messages tell the jobs apart: 0 for the failed query, 101 for the live
// request.
TEST_F(CommandSockTest, SilentRecorderTimesOutAndTheWorkerGoesOn) {
  ConnectAndLogin();
  sock->SetReplyTimeout(300);
  recorder.SetSilent(40);
  const DWORD start = GetTickCount();
  CommandJob* date = NewCommandJob(kJobRecordDate);
  date->param1 = 7;
  sock->QueueJob(date);
  CommandJob* live = NewCommandJob(kJobLiveRequest);
  live->param3 = 3;
  sock->QueueJob(live);
  ASSERT_TRUE(WaitNotice(kCmdLiveSent, 5000));
  EXPECT_LT(GetTickCount() - start, 3000u);
  EXPECT_EQ(FindNotice(kCmdRecordDate), nullptr);  // the failed query reports nothing
  ASSERT_NE(Find(WM_CMDSOCK_STATE), nullptr);      // but its state message follows
  EXPECT_EQ(Find(WM_CMDSOCK_STATE)->lParam, 0);
  EXPECT_TRUE(Find(WM_CMDSOCK_STATE)->sent);
  window.PumpUntil([&] { return window.CountOf(WM_CMDSOCK_STATE) >= 2; }, 1000);
  const RecordedMessage* lastState = nullptr;
  for (const RecordedMessage& m : window.messages)
    if (m.msg == WM_CMDSOCK_STATE) lastState = &m;
  EXPECT_EQ(lastState->lParam, 101);  // the live request's S(0, 101)
}

TEST_F(CommandSockTest, CloseEndsAWaitingJobPromptlyDropsTheQueueAndSendsBye) {
  ConnectAndLogin();
  // The reply limit is far beyond the time allowed below, so only Close can end the wait in time.
  sock->SetReplyTimeout(30000);
  recorder.SetSilent(40);
  const size_t before = recorder.Requests().size();
  sock->QueueJob(NewCommandJob(kJobRecordDate));
  CommandJob* live = NewCommandJob(kJobLiveRequest);
  live->param3 = 1;
  sock->QueueJob(live);
  // Once the recorder has logged command 40, the request is out and the silent recorder leaves the
  // worker without a reply. Closing earlier would not test a waiting job.
  ASSERT_TRUE(window.PumpUntil([&] { return recorder.Requests().size() > before; }, 5000));
  window.Pump(100);
  const DWORD start = GetTickCount();
  sock->Close();
  EXPECT_FALSE(sock->IsOpen());
  EXPECT_EQ(sock->QueuedJobs(), 0u);
  ASSERT_TRUE(WaitMessage(WM_CMDSOCK_STATE, 3000));  // the job ended
  EXPECT_LT(GetTickCount() - start, 1500u);
  ASSERT_TRUE(recorder.WaitForTrailer(1, 3000));
  EXPECT_EQ(recorder.Trailer(1), "BYE");
  // Longer than the usual gap of about 100 ms between jobs, so a live job that survived Close
  // would have gone out by now.
  window.Pump(300);
  EXPECT_EQ(recorder.Commands(1).back(), 40);  // the live job queued behind it never went out
  EXPECT_EQ(FindNotice(kCmdLiveSent), nullptr);
}

TEST_F(CommandSockTest, CloseFromTheHandlerOfTheWorkersOwnNoticeDoesNotDeadlock) {
  // The control tears the connection down inside the handler of a refused login, while the
  // worker still waits in its SendMessage and still holds the socket.
  recorder.loginReply = 0xFFFFFFFFu;
  Connect();
  window.onMessage = [&](UINT msg, WPARAM wp, LPARAM) {
    if (msg == WM_CMDSOCK_NOTIFY && wp == kCmdLogin) sock->Close();
  };
  sock->QueueJob(Login(L"pw"));
  // The worker's SendMessage is answered only when this thread pumps, which first happens in
  // WaitNotice. The live job is therefore already queued when the handler calls Close, and it must
  // be dropped with the rest.
  CommandJob* live = NewCommandJob(kJobLiveRequest);
  live->param3 = 1;
  sock->QueueJob(live);
  ASSERT_TRUE(WaitNotice(kCmdLogin));
  EXPECT_EQ(FindNotice(kCmdLogin)->lParam, -1);
  EXPECT_FALSE(sock->IsOpen());
  ASSERT_TRUE(recorder.WaitForTrailer(1, 3000));
  EXPECT_EQ(recorder.Trailer(1), "BYE");
  window.Pump(250);
  EXPECT_EQ(recorder.Commands(1), Commands({12}));
  // The handler uses sock, which TearDown resets, so it is removed first.
  window.onMessage = nullptr;
}

TEST_F(CommandSockTest, JobsForAnOldConnectionNeverReachTheNewOne) {
  ConnectAndLogin();
  sock->SetReplyTimeout(30000);
  recorder.SetSilent(40);
  sock->QueueJob(NewCommandJob(kJobRecordDate));
  ASSERT_TRUE(window.PumpUntil([&] { return recorder.Commands(1).back() == 40; }, 5000));
  CommandJob* old = NewCommandJob(kJobLiveRequest);
  old->param3 = 0x11;
  sock->QueueJob(old);
  // Reconnect while the old job still waits: the connect sequence's CreateSocket closes first.
  Connect();
  // The old job ends (and its socket closes) once its state message has been handled.
  ASSERT_TRUE(window.PumpUntil([&] { return recorder.WaitForConnection(2, 0); }, 3000));
  CommandJob* early = NewCommandJob(kJobLiveRequest);  // queued before the new login
  early->param3 = 0x22;
  sock->QueueJob(early);
  sock->QueueJob(Login(L"pw"));
  CommandJob* after = NewCommandJob(kJobLiveRequest);
  // Queued before the login has finished, yet it must go out: what counts is its place behind the
  // login job, while the job with 0x22 stood in front and is dropped.
  after->param3 = 0x33;
  sock->QueueJob(after);
  ASSERT_TRUE(WaitNotice(kCmdLiveSent, 5000));
  window.Pump(200);
  EXPECT_EQ(recorder.Commands(2), Commands({12, 30, 25, 70, 71, 72, 15}));
  for (const LoggedRequest& r : recorder.Requests())
    if (r.command == 15) {
      EXPECT_EQ(r.p0, 0x33u);
    }
  EXPECT_EQ(recorder.Trailer(1), "BYE");
}

// As with Close, the 30000 ms limit means that only the destructor can end the wait within 1500
// ms, and it must still send the closing bytes.
TEST_F(CommandSockTest, DestroyingTheSocketObjectEndsAWaitingJob) {
  ConnectAndLogin();
  sock->SetReplyTimeout(30000);
  recorder.SetSilent(40);
  sock->QueueJob(NewCommandJob(kJobRecordDate));
  ASSERT_TRUE(window.PumpUntil([&] { return recorder.Commands(1).back() == 40; }, 5000));
  const DWORD start = GetTickCount();
  sock.reset();
  EXPECT_LT(GetTickCount() - start, 1500u);
  ASSERT_TRUE(recorder.WaitForTrailer(1, 3000));
  EXPECT_EQ(recorder.Trailer(1), "BYE");
  sock.reset(new CCommandSock());  // for TearDown
}

TEST_F(CommandSockTest, PasswordIsNotKeptInTheSocketObject) {
  Connect();
  sock->QueueJob(Login(L"Zq7-unusual-pw"));
  ASSERT_TRUE(WaitNotice(kCmdLogin));
  window.Pump(150);
  // Searches the object's own bytes only, not memory it points to, for the first five characters
  // in both the narrow and the wide form.
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(sock.get());
  const size_t size = sizeof(CCommandSock);
  const char ansi[] = "Zq7-unusual-pw";
  const wchar_t wide[] = L"Zq7-unusual-pw";
  auto contains = [&](const void* needle, size_t n) {
    for (size_t i = 0; i + n <= size; ++i)
      if (std::memcmp(bytes + i, needle, n) == 0) return true;
    return false;
  };
  EXPECT_FALSE(contains(ansi, 5));  // not even a prefix
  EXPECT_FALSE(contains(wide, 5 * sizeof(wchar_t)));
}

// Each failed call returns 0 and leaves the socket usable, as the last call shows by connecting
// it. Names under .invalid are reserved and never resolve. The socket was not made non-blocking,
// so 1 means the connection is up.
TEST_F(CommandSockTest, ConnectHostRefusesMissingSocketAndUnresolvedNames) {
  EXPECT_EQ(sock->ConnectHost(L"127.0.0.1", recorder.port()), 0);  // no socket yet
  ASSERT_EQ(sock->CreateSocket(0, SOCK_STREAM, 0, nullptr), 1);
  EXPECT_EQ(sock->ConnectHost(nullptr, 1), 0);
  EXPECT_EQ(sock->ConnectHost(L"", 1), 0);
  EXPECT_EQ(sock->ConnectHost(L"no-such-host.invalid", 1), 0);
  EXPECT_EQ(sock->ConnectHost(L"127.0.0.1", recorder.port()), 1);  // blocking connect
  ASSERT_TRUE(recorder.WaitForConnection(1, 3000));
}

}  // namespace
}  // namespace testing_support
}  // namespace vesmira
