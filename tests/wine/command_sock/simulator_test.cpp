// The command worker against the project's recorder simulator (a native program): the
// simulator's own log shows what reached it.
#include <cstdlib>
#include <string>
#include <vector>

#include "native_process.h"
#include "tests/wine/command_sock/command_sock_fixture.h"

namespace vesmira {
namespace testing_support {
namespace {

using vz_test::NativeProcess;

// Runs the command worker against a native simulator process and judges it by the simulator's log
// rather than by what the worker reports. Simulator starts the process, learns its port from a
// file and parses the log afresh on each query. SimulatorTest adds a status socket that has to
// connect before the command socket, so StartSim must come before ConnectToSim. Tests then queue
// jobs and pump the window until a notice or a log entry appears. A set number picks out the log
// lines of one login's connections, counted from 1 in a fresh simulator.
struct SimRequest {
  int set;
  int cmd;
  long t;
  std::string line;
};

// Finds the quoted key with its colon and lets strtol stop at the first character after the
// digits. For key cmd the pattern is 6 characters long, hence key.size() + 3. An absent key gives
// -1, which looks the same as a logged -1.
long Number(const std::string& line, const std::string& key) {
  const size_t at = line.find("\"" + key + "\":");
  if (at == std::string::npos) return -1;
  return std::strtol(line.c_str() + at + key.size() + 3, nullptr, 10);
}

class Simulator {
 public:
  bool Start(std::vector<std::string> args) {
    const std::string dir = NativeProcess::NativeDir();
    if (dir.empty()) return false;
    args.insert(args.begin(), {"--port-file", "port", "--log", "log", "--time-limit", "60"});
    if (!proc_.Start(dir + "/tools/simulator/vesmira-sim", args, 90)) return false;
    std::string text;
    if (!proc_.WaitForFile(proc_.WorkDir() + "/port", 10000, &text)) return false;
    port_ = static_cast<uint16_t>(std::atoi(text.c_str()));
    // atoi gives 0 for text that holds no number, so an unreadable port file counts as a failed
    // start.
    return port_ != 0;
  }
  uint16_t port() const { return port_; }
  std::vector<SimRequest> CommandRequests() {
    std::string log;
    NativeProcess::ReadUnixFile(proc_.WorkDir() + "/log", &log);
    std::vector<SimRequest> out;
    size_t pos = 0;
    while (pos < log.size()) {
      size_t end = log.find('\n', pos);
      // The simulator may still be writing, so a last line without its newline is left for the
      // next call instead of being parsed half finished.
      if (end == std::string::npos) break;
      const std::string line = log.substr(pos, end - pos);
      pos = end + 1;
      if (line.find("\"conn\":\"command\"") == std::string::npos) continue;
      if (line.find("\"req\":") == std::string::npos) continue;
      out.push_back({static_cast<int>(Number(line, "set")), static_cast<int>(Number(line, "cmd")), Number(line, "t"), line});
    }
    return out;
  }
  // Keeps log order and includes the entry for "BYE", so a count or comparison made after a close
  // has one element more than the commands sent.
  std::vector<int> Commands(int set) {
    std::vector<int> cmds;
    for (const SimRequest& r : CommandRequests())
      if (r.set == set) cmds.push_back(r.cmd);
    return cmds;
  }
  bool SawBye(int set) {
    for (const SimRequest& r : CommandRequests())
      if (r.set == set && r.line.find("\"req\":\"bye\"") != std::string::npos) return true;
    return false;
  }
  std::string Log() { return proc_.Log(); }

