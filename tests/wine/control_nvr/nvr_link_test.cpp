// ConnectToNVR against the simulator's NVR side and against a raw peer: the request on the
// wire, the stream taken off the connection, the refusal while a recorder connection stands,
// and both threads gone promptly when the window goes, whatever the peer did.
#include <winsock2.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "tests/wine/control_connect/connect_fixture.h"

namespace conn_test {
namespace {

// One connection on a loopback port of its own: records what the control sends, answers with
// the given bytes, then keeps the connection open or closes it.
class RawPeer {
 public:
  bool Listen() {
    listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener_, 4) != 0) return false;
    int len = sizeof a;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    return true;
  }
  // With pushBytes, that much more goes out after the answer, as fast as the control takes it,
  // until it stops taking bytes for a while (Pushed() then tells how far it got).
  void Serve(std::string answer, bool closeAfter, uint32_t pushBytes = 0) {
    worker_ = std::thread([this, answer, closeAfter, pushBytes] {
      SOCKET c = accept(listener_, nullptr, nullptr);
      if (c == INVALID_SOCKET) return;
      accepted_ = true;
      char buf[256];
      while (received_.size() < 23) {
        const int n = recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        std::lock_guard<std::mutex> g(lock_);
        received_.append(buf, n);
      }
      if (!answer.empty()) send(c, answer.data(), static_cast<int>(answer.size()), 0);
      if (pushBytes) Push(c, pushBytes);
      if (closeAfter) {
        closesocket(c);
        return;
      }
      // Until the control closes its side.
      for (;;) {
        const int n = recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        std::lock_guard<std::mutex> g(lock_);
        received_.append(buf, n);
      }
      closed_ = true;
      closesocket(c);
    });
  }
  uint32_t Pushed() const { return pushed_; }
  bool PushDone() const { return pushDone_; }
  ~RawPeer() {
    closesocket(listener_);
    if (worker_.joinable()) worker_.join();
  }
  int port() const { return port_; }
  bool accepted() const { return accepted_; }
  bool closed() const { return closed_; }
  std::string received() {
    std::lock_guard<std::mutex> g(lock_);
    return received_;
  }

 private:
  SOCKET listener_ = INVALID_SOCKET;
  int port_ = 0;
  std::thread worker_;
  std::mutex lock_;
  std::string received_;
  std::atomic<bool> accepted_{false}, closed_{false}, pushDone_{false};
  std::atomic<uint32_t> pushed_{0};

  void Push(SOCKET c, uint32_t total) {
    // A small send buffer of our own, so that what the peer got out is what the control took.
    int sndbuf = 65536;
    setsockopt(c, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&sndbuf), sizeof sndbuf);
    u_long on = 1;
    ioctlsocket(c, FIONBIO, &on);
    char chunk[16384];
    for (size_t i = 0; i < sizeof chunk; ++i) chunk[i] = static_cast<char>(i * 37 + 1);
    DWORD lastProgress = GetTickCount();
    while (pushed_ < total && GetTickCount() - lastProgress < 1500) {
      const int want = static_cast<int>(std::min<uint32_t>(sizeof chunk, total - pushed_));
      const int n = send(c, chunk, want, 0);
      if (n > 0) {
        pushed_ += static_cast<uint32_t>(n);
        lastProgress = GetTickCount();
      } else if (WSAGetLastError() == WSAEWOULDBLOCK) {
        Sleep(5);
      } else {
        break;
      }
    }
    u_long off = 0;
    ioctlsocket(c, FIONBIO, &off);
    pushDone_ = true;
  }
};

class NvrTest : public ConnectTest {
 protected:
  static void SetUpTestSuite() {
    ConnectTest::SetUpTestSuite();
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
  }
  // The first control of the process leaves the threads of wine's own services behind: one
  // control comes and goes before any thread is counted.
  void SetUp() override {
    static bool warmed = false;
    if (warmed) return;
    warmed = true;
    CreateControl();
    x_->Release();
    x_ = nullptr;
    c_.Destroy();
  }
  HRESULT ConnectToNvr(int port) {
    BSTR a = SysAllocString(L"127.0.0.1");
    LONG ret = 12345;
    const HRESULT hr = x_->ConnectToNVR(a, port, &ret);
    SysFreeString(a);
    EXPECT_EQ(ret, 12345);  // left unwritten
    return hr;
  }
  std::vector<SimLine> NvrLines() const {
    std::vector<SimLine> out;
    for (const SimLine& l : sim_.Lines())
      if (l.conn == "nvr") out.push_back(l);
    return out;
  }
};

