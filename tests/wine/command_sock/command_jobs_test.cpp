// The job table: requests on the wire and what reaches the window.
#include <cstring>
#include <vector>

#include "tests/wine/command_sock/command_sock_fixture.h"

namespace vesmira {
namespace testing_support {
namespace {

// Runs a map job and then a counts job on one connection. Each result is copied inside the message
// handler, so the checks read the copy and do not depend on how long the job's buffer lives. The
// host's array keeps its 0xAAAAAAAA fill both times; for the map, its address merely travels along
// in hostBuffer.
TEST_F(CommandSockTest, RecordMapAndCountsFillJobOwnedBuffersHandedToTheWindow) {
  // Four video channels; entry 0 = 01 00 82 40, entries 0..23 have channel 0's bit.
  recorder.recordMapReply.assign(4 * 6000, 0);
  recorder.recordMapReply[0] = 0x01;
  recorder.recordMapReply[2] = 0x82;
  recorder.recordMapReply[3] = 0x40;
  // Both 0x01 and 0x02 must count for channel 0: entry 0 has 0x01 in that byte, entries 1 to 23
  // have 0x02, and each ends up with bit 0 set.
  for (int e = 1; e < 24; ++e) recorder.recordMapReply[e * 4] = 0x02;
  ConnectAndLogin();
  std::vector<uint8_t> copied;
  const void* hostSeen = nullptr;
  window.onMessage = [&](UINT msg, WPARAM wp, LPARAM lp) {
    if (msg != WM_CMDSOCK_NOTIFY || wp != kCmdRecordMap) return;
    const RecordReply* reply = reinterpret_cast<const RecordReply*>(lp);
    hostSeen = reply->hostBuffer;
    const uint8_t* d = static_cast<const uint8_t*>(reply->data);
    copied.assign(d, d + reply->size);
  };
  std::vector<uint32_t> host(6000, 0xAAAAAAAAu);
  CommandJob* job = NewCommandJob(kJobRecordMap);
  job->param1 = 0x0714;
  job->output = host.data();
  sock->QueueJob(job);
  ASSERT_TRUE(WaitNotice(kCmdRecordMap));
  EXPECT_TRUE(FindNotice(kCmdRecordMap)->sent);
  EXPECT_EQ(hostSeen, host.data());
  ASSERT_EQ(copied.size(), 24000u);
  uint32_t first = 0, second = 0;
  std::memcpy(&first, copied.data(), 4);
  std::memcpy(&second, copied.data() + 4, 4);
  // The bytes 01 00 82 40 become bits 0 and 2 plus the two top bits. Byte 3 holds only 0x40 and
  // bit 3 stays clear, so that value alone does not mark channel 3.
  EXPECT_EQ(first, 0xC0000005u);
  EXPECT_EQ(second, 0x00000001u);
  EXPECT_EQ(host[0], 0xAAAAAAAAu);  // the worker never writes the host's memory
  ASSERT_TRUE(WaitMessage(WM_CMDSOCK_STATE));
  const LoggedRequest req = recorder.Requests().back();
  EXPECT_EQ(req.command, 41);
  EXPECT_EQ(req.p0, 0x0714u);
  EXPECT_EQ(req.p1, 1);
  // The request asks for 6000 entries of one byte for each of the four video channels, 6000 * 4 =
  // 24000. The window's map is also 24000 bytes, but as 6000 words of 32 bits whatever the channel
  // count.
  EXPECT_EQ(req.p2, 24000u);

  window.messages.clear();
  copied.clear();
  // 16 channels of 24 hours of 10 tenths make 3840 words, or 15360 bytes. The counts arrive under
  // the same notice code as the map, which is why the messages and the copy are cleared first.
  std::vector<uint32_t> counts(16 * 24 * 10, 0xAAAAAAAAu);
  CommandJob* cj = NewCommandJob(kJobRecordCounts);
  cj->param1 = 3;
  cj->output = counts.data();
  sock->QueueJob(cj);
  ASSERT_TRUE(WaitNotice(kCmdRecordMap));
  ASSERT_EQ(copied.size(), 15360u);
  uint32_t c0 = 0, c1 = 0;
  std::memcpy(&c0, copied.data(), 4);            // channel 0, hour 0, tenth 0
  std::memcpy(&c1, copied.data() + 240 * 4, 4);  // channel 1, hour 0, tenth 0
  // Entries 0 to 23 make up the first tenth of an hour and all have channel 0's bit, hence 24.
  // Channel 1 starts 24 * 10 = 240 words further on and has no bit set in them.
  EXPECT_EQ(c0, 24u);
  EXPECT_EQ(c1, 0u);
  EXPECT_EQ(counts[0], 0xAAAAAAAAu);
  EXPECT_EQ(sock->KeptRecordMap()[0], 0xC0000005u);
}

// With no channels the request announces 0 bytes, and the fake recorder then sends no reply. A
// worker that waited for one would sit out the 30000 ms limit and miss the 3000 ms wait below. The
// window still gets a full map of 24000 zero bytes.
TEST_F(CommandSockTest, RecordMapWithNoVideoChannelsAsksForNothingAndWaitsForNothing) {
  recorder.videoChannels = 0;
  ConnectAndLogin();
  sock->SetReplyTimeout(30000);
  std::vector<uint8_t> copied;
  window.onMessage = [&](UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_CMDSOCK_NOTIFY && wp == kCmdRecordMap) {
      const RecordReply* r = reinterpret_cast<const RecordReply*>(lp);
      copied.assign(static_cast<const uint8_t*>(r->data), static_cast<const uint8_t*>(r->data) + r->size);
    }
  };
  sock->QueueJob(NewCommandJob(kJobRecordMap));
  ASSERT_TRUE(WaitNotice(kCmdRecordMap, 3000));
  EXPECT_EQ(copied, std::vector<uint8_t>(24000, 0));
  EXPECT_EQ(recorder.Requests().back().p2, 0u);
}

// In each row the mask goes out as P0, reply is the recorder's answer and value is the notice's
// lParam. The value is not checked when notice is false.
struct PlaybackCase {
  uint32_t mask;
  uint32_t reply;
  bool notice;
  int32_t value;
};

TEST_F(CommandSockTest, PlaybackRequestResults) {
  ConnectAndLogin();
  // Replies 0xFFFFFFFE and 0xFFFFFFFF reach the window as 3 and 2, while 7 and 0 pass unchanged.
  // With mask 0 the request still goes out, but no notice follows.
  const PlaybackCase cases[] = {
      {3, 0xFFFFFFFEu, true, 3}, {3, 0xFFFFFFFFu, true, 2}, {3, 7, true, 7}, {3, 0, true, 0}, {0, 0, false, 0},
  };
  for (const PlaybackCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "mask " << c.mask << " reply " << c.reply);
    recorder.playbackReply = c.reply;
    window.messages.clear();
    const size_t before = recorder.Requests().size();
    CommandJob* job = NewCommandJob(kJobPlaybackRequest);
    job->param3 = c.mask;
    Run(job, before + 1);
    // For a row without a notice, 250 ms of pumping gives a wrong one time to show up before the
    // count. The other rows do their waiting in WaitNotice.
    window.Pump(c.notice ? 0 : 250);
    if (c.notice) {
      ASSERT_TRUE(WaitNotice(kCmdPlayback));
    }
    EXPECT_EQ(window.CountOf(WM_CMDSOCK_NOTIFY), c.notice ? 1u : 0u);
    if (c.notice) {
      EXPECT_EQ(FindNotice(kCmdPlayback)->lParam, c.value);
    }
    EXPECT_EQ(recorder.Requests().back().command, 24);
    EXPECT_EQ(recorder.Requests().back().p0, c.mask);
  }
}

// Success is silent for this job: reply 0 gives no notice, 0xFFFFFFFF gives -1 and a lost
// connection gives -2. The values param4, param5 and userAccount travel as P0, P1 and P2.
TEST_F(CommandSockTest, PanTiltWithAccountReportsRefusalAndFailure) {
  ConnectAndLogin();
  recorder.panTiltReply = 0xFFFFFFFFu;
  CommandJob* job = NewCommandJob(kJobAccountPanTilt);
  job->param4 = 9;
  job->param5 = 2;
  job->userAccount = 4;
  sock->QueueJob(job);
  ASSERT_TRUE(WaitNotice(kCmdAccountPanTilt));
  EXPECT_EQ(FindNotice(kCmdAccountPanTilt)->lParam, -1);
  const LoggedRequest r = recorder.Requests().back();
  EXPECT_EQ(r.command, 37);
  EXPECT_EQ(r.p0, 9u);
  EXPECT_EQ(r.p1, 2);
  EXPECT_EQ(r.p2, 4u);

  window.messages.clear();
  recorder.panTiltReply = 0;
  CommandJob* ok = NewCommandJob(kJobAccountPanTilt);
  ok->userAccount = 4;
  const size_t before = recorder.Requests().size();
  Run(ok, before + 1);
  window.Pump(250);
  EXPECT_EQ(window.CountOf(WM_CMDSOCK_NOTIFY), 0u);

  // The recorder drops the connection instead of answering: a failure (-2), not a success.
  recorder.dropOnCommand = 37;
  // This case has to come last, because the connection is gone afterwards.
  CommandJob* dropped = NewCommandJob(kJobAccountPanTilt);
  dropped->userAccount = 4;
  sock->QueueJob(dropped);
  ASSERT_TRUE(WaitNotice(kCmdAccountPanTilt));
  EXPECT_EQ(FindNotice(kCmdAccountPanTilt)->lParam, -2);
}

// Run waits until each request is logged before the next job is queued, so the last five log
// entries are these five jobs in this order.
TEST_F(CommandSockTest, RequestsWithoutRepliesGoOutAsTheTableSays) {
  ConnectAndLogin();
  size_t n = recorder.Requests().size();
  CommandJob* pt = NewCommandJob(kJobPanTilt);
  pt->param4 = 0x21;
  pt->param5 = 5;
  Run(pt, ++n);
  CommandJob* alarm = NewCommandJob(kJobAlarmOrRelay);
  alarm->param5 = 9;  // filled but not sent
  alarm->param6 = 0x0102;
  Run(alarm, ++n);
  CommandJob* time = NewCommandJob(kJobPlaybackTime);
  time->param1 = 4000000000u;
  Run(time, ++n);
  CommandJob* ctl = NewCommandJob(kJobPlaybackControl);
  ctl->param2 = 4;
  Run(ctl, ++n);
  CommandJob* kf = NewCommandJob(kJobKeyFramesOnly);
  kf->param6 = 1;
  Run(kf, ++n);
  const std::vector<LoggedRequest> r = recorder.Requests();
  const LoggedRequest* last = &r[r.size() - 5];
  EXPECT_EQ(last[0].command, 35);
  EXPECT_EQ(last[0].p0, 0x21u);
  EXPECT_EQ(last[0].p1, 5);
  EXPECT_EQ(last[1].command, 31);
  EXPECT_EQ(last[1].p0, 0x0102u);
  EXPECT_EQ(last[1].p1, 3);
  EXPECT_EQ(last[1].p2, 0u);
  EXPECT_EQ(last[2].command, 42);
  EXPECT_EQ(last[2].p0, 4000000000u);
  EXPECT_EQ(last[3].command, 43);
  EXPECT_EQ(last[3].p0, 4u);
  EXPECT_EQ(last[3].p1, 0x00FF);  // 4 video + 4 audio channels
  EXPECT_EQ(last[4].command, 50);
  EXPECT_EQ(last[4].p0, 1u);
  window.Pump(150);
  // Only the playback control's state message (parameter 6 was 0), sent before the request.
  ASSERT_EQ(window.CountOf(WM_CMDSOCK_STATE), 1u);
  // The 4 is the control job's param2, the same value that went out as P0.
  EXPECT_EQ(Find(WM_CMDSOCK_STATE)->lParam, 4);
  EXPECT_EQ(window.CountOf(WM_CMDSOCK_NOTIFY), 0u);
}

// Each value is fetched by its own command 60, with P1 choosing which one: 1 and 2 bring 111 and
// 222 for the storage message, 3 and 4 bring 333 and 444 for the daylight message.
TEST_F(CommandSockTest, StorageDaylightAndRecordDateQueries) {
  ConnectAndLogin();
  sock->QueueJob(NewCommandJob(kJobStorLimits));
  ASSERT_TRUE(WaitMessage(WM_STOR_LIMITS));
  EXPECT_EQ(Find(WM_STOR_LIMITS)->wParam, 111u);
  EXPECT_EQ(Find(WM_STOR_LIMITS)->lParam, 222);
  EXPECT_TRUE(Find(WM_STOR_LIMITS)->sent);
  sock->QueueJob(NewCommandJob(kJobDlsInfo));
  ASSERT_TRUE(WaitMessage(WM_DLS_INFO));
  EXPECT_EQ(Find(WM_DLS_INFO)->wParam, 333u);
  EXPECT_EQ(Find(WM_DLS_INFO)->lParam, 444);
  CommandJob* date = NewCommandJob(kJobRecordDate);
  date->param1 = 0x1234;
  sock->QueueJob(date);
  ASSERT_TRUE(WaitNotice(kCmdRecordDate));
  EXPECT_EQ(static_cast<uint32_t>(FindNotice(kCmdRecordDate)->lParam), 0x20261226u);
  EXPECT_FALSE(FindNotice(kCmdRecordDate)->sent);
  ASSERT_TRUE(WaitMessage(WM_CMDSOCK_STATE));
  std::vector<uint16_t> cmds;
  std::vector<uint16_t> p1s;
  for (const LoggedRequest& r : recorder.Requests()) {
    if (r.command == 60) p1s.push_back(r.p1);
    cmds.push_back(r.command);
  }
  EXPECT_EQ(p1s, (std::vector<uint16_t>{1, 2, 3, 4}));
  EXPECT_EQ(cmds.back(), 40);

  // A failing second value leaves 0 in its place.
  window.messages.clear();
  // The connection is cut at the first command 60, so neither value arrives. The message comes all
  // the same, with 0 in both parameters.
  recorder.dropOnCommand = 60;
  sock->QueueJob(NewCommandJob(kJobStorLimits));
  ASSERT_TRUE(WaitMessage(WM_STOR_LIMITS));
  EXPECT_EQ(Find(WM_STOR_LIMITS)->wParam, 0u);
  EXPECT_EQ(Find(WM_STOR_LIMITS)->lParam, 0);
}

// Starting sends 13, then 61 with the mask from param3, 42 with the time from param1, and 62 with
// 1. Stopping sends 62 and 61 with 0, in that order, and then 24 with all bits set.
TEST_F(CommandSockTest, SearchBackupStartAndStop) {
  ConnectAndLogin();
  CommandJob* start = NewCommandJob(kJobSearchBackupStart);
  start->param1 = 1700000000u;
  start->param3 = 0x000F;
  sock->QueueJob(start);
  ASSERT_TRUE(WaitMessage(WM_SEARCH_BACKUP_STARTED));
  // The started message does not prove that the last request has been logged, so the test also
  // waits for 62 to be the newest entry before it reads the log.
  ASSERT_TRUE(window.PumpUntil([&] { return recorder.Requests().back().command == 62; }, 3000));
  ASSERT_GE(window.messages.size(), 2u);
  EXPECT_EQ(window.messages[0].msg, WM_SEARCH_BACKUP_OPEN);
  EXPECT_TRUE(window.messages[0].sent);
  EXPECT_EQ(Find(WM_SEARCH_BACKUP_STARTED)->lParam, 0);
  std::vector<LoggedRequest> r = recorder.Requests();
  ASSERT_GE(r.size(), 4u);
  const LoggedRequest* s = &r[r.size() - 4];
  EXPECT_EQ(s[0].command, 13);
  EXPECT_EQ(s[1].command, 61);
  EXPECT_EQ(s[1].p0, 0x000Fu);
  EXPECT_EQ(s[2].command, 42);
  EXPECT_EQ(s[2].p0, 1700000000u);
  EXPECT_EQ(s[3].command, 62);
  EXPECT_EQ(s[3].p0, 1u);
  EXPECT_EQ(s[3].p1, 0xFFFF);

  window.messages.clear();
  sock->QueueJob(NewCommandJob(kJobSearchBackupStop));
  ASSERT_TRUE(WaitMessage(WM_SEARCH_BACKUP_STOPPED));
  ASSERT_TRUE(window.PumpUntil([&] { return recorder.Requests().back().command == 24; }, 3000));
  window.Pump(50);
  EXPECT_EQ(Find(WM_SEARCH_BACKUP_STOPPED)->lParam, 5);  // the recorder's answer to 61
  ASSERT_NE(Find(WM_SEARCH_BACKUP_CLOSE), nullptr);
  EXPECT_FALSE(Find(WM_SEARCH_BACKUP_CLOSE)->sent);
  r = recorder.Requests();
  // Assigning to r may have moved its storage, so s must be taken again before use.
  s = &r[r.size() - 3];
  EXPECT_EQ(s[0].command, 62);
  EXPECT_EQ(s[0].p0, 0u);
  EXPECT_EQ(s[1].command, 61);
  EXPECT_EQ(s[1].p0, 0u);
  EXPECT_EQ(s[2].command, 24);
  EXPECT_EQ(s[2].p0, 0xFFFFFFFFu);
}

// Jobs run in queue order, so once the marker's request is logged the nine jobs before it have
// been dealt with. Exactly one new log entry then shows that they sent nothing.
TEST_F(CommandSockTest, JobTypesWithoutActionSendNothing) {
  ConnectAndLogin();
  const size_t before = recorder.Requests().size();
  for (uint32_t type : {0u, 2u, 12u, 13u, 19u, 20u, 23u, 25u, 1000u}) sock->QueueJob(NewCommandJob(type));
  CommandJob* marker = NewCommandJob(kJobKeyFramesOnly);
  sock->QueueJob(marker);
  ASSERT_TRUE(window.PumpUntil([&] { return recorder.Requests().size() > before; }, 5000));
  window.Pump(100);
  ASSERT_EQ(recorder.Requests().size(), before + 1);
  EXPECT_EQ(recorder.Requests().back().command, 50);
  EXPECT_TRUE(window.messages.empty());
  EXPECT_FALSE(sock->QueueJob(nullptr));
}

}  // namespace
}  // namespace testing_support
}  // namespace vesmira

namespace vesmira {
namespace testing_support {
namespace {

// Here the worker makes the connection: the test creates the socket but calls neither ConnectHost
// nor SetConnected itself.
TEST_F(CommandSockTest, ConnectJobConnectsTheOpenSocket) {
  ASSERT_EQ(sock->CreateSocket(0, SOCK_STREAM, 0, nullptr), 1);
  CommandJob* job = NewCommandJob(kJobConnect);
  wcscpy(job->host, L"127.0.0.1");
  job->port = recorder.port();
  sock->QueueJob(job);
  // WaitForConnection gets 0 ms and so looks only once per call. PumpUntil does the waiting and
  // keeps the window's messages moving meanwhile.
  ASSERT_TRUE(window.PumpUntil([&] { return recorder.WaitForConnection(1, 0); }, 3000));
  sock->QueueJob(Login(L"pw"));  // the connection works
  ASSERT_TRUE(WaitNotice(kCmdLogin));
  EXPECT_EQ(FindNotice(kCmdLogin)->lParam, 0);
  EXPECT_TRUE(window.messages.size() == 1);  // the connect job itself reports nothing
}

}  // namespace
}  // namespace testing_support
}  // namespace vesmira
