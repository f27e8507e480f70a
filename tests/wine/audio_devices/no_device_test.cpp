// Run by the audio_no_device_wine entry with an ALSA configuration that has no device at all.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "media/win/wave_in.h"
#include "media/win/wave_out.h"

namespace vesmira {
namespace {

class NoSoundDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("VESMIRA_EXPECT_NO_SOUND")) GTEST_SKIP() << "run by audio_no_device_wine";
    ASSERT_EQ(waveOutGetNumDevs(), 0u);
    ASSERT_EQ(waveInGetNumDevs(), 0u);
  }
};

// Lives on the test's stack, so the feeder thread has to end before the test returns.
struct FeederArgs {
  HANDLE* events;
  CWaveOut* player;
  CAudioJitterBuffer* jitter;
};

DWORD WINAPI RunFeeder(void* p) {
  FeederArgs* a = static_cast<FeederArgs*>(p);
  RunAudioFeeder(a->events, a->player, *a->jitter);
  return 0;
}

// The player itself shows nothing (a box here would stop this thread until someone clicks it):
// its owner reports the failure.
TEST_F(NoSoundDevice, PlayerFailsQuietlyAndTheFeederStillDrains) {
  CWaveOut player;
  EXPECT_FALSE(player.Open(nullptr));
  EXPECT_FALSE(player.IsOpen());
  std::vector<uint8_t> bytes(3000, 0x10);
  player.Write(bytes.data(), 3000);
  EXPECT_EQ(player.QueuedCount(), 0);
  EXPECT_FALSE(player.SetVolume(7));
  uint32_t level = 99;
  player.GetVolume(&level);
  EXPECT_EQ(level, 99u);

  CAudioJitterBuffer jitter;
  ASSERT_TRUE(jitter.Allocate());
  ASSERT_EQ(jitter.PushAudio(bytes.data(), 3000), 1u);
  HANDLE events[2] = {CreateEventW(nullptr, TRUE, FALSE, nullptr), CreateEventW(nullptr, FALSE, FALSE, nullptr)};
  FeederArgs args = {events, &player, &jitter};
  HANDLE feeder = CreateThread(nullptr, 0, &RunFeeder, &args, 0, nullptr);
  for (int i = 0; i < 300 && jitter.Fill() > 0; ++i) Sleep(10);
  EXPECT_EQ(jitter.Fill(), 0u);
  SetEvent(events[0]);
  EXPECT_EQ(WaitForSingleObject(feeder, 5000), static_cast<DWORD>(WAIT_OBJECT_0));
  CloseHandle(feeder);
  CloseHandle(events[0]);
  CloseHandle(events[1]);
  player.Close();
  jitter.Free();
}

TEST_F(NoSoundDevice, MicrophoneFailsQuietly) {
  CWaveIn* mic = new CWaveIn(nullptr);
  EXPECT_FALSE(mic->Recording());
  EXPECT_FALSE(mic->ThreadRunning());
  EXPECT_FALSE(mic->DeviceOpen());
  EXPECT_FALSE(mic->BuffersPrepared());
  EXPECT_NE(mic->LastResult(), static_cast<MMRESULT>(MMSYSERR_NOERROR));
  delete mic;
}

}  // namespace
}  // namespace vesmira
