/*
 * Plays mu-law audio through a CWaveOut on a real wave device and checks the blocks the device
 * hands back. Audio enters through Write, through single FeedBlock calls, or through a
 * FeederThread that runs RunAudioFeeder over a CAudioJitterBuffer. A Recorder hooks the player's
 * done observer and copies returned blocks under a lock, so a test can poll the count and compare
 * the bytes later. A Recorder must be declared after its player: it is then destroyed first and
 * can still close the player and unhook itself.
 */
#include "media/win/wave_out.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "com/critical_section.h"

namespace vesmira {
namespace {

std::vector<uint8_t> ReadFixture() {
  std::vector<uint8_t> bytes;
  FILE* f = std::fopen(ULAW_FIXTURE, "rb");
  // A missing fixture gives an empty vector, which the caller's size assertion reports.
  if (!f) return bytes;
  uint8_t buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
  std::fclose(f);
  return bytes;
}

// What the device gave back, in the order it gave it: which of the five blocks and its bytes.
struct Returned {
  int index;
  std::vector<uint8_t> bytes;
};

class Recorder {
 public:
  explicit Recorder(CWaveOut& player) : player_(player) { player.SetDoneObserver(&Recorder::OnDone, this); }
  // Every block comes back before the observer goes.
  ~Recorder() {
    player_.Close();
    player_.SetDoneObserver(nullptr, nullptr);
  }

  size_t Count() {
    CCritSecLock hold(lock_);
    return returned_.size();
  }
  // Copies the list without clearing it, so a later Take still starts with the first block
  // returned since the Recorder was made.
  std::vector<Returned> Take() {
    CCritSecLock hold(lock_);
    return returned_;
  }
  bool WaitFor(size_t count, DWORD timeoutMs) {
    for (DWORD waited = 0; waited < timeoutMs; waited += 10) {
      if (Count() >= count) return true;
      Sleep(10);
    }
    // One more look after the last sleep, for a block that came back during it.
    return Count() >= count;
  }

 private:
  static void OnDone(void* context, const WAVEHDR* header) {
    Recorder* self = static_cast<Recorder*>(context);
    // The block is recognised by the address of its header. The index stays -1 if the header
    // belongs to none of the player's blocks, and the index checks then fail.
    Returned r{-1, {}};
    for (int i = 0; i < kWaveOutBlockCount; ++i) {
      if (&self->player_.Block(i).header == header) r.index = i;
    }
    const uint8_t* data = reinterpret_cast<const uint8_t*>(header->lpData);
    // The bytes are copied during the callback because the player refills the same buffer for
    // later audio.
    r.bytes.assign(data, data + header->dwBufferLength);
    CCritSecLock hold(self->lock_);
    self->returned_.push_back(std::move(r));
  }

  CWaveOut& player_;
  CCriticalSection lock_;
  std::vector<Returned> returned_;
};

using WaveOutTest = ::testing::Test;

struct FeederThread {
  HANDLE events[2];
  CWaveOut* player;
  CAudioJitterBuffer* jitter;
  HANDLE thread;

