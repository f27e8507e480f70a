// Live backup: writers of the requested channels named per day folder, filled from the live
// stream with video and audio, closed by the stop or by the size limit.
#include "backup_fixture.h"

namespace backup_test {
namespace {

// Checks live backup by its files on disk: the tests start it on a streaming control, let it run,
// and then look for files under names worked out here from the begin time. NamesOf builds those
// names without asking the control, and ffprobe reads back what was written. One test stops the
// backup by a call, one lets the size limit end it, and one calls the backup methods after the
// window is gone.
struct LiveNames {
  std::wstring day;
  std::wstring prefix[4];
};

// Takes root without a trailing backslash, while the control is given one with it. Each prefix
// ends in a dot, so callers append only avi or smi; index 0 at 09:26:53 gives [CH01]09_26_53.
LiveNames NamesOf(const std::wstring& root, uint32_t begin) {
  const Civil c = CivilOf(begin);
  wchar_t day[32];
  swprintf(day, 32, L"%04d%02d%02d\\", c.year, c.month, c.day);
  LiveNames n;
  n.day = root + L"\\" + day;
  for (int k = 0; k < 4; ++k) {
    wchar_t file[32];
    swprintf(file, 32, L"[CH%02d]%02d_%02d_%02d.", k + 1, c.hour, c.minute, c.second);
    n.prefix[k] = n.day + file;
  }
  return n;
}

TEST_F(BackupTest, LiveBackupOfTwoChannelsWritesAviAndSamiInTheDayFolder) {
  Connect();
  if (IsSkipped() || HasFatalFailure()) return;
  ASSERT_EQ(x_->SetOperationMode(1, 0xF), S_OK);
  ASSERT_TRUE(WaitNotify(8, 1, 10000)) << sim_.Log();
  // The backup begins between key frames (one a second): its files start at the next one.
  TestContainer::Pump(1500);
  const uint32_t begin = 1268558813;  // 2010-03-14 09:26:53
  const std::wstring root = folder_ + L"\\";
  BSTR path = SysAllocString(root.c_str());
  // Bits 0 and 2 of four channels, and bit 5 above the recorder's count.
  EXPECT_EQ(x_->LiveAvibackup(0x25, begin, path, 1), S_OK);
  // The caller owns the string and frees it while the backup is still running, so the control
  // cannot rely on this pointer after the call.
  SysFreeString(path);
  TestContainer::Pump(4000);
  const int stops = Count(20);
  EXPECT_EQ(x_->LiveAvibackup(0, 0, nullptr, 0), S_OK);
  // Nothing is pumped between the two counts, so the stop notice has to arrive before the stop
  // call returns.
  EXPECT_EQ(Count(20), stops + 1);

  const LiveNames n = NamesOf(folder_, begin);
  // A path written out by hand, so that a mistake in CivilOf or NamesOf cannot hide behind
  // matching names.
  EXPECT_TRUE(FileExists(folder_ + L"\\20100314\\[CH01]09_26_53.avi"));
  for (int k : {0, 2}) {
    SCOPED_TRACE(k);
    ASSERT_TRUE(FileExists(n.prefix[k] + L"avi"));
    ASSERT_TRUE(FileExists(n.prefix[k] + L"smi"));
    const std::string smi = ReadText(n.prefix[k] + L"smi");
    EXPECT_NE(smi.find("SAMI"), std::string::npos);
    auto p = Probe(n.prefix[k] + L"avi");
    EXPECT_EQ(p["streams.stream.0.codec_type"], "video");
    EXPECT_EQ(p["streams.stream.0.codec_tag_string"], "h264");
    const long frames = std::atol(p["streams.stream.0.nb_read_frames"].c_str());
    // Four seconds make about 100 frames; the wait for a key frame can cost up to 25 of them, and
    // the wide bounds allow for uneven timing.
    EXPECT_GE(frames, 40) << "about 25 frames a second for 4 seconds";
    EXPECT_LE(frames, 140);
    EXPECT_EQ(p["streams.stream.1.codec_type"], "audio");
    EXPECT_EQ(p["streams.stream.1.codec_name"], "pcm_mulaw");
    EXPECT_GT(std::atol(p["streams.stream.1.nb_read_frames"].c_str()), 0);
  }
  for (int k : {1, 3}) EXPECT_FALSE(FileExists(n.prefix[k] + L"avi")) << k;
}

TEST_F(BackupTest, LiveBackupNeedsTheSocketObjectsAndStoppingWithoutOneIsAnswered) {
  CreateControl();
  if (HasFatalFailure()) return;
  // Without a window the control has no socket objects.
  IVesmira_Ctrl_Hdd* x = x_;
  BSTR path = SysAllocString(L"C:\\x\\");
  c_.Destroy();
  EXPECT_EQ(x->LiveAvibackup(1, 0, path, 1), S_FALSE);
  EXPECT_EQ(x->LiveAvibackup(0, 0, nullptr, 0), S_OK);
  // These two methods return S_OK even here and report through the result. Starting from -1 shows
  // that the 0 was really written by the call.
  LONG r = -1;
  EXPECT_EQ(x->BackupToAvi(0, 0, 10, path, &r), S_OK);
  EXPECT_EQ(r, 0);
  r = -1;
  EXPECT_EQ(x->SearchAvibackup(0, 0, 0, path, 0, 1, &r), S_OK);
  EXPECT_EQ(r, 0);
  SysFreeString(path);
}

TEST_F(BackupTest, SizeLimitEndsTheBackupWithAStopNotice) {
  Connect();
  if (IsSkipped() || HasFatalFailure()) return;
  ASSERT_EQ(x_->SetOperationMode(1, 0xF), S_OK);
  ASSERT_TRUE(WaitNotify(8, 1, 10000)) << sim_.Log();
  // The limit is set before the backup starts, and the test never calls stop, so notice 20 can
  // only come from the backup ending by itself.
  ASSERT_EQ(x_->SetAvibackupSize(200000), S_OK);
  const uint32_t begin = 1268558813;
  const std::wstring root = folder_ + L"\\";
  BSTR path = SysAllocString(root.c_str());
  EXPECT_EQ(x_->LiveAvibackup(0x1, begin, path, 1), S_OK);
  SysFreeString(path);
  EXPECT_TRUE(WaitNotify(20, 1, 20000)) << "the refused write stops the backup";
  TestContainer::Pump(500);
  const LiveNames n = NamesOf(folder_, begin);
  ASSERT_TRUE(FileExists(n.prefix[0] + L"avi"));
  // The limit covers the whole file, not just its video data, and the probe below shows that the
  // cut-off file can still be read.
  EXPECT_LE(FileSize(n.prefix[0] + L"avi"), 200000u);
  auto p = Probe(n.prefix[0] + L"avi");
  EXPECT_EQ(p["streams.stream.0.codec_tag_string"], "h264");
}

}  // namespace
}  // namespace backup_test
