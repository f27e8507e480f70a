// Faults on request: stall, dropped connections, malformed media packets; the time limit and
// the signal that end the simulator.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "tests/native/simulator/sim_harness.h"

using namespace simtest;

namespace {

// Runs the simulator with a fault switched on, or makes it end, and checks its sockets and its log
// from outside. A connection's role follows from the order of connecting, so the clients are
// declared status, command, data. A login and then a request on the command connection start the
// media stream. wait_log gives the matching log line, or an empty string when none turns up in
// time, which is why its results are compared with "".
const std::string kH264 = std::string(VESMIRA_FIXTURES_DIR) + "/h264_baseline_352x288.264";

// The steady clock keeps changes of the system time out of the result; fractions are cut off, so
// 999.7 ms reads as 999.
int64_t elapsed_ms(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

TEST(SimulatorFault, StallAcceptsButNeverAnswers) {
  SimProcess sim({"--stall"});
  Client st(sim.port()), cmd(sim.port()), data(sim.port());
  cmd.send(login(0, "x"));
  cmd.send(request(3, 0, 15, 0));
  EXPECT_TRUE(cmd.recv_for(600).empty());
  // Bytes sent during the wait above would still be queued on this socket, so this covers about
  // 900 ms of silence since the request.
  EXPECT_TRUE(data.recv_for(300).empty());
  EXPECT_NE(sim.wait_log({"\"req\":\"login\"", "\"stalled\":true"}), "");
  // Closing the connection while the recorder stalls is noticed at once.
  cmd.close_like_control();
  EXPECT_NE(sim.wait_log({"\"conn\":\"command\"", "\"event\":\"close\""}, 1000), "");
}

TEST(SimulatorFault, DropClosesEverythingAndTheNextConnectionsFormANewSet) {
  SimProcess sim({"--drop-at", "700ms", "--h264", kH264});
  Client st(sim.port()), cmd(sim.port()), data(sim.port());
  cmd.send(login(0, "x"));
  ASSERT_EQ(cmd.recv_n(4).size(), 4u);
  cmd.send(request(1, 0, 15, 0));
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_TRUE(st.wait_closed(3000));
  EXPECT_TRUE(cmd.wait_closed(500));
  EXPECT_TRUE(data.wait_closed(500));
  EXPECT_LE(elapsed_ms(t0), 2000);
  EXPECT_NE(sim.wait_log({"\"event\":\"drop\"", "\"connections\":3"}), "");
  Client st2(sim.port()), cmd2(sim.port());
  EXPECT_NE(sim.wait_log({"\"conn\":\"status\"", "\"event\":\"accept\"", "\"set\":2"}), "");
  cmd2.send(login(0, "x"));
  EXPECT_EQ(cmd2.recv_n(4).size(), 4u);
}

// The malformed packets come in a fixed order; between them and after them the stream stays
// parseable for a receiver that knows where they are, and every channel restarts at a key frame.
TEST(SimulatorFault, BadPacketsComeInOrderAndTheStreamResumesAtAKeyFrame) {
  SimProcess sim({"--video-channels", "2", "--audio-channels", "0", "--h264", kH264, "--bad-packets",
                  "--bad-first", "300ms", "--bad-every", "0"});
  Client st(sim.port()), cmd(sim.port()), data(sim.port());
  cmd.send(login(0, "x"));
  ASSERT_EQ(cmd.recv_n(4).size(), 4u);
  cmd.send(request(3, 0, 15, 0));
  std::vector<uint8_t> b = data.recv_for(1800);
  size_t at = 0;
  std::vector<std::string> seen;
  bool after = false;
  int key_starts_after = 0, frames_after = 0;
  uint32_t big_left = 0;
  // A packet is a 20-byte header plus size bytes, and size includes the extension. The cursor
  // moves by a whole packet that fits, or by 10 when at least 20 bytes are left, so the unsigned
  // subtraction cannot wrap.
  while (b.size() - at >= 20) {
    const uint8_t* p = b.data() + at;
    int32_t ch = int32_t(le32(p));
    uint32_t size = le32(p + 8), ext = le32(p + 16);
    // The cut header is known by its place, right after the last piece of the 200000-byte frame.
    // This case comes first because the upper half of size and all of ext already belong to the
    // next packet.
    if (big_left == 0 && seen.size() == 3) {  // the cut header: 10 bytes, size's low half FFFF
      ASSERT_EQ(le32(p), 0u);
      ASSERT_EQ(p[8], 0xFF);
      ASSERT_EQ(p[9], 0xFF);
      seen.push_back("truncated");
      at += 10;
      after = true;
      continue;
    }
    if (ext == 12 && size < 12) {
      EXPECT_EQ(size, 4u);
      seen.push_back("size_below_extension");
    } else if (ch == 65) {
      seen.push_back("channel_65");
    } else if (ext == 12 && le32(p + 28) == 200000) {
      seen.push_back("frame_200000");
      EXPECT_LE(size, 131072u);
      // The 12 extension bytes are not frame data: a first packet of size 131072 carries 131060
      // bytes and leaves 68940 for the continuations.
      big_left = 200000 - (size - 12);
    } else if (big_left && ext == 0) {
      EXPECT_LE(size, 131072u);
      big_left -= std::min(big_left, size);
    } else if (after && ext == 12) {
      ++frames_after;
      // Frame data starts at 20 + 12 = 32, and the NAL header follows the four-byte start code;
      // 0x67 is an SPS.
      if (frames_after <= 2) key_starts_after += p[32 + 4] == 0x67;
    }
    if (b.size() - at - 20 < size) break;
    at += 20 + size;
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"size_below_extension", "channel_65", "frame_200000", "truncated"}));
  EXPECT_GT(frames_after, 0);
  EXPECT_EQ(key_starts_after, std::min(frames_after, 2)) << "both channels restart at a key frame";
  EXPECT_NE(sim.wait_log({"\"event\":\"bad_packets\"", "truncated_header"}), "");
}