TEST_F(NvrTest, RequestGoesToTheGivenPortAndTheStreamIsTakenOff) {
  StartSim({"--packet-payload", "32768"});
  const int before = ThreadCount();
  CreateControl();
  ASSERT_EQ(ConnectToNvr(sim_.port()), S_OK);
  ASSERT_TRUE(TestContainer::PumpUntil([&] { return !sim_.Requests("get").empty(); }, 10000)) << sim_.Log();
  const SimLine get = sim_.Requests("get")[0];
  EXPECT_EQ(get.conn, "nvr");
  EXPECT_TRUE(get.Has("\"path\":\"/video\"")) << get.text;
  EXPECT_TRUE(get.Has("\"protocol\":\"HTTP/1.0\"")) << get.text;
  EXPECT_TRUE(get.Has("\"bytes\":23")) << get.text;
  EXPECT_TRUE(get.Has("\"exact\":true")) << get.text;
  // The NVR request opens no recorder connection and leaves the connected flag alone.
  TestContainer::Pump(1500);
  EXPECT_EQ(Connected(), 0);
  EXPECT_TRUE(sim_.Requests("login").empty());
  for (const SimLine& l : sim_.Lines())
    if (l.Has("\"req\":")) {
      EXPECT_EQ(l.conn, "nvr") << l.text;
    }
  EXPECT_EQ(sim_.Accepts().size(), 1u) << sim_.Log();
  EXPECT_EQ(Codes(), "");
  EXPECT_LT(TimedDestroy(), 2000u);
  ExpectThreadsBackTo(before);
  ASSERT_TRUE(TestContainer::PumpUntil(
      [&] {
        for (const SimLine& l : NvrLines())
          if (l.Has("\"event\":\"close\"")) return true;
        return false;
      },
      5000))
      << sim_.Log();
  bool bye = false, unexpected = false;
  long frames = -1;
  for (const SimLine& l : NvrLines()) {
    bye |= l.Has("\"req\":\"bye\"");
    unexpected |= l.Has("\"req\":\"unexpected\"");
    if (l.Has("\"event\":\"close\"")) frames = JsonNumber(l.text, "frames");
  }
  EXPECT_TRUE(bye) << sim_.Log();
  EXPECT_FALSE(unexpected) << sim_.Log();
  EXPECT_GT(frames, 20) << sim_.Log();
}

TEST_F(NvrTest, WhileTheRecorderConnectionStandsNothingStarts) {
  StartSim({});
  CreateControl();
  ASSERT_EQ(ConnectToDvr(sim_.port()), S_OK);
  ASSERT_TRUE(TestContainer::PumpUntil([&] { return Connected() == 1; }, kConnectWaitMs)) << sim_.Log();
  // (The live stream starts decode threads meanwhile: the simulator's log tells what started.)
  EXPECT_EQ(ConnectToNvr(sim_.port()), S_FALSE);
  TestContainer::Pump(1500);
  EXPECT_TRUE(sim_.Requests("get").empty()) << sim_.Log();
  EXPECT_TRUE(NvrLines().empty()) << sim_.Log();
  EXPECT_EQ(sim_.Accepts().size(), 3u) << sim_.Log();
  EXPECT_EQ(Connected(), 1);
}

// A second request stops the first link (its connection closes) before a new one starts.
TEST_F(NvrTest, ANewRequestReplacesTheLink) {
  StartSim({});
  CreateControl();
  ASSERT_EQ(ConnectToNvr(sim_.port()), S_OK);
  ASSERT_TRUE(TestContainer::PumpUntil([&] { return sim_.Requests("get").size() == 1; }, 10000)) << sim_.Log();
  const int threads = ThreadCount();
  ASSERT_EQ(ConnectToNvr(sim_.port()), S_OK);
  ASSERT_TRUE(TestContainer::PumpUntil([&] { return sim_.Requests("get").size() == 2; }, 10000)) << sim_.Log();
  int closes = 0;
  for (const SimLine& l : NvrLines()) closes += l.Has("\"event\":\"close\"");
  EXPECT_EQ(closes, 1) << sim_.Log();
  EXPECT_LE(ThreadCount(), threads);
}

