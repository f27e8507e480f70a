// The backup writer under wine: real files in a temporary folder, read back by walking their
// index and by ffprobe (a native program).
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "backup/core/sami_text.h"
#include "backup/win/cavi_file.h"
#include "control/core/private_messages.h"
#include "control/win/time_win.h"
#include "native_process.h"
#include "tests/support/wine_test_util/ffprobe_flat.h"
#include "tests/native/backup_core/backup_test_support.h"

namespace vesmira {
namespace {

using test::Id;
using test::U32;
using vz_test::NativeProcess;

constexpr uint32_t kT = 1268558813;  // 2010-03-14 09:26:53

std::vector<uint8_t> ReadWinFile(const std::wstring& path) {
  std::vector<uint8_t> bytes;
  // Sharing for writing lets the open succeed even while another handle can write to the file. A
  // failed open gives no bytes, which WalkAvi reports as too short a file.
  const HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return bytes;
  uint8_t buf[65536];
  DWORD n = 0;
  while (ReadFile(h, buf, sizeof buf, &n, nullptr) && n > 0) bytes.insert(bytes.end(), buf, buf + n);
  CloseHandle(h);
  return bytes;
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// A folder of its own under the temporary folder, removed with what is in it.
class TempFolder {
 public:
  TempFolder() {
    wchar_t base[MAX_PATH];
    GetTempPathW(MAX_PATH, base);
    // The process id and this counter keep folders apart between test processes and within one.
    // The path ends in a backslash, so file names can be appended directly.
    static std::atomic<int> serial{0};
    path_ = std::wstring(base) + L"vz_bkw_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
            std::to_wstring(serial++) + L"\\";
    CreateDirectoryW(path_.c_str(), nullptr);
  }
  ~TempFolder() {
    WIN32_FIND_DATAW fd;
    const HANDLE f = FindFirstFileW((path_ + L"*").c_str(), &fd);
    if (f != INVALID_HANDLE_VALUE) {
      do {
        const std::wstring p = path_ + fd.cFileName;
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
          // Skips the "." and ".." entries. Only empty subfolders can be removed this way, which
          // is enough for the one that OpenAndCloseEdges creates.
          if (fd.cFileName[0] != L'.') RemoveDirectoryW(p.c_str());
        } else {
          DeleteFileW(p.c_str());
        }
      } while (FindNextFileW(f, &fd));
      FindClose(f);
    }
    RemoveDirectoryW(path_.c_str());
  }
  const std::wstring& path() const { return path_; }

 private:
  std::wstring path_;
};

// What a finished file says about itself, checked against its own chunks.
struct AviSummary {
  uint32_t video = 0;       // 00db chunks in the index
  uint32_t audio = 0;       // 01wb chunks
  uint32_t audio_bytes = 0;
  // This and the flags are read from the main header, while the fields above are counted from the
  // index; WalkAvi compares the two sides.
  uint32_t total_frames = 0;  // avih
  uint32_t flags = 0;
};

// Relies on the writer's fixed layout: 2048 bytes up to the first chunk, the chunks, then an index
// that ends the file. The smallest file it accepts is 2056 bytes, with no chunks and an empty
// index. A failed ASSERT leaves only this function, so the calling test goes on with a partly
// filled summary.
void WalkAvi(const std::vector<uint8_t>& b, AviSummary* s) {
  ASSERT_GE(b.size(), 2056u);
  ASSERT_EQ(Id(b, 0), "RIFF");
  // A RIFF size leaves out the tag and the size field themselves, 8 bytes together.
  EXPECT_EQ(U32(b, 4), b.size() - 8);
  ASSERT_EQ(Id(b, 2044), "movi");
  // The list size counts from the "movi" tag, so an empty list has size 4 and ends at 2048.
  const uint32_t movi_end = 2044 + U32(b, 2040);
  ASSERT_LE(movi_end + 8, b.size());
  ASSERT_EQ(Id(b, movi_end), "idx1");
  const uint32_t entries = U32(b, movi_end + 4) / 16;
  ASSERT_EQ(movi_end + 8 + 16 * entries, b.size());
  uint32_t at = 2048;
  for (uint32_t i = 0; i < entries; ++i) {
    const size_t e = movi_end + 8 + 16 * i;
    const uint32_t offset = U32(b, e + 8), length = U32(b, e + 12);
    // Index offsets count from the start of the file, and each must point exactly where the chunk
    // before it ended.
    ASSERT_EQ(offset, at) << "entry " << i;
    ASSERT_EQ(Id(b, offset), Id(b, e)) << "entry " << i;
    ASSERT_EQ(U32(b, offset + 4), length) << "entry " << i;
    // Chunks are padded to an even length, but the stored length is not: 101 bytes of data take 8
    // + 101 + 1 = 110 bytes in the file.
    at += 8 + length + (length & 1);
    if (Id(b, e) == "00db") {
      ++s->video;
    } else {
      ++s->audio;
      s->audio_bytes += length;
    }
  }
  // The indexed chunks fill the list completely, so no chunk is missing from the index.
  EXPECT_EQ(at, movi_end);
  s->total_frames = U32(b, 48);
  s->flags = U32(b, 44);
  EXPECT_EQ(s->total_frames, s->video);
  EXPECT_EQ(U32(b, 140), s->video);       // video stream length
  // The audio stream's length is counted in bytes, not in chunks.
  EXPECT_EQ(U32(b, 264), s->audio_bytes);  // audio stream length
}

using vesmira_test::Probe;

SYSTEMTIME At(uint32_t seconds, uint16_t ms = 0) {
  SYSTEMTIME st;
  UnixTimeToSystemTime(seconds, &st);
  // The conversion takes whole seconds, so the milliseconds are put in afterwards.
  st.wMilliseconds = ms;
  return st;
}

// Builds the record that a push takes. The time goes in twice: as whole seconds, and as a
// SYSTEMTIME with the milliseconds. The record only points at the frame's bytes, so the frame must
// outlive it.
FrameRecord Record(const test::Frame& f, uint32_t seconds, uint16_t ms) {
  FrameRecord r{};
  r.entry_type = 0;
  r.time = seconds;
  r.key = f.key ? 1 : 0;
  r.length = static_cast<uint32_t>(f.data.size());
  const SYSTEMTIME st = At(seconds, ms);
  std::memcpy(&r.recording_time, &st, sizeof st);
  r.data = const_cast<uint8_t*>(f.data.data());
  return r;
}

bool WaitDrained(CAVIFile& w, DWORD ms = 20000) {
  const DWORD start = GetTickCount();
  while (w.PendingBytes() != 0) {
    // The unsigned difference stays right even when the tick count wraps around during the wait.
    if (GetTickCount() - start > ms) return false;
    Sleep(2);
  }
  return true;
}

// The setup of the first frame, as the frame writer does it for a PAL channel.
void SetUp25(CAVIFile& w, const char* fourcc) {
  w.SetVideoStandard(1);
  ASSERT_EQ(w.SetVideo(352, 288, 25.0, fourcc), 1);
  // One channel, 8000 samples a second, 8 bits, format tag 7 (mu-law) and 64 kbit/s, which is the
  // 8000 bytes a second the audio pushes supply.
  ASSERT_EQ(w.AddAudioTrack(1, 8000, 8, 7, 64), 1);
  w.Start();
  // Start returns nothing; without a file, a video format and an audio track it simply leaves the
  // writer not started.
  ASSERT_TRUE(w.IsStarted());
}

// Two recorded seconds of the fixture at 25 frames per second (milliseconds 0, 40, ...), with
// 1000-byte audio blocks, 8000 bytes a second, then one frame of the next second that ends them.
void PushTwoSeconds(CAVIFile& w, const std::vector<test::Frame>& frames, const std::vector<uint8_t>& audio,
                    uint32_t t0) {
  size_t audio_at = 0;
  for (int i = 0; i < 50; ++i) {
    const uint32_t t = t0 + i / 25;
    // Frame 26, for example, belongs to second t0 + 1 at 40 milliseconds.
    FrameRecord r = Record(frames[i], t, static_cast<uint16_t>((i % 25) * 40));
    ASSERT_EQ(w.PushVideoFrame(&r), 0);
    // Every third frame brings a block, except the last frame of a second. Frame 24 would
    // otherwise add a ninth block to the first second; this way each second gets eight, and the 16
    // blocks use up the 16000-byte fixture.
    if (i % 3 == 0 && i % 25 < 24) {
      const SYSTEMTIME st = At(t, static_cast<uint16_t>((i % 25) * 40));
      ASSERT_EQ(w.PushAudio(audio.data() + audio_at, 1000, &st), 1);
      audio_at += 1000;
    }
  }
  // A second is written only when a frame of a later one arrives. This frame releases the second
  // one and is itself not written, so files hold 50 frames and not 51.
  FrameRecord last = Record(frames[0], t0 + 2, 0);
  ASSERT_EQ(w.PushVideoFrame(&last), 0);
}

struct StreamCase {
  const char* fixture;
  bool h264;
  const char* fourcc;
  const char* codec;
};

class CAVIFileStreams : public ::testing::TestWithParam<StreamCase> {};

TEST_P(CAVIFileStreams, FixtureSecondsMakeAPlayableFileAndCaptions) {
  const StreamCase& c = GetParam();
  const std::vector<test::Frame> frames = test::SplitFrames(test::ReadFixture(c.fixture), c.h264);
  const std::vector<uint8_t> audio = test::ReadFixture("ulaw_8k_mono_tone.raw");
  ASSERT_EQ(frames.size(), 50u);
  ASSERT_EQ(audio.size(), 16000u);

  TempFolder dir;
  const std::wstring prefix = dir.path() + L"[CH01]09_26_53.";
  CAVIFile w;
  ASSERT_EQ(w.Open(prefix.c_str()), 1);
  ASSERT_NE(w.GetFileHandle(), INVALID_HANDLE_VALUE);
  // Daylight saving ends at kT + 1: the hour before it is the repeated one.
  const SYSTEMTIME sw = At(kT + 1);
  // Only the caption for kT lies before the switch, so in the expected text below only that one
  // has the mark after the hour.
  w.SetDstSwitchTime(&sw);
  w.SetDstMode(2);
  SetUp25(w, c.fourcc);
  PushTwoSeconds(w, frames, audio, kT);
  // Close does not wait for everything queued, so the queue must be empty before it for all frames
  // to be in the file.
  ASSERT_TRUE(WaitDrained(w));
  w.Close();
  EXPECT_EQ(w.GetFileHandle(), INVALID_HANDLE_VALUE);
  EXPECT_FALSE(w.IsOpen());

  const std::wstring avi = prefix + L"avi", smi = prefix + L"smi";
  AviSummary s;
  WalkAvi(ReadWinFile(avi), &s);
  EXPECT_EQ(s.video, 50u);
  EXPECT_EQ(s.audio, 3u);  // a silence lead-in before the first second with audio, then a chunk a second
  // The lead-in of 1920 bytes is 240 milliseconds of sound at 8000 bytes a second.
  EXPECT_EQ(s.audio_bytes, 1920u + 2 * 8000);
  // The two AVI flags for a file that has an index and is interleaved.
  EXPECT_EQ(s.flags, 0x110u);

  auto p = Probe(avi);
  EXPECT_EQ(p["format.format_name"], "avi");
  EXPECT_EQ(p["format.nb_streams"], "2");
  EXPECT_EQ(p["streams.stream.0.codec_name"], c.codec);
  EXPECT_EQ(p["streams.stream.0.codec_tag_string"], c.fourcc);
  EXPECT_EQ(p["streams.stream.0.width"], "352");
  EXPECT_EQ(p["streams.stream.0.height"], "288");
  EXPECT_EQ(p["streams.stream.0.r_frame_rate"], "25/1");
  EXPECT_EQ(p["streams.stream.0.nb_read_frames"], "50");
  EXPECT_EQ(p["streams.stream.0.duration"], "2.000000");
  EXPECT_EQ(p["streams.stream.1.codec_name"], "pcm_mulaw");
  EXPECT_EQ(p["streams.stream.1.sample_rate"], "8000");

  // The fixture's tone arrives in the file unchanged, behind the lead-in.
  const std::vector<uint8_t> b = ReadWinFile(avi);
  std::vector<uint8_t> sound;
  const uint32_t movi_end = 2044 + U32(b, 2040);
  // Joins the audio chunks through the index; the 8 added to each offset step over the chunk's tag
  // and length.
  for (uint32_t e = movi_end + 8; e < b.size(); e += 16) {
    if (Id(b, e) == "01wb") sound.insert(sound.end(), b.begin() + U32(b, e + 8) + 8,
                                         b.begin() + U32(b, e + 8) + 8 + U32(b, e + 12));
  }
  ASSERT_EQ(sound.size(), 17920u);
  // 0x7F decodes to zero in mu-law, as 0xFF does.
  EXPECT_EQ(std::vector<uint8_t>(sound.begin(), sound.begin() + 1920), std::vector<uint8_t>(1920, 0x7F));
  EXPECT_TRUE(std::equal(audio.begin(), audio.end(), sound.begin() + 1920));

  const std::vector<uint8_t> t = ReadWinFile(smi);
  const std::string text(t.begin(), t.end());
  char title[MAX_PATH * 2];
  // The caption file is compared byte for byte, so the title has to be converted with the same
  // thread code page.
  WideCharToMultiByte(CP_THREAD_ACP, 0, prefix.c_str(), -1, title, sizeof title, nullptr, nullptr);
  // Frame rate and audio mark describe the second that has just ended. The caption at 2000 says
  // 25FPS although only one frame of 09:26:55 was pushed, and the first caption has nothing to
  // report yet.
  const std::string expected =
      SamiHead(title) +
      "<SYNC Start=0000><P>2010/03/14 09':26:53\r\n"
      "<SYNC Start=1000><P>2010/03/14 09:26:54<font color=#6699FF>  25FPS  Audio[Y]\r\n"
      "<SYNC Start=2000><P>2010/03/14 09:26:55<font color=#6699FF>  25FPS  Audio[Y]\r\n" +
      kSamiTail;
  EXPECT_EQ(text, expected);
}

INSTANTIATE_TEST_SUITE_P(Codecs, CAVIFileStreams,
                         ::testing::Values(StreamCase{"h264_baseline_352x288.264", true, "h264", "h264"},
                                           StreamCase{"mpeg4_xvid_352x288.m4v", false, "XVID", "mpeg4"}),
                         [](const ::testing::TestParamInfo<StreamCase>& info) {
                           // The name becomes part of the test's name, where googletest allows
                           // only letters, digits and underscores; both codes qualify.
                           return std::string(info.param.fourcc);
                         });

std::vector<test::Frame> Mpeg4Frames() {
  return test::SplitFrames(test::ReadFixture("mpeg4_xvid_352x288.m4v"), false);
}

TEST(CAVIFile, CloseWhileFramesAreQueuedKeepsWhatWasWritten) {
  const std::vector<test::Frame> frames = Mpeg4Frames();
  ASSERT_EQ(frames.size(), 50u);
  TempFolder dir;
  const std::wstring prefix = dir.path() + L"queued.";
  CAVIFile w;
  ASSERT_EQ(w.Open(prefix.c_str()), 1);
  SetUp25(w, "XVID");
  // 40 seconds of frames, pushed far faster than real time; the writer is closed at once.
  int queued = 0;
  for (int i = 0; i < 40 * 25; ++i) {
    FrameRecord r = Record(frames[i % 50], kT + i / 25, static_cast<uint16_t>((i % 25) * 40));
    // A push may be refused at this speed, so accepted frames are counted and not asserted one by
    // one.
    queued += w.PushVideoFrame(&r) == 0;
  }
  EXPECT_GT(queued, 0);
  w.Close();

  AviSummary s;
  WalkAvi(ReadWinFile(prefix + L"avi"), &s);
  EXPECT_EQ(s.video % 25, 0u) << "only whole seconds are written";
  // Even a writer that kept up could reach only 39 seconds, or 975 frames, because no later frame
  // ends the fortieth.
  EXPECT_LT(s.video, 40u * 25);
  EXPECT_EQ(s.flags, 0x110u);
  const std::vector<uint8_t> t = ReadWinFile(prefix + L"smi");
  const std::string text(t.begin(), t.end());
  ASSERT_GE(text.size(), std::strlen(kSamiTail));
  // The captions are finished properly even when Close cuts the queue short.
  EXPECT_EQ(text.substr(text.size() - std::strlen(kSamiTail)), kSamiTail);
}

TEST(CAVIFile, NtscWriterFillsThirtyChunksASecond) {
  const std::vector<test::Frame> frames = Mpeg4Frames();
  ASSERT_EQ(frames.size(), 50u);
  TempFolder dir;
  const std::wstring prefix = dir.path() + L"ntsc.";
  CAVIFile w;
  ASSERT_EQ(w.Open(prefix.c_str()), 1);
  w.SetVideoStandard(0);
  ASSERT_EQ(w.SetVideo(352, 240, 30.0, "XVID"), 1);
  ASSERT_EQ(w.AddAudioTrack(1, 8000, 8, 7, 64), 1);
  w.Start();
  // Five frames a second without milliseconds, over two seconds, and the frame that ends them.
  for (int i = 0; i <= 10; ++i) {
    // Frames 0 to 4 fall in the first second, 5 to 9 in the second, and frame 10 only ends it.
    FrameRecord r = Record(frames[i], kT + i / 5, 0);
    ASSERT_EQ(w.PushVideoFrame(&r), 0);
  }
  ASSERT_TRUE(WaitDrained(w));
  w.Close();
  const std::vector<uint8_t> b = ReadWinFile(prefix + L"avi");
  AviSummary s;
  WalkAvi(b, &s);
  // Five recorded frames a second still make 30 chunks a second, so that playing time matches
  // recorded time.
  EXPECT_EQ(s.video, 60u);
  EXPECT_EQ(U32(b, 32), 33333u);  // microseconds per frame
  const std::vector<uint8_t> t = ReadWinFile(prefix + L"smi");
  // The caption gives the five frames that were recorded, not the 30 chunks written, and no audio
  // was pushed.
  EXPECT_NE(std::string(t.begin(), t.end()).find("  05FPS  Audio[N]\r\n"), std::string::npos);
}

// Posts of WM_AVI_WRITE_ERROR that reached a window of this thread.
int TakeWriteErrors(HWND window) {
  int n = 0;
  MSG msg;
  // The filter takes nothing but this message and removes it, so a second call counts only new
  // posts. It must run on the thread that created the window.
  while (PeekMessageW(&msg, window, WM_AVI_WRITE_ERROR, WM_AVI_WRITE_ERROR, PM_REMOVE)) {
    EXPECT_EQ(msg.wParam, 0u);
    EXPECT_EQ(msg.lParam, 0);
    ++n;
  }
  return n;
}

TEST(CAVIFile, RefusedWritesPostTheErrorAndLeaveAValidFile) {
  const std::vector<test::Frame> frames = Mpeg4Frames();
  ASSERT_EQ(frames.size(), 50u);
  // A message-only window is enough to receive posts, and the system's STATIC class needs no
  // registration.
  const HWND window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  TempFolder dir;
  const std::wstring prefix = dir.path() + L"limit.";
  CAVIFile w;
  w.ErrorWindow = window;
  // Room for the first few frames of the fixture only.
  uint32_t room = 0;
  // Each frame costs an 8-byte chunk header, its data rounded up to an even length and a 16-byte
  // index entry. 101 bytes of data, for example, need 8 + 102 + 16 = 126.
  for (int i = 0; i < 5; ++i) room += 8 + static_cast<uint32_t>(frames[i].data.size() + 1) / 2 * 2 + 16;
  w.SizeLimit = 2048 + 16 + room;
  ASSERT_EQ(w.Open(prefix.c_str()), 1);
  SetUp25(w, "XVID");
  PushTwoSeconds(w, frames, test::ReadFixture("ulaw_8k_mono_tone.raw"), kT);
  ASSERT_TRUE(WaitDrained(w));
  w.Close();
  EXPECT_GT(TakeWriteErrors(window), 0);

  const std::vector<uint8_t> b = ReadWinFile(prefix + L"avi");
  AviSummary s;
  WalkAvi(b, &s);
  EXPECT_GT(s.video, 0u);
  EXPECT_LT(s.video, 50u);
  // The limit covers the whole file with the index written at the end, not just the chunks.
  EXPECT_LE(b.size(), w.SizeLimit);
  auto p = Probe(prefix + L"avi");
  EXPECT_EQ(p["streams.stream.0.codec_tag_string"], "XVID");
  // ffprobe must find as many frames as the index lists, so a refused write leaves no broken chunk
  // behind.
  EXPECT_EQ(p["streams.stream.0.nb_read_frames"], std::to_string(s.video));
  DestroyWindow(window);
}

// One writer goes through all these cases in turn, so each step starts from the state the one
// before it left. Keep the order when adding a case.
TEST(CAVIFile, OpenAndCloseEdges) {
  TempFolder dir;
  CAVIFile w;
  w.Close();  // nothing open
  EXPECT_EQ(w.GetFileHandle(), INVALID_HANDLE_VALUE);
  FrameRecord none{};
  EXPECT_EQ(w.PushVideoFrame(nullptr), -1);
  EXPECT_EQ(w.PushVideoFrame(&none), -1) << "a writer that is not started takes nothing";
  w.Start();
  EXPECT_FALSE(w.IsStarted()) << "no file, no start";
  // Without an open file each of the setup calls reports 0 and changes nothing that a later Open
  // would depend on here.
  EXPECT_EQ(w.SetUpAndStart(1, 352, 288, 25.0, "XVID"), 0);
  EXPECT_EQ(w.SetVideo(352, 288, 25.0, "XVID"), 0);
  EXPECT_EQ(w.AddAudioTrack(1, 8000, 8, 7, 64), 0);

  // A file whose format was not set does not start.
  const std::wstring bare = dir.path() + L"bare.";
  ASSERT_EQ(w.Open(bare.c_str()), 1);
  w.Start();
  EXPECT_FALSE(w.IsStarted());
  ASSERT_EQ(w.SetVideo(352, 288, 25.0, "XVID"), 1);
  w.Start();
  EXPECT_FALSE(w.IsStarted()) << "no audio track yet";
  // Sets up the missing parts and starts in one call, even though the video format was already
  // set.
  EXPECT_EQ(w.SetUpAndStart(1, 352, 288, 25.0, "XVID"), 1);
  EXPECT_EQ(w.SetUpAndStart(1, 352, 288, 25.0, "XVID"), 0) << "started already";
  w.Close();
  // Being started is not enough to keep the files; no frame was pushed, so Close removes them.
  EXPECT_FALSE(Exists(bare + L"avi"));

  // Opened and closed without a video frame: nothing is left behind, even after audio.
  const std::wstring empty = dir.path() + L"empty.";
  ASSERT_EQ(w.Open(empty.c_str()), 1);
  // Open creates both files at once, which is why an unused pair has to be deleted on Close.
  EXPECT_TRUE(Exists(empty + L"avi"));
  EXPECT_TRUE(Exists(empty + L"smi"));
  SetUp25(w, "h264");
  const uint8_t tone[100] = {};
  const SYSTEMTIME st = At(kT);
  EXPECT_EQ(w.PushAudio(tone, sizeof tone, &st), 1);
  EXPECT_EQ(w.PushAudio(nullptr, 10, &st), 0);
  w.Close();
  w.Close();
  EXPECT_FALSE(Exists(empty + L"avi"));
  EXPECT_FALSE(Exists(empty + L"smi"));

  // A frame pushed keeps the files; a second Open finishes the first file before it starts anew.
  const std::vector<test::Frame> frames = Mpeg4Frames();
  const std::wstring one = dir.path() + L"one.", two = dir.path() + L"two.";
  ASSERT_EQ(w.Open(one.c_str()), 1);
  SetUp25(w, "XVID");
  // A file starts at a key frame: the frames before it are refused and not counted.
  ASSERT_FALSE(frames[1].key);
  FrameRecord p = Record(frames[1], kT, 0);
  EXPECT_EQ(w.PushVideoFrame(&p), -1);
  EXPECT_EQ(w.PushedFrames(), 0u);
  FrameRecord r = Record(frames[0], kT, 0);
  EXPECT_EQ(w.PushVideoFrame(&r), 0);
  // The same frame that was refused above is taken once a key frame has gone before it.
  EXPECT_EQ(w.PushVideoFrame(&p), 0);
  FrameRecord big = r;
  // The data pointer still leads to the small frame, so the length has to be refused before any
  // bytes are read.
  big.length = kBackupEntryMaxData + 1;
  EXPECT_EQ(w.PushVideoFrame(&big), -1) << "larger than a slot";
  // Counts the key frame and the one after it; the refused pushes add nothing.
  EXPECT_EQ(w.PushedFrames(), 2u);
  ASSERT_EQ(w.Open(two.c_str()), 1);
  EXPECT_FALSE(w.IsStarted());
  AviSummary s;
  WalkAvi(ReadWinFile(one + L"avi"), &s);
  EXPECT_EQ(s.video, 0u) << "a second is written only when the next one begins";
  w.Close();
  // The first file stays although it holds no video chunk, because frames had been accepted for
  // it; the second got none and goes.
  EXPECT_TRUE(Exists(one + L"avi"));
  EXPECT_FALSE(Exists(two + L"avi"));

  // A name that does not fit the path limit is refused, not cut.
  const std::wstring longer = dir.path() + std::wstring(300, L'x') + L".";
  EXPECT_EQ(w.Open(longer.c_str()), 0);
  EXPECT_FALSE(w.IsOpen());
  EXPECT_EQ(w.Open(nullptr), 0);

  // A file that cannot be created fails the open, and the writer leaves the file it found alone.
  const std::wstring locked = dir.path() + L"locked.";
  // The folder blocks only the caption file, so the video file can be created first and must then
  // be taken back.
  ASSERT_TRUE(CreateDirectoryW((locked + L"smi").c_str(), nullptr));  // a folder of that name
  EXPECT_EQ(w.Open(locked.c_str()), 0);
  EXPECT_FALSE(w.IsOpen());
  EXPECT_FALSE(Exists(locked + L"avi")) << "what the failed open created is removed";
  EXPECT_TRUE(Exists(locked + L"smi"));
  EXPECT_EQ(w.Open((dir.path() + L"no\\such\\folder\\x.").c_str()), 0);
}

TEST(CAVIFile, PushesAndSetupWhileAnotherThreadClosesAndReopens) {
  const std::vector<test::Frame> frames = Mpeg4Frames();
  ASSERT_EQ(frames.size(), 50u);
  TempFolder dir;
  CAVIFile w;
  std::atomic<bool> done{false};
  // The results of the calls in this thread are ignored on purpose: the main thread can close or
  // reopen the writer between any two of them, and a refusal is then the right answer.
  std::thread pusher([&] {
    uint32_t n = 0;
    const uint8_t tone[320] = {};
    while (!done) {
      // The frame writer's own order: set up a writer that is open and not started, then push.
      if (w.IsOpen() && !w.IsStarted()) w.SetUpAndStart(1, 352, 288, 25.0, "XVID");
      FrameRecord r = Record(frames[n % 50], kT + n / 25, static_cast<uint16_t>((n % 25) * 40));
      w.PushVideoFrame(&r);  // refused before a reopened file's first key frame
      ++n;
      const SYSTEMTIME st = At(kT + n / 25);
      w.PushAudio(tone, sizeof tone, &st);
      if (n % 8 == 0) Sleep(0);
    }
  });
  std::vector<std::wstring> prefixes;
  for (int i = 0; i < 30; ++i) {
    prefixes.push_back(dir.path() + L"r" + std::to_wstring(i) + L".");
    ASSERT_EQ(w.Open(prefixes.back().c_str()), 1);
    // Waits of 0, 5, 10 and 15 milliseconds in turn make the next Open hit the pusher at different
    // stages.
    Sleep(i % 4 == 0 ? 0 : 5 * (i % 4));
  }
  // Closed while the pusher still runs, so pushes also meet a closed writer. The files are read
  // only after the join.
  w.Close();
  done = true;
  pusher.join();
  for (const std::wstring& prefix : prefixes) {
    // A file that was replaced before any frame was accepted is removed, and its captions must be
    // gone with it.
    if (!Exists(prefix + L"avi")) {
      EXPECT_FALSE(Exists(prefix + L"smi"));
      continue;
    }
    AviSummary s;
    WalkAvi(ReadWinFile(prefix + L"avi"), &s);
    // A file may begin in the middle of a recorded second, yet what is written still comes in
    // whole seconds of 25 chunks.
    EXPECT_EQ(s.video % 25, 0u);
  }
}

TEST(CAVIFile, SixteenWritersOnSixteenThreads) {
  const std::vector<test::Frame> frames = Mpeg4Frames();
  const std::vector<uint8_t> audio = test::ReadFixture("ulaw_8k_mono_tone.raw");
  ASSERT_EQ(frames.size(), 50u);
  TempFolder dir;
  // Sized once and not changed afterwards, so the references the threads take to its elements stay
  // valid.
  std::vector<CAVIFile> writers(16);
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int k = 0; k < 16; ++k) {
    // The channel number is captured by value, because the loop changes k while the threads run.
    threads.emplace_back([&, k] {
      CAVIFile& w = writers[k];
      for (int round = 0; round < 2; ++round) {
        const std::wstring prefix = dir.path() + L"[CH" + std::to_wstring(k + 1) + L"]r" + std::to_wstring(round) + L".";
        // Failures are counted here and asserted on the main thread after the joins.
        if (w.Open(prefix.c_str()) != 1) {
          ++failures;
          return;
        }
        w.SetVideoStandard(1);
        w.SetVideo(352, 288, 25.0, "XVID");
        w.AddAudioTrack(1, 8000, 8, 7, 64);
        w.Start();
        // Each writer gets its own range of seconds, 100 apart.
        PushTwoSeconds(w, frames, audio, kT + 100 * k);
        if (!WaitDrained(w)) ++failures;
        w.Close();
      }
    });
  }
  for (std::thread& t : threads) t.join();
  ASSERT_EQ(failures.load(), 0);
  for (int k = 0; k < 16; ++k) {
    for (int round = 0; round < 2; ++round) {
      // Adds the channel number to failures reported from inside WalkAvi, which otherwise would
      // not say which file they concern.
      SCOPED_TRACE(k);
      const std::wstring prefix = dir.path() + L"[CH" + std::to_wstring(k + 1) + L"]r" + std::to_wstring(round) + L".";
      AviSummary s;
      WalkAvi(ReadWinFile(prefix + L"avi"), &s);
      // The same counts as for a single writer: sharing the process with fifteen others must not
      // lose or mix anything.
      EXPECT_EQ(s.video, 50u);
      EXPECT_EQ(s.audio, 3u);
      EXPECT_TRUE(Exists(prefix + L"smi"));
    }
  }
}

}  // namespace
}  // namespace vesmira