TEST(SimulatorFault, TimeLimitEndsTheSimulator) {
  // Taken before the launch, so startup time can only lengthen the measured span and the 900 ms
  // floor still holds.
  auto t0 = std::chrono::steady_clock::now();
  SimProcess sim({"--time-limit", "1"});
  Client st(sim.port());
  EXPECT_EQ(sim.wait_exit(4000), 0);
  EXPECT_GE(elapsed_ms(t0), 900);
  EXPECT_NE(sim.wait_log({"\"event\":\"exit\"", "\"reason\":\"time_limit\""}, 100), "");
  EXPECT_TRUE(st.wait_closed(500));
}

TEST(SimulatorFault, SigtermEndsTheSimulatorPromptly) {
  SimProcess sim({});
  Client st(sim.port());
  // Waiting for the accept makes the signal reach a simulator that is serving, and keeps startup
  // out of the timing.
  ASSERT_NE(sim.wait_log({"\"event\":\"accept\""}), "");
  auto t0 = std::chrono::steady_clock::now();
  sim.terminate();
  EXPECT_LE(elapsed_ms(t0), 1000);
  EXPECT_NE(sim.wait_log({"\"event\":\"exit\"", "\"reason\":\"signal\""}, 100), "");
}

// "Accepts the first connection and refuses the second": the port refuses for a while after
// the first connection of a set, then listens again.
TEST(SimulatorFault, RefuseAfterTheFirstConnectionOfASet) {
  SimProcess sim({"--refuse-after", "1", "--refuse-for", "500ms"});
  Client st(sim.port());
  ASSERT_TRUE(st.ok());
  // A connect made before the refusal has begun could still succeed, so the log line is awaited
  // first.
  ASSERT_NE(sim.wait_log({"\"event\":\"refusing\""}), "");
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(uint16_t(sim.port()));
  EXPECT_NE(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << "the second connect is refused";
  close(fd);
  EXPECT_NE(sim.wait_log({"\"event\":\"listening_again\""}, 2000), "");
  st.close_like_control();
  Client again(sim.port());
  EXPECT_TRUE(again.ok());
}

// Clients that vanish at any point (mid-request, mid-stream, with a reset) leave the simulator
// serving the next one.
TEST(SimulatorFault, ClientsVanishingAtAnyPointDoNotDisturbTheNext) {
  SimProcess sim({"--h264", kH264, "--video-channels", "16"});
  std::vector<uint8_t> live = login(0, "x");
  std::vector<uint8_t> req = request(0xFFFF, 0, 15, 0);
  live.insert(live.end(), req.begin(), req.end());
  // Cuts login plus request after 0, 5, 10 and so on bytes; at 0 the clients connect and send
  // nothing. The clients go out of scope at the end of each round.
  for (size_t cut = 0; cut <= live.size(); cut += 5) {
    Client st(sim.port()), cmd(sim.port()), data(sim.port());
    cmd.send(std::vector<uint8_t>(live.begin(), live.begin() + long(cut)));
    if (cut % 2) data.recv_n(1000 + cut * 100, 200);
    // Lingering with a zero timeout turns the close into a reset. Round 15 reads first and then
    // resets, round 10 does neither.
    if (cut % 3 == 0) {
      linger l{1, 0};
      setsockopt(data.fd(), SOL_SOCKET, SO_LINGER, &l, sizeof l);
    }
  }
  Client st(sim.port()), cmd(sim.port()), data(sim.port());
  cmd.send(live);
  EXPECT_EQ(cmd.recv_n(4).size(), 4u);
  EXPECT_GT(data.recv_n(20, 2000).size(), 0u);
  EXPECT_TRUE(sim.running());
}
