// CControlSock and CTcpDataSock against the recorder simulator (a native program): the keep-alive
// schedule and the microphone packets as the simulator logged them, and its status messages as
// the notices the control window receives.
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "control/core/private_messages.h"
#include "native_process.h"
#include "net/win/control_sock.h"
#include "net/win/recorder_socket.h"
#include "net/win/tcp_data_sock.h"
#include "tests/wine/net_sockets/loopback_peer.h"

namespace {

using namespace vesmira;
using namespace nettest;
using vz_test::NativeProcess;

// The search pattern is the key between two quotes plus a colon, so the digits begin key.size() +
// 3 characters after the match: for n that is 4 characters, the length of "n":. The opening quote
// keeps n from matching the tail of a longer key. A missing key gives -1.
long Number(const std::string& line, const std::string& key) {
  const size_t at = line.find("\"" + key + "\":");
  if (at == std::string::npos) return -1;
  return std::strtol(line.c_str() + at + key.size() + 3, nullptr, 10);
}

class SimSocketsTest : public ::testing::Test {
 protected:
  void StartSim(std::vector<std::string> args) {
    const std::string dir = NativeProcess::NativeDir();
    if (dir.empty()) GTEST_SKIP() << "no native build tree for the simulator";
    // The shared options go in front, so a test's own arguments follow them on the command line.
    args.insert(args.begin(), {"--port-file", "port", "--log", "log", "--time-limit", "60",
                               "--video-channels", "4", "--audio-channels", "2"});
    ASSERT_TRUE(proc_.Start(dir + "/tools/simulator/vesmira-sim", args, 90)) << proc_.Error();
    std::string text;
    // The port is not known beforehand; the simulator writes it to a file, and waiting for that
    // file also holds back the first connect.
    ASSERT_TRUE(proc_.WaitForFile(proc_.WorkDir() + "/port", 10000, &text)) << proc_.Log();
    port_ = static_cast<uint32_t>(std::atoi(text.c_str()));
    // atoi gives 0 for text that does not start with a number, so this also catches an empty or
    // garbled port file.
    ASSERT_NE(port_, 0u);
  }

  // The three connections in the order the connect sequence opens them.
  void ConnectAll() {
    // The link-lost event is manual-reset: a loss at any moment stays visible to a check at the
    // end of the test. The data event is auto-reset, so one successful wait consumes the signal.
    link_lost_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    data_event_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    status_.SetLinkLostEvent(link_lost_);
    status_.SetNotifyWindow(window_.Handle());
    ASSERT_EQ(status_.CreateSocket(0, SOCK_STREAM, 0, nullptr), 1);
    // Non-blocking mode comes before the connect, so the time limit of WaitSocketConnected governs
    // the attempt instead of the system's own connect timeout.
    ASSERT_TRUE(SetSocketNonBlocking(status_.GetSocket()));
    status_.ConnectHost(L"127.0.0.1", port_);
    ASSERT_TRUE(WaitSocketConnected(status_.GetSocket(), 1000));
    ASSERT_EQ(status_.StartThread(), 1);

    command_ = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_TRUE(SetSocketNonBlocking(command_));
    ConnectRecorderHost(command_, L"127.0.0.1", port_);
    ASSERT_TRUE(WaitSocketConnected(command_, 1000));

    data_.SetDataEvent(data_event_);
    ASSERT_EQ(data_.CreateSocket(0, SOCK_STREAM, 0, nullptr), 1);
    ASSERT_TRUE(SetSocketNonBlocking(data_.GetSocket()));
    data_.ConnectHost(L"127.0.0.1", port_);
    ASSERT_TRUE(WaitSocketConnected(data_.GetSocket(), 1000));
    ASSERT_EQ(data_.StartThread(), 1);
    EXPECT_EQ(status_.SendKeepAlive(), 1);
  }

  // The sockets close before the event handles, because the threads started in ConnectAll may
  // still signal those events. The null tests cover a setup that stopped early.
  void TearDown() override {
    data_.Close();
    CloseRecorderSocket(command_);
    status_.Close();
    if (link_lost_) CloseHandle(link_lost_);
    if (data_event_) CloseHandle(data_event_);
  }

