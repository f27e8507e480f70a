/*
 * Tests both directions of CTcpDataSock against a peer in the same process. Inbound, the socket's
 * thread signals the data event, ReceiveAvailable brings bytes into the receive buffer, and the
 * cutter consumes them; fill_offset and read_offset are the state these steps share. Outbound,
 * SendMicrophoneAudio frames sound into packets, which ParseUploads takes apart again from the
 * bytes the peer received. Receiving needs StartThread after Connect, while the microphone tests
 * send without it.
 */
#include "net/win/tcp_data_sock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "net/core/media_stream_cutter.h"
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
    // The socket lives on the heap so that it can be destroyed here, before the event its thread
    // signals is closed. A plain member would outlast TearDown.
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
  // Reading every byte also shows that the full size is accessible, before any connection exists.
  for (uint32_t i = 0; i < kStreamReceiveBufferSize; ++i) nonzero += b[i] != 0;
  EXPECT_EQ(nonzero, 0u);
  MEMORY_BASIC_INFORMATION info;
  ASSERT_NE(VirtualQuery(b, &info, sizeof info), 0u);
  // RegionSize counts from the page holding b across pages with the same attributes, so the buffer
  // must lie in one uniform region.
  EXPECT_GE(info.RegionSize, kStreamReceiveBufferSize);
}

TEST_F(TcpDataSockTest, ArrivingDataSetsTheDataEventAndCloseSaysBye) {
  Connect();
  ASSERT_EQ(sock_->StartThread(), 1);
  // An idle connection must not signal; otherwise the wait after the send would prove nothing.
  EXPECT_EQ(WaitForSingleObject(data_event_, 300), static_cast<DWORD>(WAIT_TIMEOUT));
  ASSERT_TRUE(peer_.Send(Bytes(100, 0x42)));
  ASSERT_EQ(WaitForSingleObject(data_event_, 2000), static_cast<DWORD>(WAIT_OBJECT_0));
  char buf[200];
  // The buffer has room for 200, so getting exactly 100 shows that the thread signalled the
  // arrival but left the bytes in the socket for the caller.
  EXPECT_EQ(recv(sock_->GetSocket(), buf, sizeof buf, 0), 100);

  const DWORD start = GetTickCount();
  sock_->Close();
  EXPECT_LT(GetTickCount() - start, 1500u);
  EXPECT_EQ(sock_->socket_event, WSA_INVALID_EVENT);
  EXPECT_EQ(peer_.ReadUntilClosed(2000), (Bytes{'B', 'Y', 'E'}));
  sock_->Close();
}

// Counts callbacks and ignores the media itself. Stream and channel resets share one counter,
// because the test expects neither.
class CountingSink : public MediaStreamSink {
 public:
  int resets = 0, frames = 0;
  uint32_t last_length = 0;
  void OnStreamReset() override { ++resets; }
  void OnChannelReset(int) override { ++resets; }
  void OnViewSwitch(int) override {}
  void OnChannelText(int, int) override {}
  void OnStreamTime(int, uint32_t) override {}
  void OnCodecSeen(int) override {}
  void OnAudio(FrameRecord&, const uint8_t*, uint32_t, int) override {}
  bool OnFrameComplete(FrameRecord& slot, int, int, bool match) override {
    ++frames;
    last_length = slot.length;
    return !match;
  }
};

