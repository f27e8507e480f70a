/*
 * Runs CControlSock against a listener in the same process and checks what it sends, which notices
 * it posts and when it reports the link as lost. The fixture connects the two ends, but a test
 * starts the receive thread itself once the event and the window are in place. Bytes sent through
 * the peer come back as notices, which show up only while the test thread pumps messages in
 * WaitFor. The link-lost event stays signalled once set, so a test can look at it at the end.
 */
#include "net/win/control_sock.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "control/core/private_messages.h"
#include "net/win/recorder_socket.h"
#include "tests/wine/net_sockets/loopback_peer.h"

namespace {

using namespace vesmira;
using namespace nettest;
using Bytes = std::vector<uint8_t>;

class ControlSockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    link_lost_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    sock_.SetLinkLostEvent(link_lost_);
    sock_.SetNotifyWindow(window_.Handle());
    ASSERT_EQ(sock_.CreateSocket(0, SOCK_STREAM, 0, nullptr), 1);
    ASSERT_TRUE(SetSocketNonBlocking(sock_.GetSocket()));
    sock_.ConnectHost(L"127.0.0.1", peer_.Port());
    ASSERT_TRUE(WaitSocketConnected(sock_.GetSocket(), 1000));
    // One thread can do both ends: the connection completes in the listener's backlog, and Accept
    // picks it up afterwards.
    ASSERT_TRUE(peer_.Accept(1000));
    sock_.connected = 1;
  }
  void TearDown() override {
    // Close comes before CloseHandle, since the receive thread may still signal the event. In
    // tests that closed the socket themselves this is a repeated call.
    sock_.Close();
    CloseHandle(link_lost_);
  }

  WinsockSession winsock_;
  LoopbackPeer peer_;
  NoticeWindow window_;
  HANDLE link_lost_ = nullptr;
  CControlSock sock_;
};

TEST_F(ControlSockTest, KeepAliveAtOnceThenEveryFiveSecondsAndByeOnClose) {
  ASSERT_EQ(sock_.StartThread(), 1);
  EXPECT_EQ(sock_.SendKeepAlive(), 1);
  EXPECT_EQ(peer_.Read(12, 1000), Bytes(12, 0));
  const DWORD first = GetTickCount();
  // No call asks for this second keep-alive; it has to come from the running thread.
  EXPECT_EQ(peer_.Read(12, 8000), Bytes(12, 0));
  const DWORD gap = GetTickCount() - first;
  // 5 s after the last one, checked on 1 s waits: 5 to about 6 s (with slack for a loaded host).
  EXPECT_GE(gap, 4800u);
  EXPECT_LE(gap, 7000u);
  EXPECT_EQ(WaitForSingleObject(link_lost_, 0), static_cast<DWORD>(WAIT_TIMEOUT));

  sock_.Close();
  EXPECT_EQ(sock_.GetSocket(), INVALID_SOCKET);
  // The comparison covers everything up to the end of the connection, so the three bytes must be
  // all that follows the second keep-alive.
  const Bytes bye = peer_.ReadUntilClosed(2000);
  EXPECT_EQ(bye, (Bytes{'B', 'Y', 'E'}));
}

// Builds a 12-byte header of three words (9, len1, len2), a body of len1 bytes and a tail of len2
// bytes. Six 16-bit fields and one 32-bit value fill 16 bytes of the body, zeros follow up to 24,
// and longer bodies and the tail get nonzero filler, which would show if it were read as a header.
// The defaults make 36 bytes; 40 and 8 make 60.
Bytes StatusRecord(uint16_t sensor, uint16_t alarm, uint16_t video, uint16_t motion,
                   uint16_t recording, uint32_t value, uint32_t len1 = 24, uint32_t len2 = 0) {
  Bytes b = Le32({9, len1, len2});
  const uint16_t h[6] = {sensor, alarm, video, motion, recording, 0};
  Bytes body;
  for (uint16_t v : h) {
    body.push_back(uint8_t(v));
    body.push_back(uint8_t(v >> 8));
  }
  const Bytes val = Le32({value});
  body.insert(body.end(), val.begin(), val.end());
  body.resize(24, 0);
  body.resize(len1, 0xEE);
  b.insert(b.end(), body.begin(), body.end());
  b.resize(b.size() + len2, 0xDD);
  return b;
}