struct PeerCase {
  const char* name;
  const char* answer;  // sent after the request
  bool closeAfter;
};

class NvrPeerTest : public NvrTest, public testing::WithParamInterface<PeerCase> {};

// Silent, short, garbage-sending and closing peers: the request goes out whole, nothing hangs,
// and the window's destruction ends both threads promptly.
TEST_P(NvrPeerTest, EndsCleanly) {
  const PeerCase& pc = GetParam();
  RawPeer peer;
  ASSERT_TRUE(peer.Listen());
  peer.Serve(pc.answer, pc.closeAfter);
  const int before = ThreadCount();
  CreateControl();
  ASSERT_EQ(ConnectToNvr(peer.port()), S_OK);
  ASSERT_TRUE(TestContainer::PumpUntil([&] { return peer.received().size() >= 23; }, 10000));
  EXPECT_EQ(peer.received().substr(0, 23), std::string("GET /video HTTP/1.0\r\n\r\n"));
  TestContainer::Pump(700);
  EXPECT_EQ(Connected(), 0);
  EXPECT_LT(TimedDestroy(), 2000u);
  ExpectThreadsBackTo(before);
  if (!pc.closeAfter) {
    EXPECT_TRUE(TestContainer::PumpUntil([&] { return peer.closed(); }, 3000));
    EXPECT_EQ(peer.received(), std::string("GET /video HTTP/1.0\r\n\r\nBYE"));
  }
}

std::string Garbage() {
  std::string g;
  for (int i = 0; i < 200000; ++i) g += static_cast<char>((i * 131 + 7) & 0xFF);
  return g;
}

const std::string kGarbage = Garbage();

INSTANTIATE_TEST_SUITE_P(Peers, NvrPeerTest,
                         testing::Values(PeerCase{"Silent", "", false}, PeerCase{"ShortAnswer", "HT", false},
                                         PeerCase{"ShortAnswerThenClose", "HT", true},
                                         PeerCase{"CloseWithoutAnswer", "", true},
                                         PeerCase{"Garbage", kGarbage.c_str(), false},
                                         PeerCase{"GarbageThenClose", kGarbage.c_str(), true}),
                         [](const testing::TestParamInfo<PeerCase>& i) { return std::string(i.param.name); });

// Nothing listens: the link gives up by itself, and the destruction still finds nothing left.
TEST_F(NvrTest, RefusedConnectionEndsTheLink) {
  int port = 0;
  {
    RawPeer closedPort;
    ASSERT_TRUE(closedPort.Listen());
    port = closedPort.port();
  }
  const int before = ThreadCount();
  CreateControl();
  const int created = ThreadCount();
  ASSERT_EQ(ConnectToNvr(port), S_OK);
  // The reader stays, waiting; the link is gone.
  TestContainer::Pump(2000);
  EXPECT_LE(ThreadCount(), created + 1);
  EXPECT_LT(TimedDestroy(), 2000u);
  ExpectThreadsBackTo(before);
}

// The reader takes the stream off the connection into its 1 MB buffer: the peer gets more out
// than the socket buffers of both sides hold.
TEST_F(NvrTest, ReaderTakesTheStreamIntoItsBuffer) {
  RawPeer peer;
  ASSERT_TRUE(peer.Listen());
  peer.Serve("HTTP/1.0 200 OK\r\n\r\n", false, 3u << 20);
  CreateControl();
  ASSERT_EQ(ConnectToNvr(peer.port()), S_OK);
  ASSERT_TRUE(TestContainer::PumpUntil([&] { return peer.PushDone(); }, 20000));
  EXPECT_GT(peer.Pushed(), 1100000u);
  EXPECT_LT(TimedDestroy(), 2000u);
}

}  // namespace
}  // namespace conn_test
