// Time-range backup of network playback: the writers open at once, take the playback frames from
// the start time on with progress notices, and the backup ends by itself past the end time.
#include "backup_fixture.h"

namespace backup_test {
namespace {

constexpr uint32_t kStart = 1268558813;  // 2010-03-14 09:26:53

std::vector<LONG> Progress(const std::vector<conn_test::Notice>& ns) {
  std::vector<LONG> out;
  for (const auto& n : ns)
    if (n.code == 10) out.push_back(n.p2);
  return out;
}

TEST_F(BackupTest, TimeRangeBackupReportsProgressAndEndsAfterItsEndTime) {
  Connect();
  if (IsSkipped() || HasFatalFailure()) return;
  ASSERT_EQ(x_->SetOperationMode(2, 0x3), S_OK);
  TestContainer::Pump(500);
  BSTR path = SysAllocString(folder_.c_str());
  // Four seconds of playback: 25 % a second, then the frame past 100 % ends it.
  EXPECT_EQ(x_->NetworkPbAvibackup(0x2, kStart, kStart + 4, path, 2, 0, 1), S_OK);
  SysFreeString(path);
  ASSERT_TRUE(WaitNotify(11, 1, 30000)) << Codes() << sim_.Log();
  const auto notices = Notices();
  const std::vector<LONG> pct = Progress(notices);
  ASSERT_FALSE(pct.empty());
  EXPECT_EQ(pct.back(), 100);
  for (size_t i = 1; i < pct.size(); ++i) EXPECT_GT(pct[i], pct[i - 1]);
  // The end: the stop notice right before the finished notice.
  size_t at11 = 0;
  for (size_t i = 0; i < notices.size(); ++i)
    if (notices[i].code == 11) at11 = i;
  size_t before = at11;
  while (before > 0 && notices[before - 1].code == 19) --before;
  ASSERT_GT(before, 0u);
  EXPECT_EQ(notices[before - 1].code, 20);
  EXPECT_FALSE(sim_.Requests("playback_time").empty());

  // Channel 2 (bit 1) with the prime form of the hour; channel 1 was not asked for.
  const std::wstring prefix = folder_ + L"\\[CH2]09'_26_53.";
  ASSERT_TRUE(FileExists(prefix + L"avi")) << Codes();
  EXPECT_TRUE(FileExists(prefix + L"smi"));
  EXPECT_FALSE(FileExists(folder_ + L"\\[CH1]09'_26_53.avi"));
  auto p = Probe(prefix + L"avi");
  EXPECT_EQ(p["streams.stream.0.codec_tag_string"], "h264");
  const long frames = std::atol(p["streams.stream.0.nb_read_frames"].c_str());
  // Four seconds and the last one at 25 frames a second, give or take the setup second.
  EXPECT_GE(frames, 75);
  EXPECT_LE(frames, 130);
}

TEST_F(BackupTest, StopBackupToAviClosesAOneChannelBackup) {
  Connect();
  if (IsSkipped() || HasFatalFailure()) return;
  ASSERT_EQ(x_->SetOperationMode(2, 0x1), S_OK);
  TestContainer::Pump(500);
  const std::wstring fname = folder_ + L"\\ignored.avi";
  BSTR name = SysAllocString(fname.c_str());
  LONG r = -1;
  EXPECT_EQ(x_->BackupToAvi(0, kStart, kStart + 600, name, &r), S_OK);
  SysFreeString(name);
  EXPECT_EQ(r, 0);
  ASSERT_TRUE(WaitNotify(10, 1, 20000)) << Codes();
  TestContainer::Pump(1000);
  const int stops = Count(20);
  EXPECT_EQ(x_->StopBackupToAvi(), S_OK);
  EXPECT_EQ(Count(20), stops + 1);
  TestContainer::Pump(300);
  EXPECT_EQ(Count(11), 0);
  const std::wstring avi = folder_ + L"\\[CH1]09_26_53.avi";
  ASSERT_TRUE(FileExists(avi));
  EXPECT_FALSE(FileExists(folder_ + L"\\ignored.avi"));
  auto p = Probe(avi);
  EXPECT_EQ(p["streams.stream.0.codec_tag_string"], "h264");
  EXPECT_GE(std::atol(p["streams.stream.0.nb_read_frames"].c_str()), 10);
}

TEST_F(BackupTest, EachChannelOfATimeRangeBackupKeepsItsOwnCodec) {
  // Channel 1 carries H.264, channel 2 MPEG-4 (the odd channels of the MPEG-4 mask).
  Connect({"--mpeg4", BACKUP_MPEG4, "--mpeg4-mask", "0x2"});
  if (IsSkipped() || HasFatalFailure()) return;
  ASSERT_EQ(x_->SetOperationMode(2, 0x3), S_OK);
  TestContainer::Pump(500);
  BSTR path = SysAllocString(folder_.c_str());
  EXPECT_EQ(x_->NetworkPbAvibackup(0x3, kStart, kStart + 3, path, 0, 0, 1), S_OK);
  SysFreeString(path);
  ASSERT_TRUE(WaitNotify(11, 1, 30000)) << Codes() << sim_.Log();
  struct Expect {
    const wchar_t* file;
    const char* tag;
    const char* codec;
    const char* rate;
  } files[] = {{L"\\[CH1]09_26_53.avi", "h264", "h264", "30/1"}, {L"\\[CH2]09_26_53.avi", "XVID", "mpeg4", "25/1"}};
  for (const Expect& e : files) {
    SCOPED_TRACE(e.tag);
    ASSERT_TRUE(FileExists(folder_ + e.file));
    auto p = Probe(folder_ + e.file);
    EXPECT_EQ(p["streams.stream.0.codec_tag_string"], e.tag);
    EXPECT_EQ(p["streams.stream.0.codec_name"], e.codec);
    EXPECT_EQ(p["streams.stream.0.r_frame_rate"], e.rate);
    EXPECT_GE(std::atol(p["streams.stream.0.nb_read_frames"].c_str()), 25);
  }
}

TEST_F(BackupTest, ADaylightSavingModeStaysWithTheBackupThatSetIt) {
  Connect();
  if (IsSkipped() || HasFatalFailure()) return;
  // A time-range backup of channel 1 with mode 5 (an hour later), stopped at once.
  BSTR path = SysAllocString(folder_.c_str());
  EXPECT_EQ(x_->NetworkPbAvibackup(0x1, kStart, kStart + 60, path, 5, 0, 1), S_OK);
  SysFreeString(path);
  TestContainer::Pump(300);
  EXPECT_EQ(x_->NetworkPbAvibackup(0, 0, 0, nullptr, 0, 0, 0), S_OK);
  // Then a live backup of channels 1 and 2: both captions tell the same clock.
  ASSERT_EQ(x_->SetOperationMode(1, 0x3), S_OK);
  ASSERT_TRUE(WaitNotify(8, 1, 10000)) << sim_.Log();
  const std::wstring root = folder_ + L"\\";
  path = SysAllocString(root.c_str());
  EXPECT_EQ(x_->LiveAvibackup(0x3, kStart, path, 1), S_OK);
  SysFreeString(path);
  TestContainer::Pump(3500);
  EXPECT_EQ(x_->LiveAvibackup(0, 0, nullptr, 0), S_OK);
  const std::wstring day = folder_ + L"\\20100314\\";
  std::vector<std::string> ch[2] = {Captions(day + L"[CH01]09_26_53.smi"), Captions(day + L"[CH02]09_26_53.smi")};
  ASSERT_FALSE(ch[0].empty());
  ASSERT_FALSE(ch[1].empty());
  const int64_t a = CaptionSeconds(ch[0][0]), b = CaptionSeconds(ch[1][0]);
  ASSERT_GT(a, 0) << ch[0][0];
  EXPECT_LE(a > b ? a - b : b - a, 2) << ch[0][0] << " / " << ch[1][0];
  Probe(day + L"[CH01]09_26_53.avi");
}

}  // namespace
}  // namespace backup_test