TEST_F(TcpDataSockTest, ReceivePassesFeedTheCutterThroughCompaction) {
  Connect();
  ASSERT_EQ(sock_->StartThread(), 1);
  sock_->ResetReceiveOffsets();
  std::vector<std::unique_ptr<uint8_t[]>> storage;
  // The slots only point to their memory; storage owns it and must live as long as the cutter uses
  // them.
  FrameRecord slots[kFrameSlotCount] = {};
  for (auto& s : slots) {
    storage.emplace_back(new uint8_t[kFrameSlotSize]);
    s.data = storage.back().get();
  }
  MediaStreamCutter cutter;
  ASSERT_TRUE(cutter.Start(slots));
  CountingSink sink;

  // 400 frames of 9,000 bytes on channel 1 (about 3.6 MB): more than the buffer holds at once.
  const int kFrames = 400;
  Bytes stream;
  for (int i = 0; i < kFrames; ++i) {
    Bytes payload(9000, uint8_t(i));
    payload[0] = 0; payload[1] = 0; payload[2] = 0; payload[3] = 1; payload[4] = i % 25 ? 0x41 : 0x67;
    // The size field covers the extension and the payload, 8 + 9000 = 9008, but not the 20-byte
    // header. A packet thus takes 9028 bytes on the wire, and 400 of them 3,611,200.
    StreamPacketHeader h{1, uint32_t(i), uint32_t(8 + payload.size()), 0, 8};
    uint8_t hb[20], ext[8];
    EncodeStreamPacketHeader(h, hb, sizeof hb);
    EncodeStreamPacketExtension({uint32_t(1000 + i), 0, 0}, 8, ext, sizeof ext);
    stream.insert(stream.end(), hb, hb + 20);
    stream.insert(stream.end(), ext, ext + 8);
    stream.insert(stream.end(), payload.begin(), payload.end());
  }
  bool sender_ok = true;
  // The sender needs its own thread: the stream exceeds what the buffers hold, so sending can
  // finish only while this thread keeps reading.
  std::thread sender([&] {
    // 7777 and 9028 share no factor, so the chunk borders wander through headers, extensions and
    // payloads.
    for (size_t off = 0; off < stream.size() && sender_ok; off += 7777) {
      const size_t n = std::min<size_t>(7777, stream.size() - off);
      sender_ok = peer_.Send(Bytes(stream.begin() + off, stream.begin() + off + n));
    }
  });
  const DWORD start = GetTickCount();
  // One frame fewer than was sent: no packet follows the last frame to complete it.
  while (sink.frames < kFrames - 1 && GetTickCount() - start < 20000) {
    // The event is auto-reset and one signal may stand for several arrivals, hence the inner loop
    // until nothing is left. The 200 ms limit lets the outer loop check its deadline.
    if (WaitForSingleObject(data_event_, 200) != WAIT_OBJECT_0) continue;
    while (sock_->ReceiveAvailable() > 0) {
      EXPECT_LE(sock_->fill_offset, kStreamReceiveBufferSize);
      cutter.Parse(sock_->ReceiveBuffer(), sock_->fill_offset, &sock_->read_offset, 4, 4,
                   GetTickCount(), &sink);
    }
  }
  sender.join();
  // Read after the join, so the sender thread can no longer be writing it.
  EXPECT_TRUE(sender_ok);
  EXPECT_EQ(sink.frames, kFrames - 1);
  EXPECT_EQ(sink.resets, 0);
  EXPECT_EQ(sink.last_length, 9000u);
  // Equal offsets mean that the cutter consumed the last frame's bytes too, although that frame
  // was not reported.
  EXPECT_EQ(sock_->read_offset, sock_->fill_offset);
}

// Splits what the recorder received into microphone packets; false on anything that is not one.
bool ParseUploads(const Bytes& wire, size_t payload, std::vector<uint32_t>* sequences) {
  // An empty input returns true with no sequence numbers, so callers also check what was
  // collected.
  size_t off = 0;
  while (off < wire.size()) {
    StreamPacketHeader h;
    if (DecodeStreamPacketHeader(wire.data() + off, wire.size() - off, &h) != PacketHeaderCheck::Ok)
      return false;
    if (h.channel != 0 || h.extension_length != 0 || h.size != payload) return false;
    // Catches a cut-off last packet: with 1000 bytes of sound, 1019 remaining bytes fail and 1020
    // pass.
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

  // Each packet is 20 header bytes plus 1024 of sound, 1044 in all. The fourth one's sound
  // therefore starts at 3 * 1044 + 20 = 3152.
  const Bytes wire = peer_.Read(4 * 1044, 2000);
  ASSERT_EQ(wire.size(), 4u * 1044u);
  std::vector<uint32_t> seq;
  ASSERT_TRUE(ParseUploads(wire, 1024, &seq));
  EXPECT_EQ(seq, (std::vector<uint32_t>{0, 1, 2, 0}));
  EXPECT_EQ(wire[20], 0x10);
  EXPECT_EQ(wire[3 * 1044 + 20], 0x7F);
}

TEST_F(TcpDataSockTest, BackPressureNeverSplitsAPacket) {
  // Must precede Connect, because the accepted socket takes its buffer size from the listener.
  // With the small send buffer set below, the connection fills up sooner.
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
  // The rounds alternate between draining and sending. A nonempty read means more may follow, so
  // sending waits for a silent 150 ms. If the call is still refused, the next round reads whatever
  // it did release.
  for (int round = 0; round < 20; ++round) {
    const Bytes got = peer_.Read(1 << 20, 150);
    wire.insert(wire.end(), got.begin(), got.end());
    const Bytes audio(payload, 0xAB);
    if (got.empty() && sock_->SendMicrophoneAudio(audio.data(), payload) == 1) {
      // A mebibyte is far more than is pending, so this read waits out its time limit and collects
      // the whole packet.
      const Bytes last = peer_.Read(1 << 20, 500);
      wire.insert(wire.end(), last.begin(), last.end());
      break;
    }
  }
  std::vector<uint32_t> seq;
  ASSERT_TRUE(ParseUploads(wire, payload, &seq)) << wire.size() << " bytes";
  ASSERT_GT(seq.size(), 1u);
  // A packet refused outright must not use up a number, while one that went out in part keeps its
  // own; otherwise the run 0, 1, 2 would break.
  for (size_t i = 0; i < seq.size(); ++i) EXPECT_EQ(seq[i], i) << "sequence numbers have no gaps";
  // The last byte belongs to the final 0xAB packet, so that packet followed the pending rest and
  // nothing came after it.
  EXPECT_EQ(wire[wire.size() - 1], 0xAB);
}

}  // namespace
