// The command side: every request's reply size and contents, login codes, the log lines.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "tests/native/simulator/sim_harness.h"

using namespace simtest;

namespace {

// Pairs a request with the number of reply bytes it must cause; 0 stands for a request that gets
// no answer.
struct Exchange {
  const char* name;
  std::vector<uint8_t> req;
  size_t reply_size;
};

}  // namespace

// All requests back to back in one send: the replies must come in order with exactly the
// specified sizes, and requests without a reply must add nothing in between.
TEST(SimulatorCommand, EveryRequestGetsItsFixedSizeReply) {
  SimProcess sim({"--video-channels", "4", "--audio-channels", "2", "--version", "v5.1", "--model",
                  "ABCDEFGHIJKLMNOPQRSTUVWXYZ", "--sensors", "8", "--relays", "3", "--storage-limits",
                  "11,22", "--dls", "33,44", "--record-date-reply", "0x1234", "--playback-reply", "7",
                  "--ptz-reply", "0xFFFFFFFE", "--backup-channels-reply", "5"});
  // Three connections are opened in a fixed order, and the requests go over the second one only.
  Client st(sim.port()), cmd(sim.port()), data(sim.port());
  std::vector<Exchange> ex = {
      {"login", login(0, "any"), 4},
      {"info", request(24, 0, 30, 0), 24},
      {"version", request(20, 0, 25, 0), 20},
      {"model", request(0, 0, 70, 0), 20},
      {"sensors", request(0, 0, 71, 0), 1},
      {"relays", request(0, 0, 72, 0), 1},
      {"search open", request(0, 0, 13, 0), 0},
      {"live", request(0, 0, 15, 0), 0},
      {"playback", request(0, 0, 24, 0), 4},
      {"alarm", request(1, 3, 31, 0), 0},
      {"pan/tilt", request(5, 2, 35, 0), 0},
      {"pan/tilt account", request(5, 2, 37, 1), 4},
      {"record date", request(0x20261226, 0, 40, 0), 4},
      {"record map", request(0x1226, 1, 41, 4 * 6000), 4 * 6000},
      {"playback time", request(1700000000, 0, 42, 0), 0},
      {"playback control", request(2, 0x3F, 43, 0), 0},
      {"key frames", request(0, 0, 50, 0), 0},
      {"value 1", request(0, 1, 60, 0), 4},
      {"value 2", request(0, 2, 60, 0), 4},
      {"value 3", request(0, 3, 60, 0), 4},
      {"value 4", request(0, 4, 60, 0), 4},
      {"backup channels", request(0, 0, 61, 0), 4},
      {"backup control", request(0, 0xFFFF, 62, 0), 0},
      {"unknown", request(0, 0, 99, 0), 0},
      {"relays again", request(0, 0, 72, 0), 1},
  };
  // One buffer carries all the requests, so the simulator must find each boundary itself. The
  // sizes add up to 24103 bytes, 24000 of them from the record map.
  std::vector<uint8_t> all;
  size_t total = 0;
  for (auto& e : ex) {
    all.insert(all.end(), e.req.begin(), e.req.end());
    total += e.reply_size;
  }
  cmd.send(all);
  std::vector<uint8_t> r = cmd.recv_n(total, 5000);
  // Has to stop the test on a short reply, because the reads below take their bytes from r without
  // a bounds check.
  ASSERT_EQ(r.size(), total);
  EXPECT_TRUE(cmd.recv_for(200).empty()) << "more reply bytes than the requests call for";

  size_t at = 0;
  // Returns the current position and moves past n bytes. The calls must therefore follow the order
  // of the requests, and leaving one out would shift every later check.
  auto next = [&](size_t n) {
    const uint8_t* p = r.data() + at;
    at += n;
    return p;
  };
  EXPECT_EQ(le32(next(4)), 0u);                       // login accepted
  const uint8_t* info = next(24);
  EXPECT_EQ(le32(info + 4), 4u);                      // DvrInfo dword 1: video channels
  EXPECT_EQ(le32(info + 8), 2u);                      // dword 2: audio channels
  const uint8_t* ver = next(20);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(ver)), "v5.1");
  EXPECT_EQ(ver[19], 0);
  const uint8_t* model = next(20);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(model), 19), "ABCDEFGHIJKLMNOPQRS");
  EXPECT_EQ(model[19], 0) << "a long model name is cut so that it stays terminated";
  EXPECT_EQ(*next(1), 8);
  EXPECT_EQ(*next(1), 3);
  EXPECT_EQ(le32(next(4)), 7u);                       // playback
  EXPECT_EQ(le32(next(4)), 0xFFFFFFFEu);              // pan/tilt with account
  EXPECT_EQ(le32(next(4)), 0x1234u);                  // record date
  const uint8_t* map = next(4 * 6000);
  // Entry e holds one byte per channel; hour 12 starts at entry 2880 (240 entries an hour).
  EXPECT_EQ(map[2880 * 4 + 0] & 0x80, 0x80) << "channel 0 has an event in hour 12";
  // Hour 13 starts at 13 * 240 = 3120. An entry has 4 bytes here, one for each video channel, so
  // channel 1 is the second byte.
  EXPECT_EQ(map[3120 * 4 + 1] & 0x40, 0x40) << "channel 1 has an event in hour 13";
  // Entries 5760 to 5999 are the hour after the 24th: 24 * 240 = 5760 and 25 * 240 = 6000.
  for (size_t e = 5760; e < 6000; ++e)
    for (int n = 0; n < 4; ++n) ASSERT_EQ(map[e * 4 + n], 0) << "the 25th hour is empty";
  // Indexes 1 to 4 return the two storage limits and then the two --dls values, in the order they
  // were given on the command line.
  EXPECT_EQ(le32(next(4)), 11u);
  EXPECT_EQ(le32(next(4)), 22u);
  EXPECT_EQ(le32(next(4)), 33u);
  EXPECT_EQ(le32(next(4)), 44u);
  EXPECT_EQ(le32(next(4)), 5u);
  // The repeated relay request follows the unknown one, so a correct 3 here shows that the unknown
  // request was consumed whole and left the stream in step.
  EXPECT_EQ(*next(1), 3);

  // One log line per request, with the decoded fields.
  EXPECT_NE(sim.wait_log({"\"req\":\"record_map\"", "\"day\":4646", "\"length\":24000", "\"reply_bytes\":24000"}), "");
  // The log is written by another process, so each check waits for its line. Numbers appear there
  // in decimal: the day 0x1226 is 4646 above, and the mask 0x3F is 63 below.
  EXPECT_NE(sim.wait_log({"\"req\":\"pan_tilt\"", "\"code\":5", "\"channel\":2"}), "");
  EXPECT_NE(sim.wait_log({"\"req\":\"playback_control\"", "\"parameter\":2", "\"mask\":63"}), "");
  EXPECT_NE(sim.wait_log({"\"req\":\"value\"", "\"index\":3", "\"reply\":33"}), "");
  EXPECT_NE(sim.wait_log({"\"req\":\"unknown\"", "\"cmd\":99"}), "");
  EXPECT_NE(sim.wait_log({"\"req\":\"alarm_relay\"", "\"value\":1", "\"p1\":3"}), "");
}

