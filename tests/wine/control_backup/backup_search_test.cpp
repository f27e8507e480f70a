// Search backup: the recorder sends the recorded frames over the port + 1 connection; the file is
// finished when the stop closes the receive thread.
#include "backup_fixture.h"

namespace backup_test {
namespace {

constexpr uint32_t kStart = 1268608205;  // 2010-03-14 23:10:05

TEST_F(BackupTest, SearchBackupOverItsOwnConnectionWritesItsFile) {
  Connect({"--search-seconds", "6", "--search-speed", "4"});
  if (IsSkipped() || HasFatalFailure()) return;
  // The path is used as it is: its last folder is made only for a path that ends in a separator.
  ASSERT_TRUE(CreateDirectoryW(folder_.c_str(), nullptr));
  BSTR path = SysAllocString(folder_.c_str());
  LONG r = -1;
  // Daylight-saving type 3: the hour one later, 23 written as 24.
  EXPECT_EQ(x_->SearchAvibackup(1, 1, kStart, path, 3, 1, &r), S_OK);
  SysFreeString(path);
  EXPECT_EQ(r, 1);
  ASSERT_TRUE(TestContainer::PumpUntil(
      [&] { return sim_.Log().find("\"event\":\"stream_end\"") != std::string::npos; }, 30000))
      << Codes() << sim_.Log();
  TestContainer::Pump(500);
  EXPECT_GE(Count(36), 3) << Codes();
  r = -1;
  EXPECT_EQ(x_->SearchAvibackup(0, 0, 0, nullptr, 0, 0, &r), S_OK);
  EXPECT_EQ(r, 1);
  EXPECT_GE(Count(20), 1);
  ASSERT_TRUE(TestContainer::PumpUntil([&] { return sim_.Log().find("\"req\":\"bye\"") != std::string::npos; },
                                       10000))
      << sim_.Log();
  TestContainer::Pump(300);
  const std::wstring avi = folder_ + L"\\[CH02]24_10_05.avi";
  std::string listing;
  WIN32_FIND_DATAW fd;
  HANDLE fh = FindFirstFileW((folder_ + L"\\*").c_str(), &fd);
  if (fh != INVALID_HANDLE_VALUE) {
    do {
      for (const wchar_t* q = fd.cFileName; *q; ++q) listing.push_back(static_cast<char>(*q));
      listing += " ";
    } while (FindNextFileW(fh, &fd));
    FindClose(fh);
  }
  std::string ns;
  for (const auto& n : Notices())
    if (n.code == 36) ns += std::to_string(n.p1) + "/" + std::to_string(n.p2) + " ";
  ASSERT_TRUE(FileExists(avi)) << Codes() << " files: " << listing << " times: " << ns;
  EXPECT_TRUE(FileExists(folder_ + L"\\[CH02]24_10_05.smi"));
  auto p = Probe(avi);
  EXPECT_EQ(p["streams.stream.0.codec_tag_string"], "h264");
  const long frames = std::atol(p["streams.stream.0.nb_read_frames"].c_str());
  EXPECT_GE(frames, 60) << "six recorded seconds less the frames before the first key frame";
  EXPECT_LE(frames, 150);
  EXPECT_EQ(p["streams.stream.1.codec_name"], "pcm_mulaw");
}

}  // namespace
}  // namespace backup_test
