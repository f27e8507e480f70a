#include "net/win/tcp_data_sock.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "net/core/stream_packet.h"
#include "net/win/recorder_socket.h"
#include "tests/wine/net_sockets/loopback_peer.h"

namespace {

using namespace vesmira;
using namespace nettest;
using Bytes = std::vector<uint8_t>;

class TcpDataSockTest : public ::testing::Test {
 protected:
  void Connect() {
    data_event_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    sock_->SetDataEvent(data_event_);
    ASSERT_EQ(sock_->CreateSocket(0, SOCK_STREAM, 0, nullptr), 1);
    ASSERT_TRUE(SetSocketNonBlocking(sock_->GetSocket()));
    sock_->ConnectHost(L"127.0.0.1", peer_.Port());
    ASSERT_TRUE(WaitSocketConnected(sock_->GetSocket(), 1000));
    ASSERT_TRUE(peer_.Accept(1000));
    sock_->connected = 1;
  }
  void TearDown() override {
    sock_.reset();
    if (data_event_) CloseHandle(data_event_);
  }

  WinsockSession winsock_;
  LoopbackPeer peer_;
  HANDLE data_event_ = nullptr;
  std::unique_ptr<CTcpDataSock> sock_{new CTcpDataSock};
};

TEST_F(TcpDataSockTest, ReceiveBufferIsTwoMegabytesOfZeros) {
  const uint8_t* b = sock_->ReceiveBuffer();
  ASSERT_NE(b, nullptr);
  size_t nonzero = 0;
  for (uint32_t i = 0; i < kStreamReceiveBufferSize; ++i) nonzero += b[i] != 0;
  EXPECT_EQ(nonzero, 0u);
  MEMORY_BASIC_INFORMATION info;
  ASSERT_NE(VirtualQuery(b, &info, sizeof info), 0u);
  EXPECT_GE(info.RegionSize, kStreamReceiveBufferSize);
}

TEST_F(TcpDataSockTest, ArrivingDataSetsTheDataEventAndCloseSaysBye) {
  Connect();
  ASSERT_EQ(sock_->StartThread(), 1);
  EXPECT_EQ(WaitForSingleObject(data_event_, 300), static_cast<DWORD>(WAIT_TIMEOUT));
  ASSERT_TRUE(peer_.Send(Bytes(100, 0x42)));
  ASSERT_EQ(WaitForSingleObject(data_event_, 2000), static_cast<DWORD>(WAIT_OBJECT_0));
  char buf[200];
  EXPECT_EQ(recv(sock_->GetSocket(), buf, sizeof buf, 0), 100);

  const DWORD start = GetTickCount();
  sock_->Close();
  EXPECT_LT(GetTickCount() - start, 1500u);
  EXPECT_EQ(sock_->socket_event, WSA_INVALID_EVENT);
  EXPECT_EQ(peer_.ReadUntilClosed(2000), (Bytes{'B', 'Y', 'E'}));
  sock_->Close();
}

// Splits what the recorder received into microphone packets; false on anything that is not one.
bool ParseUploads(const Bytes& wire, size_t payload, std::vector<uint32_t>* sequences) {
  size_t off = 0;
  while (off < wire.size()) {
    StreamPacketHeader h;
    if (DecodeStreamPacketHeader(wire.data() + off, wire.size() - off, &h) != PacketHeaderCheck::Ok)
      return false;
    if (h.channel != 0 || h.extension_length != 0 || h.size != payload) return false;
    if (wire.size() - off - 20 < h.size) return false;
    const uint8_t first = wire[off + 20];
    for (size_t i = 0; i < payload; ++i)
      if (wire[off + 20 + i] != first) return false;  // each packet carries one fill byte
    sequences->push_back(h.sequence);
    off += 20 + h.size;
  }
  return true;
}

TEST_F(TcpDataSockTest, MicrophonePacketsGoOutWholeWithSequenceNumbers) {
  Connect();
  for (int i = 0; i < 3; ++i) {
    const Bytes audio(1024, uint8_t(0x10 + i));
    EXPECT_EQ(sock_->SendMicrophoneAudio(audio.data(), 1024), 1);
  }
  sock_->ResetMicrophoneSequence();  // a new login
  const Bytes audio(1024, 0x7F);
  EXPECT_EQ(sock_->SendMicrophoneAudio(audio.data(), 1024), 1);
  EXPECT_EQ(sock_->SendMicrophoneAudio(audio.data(), 0), 0);

  const Bytes wire = peer_.Read(4 * 1044, 2000);
  ASSERT_EQ(wire.size(), 4u * 1044u);
  std::vector<uint32_t> seq;
  ASSERT_TRUE(ParseUploads(wire, 1024, &seq));
  EXPECT_EQ(seq, (std::vector<uint32_t>{0, 1, 2, 0}));
  EXPECT_EQ(wire[20], 0x10);
  EXPECT_EQ(wire[3 * 1044 + 20], 0x7F);
}

TEST_F(TcpDataSockTest, BackPressureNeverSplitsAPacket) {
  peer_.SetReceiveBuffer(2048);
  Connect();
  int small = 2048;
  setsockopt(sock_->GetSocket(), SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&small),
             sizeof small);
  const size_t payload = 1000;
  int refused = 0, sent = 0;
  uint8_t fill = 0;
  // The peer reads nothing: the socket fills, then packets are refused.
  for (int i = 0; i < 5000 && refused < 50; ++i) {
    const Bytes audio(payload, fill);
    if (sock_->SendMicrophoneAudio(audio.data(), payload) == 1) {
      ++sent;
      ++fill;
    } else {
      ++refused;
      ++fill;  // a packet that went out in part still carries its own byte
    }
  }
  EXPECT_GT(sent, 0);
  EXPECT_GE(refused, 50);
  // Drain, let the pending rest go, then one more packet that must go out whole.
  Bytes wire;
  for (int round = 0; round < 20; ++round) {
    const Bytes got = peer_.Read(1 << 20, 150);
    wire.insert(wire.end(), got.begin(), got.end());
    const Bytes audio(payload, 0xAB);
    if (got.empty() && sock_->SendMicrophoneAudio(audio.data(), payload) == 1) {
      const Bytes last = peer_.Read(1 << 20, 500);
      wire.insert(wire.end(), last.begin(), last.end());
      break;
    }
  }
  std::vector<uint32_t> seq;
  ASSERT_TRUE(ParseUploads(wire, payload, &seq)) << wire.size() << " bytes";
  ASSERT_GT(seq.size(), 1u);
  for (size_t i = 0; i < seq.size(); ++i) EXPECT_EQ(seq[i], i) << "sequence numbers have no gaps";
  EXPECT_EQ(wire[wire.size() - 1], 0xAB);
}

}  // namespace
