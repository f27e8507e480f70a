// Connection roles, keep-alive accounting, status messages on command, NVR request, listeners.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "tests/native/simulator/sim_harness.h"

using namespace simtest;

// Checks from the log which role the simulator gives to a connection, and byte for byte what it
// sends on the status connection when a control file or a schedule tells it to. Roles go by order
// of connecting: status, command, data; but a connection whose first bytes are an HTTP GET turns
// into an NVR one and gives its place back. The pauses between connects let one be accepted before
// the next arrives. Expected status messages are put together from header and the bytes that
// follow it.
static void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Three 32-bit words, low byte first: header(79, 3, 0) gives 4F 00 00 00 03 00 00 00 and four zero
// bytes.
static std::vector<uint8_t> header(uint32_t a, uint32_t b, uint32_t c) {
  std::vector<uint8_t> v;
  for (uint32_t x : {a, b, c})
    for (int i = 0; i < 4; ++i) v.push_back(uint8_t(x >> (8 * i)));
  return v;
}

TEST(SimulatorLink, ConnectionsTakeRolesInOrderAndKeepAlivesAreCounted) {
  SimProcess sim({});
  {
    Client st(sim.port());
    sleep_ms(50);
    Client cmd(sim.port());
    sleep_ms(50);
    Client data(sim.port());
    EXPECT_NE(sim.wait_log({"\"conn\":\"status\"", "\"event\":\"accept\"", "\"id\":1", "\"set\":1"}), "");
    EXPECT_NE(sim.wait_log({"\"conn\":\"command\"", "\"event\":\"accept\"", "\"id\":2"}), "");
    EXPECT_NE(sim.wait_log({"\"conn\":\"data\"", "\"event\":\"accept\"", "\"id\":3"}), "");
    for (int i = 0; i < 3; ++i) {
      // Twelve zero bytes count as a keep-alive; the pause sets the gap that the log must report.
      st.send(std::vector<uint8_t>(12, 0));
      sleep_ms(300);
    }
    std::string third = sim.wait_log({"\"req\":\"keepalive\"", "\"n\":3"});
    // Stops the test before field and std::stoi would have to work on an empty line.
    ASSERT_NE(third, "");
    int gap = std::stoi(field(third, "gap_ms"));
    EXPECT_GE(gap, 250);
    EXPECT_LE(gap, 2000);
    EXPECT_NE(sim.wait_log({"\"req\":\"keepalive\"", "\"n\":1", "since_accept_ms"}), "");
    // The control's close of each socket sends "BYE" first.
    st.close_like_control();
    cmd.close_like_control();
    data.close_like_control();
    EXPECT_NE(sim.wait_log({"\"conn\":\"status\"", "\"req\":\"bye\""}), "");
    EXPECT_NE(sim.wait_log({"\"conn\":\"command\"", "\"req\":\"bye\""}), "");
    EXPECT_NE(sim.wait_log({"\"conn\":\"data\"", "\"req\":\"bye\""}), "");
    EXPECT_NE(sim.wait_log({"\"conn\":\"status\"", "\"event\":\"close\"", "\"keepalives\":3"}), "");
  }
  // The next connections form a new set, status first.
  Client st2(sim.port());
  EXPECT_NE(sim.wait_log({"\"conn\":\"status\"", "\"event\":\"accept\"", "\"set\":2"}), "");
}

TEST(SimulatorLink, NvrRequestIsRecognisedByItsFirstBytesAndAnswered) {
  SimProcess sim({"--fps", "50"});
  Client nvr(sim.port());
  nvr.send(std::string("GET /video HTTP/1.0\r\n\r\n"));
  std::vector<uint8_t> got = nvr.recv_n(200, 2000);
  std::string text(got.begin(), got.end());
  // rfind with position 0 can match just at the start, so this is a prefix test.
  EXPECT_EQ(text.rfind("HTTP/1.0 200", 0), 0u) << text;
  std::string l = sim.wait_log({"\"conn\":\"nvr\"", "\"req\":\"get\""});
  EXPECT_EQ(field(l, "path"), "/video");
  EXPECT_EQ(field(l, "exact"), "true");
  // The NVR connection took no place in the set: the next three are status, command, data.
  Client st(sim.port()), cmd(sim.port());
  EXPECT_NE(sim.wait_log({"\"conn\":\"status\"", "\"event\":\"accept\"", "\"id\":2"}), "");
  EXPECT_NE(sim.wait_log({"\"conn\":\"command\"", "\"event\":\"accept\"", "\"id\":3"}), "");
}

TEST(SimulatorLink, NvrBehindAStatusConnectionShiftsRolesBack) {
  SimProcess sim({});
  Client st(sim.port());
  sleep_ms(50);
  Client nvr(sim.port());  // taken for the command connection until its first bytes
  sleep_ms(50);
  nvr.send(std::string("GET /video HTTP/1.0\r\n\r\n"));
  EXPECT_NE(sim.wait_log({"\"conn\":\"nvr\"", "\"event\":\"role\"", "\"was\":\"command\""}), "");
  // The NVR connection keeps id 2 but has freed the command place, so this one gets id 3 and that
  // role.
  Client cmd(sim.port());
  EXPECT_NE(sim.wait_log({"\"conn\":\"command\"", "\"event\":\"accept\"", "\"id\":3"}), "");
}