  // Reads the whole log afresh on every call. The simulator may still be writing, so a last line
  // without its newline is left out rather than returned half finished.
  std::vector<std::string> LogLines(const std::string& needle) {
    std::string log;
    NativeProcess::ReadUnixFile(proc_.WorkDir() + "/log", &log);
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos < log.size()) {
      const size_t end = log.find('\n', pos);
      if (end == std::string::npos) break;
      const std::string line = log.substr(pos, end - pos);
      if (line.find(needle) != std::string::npos) out.push_back(line);
      pos = end + 1;
    }
    return out;
  }

  // Declared first, so that Winsock starts before the socket members are built and is cleaned up
  // after they are destroyed.
  WinsockSession winsock_;
  NativeProcess proc_;
  uint32_t port_ = 0;
  NoticeWindow window_;
  HANDLE link_lost_ = nullptr;
  HANDLE data_event_ = nullptr;
  CControlSock status_;
  SOCKET command_ = INVALID_SOCKET;
  CTcpDataSock data_;
};

TEST_F(SimSocketsTest, KeepAliveRightAfterTheConnectThenEveryFiveSeconds) {
  StartSim({});
  ConnectAll();
  // The count of 1000 is out of reach on purpose, so the time limit ends the wait.
  window_.WaitFor(WM_CTLSOCK_NOTIFY, 1000, 22500);  // pumps messages for 22.5 s
  EXPECT_EQ(WaitForSingleObject(link_lost_, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  const auto lines = LogLines("\"req\":\"keepalive\"");
  // Gaps of 5 s put keep-alives at 0, 5, 10, 15 and 20 s, which makes five; with gaps of 6.8 s the
  // last falls at 20.4 s, and there are still four.
  ASSERT_GE(lines.size(), 4u) << proc_.Log();
  EXPECT_EQ(Number(lines[0], "n"), 1);
  EXPECT_LE(Number(lines[0], "since_accept_ms"), 1500) << lines[0];
  for (size_t i = 1; i < lines.size(); ++i) {
    const long gap = Number(lines[i], "gap_ms");
    // 5 s after the previous one, seen on 1-second waits; slack for a loaded machine.
    EXPECT_GE(gap, 4800) << lines[i];
    EXPECT_LE(gap, 6800) << lines[i];
  }
}

TEST_F(SimSocketsTest, StatusMessagesReachTheWindowAndMicrophonePacketsArriveWhole) {
  // The steps are 300 ms apart, which fixes the order in which the messages arrive.
  StartSim({"--at", "1500ms:status9 video=0xF sensor=3 motion=2", "--at", "1800ms:msg79 0x5",
            "--at", "2100ms:msg8", "--at", "2400ms:msg6"});
  ConnectAll();
  const auto notices = window_.WaitFor(WM_CTLSOCK_NOTIFY, 7, 8000);
  std::vector<std::pair<WPARAM, LPARAM>> got;
  for (const auto& n : notices) got.push_back({n.wparam, n.lparam});
  // The status message yields the first four pairs: sensor 3, motion 2, video 0xF and the closing
  // 12. Message 79 passes its value 5 on as notice 14; messages 8 and 6 become 10 and 11.
  const std::vector<std::pair<WPARAM, LPARAM>> expect = {
      {5, 3}, {9, 2}, {4, 0xF}, {12, 0}, {14, 5}, {10, 0}, {11, 0}};
  EXPECT_EQ(got, expect) << proc_.Log();

  std::vector<uint8_t> audio(1024, 0x7F);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(data_.SendMicrophoneAudio(audio.data(), 1024), 1);
  // The simulator is another process and needs time to receive the packets and log them before the
  // log is read.
  Sleep(500);
  const auto mic = LogLines("\"req\":\"mic\"");
  ASSERT_EQ(mic.size(), 3u) << proc_.Log();
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(Number(mic[i], "seq"), i);
    EXPECT_EQ(Number(mic[i], "audio_bytes"), 1024);
    EXPECT_EQ(Number(mic[i], "ext"), 0);
  }
  EXPECT_TRUE(LogLines("mic_bad_header").empty());
}

}  // namespace