TEST(SimulatorCommand, LoginRepliesFollowPasswordAndFaultOptions) {
  // A wrong password gives 102 unless an option replaces it. --refuse-login refuses even the right
  // password, and its code is optional: without one it is 102, and -2 is taken as a code and
  // arrives as 0xFFFFFFFE.
  struct Case {
    std::vector<std::string> args;
    std::string password;
    uint32_t reply;
  } cases[] = {
      {{"--password", "secret"}, "secret", 0},
      {{"--password", "secret"}, "wrong", 102},
      {{"--password", "secret", "--wrong-password-reply", "-1"}, "wrong", 0xFFFFFFFF},
      {{"--login-reply", "2"}, "x", 2},
      {{"--refuse-login"}, "x", 102},
      {{"--refuse-login", "-2", "--password", "x"}, "x", 0xFFFFFFFE},
      {{"--refuse-login", "2"}, "x", 2},
  };
  for (const Case& c : cases) {
    // A fresh simulator for each row keeps the options of one case from affecting the next.
    SimProcess sim(c.args);
    Client st(sim.port()), cmd(sim.port());
    cmd.send(login(0, c.password));
    std::vector<uint8_t> r = cmd.recv_n(4);
    ASSERT_EQ(r.size(), 4u) << c.password;
    EXPECT_EQ(le32(r.data()), c.reply) << c.password;
  }
}

// A 25-character password reaches the recorder as 19 characters and a NUL; the account is
// P1 - 32; the password text itself never reaches the log.
TEST(SimulatorCommand, LoginLogShowsTheFieldShapeAndAccountButNotThePassword) {
  const std::string pw25 = "ABCDEFGHIJKLMNOPQRSTUVWXY";
  SimProcess sim({"--password", pw25});
  Client st(sim.port()), cmd(sim.port());
  // Sends the first 19 characters, the most that fit in the 20-byte field with a NUL. The
  // simulator was started with all 25 and must still accept them. P1 of 34 gives account 2.
  cmd.send(login(34, pw25.substr(0, 19)));
  ASSERT_EQ(cmd.recv_n(4).size(), 4u);
  std::vector<uint8_t> unterminated = login(0, "");
  // Overwrites the whole field behind the 12-byte request, so no NUL is left and the logged length
  // must stop at 20.
  std::memset(unterminated.data() + 12, 'Z', 20);
  cmd.send(unterminated);
  ASSERT_EQ(cmd.recv_n(4).size(), 4u);
  std::string l = sim.wait_log({"\"req\":\"login\"", "\"account\":2"});
  ASSERT_NE(l, "");
  EXPECT_EQ(field(l, "p1"), "34");
  EXPECT_EQ(field(l, "password_len"), "19");
  EXPECT_EQ(field(l, "password_terminated"), "true");
  EXPECT_EQ(field(l, "password_ok"), "true");
  EXPECT_EQ(field(l, "reply"), "0");
  std::string bad = sim.wait_log({"\"req\":\"login\"", "\"password_len\":20"});
  EXPECT_EQ(field(bad, "password_terminated"), "false");
  EXPECT_EQ(field(bad, "password_ok"), "false");
  // Both login lines have been found by now, so the file already holds everything the search must
  // cover. Looking for the 19-character start would catch the cut password as well as the full
  // one.
  std::ifstream f(sim.log_path());
  std::stringstream all;
  all << f.rdbuf();
  EXPECT_EQ(all.str().find("ABCDEFGHIJKLMNOPQRS"), std::string::npos);
}

// Requests split at every byte still give one reply each.
TEST(SimulatorCommand, RequestsArrivingByteByByteAreReassembled) {
  SimProcess sim({});
  Client st(sim.port()), cmd(sim.port());
  std::vector<uint8_t> both = login(0, "pw");
  std::vector<uint8_t> info = request(24, 0, 30, 0);
  both.insert(both.end(), info.begin(), info.end());
  // A 32-byte login and a 12-byte request go out in 44 separate sends. TCP may still join some of
  // them, so the reader has to cope with any split.
  for (uint8_t b : both) cmd.send(std::vector<uint8_t>{b});
  // 4 bytes of login reply and 24 of info.
  EXPECT_EQ(cmd.recv_n(28).size(), 28u);
}