  FeederThread(CWaveOut* p, CAudioJitterBuffer* j) : player(p), jitter(j) {
    // Manual reset: once Stop sets it, it stays signalled however often the feeder waits on it.
    // The second event resets itself and is not signalled by this struct.
    events[0] = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    events[1] = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    // Started last, because Run reads the events, the player and the jitter buffer as soon as the
    // thread begins.
    thread = CreateThread(nullptr, 0, &FeederThread::Run, this, 0, nullptr);
  }
  ~FeederThread() {
    Stop();
    CloseHandle(events[0]);
    CloseHandle(events[1]);
  }
  // True when the feeder ended within the time limit.
  bool Stop() {
    // A repeated call finds no thread and reports success, so the destructor can follow a test's
    // own Stop.
    if (!thread) return true;
    SetEvent(events[0]);
    bool ended = WaitForSingleObject(thread, 5000) == WAIT_OBJECT_0;
    CloseHandle(thread);
    thread = nullptr;
    return ended;
  }
  static DWORD WINAPI Run(void* p) {
    FeederThread* self = static_cast<FeederThread*>(p);
    RunAudioFeeder(self->events, self->player, *self->jitter);
    return 0;
  }
};

TEST_F(WaveOutTest, FeederPlaysTheFixtureInOrderThenSilence) {
  const std::vector<uint8_t> tone = ReadFixture();
  ASSERT_EQ(tone.size(), 16000u);
  CAudioJitterBuffer jitter;
  ASSERT_TRUE(jitter.Allocate());
  CWaveOut player;
  ASSERT_TRUE(player.Open(nullptr));
  Recorder recorder(player);

  // The fixture goes in ahead of the feeder in 1000-byte pieces, most of a second ahead and never
  // past the buffer's one-second limit.
  size_t pushed = 0;
  ASSERT_EQ(jitter.PushAudio(tone.data(), 7000), 1u);
  pushed = 7000;
  FeederThread feeder(&player, &jitter);
  const size_t wanted = 19;  // 16 blocks of the fixture and its padding, then silence
  LONG maxQueued = 0;
  // The turn limit bounds the wait to about 15 seconds of sleeping if the device stops returning
  // blocks.
  for (int turn = 0; turn < 1500 && recorder.Count() < wanted; ++turn) {
    // Topping up only below 6000 keeps the fill under 7000 after a push. The 9000 bytes left go in
    // as nine pieces, so pushed ends at exactly 16000.
    if (pushed < tone.size() && jitter.Fill() < 6000) {
      ASSERT_EQ(jitter.PushAudio(tone.data() + pushed, 1000), 1u);
      pushed += 1000;
    }
    LONG q = player.QueuedCount();
    if (q > maxQueued) maxQueued = q;
    Sleep(10);
  }
  ASSERT_TRUE(feeder.Stop());
  // Closing brings back the blocks still queued, so more than the wanted 19 may be recorded.
  player.Close();
  EXPECT_EQ(player.QueuedCount(), 0);
  EXPECT_LE(maxQueued, kWaveOutBlockCount);
  EXPECT_GE(maxQueued, 1);

  std::vector<Returned> got = recorder.Take();
  ASSERT_GE(got.size(), wanted);
  std::vector<uint8_t> expected = tone;
  // 16000 bytes are 15 full blocks of 1024 and 640 bytes over; the sixteenth block is filled up
  // with 384 bytes of silence.
  expected.resize(16 * kWaveOutBlockBytes, kMuLawSilence);
  for (size_t i = 0; i < got.size(); ++i) {
    // The blocks are used in rotation: the returned block 7 must come from slot 2. Index and size
    // are checked for whatever came back, the content only for the first 19.
    EXPECT_EQ(got[i].index, static_cast<int>(i % kWaveOutBlockCount)) << "block " << i;
    ASSERT_EQ(got[i].bytes.size(), kWaveOutBlockBytes);
    if (i < 16) {
      EXPECT_EQ(0, std::memcmp(got[i].bytes.data(), expected.data() + i * kWaveOutBlockBytes, kWaveOutBlockBytes))
          << "block " << i;
    } else if (i < wanted) {
      EXPECT_EQ(got[i].bytes, std::vector<uint8_t>(kWaveOutBlockBytes, kMuLawSilence)) << "block " << i;
    }
  }
  // Freed only after feeder.Stop() has ended the thread that takes from it.
  jitter.Free();
}

TEST_F(WaveOutTest, WriteSendsOnlyFullBlocks) {
  CWaveOut player;
  ASSERT_TRUE(player.Open(nullptr));
  Recorder recorder(player);
  std::vector<uint8_t> bytes(1500);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
  player.Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
  // The device may already have returned the block, so zero is as good as one here.
  EXPECT_LE(player.QueuedCount(), 1);
  // 1500 bytes fill one block of 1024; the other 476 wait in the next one.
  EXPECT_EQ(player.Block(1).fill, 476u);
  ASSERT_TRUE(recorder.WaitFor(1, 3000));
  Sleep(300);  // a second block would be back by now
  std::vector<Returned> got = recorder.Take();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].index, 0);
  EXPECT_EQ(got[0].bytes, std::vector<uint8_t>(bytes.begin(), bytes.begin() + kWaveOutBlockBytes));
  EXPECT_EQ(player.QueuedCount(), 0);

  // The kept bytes go out with the next ones.
  player.Write(bytes.data(), 548);
  // 476 kept bytes and 548 new ones make exactly 1024, which sends the second block.
  ASSERT_TRUE(recorder.WaitFor(2, 3000));
  got = recorder.Take();
  EXPECT_EQ(got[1].index, 1);
  EXPECT_EQ(0, std::memcmp(got[1].bytes.data(), bytes.data() + 1024, 476));
  EXPECT_EQ(0, std::memcmp(got[1].bytes.data() + 476, bytes.data(), 548));
}

TEST_F(WaveOutTest, FeedBlockPadsShortTakesAndSilenceWhenEmpty) {
  CAudioJitterBuffer jitter;
  ASSERT_TRUE(jitter.Allocate());
  CWaveOut player;
  ASSERT_TRUE(player.Open(nullptr));
  Recorder recorder(player);
  alignas(16) uint8_t block[kWaveOutBlockBytes];
  std::vector<uint8_t> take(300, 0x11);
  ASSERT_EQ(jitter.PushAudio(take.data(), 300), 1u);
  EXPECT_TRUE(player.FeedBlock(jitter, block));
  EXPECT_EQ(jitter.Fill(), 0u);
  EXPECT_TRUE(player.FeedBlock(jitter, block));  // nothing buffered: a silence block
  ASSERT_TRUE(recorder.WaitFor(2, 3000));
  std::vector<Returned> got = recorder.Take();
  // A take of 300 bytes is sent as a whole block with 724 bytes of silence behind it.
  std::vector<uint8_t> first(kWaveOutBlockBytes, kMuLawSilence);
  std::fill(first.begin(), first.begin() + 300, 0x11);
  EXPECT_EQ(got[0].bytes, first);
  EXPECT_EQ(got[1].bytes, std::vector<uint8_t>(kWaveOutBlockBytes, kMuLawSilence));
  jitter.Free();
}