 private:
  NativeProcess proc_;
  uint16_t port_ = 0;
};

class SimulatorTest : public CommandSockTest {
 protected:
  // A fresh simulator with these options (the old one is stopped).
  void StartSim(const std::vector<std::string>& args) {
    // The skip, like a failed ASSERT below, returns from this helper only. Each test has to look
    // at IsSkipped() itself before it touches sim, which is still null then.
    if (NativeProcess::NativeDir().empty()) GTEST_SKIP() << "no native build tree for the simulator";
    // Clearing first destroys the old simulator before the new object is built; reset(new ...)
    // alone would do it the other way round.
    sim.reset();
    sim.reset(new Simulator());
    ASSERT_TRUE(sim->Start(args)) << sim->Log();
  }
  // The simulator takes connections in the control's order: status first, then command.
  void ConnectToSim(CCommandSock& s) {
    // On the first call status is INVALID_SOCKET and closesocket merely fails. The connect below
    // blocks, so the status connection is established before the command socket starts its own.
    closesocket(status);
    status = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(sim->port());
    ASSERT_EQ(connect(status, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    s.SetNotifyWindow(window.hwnd());
    ASSERT_EQ(s.CreateSocket(0, SOCK_STREAM, 0, nullptr), 1);
    ASSERT_TRUE(s.SetNonBlocking());
    s.ConnectHost(L"127.0.0.1", sim->port());
    ASSERT_TRUE(WaitSocketConnected(s.Socket(), 2000));
  }
  void TearDown() override {
    CommandSockTest::TearDown();
    closesocket(status);
  }
  // Pumps while it polls, so notices to the window are still recorded during the wait.
  bool WaitForSimCommands(int set, size_t n, DWORD ms) {
    return window.PumpUntil([&] { return sim->Commands(set).size() >= n; }, ms);
  }

  std::unique_ptr<Simulator> sim;
  SOCKET status = INVALID_SOCKET;
};

TEST_F(SimulatorTest, LoginSequencesAskWhatTheVersionGatesAllow) {
  struct Case {
    const char* version;
    std::vector<int> plain;
    std::vector<int> account;
  };
  // The v5.1 row tells the two logins apart: commands 70 to 72 follow an account login but not a
  // plain one. v5.0 sends them after both, v4.9 after neither.
  const Case cases[] = {
      {"v5.0", {12, 30, 25, 70, 71, 72}, {12, 30, 25, 70, 71, 72}},
      {"v5.1", {12, 30, 25}, {12, 30, 25, 70, 71, 72}},
      {"v4.9", {12, 30, 25}, {12, 30, 25}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    StartSim({"--version", c.version, "--video-channels", "8", "--audio-channels", "2"});
    if (IsSkipped() || HasFatalFailure()) return;
    for (int set = 1; set <= 2; ++set) {
      CCommandSock s;
      // A login notice left from an earlier round would satisfy WaitNotice at once.
      window.messages.clear();
      ConnectToSim(s);
      s.QueueJob(Login(L"pw", set == 1 ? 0 : 2));
      const uint32_t code = set == 1 ? kCmdLogin : kCmdAccountLogin;
      ASSERT_TRUE(WaitNotice(code, 8000));
      EXPECT_EQ(FindNotice(code)->lParam, 0);
      EXPECT_EQ(s.VideoChannels(), 8u);
      EXPECT_EQ(s.AudioChannels(), 2u);
      // Time for a surplus request to reach the log before the close; without it a command too
      // many could go unnoticed.
      window.Pump(250);
      s.Close();
      closesocket(status);
      // Keeps ConnectToSim and TearDown from closing the same handle value again, which Winsock
      // may have given to another socket by then.
      status = INVALID_SOCKET;
      ASSERT_TRUE(window.PumpUntil([&] { return sim->SawBye(set); }, 5000)) << "no BYE";
      std::vector<int> cmds = sim->Commands(set);
      ASSERT_FALSE(cmds.empty());
      cmds.pop_back();  // the "bye"
      EXPECT_EQ(cmds, set == 1 ? c.plain : c.account);
    }
  }
}

TEST_F(SimulatorTest, LoginRepliesGiveTheirNotices) {
  struct Case {
    const char* reply;
    uint32_t code;
    int32_t value;
  };
  // Replies 0 and 2 both count as success with value 0, 102 becomes a notice code of its own, and
  // negative replies pass through as the value of the login notice.
  const Case cases[] = {
      {"0", kCmdLogin, 0}, {"2", kCmdLogin, 0}, {"102", kCmdPasswordRefused, 0}, {"-1", kCmdLogin, -1}, {"-2", kCmdLogin, -2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    StartSim({"--login-reply", c.reply});
    if (IsSkipped() || HasFatalFailure()) return;
    CCommandSock s;
    window.messages.clear();
    ConnectToSim(s);
    s.QueueJob(Login(L"pw"));
    // Waits for whichever notice comes first, so a wrong code fails in the comparison below and
    // not as a timeout. The further 200 ms would reveal a second notice.
    ASSERT_TRUE(window.PumpUntil([&] { return window.CountOf(WM_CMDSOCK_NOTIFY) > 0; }, 8000));
    window.Pump(200);
    ASSERT_EQ(window.CountOf(WM_CMDSOCK_NOTIFY), 1u);
    EXPECT_EQ(Find(WM_CMDSOCK_NOTIFY)->wParam, c.code);
    EXPECT_EQ(Find(WM_CMDSOCK_NOTIFY)->lParam, c.value);
    s.Close();
    closesocket(status);
    status = INVALID_SOCKET;
  }
}

TEST_F(SimulatorTest, ThreeJobsReachTheRecorderInOrderAbout100msApart) {
  StartSim({});
  if (IsSkipped()) return;
  ConnectToSim(*sock);
  sock->QueueJob(Login(L"pw"));
  ASSERT_TRUE(WaitNotice(kCmdLogin, 8000));
  // The jobs are queued back to back, so the spacing measured below can only arise after queuing.
  for (uint32_t mask : {0x1u, 0x3u, 0x7u}) {
    CommandJob* job = NewCommandJob(kJobLiveRequest);
    job->param3 = mask;
    sock->QueueJob(job);
  }
  // Nine entries are six login commands, as in the v5.0 row above, plus the three live requests.
  ASSERT_TRUE(WaitForSimCommands(1, 9, 5000));
  std::vector<SimRequest> live;
  for (const SimRequest& r : sim->CommandRequests())
    if (r.cmd == 15) live.push_back(r);
  ASSERT_EQ(live.size(), 3u);
  const long masks[] = {1, 3, 7};
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(Number(live[i].line, "mask"), masks[i]);
  for (size_t i = 1; i < 3; ++i) {
    // Times are taken as the simulator logged them, so the lower bound stays well under 100 to
    // allow for uneven delivery.
    EXPECT_GE(live[i].t - live[i - 1].t, 60);
    EXPECT_LE(live[i].t - live[i - 1].t, 600);
  }
}

TEST_F(SimulatorTest, StalledRecorderNeitherHangsTheWorkerNorTheClose) {
  StartSim({"--stall"});
  if (IsSkipped()) return;
  ConnectToSim(*sock);
  sock->SetReplyTimeout(500);
  const DWORD start = GetTickCount();
  sock->QueueJob(Login(L"pw"));
  ASSERT_TRUE(WaitNotice(kCmdLogin, 5000));
  // A reply of -2 gives this same value, so the elapsed time is checked as well: above the 500 ms
  // limit but far below the default waits.
  EXPECT_EQ(FindNotice(kCmdLogin)->lParam, -2);
  EXPECT_LT(GetTickCount() - start, 3000u);

  // With a long limit, closing the socket ends the waiting job at once, and "BYE" goes out.
  window.messages.clear();
  sock->SetReplyTimeout(60000);
  sock->QueueJob(Login(L"pw"));
  // The first login is entry 1 and this one entry 2. Seeing it logged proves the request went out,
  // so Close meets a job that is waiting for its reply.
  ASSERT_TRUE(WaitForSimCommands(1, 2, 5000));
  window.Pump(100);
  const DWORD closing = GetTickCount();
  sock->Close();
  ASSERT_TRUE(WaitNotice(kCmdLogin, 3000));
  // 1500 ms is far below the 60000 ms reply limit, so the notice must result from the close and
  // not from the limit running out.
  EXPECT_LT(GetTickCount() - closing, 1500u);
  ASSERT_TRUE(window.PumpUntil([&] { return sim->SawBye(1); }, 5000));
}

}  // namespace
}  // namespace testing_support
}  // namespace vesmira