TEST_F(ControlSockTest, StatusMessagesBecomeNoticesAcrossSplitReads) {
  ASSERT_EQ(sock_.StartThread(), 1);
  Bytes stream = StatusRecord(0, 0, 0x000F, 0, 0, 0);
  const Bytes second = StatusRecord(1, 2, 0x000F, 4, 0, 0, 40, 8);
  stream.insert(stream.end(), second.begin(), second.end());
  // The second and third words are lengths in a status record but not in these messages: 79
  // carries the value 3, and no body follows the 5 and 6 of message 1234. Skipping bytes for them
  // would swallow the start of the next record.
  for (const Bytes& m : {Le32({79, 3, 0}), Le32({8, 0, 0}), Le32({6, 0, 0}), Le32({1234, 5, 6})})
    stream.insert(stream.end(), m.begin(), m.end());
  stream = [&] {
    Bytes s = stream;
    const Bytes tail = StatusRecord(1, 2, 0x000F, 4, 0, 0);  // unchanged: only 12
    s.insert(s.end(), tail.begin(), tail.end());
    return s;
  }();
  // Cut at awkward places, with pauses so that the receiver sees separate reads.
  const size_t cuts[] = {5, 13, 30, 51, 70, 95, stream.size()};
  // The first record takes bytes 0 to 35 and the second 36 to 95. The cuts therefore fall inside
  // the first header (5), one byte into its body (13), three bytes into the second body (51) and
  // one byte before the second record ends (95).
  size_t off = 0;
  for (size_t cut : cuts) {
    ASSERT_TRUE(peer_.Send(Bytes(stream.begin() + off, stream.begin() + cut)));
    off = cut;
    Sleep(40);
  }
  const auto notices = window_.WaitFor(WM_CTLSOCK_NOTIFY, 10, 5000);
  std::vector<std::pair<WPARAM, LPARAM>> got;
  for (const auto& n : notices) got.push_back({n.wparam, n.lparam});
  // The first record changes only the video mask. The second keeps it and brings alarm 2, sensor 1
  // and motion 4, in that order. Message 1234 adds no notice.
  const std::vector<std::pair<WPARAM, LPARAM>> expect = {
      {4, 15}, {12, 0}, {6, 2}, {5, 1}, {9, 4}, {12, 0}, {14, 3}, {10, 0}, {11, 0}, {12, 0}};
  EXPECT_EQ(got, expect);
  EXPECT_EQ(WaitForSingleObject(link_lost_, 0), static_cast<DWORD>(WAIT_TIMEOUT));
}

TEST_F(ControlSockTest, AbsurdBodyLengthLosesTheLink) {
  ASSERT_EQ(sock_.StartThread(), 1);
  // Only the header is sent and the connection stays open, so the length alone must cause the
  // loss.
  ASSERT_TRUE(peer_.Send(Le32({9, 0x7FFFFFFF, 0})));
  EXPECT_EQ(WaitForSingleObject(link_lost_, 3000), static_cast<DWORD>(WAIT_OBJECT_0));
}

TEST_F(ControlSockTest, ResetByThePeerLosesTheLinkAtTheNextKeepAlive) {
  ASSERT_EQ(sock_.StartThread(), 1);
  EXPECT_EQ(sock_.SendKeepAlive(), 1);
  EXPECT_EQ(peer_.Read(12, 1000).size(), 12u);
  peer_.Reset();
  const DWORD start = GetTickCount();
  EXPECT_EQ(WaitForSingleObject(link_lost_, 9000), static_cast<DWORD>(WAIT_OBJECT_0));
  // The next keep-alive is due 5 to about 6 s after the last one; 8 s leaves slack.
  EXPECT_LE(GetTickCount() - start, 8000u);
}

TEST_F(ControlSockTest, CloseReturnsPromptlyWithASilentPeer) {
  ASSERT_EQ(sock_.StartThread(), 1);
  // Gives the thread time to settle into its wait, so that Close has to end a waiting thread.
  Sleep(300);
  const DWORD start = GetTickCount();
  sock_.Close();
  EXPECT_LT(GetTickCount() - start, 1500u);
  EXPECT_EQ(sock_.receive_thread.thread, nullptr);
  sock_.Close();  // harmless again
  EXPECT_EQ(sock_.SendKeepAlive(), 0);
}

}  // namespace