TEST_F(WaveOutTest, FeederWaitsWhileFiveBlocksAreQueued) {
  CAudioJitterBuffer jitter;
  ASSERT_TRUE(jitter.Allocate());
  CWaveOut player;
  ASSERT_TRUE(player.Open(nullptr));
  std::vector<uint8_t> five(5 * kWaveOutBlockBytes, 0x22);
  // Exactly five blocks, enough to occupy every slot of the player.
  player.Write(five.data(), static_cast<uint32_t>(five.size()));
  alignas(16) uint8_t block[kWaveOutBlockBytes];
  // A device that already gave one back leaves room; otherwise the turn is skipped.
  if (player.QueuedCount() == kWaveOutBlockCount) {
    EXPECT_FALSE(player.FeedBlock(jitter, block));
    EXPECT_EQ(player.QueuedCount(), kWaveOutBlockCount);
  }
  // Blocks still at the device are not overwritten by further writes.
  if (player.Block(0).header.dwFlags & WHDR_INQUEUE) {
    std::vector<uint8_t> more(kWaveOutBlockBytes, 0x33);
    player.Write(more.data(), kWaveOutBlockBytes);
    EXPECT_EQ(player.Block(0).data[0], 0x22);
  }
  jitter.Free();
}

TEST_F(WaveOutTest, VolumeOnBothChannels) {
  CWaveOut player;
  // A value outside the 0 to 15 range, to show that GetVolume leaves its output alone while no
  // device is open.
  uint32_t level = 99;
  EXPECT_FALSE(player.SetVolume(7));
  player.GetVolume(&level);
  EXPECT_EQ(level, 99u);

  ASSERT_TRUE(player.Open(nullptr));
  struct Case {
    uint32_t set;
    uint32_t read;
  };
  // A level above 15 is held at 15, so setting 40 reads back as 15.
  for (Case c : {Case{15, 15}, Case{7, 7}, Case{0, 0}, Case{40, 15}}) {
    EXPECT_TRUE(player.SetVolume(c.set));
    DWORD raw = 0;
    // Asks the device itself, so the check does not rest on the player's own reading.
    ASSERT_EQ(waveOutGetVolume(player.Device(), &raw), static_cast<MMRESULT>(MMSYSERR_NOERROR));
    // The device is mono: Wine keeps the left half and answers 0 for the right one.
    EXPECT_EQ(raw & 0xFFFF, WaveVolumeFromLevel(c.set) & 0xFFFF) << c.set;
    player.GetVolume(&level);
    EXPECT_EQ(level, c.read) << c.set;
  }
  player.Close();
  EXPECT_FALSE(player.SetVolume(7));
}

TEST_F(WaveOutTest, CloseWhilePlayingGivesEveryBlockBack) {
  CWaveOut player;
  ASSERT_TRUE(player.Open(nullptr));
  Recorder recorder(player);
  // The last 100 bytes do not fill a block and are not sent, so five blocks come back and not six.
  std::vector<uint8_t> bytes(5 * kWaveOutBlockBytes + 100, 0x44);
  player.Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
  EXPECT_GE(player.QueuedCount(), 1);
  player.Close();
  EXPECT_FALSE(player.IsOpen());
  EXPECT_EQ(player.QueuedCount(), 0);
  // Checked without waiting: Close must not return before the queued blocks have come back.
  EXPECT_EQ(recorder.Count(), 5u);
  player.Write(bytes.data(), 2048);  // closed: nothing
  EXPECT_EQ(player.QueuedCount(), 0);
  player.Close();

  // The same player opens again and plays.
  ASSERT_TRUE(player.Open(nullptr));
  // A new Recorder counts from zero, so the wait below sees only the block played after the
  // reopening.
  Recorder again(player);
  player.Write(bytes.data(), kWaveOutBlockBytes);
  EXPECT_TRUE(again.WaitFor(1, 3000));
}

TEST_F(WaveOutTest, DeletedWhilePlaying) {
  CWaveOut* player = new CWaveOut;
  ASSERT_TRUE(player->Open(nullptr));
  std::vector<uint8_t> bytes(3 * kWaveOutBlockBytes, 0x55);
  player->Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
  // On the heap so that the destructor runs here, with blocks still playing and no Close before
  // it.
  delete player;
  Sleep(300);  // no callback may reach the deleted player
}

}  // namespace
}  // namespace vesmira
