// One recorder session against the simulator over real TCP: the three connections in order, the
// login and live request from the command encoders, status messages through the status parser and
// the media stream through the cutter, with and without the simulator's bad packets.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "net/core/command_protocol.h"
#include "net/core/media_stream_cutter.h"
#include "net/core/status_protocol.h"

// posix_spawn gets this pointer, so the simulator runs with the test's own environment. POSIX
// leaves it to the program to declare the variable.
extern char** environ;

namespace {

using namespace vesmira;
using Clock = std::chrono::steady_clock;

// The steady clock is cut to 32 bits, so the value wraps about every 49.7 days and only
// differences between two readings mean anything.
uint32_t NowMs() {
  return static_cast<uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count());
}

// Owns one simulator process and its temporary directory. The constructor does not wait for the
// child to be ready: Port() polls for the file that names the port, so it has to be called before
// connecting.
class Simulator {
 public:
  explicit Simulator(std::vector<std::string> extra) {
    // mkdtemp replaces the X's in place, so the template must be a writable array and not a string
    // literal.
    char tmpl[] = "/tmp/net-sim-XXXXXX";
    dir_ = mkdtemp(tmpl);
    std::vector<std::string> args = {VESMIRA_SIM_PATH, "--port", "0", "--port-file",
                                     dir_ + "/port", "--log", dir_ + "/log", "--time-limit", "40"};
    args.insert(args.end(), extra.begin(), extra.end());
    // These pointers lead into the strings of args, so args must not change after the loop. The
    // closing null marks the end of the list for posix_spawn.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    // On failure pid_ is -1, which makes Port() return 0 at once and the destructor skip the kill.
    if (posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
  }
  ~Simulator() {
    // A pid of -1 must not reach kill, where it means every process the user may signal.
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      // Waiting reaps the child and makes sure it has stopped writing to the directory before rm
      // removes it.
      waitpid(pid_, &status, 0);
    }
    std::string cmd = "rm -rf '" + dir_ + "'";
    if (std::system(cmd.c_str()) != 0) {
    }
  }
  int Port() {
    // Up to 100 tries 50 ms apart, about 5 s in all. The file may be absent or still empty at
    // first; both fail the read and lead to another try. The result is 0 when no port turns up.
    for (int i = 0; i < 100 && pid_ > 0; ++i) {
      std::ifstream f(dir_ + "/port");
      int port = 0;
      if (f >> port && port > 0) return port;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return 0;
  }
  // Reads the log as it stands at the call, so a test can add it to a failure message while the
  // simulator still runs. A log that cannot be opened gives an empty string.
  std::string Log() const {
    std::ifstream f(dir_ + "/log");
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }

 private:
  pid_t pid_ = -1;
  std::string dir_;
};

int ConnectTo(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  // A blocking recv gives up after 3 s without data, so a silent simulator ends in a short read
  // and a failed assertion instead of a hung test.
  timeval tv{3, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  return fd;
}

bool SendAll(int fd, const uint8_t* p, size_t n) {
  while (n > 0) {
    // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer into
    // an error return; without it SIGPIPE would end the whole test program.
    const ssize_t r = send(fd, p, n, MSG_NOSIGNAL);
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

bool SendHeader(int fd, const CommandHeader& h) {
  uint8_t b[kCommandHeaderSize];
  EncodeCommandHeader(h, b, sizeof b);
  return SendAll(fd, b, sizeof b);
}

// Returns fewer than n bytes when the peer closes, an error occurs or the receive timeout runs
// out. Callers pass the real size on, so the reply parser sees the short read.
std::vector<uint8_t> ReadExactly(int fd, size_t n) {
  std::vector<uint8_t> out(n);
  size_t got = 0;
  while (got < n) {
    const ssize_t r = recv(fd, out.data() + got, n - got, 0);
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  out.resize(got);
  return out;
}

class CountingSink : public MediaStreamSink {
 public:
  int stream_resets = 0, channel_resets = 0, mismatches = 0, audio = 0, frames = 0;
  // Frames per slot since the last stream reset. In a session without resets these are the totals,
  // and after a reset they show whether each channel came back.
  int frames_after_reset[kFrameSlotCount] = {};
  int keys = 0;
  void OnStreamReset() override {
    ++stream_resets;
    std::memset(frames_after_reset, 0, sizeof frames_after_reset);
  }
  void OnChannelReset(int) override { ++channel_resets; }
  void OnViewSwitch(int) override {}
  void OnChannelText(int, int) override {}
  void OnStreamTime(int, uint32_t) override {}
  void OnCodecSeen(int) override {}
  void OnAudio(FrameRecord&, const uint8_t*, uint32_t, int) override { ++audio; }
  // Returning true asks the cutter to reset the stream, which is the answer to a frame whose
  // length differs from the announced one. Such a frame counts as a mismatch and not in frames.
  bool OnFrameComplete(FrameRecord& slot, int, int, bool match) override {
    if (!match) {
      ++mismatches;
      return true;
    }
    ++frames;
    keys += slot.key ? 1 : 0;
    ++frames_after_reset[slot.channel];
    return false;
  }
};

struct Session {
  std::vector<StatusNotice> notices;
  CountingSink sink;
  DvrInfo info{};
  char version[kVersionTextSize] = {};
  // Starts at a value other than the 0 the test expects, so a login reply that was never parsed
  // cannot pass for success.
  uint32_t login_reply = 0xFFFF;
};

// Connects status, command and data in that order, logs in, asks for live video on mask, and runs
// the status and data connections through the parsers for `seconds`.
void RunSession(int port, uint32_t mask, double seconds, Session* s) {
  const int status = ConnectTo(port);
  // A failed ASSERT here leaves RunSession only. The calling test goes on with whatever the
  // session has gathered so far.
  ASSERT_GE(status, 0);
  const int command = ConnectTo(port);
  ASSERT_GE(command, 0);
  const int data = ConnectTo(port);
  ASSERT_GE(data, 0);

  uint8_t keep_alive[kKeepAliveSize];
  EncodeKeepAlive(keep_alive, sizeof keep_alive);
  ASSERT_TRUE(SendAll(status, keep_alive, sizeof keep_alive));

  uint8_t login[kLoginRequestSize];
  ASSERT_EQ(EncodeLogin("", 0, login, sizeof login), kLoginRequestSize);
  ASSERT_TRUE(SendAll(command, login, sizeof login));
  // Each reply is read in full before the next request goes out, which keeps the fixed-size
  // replies in step with the requests on this connection.
  const auto reply = ReadExactly(command, kResultReplySize);
  ASSERT_TRUE(ParseResultReply(reply.data(), reply.size(), &s->login_reply));
  ASSERT_TRUE(SendHeader(command, MakeRecorderInfoRequest()));
  const auto info = ReadExactly(command, kDvrInfoReplySize);
  ASSERT_EQ(ParseDvrInfo(info.data(), info.size(), &s->info), DvrInfoResult::Ok);
  ASSERT_TRUE(SendHeader(command, MakeVersionRequest()));
  const auto version = ReadExactly(command, kVersionReplySize);
  ASSERT_TRUE(ParseVersionReply(version.data(), version.size(), s->version));
  ASSERT_TRUE(SendHeader(command, MakeLiveRequest(mask)));

  std::vector<uint8_t> buffer(kStreamReceiveBufferSize);
  std::vector<std::unique_ptr<uint8_t[]>> storage;
  // The slots hold plain pointers and storage owns the memory, so storage has to live as long as
  // the cutter is in use. Growing the vector moves the owners, not the arrays.
  FrameRecord slots[kFrameSlotCount] = {};
  for (auto& slot : slots) {
    storage.emplace_back(new uint8_t[kFrameSlotSize]);
    slot.data = storage.back().get();
  }
  MediaStreamCutter cutter;
  ASSERT_TRUE(cutter.Start(slots));
  StatusStreamParser parser;
  // Carries the last record from message to message, so that only changed fields give a notice. It
  // starts as zeros, so a first record's zero fields count as unchanged.
  DvrStatusRecord kept{};
  uint32_t fill = 0, read = 0;

  const auto end = Clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
  auto next_keep_alive = Clock::now() + std::chrono::seconds(5);
  while (Clock::now() < end) {
    // The 100 ms limit lets the loop check the end time and the keep-alive even when neither
    // connection has data.
    pollfd fds[2] = {{status, POLLIN, 0}, {data, POLLIN, 0}};
    poll(fds, 2, 100);
    if (Clock::now() >= next_keep_alive) {
      ASSERT_TRUE(SendAll(status, keep_alive, sizeof keep_alive));
      next_keep_alive += std::chrono::seconds(5);
    }
    if (fds[0].revents & POLLIN) {
      uint8_t b[512];
      const ssize_t n = recv(status, b, sizeof b, MSG_DONTWAIT);
      ASSERT_GT(n, 0) << "status connection closed";
      size_t pos = 0;
      // One read can hold several messages or part of one. Feed stops after each message and
      // reports the bytes it used; on NeedMore the parser itself keeps the unfinished part.
      while (pos < static_cast<size_t>(n)) {
        size_t used = 0;
        StatusMessage m;
        const StatusParseResult r = parser.Feed(b + pos, static_cast<size_t>(n) - pos, &used, &m);
        pos += used;
        ASSERT_NE(r, StatusParseResult::LinkLost);
        if (r == StatusParseResult::NeedMore) break;
        StatusNotice out[kMaxStatusNotices];
        const size_t k = StatusMessageNotices(m, &kept, out);
        s->notices.insert(s->notices.end(), out, out + k);
      }
    }
    if (fds[1].revents & POLLIN) {
      const ssize_t n = recv(data, buffer.data() + fill, kStreamReceiveBufferSize - fill, MSG_DONTWAIT);
      ASSERT_GT(n, 0) << "data connection closed";
      fill += static_cast<uint32_t>(n);
      // fill is the end of the received bytes and read the start of the unparsed ones. Compacting
      // first moves the unparsed bytes to the front when the buffer has filled far enough, and
      // changes both offsets before Parse uses them.
      MediaStreamCutter::Compact(buffer.data(), &fill, &read);
      cutter.Parse(buffer.data(), fill, &read, s->info.video_channels, s->info.audio_channels,
                   NowMs(), &s->sink);
    }
  }
  close(data);
  close(command);
  close(status);
}

std::string Fixture(const char* name) { return std::string(VESMIRA_FIXTURES) + "/" + name; }

// The first status9 changes value, alarm and video, giving codes 8, 6 and 4 and then 12. The
// second repeats the same fields in a longer body, so only 12 follows. msg79 gives {14, 3}.
TEST(SimulatorSession, CleanLiveStreamAndStatusMessages) {
  Simulator sim({"--video-channels", "4", "--audio-channels", "2", "--h264",
                 Fixture("h264_baseline_352x288.264"), "--audio", Fixture("ulaw_8k_mono_tone.raw"),
                 "--at", "login+300ms:status9 video=0xF alarm=1 value=7", "--at",
                 "login+600ms:status9 video=0xF alarm=1 value=7 len1=40 len2=8", "--at",
                 "login+900ms:msg79 0x3"});
  const int port = sim.Port();
  ASSERT_GT(port, 0);
  Session s;
  RunSession(port, 0xF, 3.0, &s);
  EXPECT_EQ(s.login_reply, 0u);
  EXPECT_EQ(s.info.video_channels, 4u);
  EXPECT_EQ(s.info.audio_channels, 2u);
  EXPECT_STREQ(s.version, "v5.0");

  std::vector<std::pair<uint32_t, uint32_t>> got;
  for (const auto& n : s.notices) got.push_back({n.code, n.value});
  const std::vector<std::pair<uint32_t, uint32_t>> expect = {
      {8, 7}, {6, 1}, {4, 0xF}, {12, 0}, {12, 0}, {14, 3}};
  EXPECT_EQ(got, expect) << sim.Log();

  // Four channels at 25 fps for about 3 s, audio on the first two, nothing reset.
  EXPECT_GT(s.sink.frames, 4 * 25) << sim.Log();
  // About 75 frames per channel are due in 3 s; asking for more than 20 leaves room for a slow
  // machine.
  for (int ch = 0; ch < 4; ++ch) EXPECT_GT(s.sink.frames_after_reset[ch], 20) << ch;
  for (int ch = 4; ch < kFrameSlotCount; ++ch) EXPECT_EQ(s.sink.frames_after_reset[ch], 0) << ch;
  EXPECT_GT(s.sink.keys, 0);
  EXPECT_GT(s.sink.audio, 0);
  EXPECT_EQ(s.sink.stream_resets, 0);
  EXPECT_EQ(s.sink.channel_resets, 0);
  EXPECT_EQ(s.sink.mismatches, 0);
}

TEST(SimulatorSession, BadPacketsNeitherStopNorStallTheStream) {
  Simulator sim({"--video-channels", "4", "--audio-channels", "2", "--h264",
                 Fixture("h264_baseline_352x288.264"), "--bad-packets", "--bad-first", "0.8",
                 "--bad-every", "2.0"});
  const int port = sim.Port();
  ASSERT_GT(port, 0);
  Session s;
  RunSession(port, 0xF, 4.5, &s);
  // Injections at 0.8 and 2.8 s (the simulator then holds 300 ms and restarts at key frames, one
  // a second): each resets the stream, and the frames go on after the last one on every channel.
  EXPECT_GE(s.sink.stream_resets, 2) << sim.Log();
  // Even if the restart after the hold, at 3.1 s, waits a full second for a key frame, 0.4 s
  // remain: about 10 frames per channel at 25 fps. The next injection would come at 4.8 s, after
  // the run.
  for (int ch = 0; ch < 4; ++ch) EXPECT_GT(s.sink.frames_after_reset[ch], 3) << ch << "\n" << sim.Log();
  EXPECT_GT(s.sink.frames, 4 * 25);
}

}  // namespace
