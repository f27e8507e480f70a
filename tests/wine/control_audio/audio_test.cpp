// The control's sound both ways: live audio of the shown channel starts the player (its volume
// becomes readable), disconnecting ends it; microphone blocks reach the recorder as packets.
#include <algorithm>
#include <map>

#include "connect_fixture.h"
#include "control/core/private_messages.h"
#include "media/core/mulaw_audio.h"

namespace {

using conn_test::ConnectTest;
using vesmira_test::TestContainer;
using vesmira_test::ThreadCount;

constexpr DISPID kAudioCallback = 7;
constexpr uint32_t kUntouched = 0xDEADBEEF;

class AudioTest : public ConnectTest {
 protected:
  void ConnectLive() {
    StartSim({"--video-channels", "4", "--audio-channels", "4"});
    if (IsSkipped() || HasFatalFailure()) return;
    CreateControl();
    ASSERT_EQ(ConnectToDvr(sim_.port()), S_OK);
    ASSERT_TRUE(WaitNotify(3, 1, conn_test::kConnectWaitMs)) << sim_.Log();
  }
  // The volume the player reports, or kUntouched while there is none.
  uint32_t Volume() {
    uint32_t v = kUntouched;
    EXPECT_EQ(x_->GetVolume(static_cast<LONG>(reinterpret_cast<uintptr_t>(&v))), S_OK);
    return v;
  }
  size_t MicPackets() const { return sim_.Requests("mic").size(); }
};

TEST_F(AudioTest, LiveAudioStartsThePlayerAndDisconnectEndsIt) {
  ConnectLive();
  if (IsSkipped() || HasFatalFailure()) return;
  // No player yet: both volume methods do nothing.
  EXPECT_EQ(x_->SetVolume(7), S_OK);
  EXPECT_EQ(Volume(), kUntouched);

  ASSERT_EQ(x_->SetSelectChannel(1, 1), S_OK);
  ASSERT_EQ(x_->SetOperationMode(1, 0xF), S_OK);
  ASSERT_TRUE(TestContainer::PumpUntil([&] { return c_.CountEvents(kAudioCallback) >= 3; }, 15000)) << sim_.Log();
  // Only the shown channel's audio is raised.
  for (const auto& e : c_.Events())
    if (e.dispid == kAudioCallback) {
      ASSERT_EQ(e.args.size(), 3u);
      EXPECT_EQ(e.args[0], 1);
      EXPECT_GT(e.args[1], 0);
    }

  // The player exists once the first block has been raised.
  struct Case {
    LONG set;
    uint32_t read;
  } cases[] = {{7, 7}, {15, 15}, {0, 0}, {40, 15}, {-1, 15}};
  for (const Case& k : cases) {
    EXPECT_EQ(x_->SetVolume(k.set), S_OK);
    EXPECT_EQ(Volume(), k.read) << k.set;
  }

  ASSERT_EQ(x_->DisconnectToDvr(), S_OK);
  TestContainer::Pump(300);
  EXPECT_EQ(Volume(), kUntouched);
  // The control still hosts a player only after audio comes again.
  EXPECT_EQ(x_->SetVolume(3), S_OK);
}

TEST_F(AudioTest, AudioUploadCreatesAndDeletesTheRecorder) {
  ConnectLive();
  if (IsSkipped() || HasFatalFailure()) return;
  EXPECT_EQ(x_->SetMicVolume(5), S_FALSE);
  EXPECT_EQ(x_->SetAudioUpload(1), S_OK);
  EXPECT_EQ(x_->SetMicVolume(5), S_OK);
  LONG untouched = 77;
  EXPECT_EQ(x_->GetMicVolume(&untouched), S_OK);
  EXPECT_EQ(untouched, 77);
  EXPECT_EQ(x_->SetAudioUpload(1), S_OK);  // one recorder only
  EXPECT_EQ(x_->SetAudioUpload(0), S_OK);
  EXPECT_EQ(x_->SetMicVolume(5), S_FALSE);
  EXPECT_EQ(x_->SetAudioUpload(0), S_OK);
  EXPECT_EQ(x_->GetMicVolume(&untouched), S_FALSE);
}

// The recorder's disconnect message tears the connection down on the window thread while the
// media stream goes on: what is still in its buffer restarts neither the player nor a decode
// thread, round after round.
TEST_F(AudioTest, RecorderDisconnectMessageLeavesNoPlayerOrDecodeThread) {
  ConnectLive();
  if (IsSkipped() || HasFatalFailure()) return;
  ASSERT_EQ(x_->SetSelectChannel(1, 4), S_OK);
  int settled = -1;
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    if (round > 0) {
      ASSERT_EQ(ConnectToDvr(sim_.port()), S_OK);
      ASSERT_TRUE(WaitNotify(3, round + 1, conn_test::kConnectWaitMs)) << sim_.Log();
    }
    ASSERT_EQ(x_->SetOperationMode(1, 0xF), S_OK);
    const int raised = c_.CountEvents(kAudioCallback);
    ASSERT_TRUE(TestContainer::PumpUntil([&] { return c_.CountEvents(kAudioCallback) >= raised + 3; }, 15000))
        << sim_.Log();
    const int streaming = ThreadCount();
    sim_.Command("msg6");
    ASSERT_TRUE(WaitNotify(24, round + 1, 5000));
    TestContainer::Pump(800);
    EXPECT_EQ(Volume(), kUntouched);
    const int after = ThreadCount();
    EXPECT_LT(after, streaming);
    if (settled < 0) settled = after;
    EXPECT_LE(after, settled);
  }
}

