// Search backup: the recorder sends the recorded frames over the port + 1 connection; the file is
// finished when the stop closes the receive thread.
#include <functional>

#include "backup_fixture.h"

namespace backup_test {
namespace {

constexpr uint32_t kStart = 1268608205;  // 2010-03-14 23:10:05

class SearchBackupTest : public BackupTest {
 protected:
  // Starts a search backup with `start` (given the path, it returns pRetval), lets the recorder
  // send all of it, stops it and waits until the link is closed.
  void RunToTheEnd(const std::function<LONG(BSTR)>& start) {
    // The path is used as it is: its last folder is made only for a path that ends in a separator.
    ASSERT_TRUE(CreateDirectoryW(folder_.c_str(), nullptr));
    BSTR path = SysAllocString(folder_.c_str());
    EXPECT_EQ(start(path), 1);
    SysFreeString(path);
    ASSERT_TRUE(TestContainer::PumpUntil(
        [&] { return sim_.Log().find("\"event\":\"stream_end\"") != std::string::npos; }, 30000))
        << Codes() << sim_.Log();
    TestContainer::Pump(500);
    LONG r = -1;
    EXPECT_EQ(x_->SearchAvibackup(0, 0, 0, nullptr, 0, 0, &r), S_OK);
    EXPECT_EQ(r, 1);
    EXPECT_GE(Count(20), 1);
    ASSERT_TRUE(TestContainer::PumpUntil([&] { return sim_.Log().find("\"req\":\"bye\"") != std::string::npos; },
                                         10000))
        << sim_.Log();
    TestContainer::Pump(300);
  }

  std::string Listing() const {
    std::string listing;
    WIN32_FIND_DATAW fd;
    HANDLE fh = FindFirstFileW((folder_ + L"\\*").c_str(), &fd);
    if (fh == INVALID_HANDLE_VALUE) return listing;
    do {
      for (const wchar_t* q = fd.cFileName; *q; ++q) listing.push_back(static_cast<char>(*q));
      listing += " ";
    } while (FindNextFileW(fh, &fd));
    FindClose(fh);
    return listing;
  }
};

TEST_F(SearchBackupTest, SearchBackupOverItsOwnConnectionWritesItsFile) {
  Connect({"--search-seconds", "6", "--search-speed", "4"});
  if (IsSkipped() || HasFatalFailure()) return;
  // Daylight-saving type 3: the hour one later, 23 written as 24.
  RunToTheEnd([&](BSTR path) {
    LONG r = -1;
    EXPECT_EQ(x_->SearchAvibackup(1, 1, kStart, path, 3, 1, &r), S_OK);
    return r;
  });
  if (HasFatalFailure()) return;
  EXPECT_GE(Count(36), 3) << Codes();
  const std::wstring avi = folder_ + L"\\[CH02]24_10_05.avi";
  std::string ns;
  for (const auto& n : Notices())
    if (n.code == 36) ns += std::to_string(n.p1) + "/" + std::to_string(n.p2) + " ";
  ASSERT_TRUE(FileExists(avi)) << Codes() << " files: " << Listing() << " times: " << ns;
  EXPECT_TRUE(FileExists(folder_ + L"\\[CH02]24_10_05.smi"));
  auto p = Probe(avi);
  EXPECT_EQ(p["streams.stream.0.codec_tag_string"], "h264");
  const long frames = std::atol(p["streams.stream.0.nb_read_frames"].c_str());
  EXPECT_GE(frames, 60) << "six recorded seconds less the frames before the first key frame";
  EXPECT_LE(frames, 150);
  EXPECT_EQ(p["streams.stream.1.codec_name"], "pcm_mulaw");
}

TEST_F(SearchBackupTest, SoundOfAnotherChannelGoesIntoTheVideoChannelsFile) {
  // The recorder sends the sound of the audio channel asked for, here channel 3.
  Connect({"--search-seconds", "4", "--search-speed", "4", "--search-audio-bits"});
  if (IsSkipped() || HasFatalFailure()) return;
  RunToTheEnd([&](BSTR path) {
    LONG r = -1;
    EXPECT_EQ(x_->SearchAvibackup2(0, 2, kStart, path, 0, 0, 1, &r), S_OK);
    return r;
  });
  if (HasFatalFailure()) return;
  const std::wstring prefix = folder_ + L"\\[CH01]23_10_05.";
  ASSERT_TRUE(FileExists(prefix + L"avi")) << Listing();
  EXPECT_FALSE(FileExists(folder_ + L"\\[CH03]23_10_05.avi"));
  std::string seconds;
  for (const std::string& c : Captions(prefix + L"smi"))
    if (c.find("FPS") != std::string::npos) seconds += c.substr(c.find("Audio[")) + " ";
  EXPECT_NE(seconds.find("Audio[Y]"), std::string::npos) << seconds;
  auto p = Probe(prefix + L"avi");
  EXPECT_EQ(p["streams.stream.1.codec_name"], "pcm_mulaw");
}

TEST_F(SearchBackupTest, OneMisstampedPacketAddsABoundedJump) {
  // Frame 40 of six recorded seconds carries a time months later.
  Connect({"--search-seconds", "6", "--search-speed", "4", "--misstamp", "40,16173728"});
  if (IsSkipped() || HasFatalFailure()) return;
  RunToTheEnd([&](BSTR path) {
    LONG r = -1;
    EXPECT_EQ(x_->SearchAvibackup(1, 1, kStart, path, 0, 1, &r), S_OK);
    return r;
  });
  if (HasFatalFailure()) return;
  ASSERT_NE(sim_.Log().find("\"event\":\"misstamped\""), std::string::npos);
  const std::wstring prefix = folder_ + L"\\[CH02]23_10_05.";
  ASSERT_TRUE(FileExists(prefix + L"avi")) << Listing();
  // No more than an hour of filler (8000 audio bytes and 30 empty chunks a second).
  EXPECT_LT(FileSize(prefix + L"avi"), 3600u * 8000);
  const std::vector<std::string> captions = Captions(prefix + L"smi");
  std::string jumps;
  for (const std::string& c : captions)
    if (c.find("No video data") != std::string::npos) jumps += c + "\n";
  EXPECT_NE(jumps.find("seconds."), std::string::npos);
  // The captions' file times stay within the recording's seconds and the jumps' marks.
  ASSERT_FALSE(captions.empty());
  int start = 0;
  std::sscanf(captions.back().c_str(), "<SYNC Start=%d", &start);
  EXPECT_LT(start, 20000) << jumps;
  auto p = Probe(prefix + L"avi");
  EXPECT_EQ(p["streams.stream.0.codec_tag_string"], "h264");
}

}  // namespace
}  // namespace backup_test