TEST(SimulatorLink, StatusMessagesGoOutOnCommandOfTheControlFile) {
  SimProcess probe({});  // only for a private folder
  std::string ctl = probe.dir() + "/control.txt";
  SimProcess sim({"--control", ctl});
  Client st(sim.port());
  // The status connection must be known before the lines are written, or the messages would have
  // no receiver.
  ASSERT_NE(sim.wait_log({"\"conn\":\"status\"", "\"event\":\"accept\""}), "");
  {
    std::ofstream f(ctl, std::ios::app);
    f << "status9 video=0xF alarm=2 sensor=1 motion=4 record=8 value=0x01020304 len2=8\n"
      << "msg6\nmsg8\nmsg79 3\nstatus9 len1=4 video=0xFFFF\nmsg 77 5 6\n";
  }
  // 44 bytes for the first status9, 36 for three bare headers, 16 for the shortened status9 and 12
  // for the raw message: 108.
  std::vector<uint8_t> r = st.recv_n(12 + 24 + 8 + 12 * 3 + 12 + 4 + 12, 3000);
  ASSERT_EQ(r.size(), 12u + 24 + 8 + 36 + 16 + 12);
  std::vector<uint8_t> expect = header(9, 24, 8);
  // Sensor, alarm, video and motion take 16 bits each, then record stands at offset 8 and value at
  // 12, low byte first. The initialiser leaves the last 8 bytes zero.
  const uint8_t rec[24] = {1, 0, 2, 0, 0xF, 0, 4, 0, 8, 0, 0, 0, 4, 3, 2, 1};
  expect.insert(expect.end(), rec, rec + 24);
  expect.insert(expect.end(), 8, 0);
  for (auto h : {header(6, 0, 0), header(8, 0, 0), header(79, 3, 0), header(9, 4, 0)})
    expect.insert(expect.end(), h.begin(), h.end());
  // The video mask belongs at offset 4, so len1=4 leaves 0xFFFF out.
  expect.insert(expect.end(), {0, 0, 0, 0});  // sensor and alarm: the record cut to 4 bytes
  auto raw = header(77, 5, 6);
  expect.insert(expect.end(), raw.begin(), raw.end());
  EXPECT_EQ(r, expect);
  EXPECT_NE(sim.wait_log({"\"event\":\"command\"", "\"source\":\"control\"", "\"sent_to\":1"}), "");
  {
    std::ofstream f(ctl, std::ios::app);
    f << "status9 colour=1\n";
  }
  EXPECT_NE(sim.wait_log({"\"event\":\"command\"", "\"error\""}), "");
}

TEST(SimulatorLink, ScheduledMessageFollowsTheFirstLogin) {
  SimProcess sim({"--at", "login+300ms:msg79 5"});
  Client st(sim.port()), cmd(sim.port());
  // Longer than the 300 ms delay, so a schedule counted from the connect would have shown itself
  // by now.
  EXPECT_TRUE(st.recv_for(500).empty()) << "nothing before the login";
  auto t0 = std::chrono::steady_clock::now();
  cmd.send(login(0, "x"));
  ASSERT_EQ(cmd.recv_n(4).size(), 4u);
  std::vector<uint8_t> m = st.recv_n(12, 3000);
  auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_EQ(m, header(79, 5, 0));
  EXPECT_GE(waited, 250);
}

TEST(SimulatorLink, ListensOnLoopbackOnlyAndOnThePortAfterIt) {
  SimProcess sim({});
  std::ifstream tcp("/proc/net/tcp");
  char want_main[32], want_search[32];
  std::snprintf(want_main, sizeof want_main, "0100007F:%04X", sim.port());
  std::snprintf(want_search, sizeof want_search, "0100007F:%04X", sim.port() + 1);
  bool main_seen = false, search_seen = false;
  for (std::string l; std::getline(tcp, l);) {
    // local address is the second column; state 0A is LISTEN
    if (l.find(" 0A ") == std::string::npos) continue;
    main_seen |= l.find(want_main) != std::string::npos;
    search_seen |= l.find(want_search) != std::string::npos;
    char any[32];
    std::snprintf(any, sizeof any, "00000000:%04X", sim.port());
    EXPECT_EQ(l.find(any), std::string::npos) << "listening on every address: " << l;
  }
  EXPECT_TRUE(main_seen);
  EXPECT_TRUE(search_seen);
  Client s(sim.port() + 1);
  EXPECT_NE(sim.wait_log({"\"conn\":\"search\"", "\"event\":\"accept\""}), "");
}

TEST(SimulatorLink, FixedPortIsUsedAndAnnounced) {
  int port = 0;
  {
    // Started just to learn a free port, which is given back when the scope ends.
    SimProcess first({});
    port = first.port();
  }
  SimProcess sim({"--port", std::to_string(port)});
  EXPECT_EQ(sim.port(), port);
  std::ifstream out(sim.dir() + "/stdout.txt");
  std::string line;
  for (int i = 0; i < 100 && !std::getline(out, line); ++i) {
    // Hitting the end of the file puts the stream in a failed state; clear lets the next getline
    // try again, for about a second in all.
    out.clear();
    sleep_ms(10);
  }
  EXPECT_EQ(line, "listening " + std::to_string(port));
  // A second simulator on the same port fails instead of sharing it.
  std::string cmd = std::string(VESMIRA_SIM_PATH) + " --port " + std::to_string(port) + " --time-limit 1 2>/dev/null";
  // Should the second one get the port after all, the time limit ends it with status 0, so the
  // check fails instead of hanging.
  EXPECT_NE(std::system(cmd.c_str()), 0);
}