// The window's handler: a block of 1..960 bytes goes to the recorder, anything else is dropped.
TEST_F(AudioTest, UploadHandlerSendsOnlyBlocksThatFit) {
  ConnectLive();
  if (IsSkipped() || HasFatalFailure()) return;
  uint8_t block[vesmira::kWaveInBlockBytes + 64];
  memset(block, 0x7F, sizeof block);
  const HWND w = c_.ControlWindow();
  const WPARAM data = reinterpret_cast<WPARAM>(block);
  SendMessageW(w, vesmira::WM_AUDIO_UPLOAD, data, 0);
  SendMessageW(w, vesmira::WM_AUDIO_UPLOAD, data, -5);
  SendMessageW(w, vesmira::WM_AUDIO_UPLOAD, data, vesmira::kWaveInBlockBytes + 1);
  SendMessageW(w, vesmira::WM_AUDIO_UPLOAD, 0, vesmira::kWaveInBlockBytes);
  SendMessageW(w, vesmira::WM_AUDIO_UPLOAD, data, vesmira::kWaveInBlockBytes);
  SendMessageW(w, vesmira::WM_AUDIO_UPLOAD, data, 100);
  ASSERT_TRUE(TestContainer::PumpUntil([&] { return MicPackets() >= 2; }, 5000)) << sim_.Log();
  TestContainer::Pump(500);
  const auto mic = sim_.Requests("mic");
  ASSERT_EQ(mic.size(), 2u) << sim_.Log();
  EXPECT_EQ(conn_test::JsonNumber(mic[0].text, "audio_bytes"), static_cast<long>(vesmira::kWaveInBlockBytes));
  EXPECT_EQ(conn_test::JsonNumber(mic[1].text, "audio_bytes"), 100);
  EXPECT_TRUE(sim_.Requests("mic_bad_header").empty());

  // After the disconnect nothing more is sent.
  ASSERT_EQ(x_->DisconnectToDvr(), S_OK);
  TestContainer::Pump(300);
  SendMessageW(w, vesmira::WM_AUDIO_UPLOAD, data, vesmira::kWaveInBlockBytes);
  TestContainer::Pump(300);
  EXPECT_EQ(sim_.Requests("mic").size(), 2u);
}

// The control's own microphone upload: mu-law blocks of 960 bytes (the null device's silence is
// 0xFF), numbered from 0 without a gap after each login, and none once the upload is switched off.
TEST_F(AudioTest, AudioUploadSendsNumberedMuLawBlocksFromEachLogin) {
  ConnectLive();
  if (IsSkipped() || HasFatalFailure()) return;
  ASSERT_EQ(x_->SetAudioUpload(1), S_OK);
  ASSERT_TRUE(TestContainer::PumpUntil([&] { return MicPackets() >= 5; }, 10000)) << sim_.Log();

  // A new login while the upload goes on.
  ASSERT_EQ(x_->DisconnectToDvr(), S_OK);
  ASSERT_TRUE(WaitNotify(2, 1, 5000));
  const size_t first = MicPackets();
  ASSERT_EQ(ConnectToDvr(sim_.port()), S_OK);
  ASSERT_TRUE(WaitNotify(3, 2, conn_test::kConnectWaitMs)) << sim_.Log();
  ASSERT_TRUE(TestContainer::PumpUntil([&] { return MicPackets() >= first + 5; }, 10000)) << sim_.Log();

  const DWORD off = GetTickCount();
  ASSERT_EQ(x_->SetAudioUpload(0), S_OK);
  TestContainer::Pump(500 - std::min<DWORD>(500, GetTickCount() - off));
  const size_t stopped = MicPackets();
  TestContainer::Pump(1000);
  EXPECT_EQ(MicPackets(), stopped) << "blocks still arriving 0.5 s after the upload was switched off";

  std::map<int, long> next;  // per connection set: the sequence number expected next
  for (const auto& l : sim_.Requests("mic")) {
    SCOPED_TRACE(l.text);
    EXPECT_EQ(conn_test::JsonNumber(l.text, "audio_bytes"), static_cast<long>(vesmira::kWaveInBlockBytes));
    EXPECT_EQ(conn_test::JsonNumber(l.text, "ext"), 0);
    EXPECT_EQ(conn_test::JsonNumber(l.text, "audio_min"), 0xFF);
    EXPECT_EQ(conn_test::JsonNumber(l.text, "audio_max"), 0xFF);
    EXPECT_EQ(conn_test::JsonNumber(l.text, "seq"), next[l.set]++);
  }
  EXPECT_EQ(next.size(), 2u) << "blocks on both logins";
  EXPECT_TRUE(sim_.Requests("mic_bad_header").empty());
}

}  // namespace
