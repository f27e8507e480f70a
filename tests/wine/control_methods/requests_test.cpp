// Every request method, called by name through IDispatch while logged in to the simulator, sends
// its command with the fields of its job, in call order, and the replies come back as their
// Ctrl_Notify codes; the record map lands in the host's buffer and the record counts in
// GetStorLog2; the reading methods give the recorder's values while connected.
#include "tests/wine/control_methods/methods_fixture.h"

#include <cstring>

namespace methods_test {
namespace {

// The simulator's record map: per 15-second entry e of hour h (entry i in the hour) and channel n,
// bit 0 when (h + n) % 4 != 3, bit 1 for even channels in the first 10 minutes, bit 7 on channel 0
// and bit 6 on channel 1 in the first 5 minutes of hours 12 and 13; nothing in the 25th hour.
bool SimChannelRecorded(uint32_t e, uint32_t n) {
  const uint32_t h = e / 240, i = e % 240;
  return h < 24 && ((h + n) % 4 != 3 || (n % 2 == 0 && i < 40));
}
uint32_t SimMask(uint32_t e, uint32_t videos) {
  const uint32_t h = e / 240, i = e % 240;
  uint32_t m = 0;
  for (uint32_t n = 0; n < videos; ++n)
    if (SimChannelRecorded(e, n)) m |= 1u << n;
  if (videos > 0 && h == 12 && i < 20) m |= 0x80000000u;
  if (videos > 1 && h == 13 && i < 20) m |= 0x40000000u;
  return m;
}

const std::vector<std::string> kRecorder = {
    "--video-channels", "8",         "--audio-channels", "2",   "--sensors", "5", "--relays", "3",
    "--model",          "VSM-TEST",  "--record-date-reply", "0x12345678", "--storage-limits", "1000,250",
    "--dls",            "7,9"};

constexpr LONG kNoRetval = -12345;

// One step: a call by name, the command requests it must cause (name and decoded fields), the
// reply notice it must give (0 for none) and its retval.
struct Step {
  const wchar_t* method;
  std::vector<LONG> args;
  std::vector<std::pair<std::string, std::vector<std::string>>> requests;
  LONG notice;
  LONG retval = kNoRetval;
};

TEST_F(MethodsTest, RequestsReachTheRecorderInCallOrderAndRepliesComeBack) {
  StartSim(kRecorder);
  if (IsSkipped()) return;
  CreateControl();
  // Requests made before there is a connection are never sent to a later one.
  ASSERT_EQ(Call(L"CameraPanTilt", {ArgLong(1)}), S_OK);
  ASSERT_EQ(Call(L"SetAlarm", {ArgLong(1)}), S_OK);
  ASSERT_EQ(Call(L"GetStorLimits"), S_OK);
  ASSERT_EQ(ConnectToDvr(sim_.port()), S_OK);
  ASSERT_TRUE(WaitNotify(3, 1, conn_test::kConnectWaitMs)) << Codes();
  base_ = CommandRequests().size();
  for (const SimLine& l : CommandRequests())
    EXPECT_FALSE(l.Has("pan_tilt") || l.Has("alarm_relay") || l.Has("\"req\":\"value\"")) << l.text;
  c_.ClearEvents();

  // The pan/tilt and alarm requests carry the selected channel.
  ASSERT_EQ(x_->SetSelectChannel(5, 1), S_OK);
  std::vector<uint32_t> map(6000, 0xCDCDCDCDu);
  const LONG day = 20261226;
  const Step steps[] = {
      {L"GetRecordDate", {day}, {{"record_date", {"\"value\":20261226"}}}, 4},
      {L"GetRecordTime", {day, 1, Addr(map.data())}, {{"record_map", {"\"day\":20261226", "\"p1\":1", "\"length\":48000"}}}, 5},
      {L"SetOperationMode", {1, 5}, {{"live", {"\"mask\":5"}}}, 8},
      {L"StopNetworkLive", {}, {{"live", {"\"mask\":0"}}}, 8},
      {L"CameraPanTilt", {7}, {{"pan_tilt", {"\"code\":7", "\"channel\":5"}}}, 0},
      {L"CameraPanTilt_UA", {9, 2}, {{"pan_tilt_account", {"\"code\":9", "\"channel\":5", "\"account\":2"}}}, 0, 1},
      {L"SetAlarm", {1}, {{"alarm_relay", {"\"value\":1", "\"p1\":3"}}}, 0},
      {L"SetRelay", {2, 0}, {{"alarm_relay", {"\"value\":32772"}}}, 0, 0},  // bit 2 and the off bit 15
      {L"SetRelay", {2, 1}, {{"alarm_relay", {"\"value\":4"}}}, 0, 0},
      {L"SetRelay", {14, 0}, {{"alarm_relay", {"\"value\":49152"}}}, 0, 0},
      {L"SetRelay", {15, 1}, {}, 0, -1},  // cannot be told from off: nothing is sent
      {L"KeyFrameOnly", {1}, {{"key_frames_only", {"\"on\":1"}}}, 0, 0},
      {L"KeyFrameOnly", {0}, {{"key_frames_only", {"\"on\":0"}}}, 0, 0},
      {L"GetStorLimits", {}, {{"value", {"\"index\":1"}}, {"value", {"\"index\":2"}}}, 32, 1},
      {L"GetDLSInfo", {}, {{"value", {"\"index\":3"}}, {"value", {"\"index\":4"}}}, 33, 1},
      {L"GetRecordTime2", {day + 1, 1}, {{"record_map", {"\"day\":20261227", "\"length\":48000"}}}, 5},
      {L"SetOperationMode", {2, 3}, {{"playback", {"\"mask\":3"}}}, 7},
      // Every video and audio channel: 8 + 2 bits.
      {L"SetNetworkPlayback", {4, 99}, {{"playback_control", {"\"parameter\":4", "\"mask\":1023"}}}, 0},
      {L"SetNetworkPlaybackTime", {1767000000}, {{"playback_time", {"\"time\":1767000000"}}}, 0},
      {L"SetPlaySpeed", {8}, {{"playback_control", {"\"parameter\":8", "\"mask\":1023"}}}, 0},
      {L"StopNetworkPlayback", {}, {{"playback", {"\"mask\":0"}}}, 0},
  };
  size_t sent = 0;
  std::vector<LONG> wantNotices;
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << "step " << (&s - steps));
    std::vector<VARIANT> args;
    for (LONG a : s.args) args.push_back(ArgLong(a));
    if (s.retval == kNoRetval) {
      ASSERT_EQ(c_.Call(s.method, std::move(args)), S_OK);
    } else {
      HRESULT hr = E_FAIL;
      EXPECT_EQ(c_.CallLong(s.method, std::move(args), &hr), s.retval);
      ASSERT_EQ(hr, S_OK);
    }
    sent += s.requests.size();
    const std::vector<SimLine> got = NewRequests(sent);
    ASSERT_EQ(got.size(), sent) << sim_.Log();
    for (size_t k = 0; k < s.requests.size(); ++k) {
      const SimLine& l = got[sent - s.requests.size() + k];
      EXPECT_TRUE(l.Has("\"req\":\"" + s.requests[k].first + "\"")) << l.text;
      for (const std::string& f : s.requests[k].second) EXPECT_TRUE(l.Has(f)) << f << " in " << l.text;
    }
    if (s.notice) {
      wantNotices.push_back(s.notice);
      EXPECT_TRUE(TestContainer::PumpUntil([&] { return ReplyNotices().size() >= wantNotices.size(); }, 3000))
          << Codes();
    }
    if (s.requests.empty()) TestContainer::Pump(300);
  }
  TestContainer::Pump(300);
  EXPECT_EQ(NewRequests(sent).size(), sent) << sim_.Log();

  const std::vector<Notice> got = ReplyNotices();
  ASSERT_EQ(got.size(), wantNotices.size()) << Codes();
  for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].code, wantNotices[i]) << i;
  for (const Notice& n : got) {
    if (n.code == 4) EXPECT_EQ(n.p2, 0x12345678);
    if (n.code == 32) EXPECT_EQ((std::pair<LONG, LONG>(n.p1, n.p2)), (std::pair<LONG, LONG>(1000, 250)));
    if (n.code == 33) EXPECT_EQ((std::pair<LONG, LONG>(n.p1, n.p2)), (std::pair<LONG, LONG>(7, 9)));
    if (n.code != 4 && n.code != 32 && n.code != 33) EXPECT_EQ(n.p1 | n.p2, 0) << n.code;
  }
  for (const auto& e : c_.Events()) EXPECT_EQ(e.threadId, GetCurrentThreadId());

  // The record map in the host's buffer, all 6000 masks.
  for (uint32_t e = 0; e < 6000; ++e) ASSERT_EQ(map[e], SimMask(e, 8)) << "entry " << e;

  // The counts, channel-major: per channel, hour and tenth the recorded 15-second entries.
  SAFEARRAY* sa = nullptr;
  ASSERT_EQ(x_->GetStorLog2(&sa), S_OK);
  ASSERT_NE(sa, nullptr);
  LONG hi = 0;
  SafeArrayGetUBound(sa, 1, &hi);
  ASSERT_EQ(hi, 3839);
  std::vector<LONG> counts;
  for (LONG k = 0; k <= hi; ++k) {
    VARIANT v;
    VariantInit(&v);
    ASSERT_EQ(SafeArrayGetElement(sa, &k, &v), S_OK);
    ASSERT_EQ(v.vt, VT_I4);
    counts.push_back(v.lVal);
    VariantClear(&v);
  }
  SafeArrayDestroy(sa);
  for (uint32_t n = 0; n < 16; ++n)
    for (uint32_t h = 0; h < 24; ++h)
      for (uint32_t t = 0; t < 10; ++t) {
        LONG want = 0;
        for (uint32_t i = 0; i < 24; ++i) want += SimChannelRecorded(h * 240 + t * 24 + i, n) && n < 8;
        ASSERT_EQ(counts[(n * 24 + h) * 10 + t], want) << n << " " << h << " " << t;
      }
  EXPECT_EQ(counts[241], 24);  // channel 1, hour 0, tenth 1
  EXPECT_EQ(counts[(2 * 24 + 1) * 10 + 1], 16);  // channel 2 hour 1: only its first 10 minutes
}

TEST_F(MethodsTest, ReadingMethodsGiveTheRecordersValuesWhileConnected) {
  LoggedIn(kRecorder);
  if (IsSkipped() || HasFatalFailure()) return;
  EXPECT_EQ(c_.CallLong(L"GetMaxVideo"), 8);
  EXPECT_EQ(c_.CallLong(L"GetMaxAudio"), 2);
  EXPECT_EQ(c_.CallLong(L"GetMaxSensor"), 5);
  EXPECT_EQ(c_.CallLong(L"GetMaxRelay"), 3);
  EXPECT_EQ(c_.CallLong(L"GetUserAccount"), 0);
  const LONG model = c_.CallLong(L"GetModelName");
  ASSERT_NE(model, 0);
  ASSERT_NE(model, -12345);
  EXPECT_STREQ(reinterpret_cast<const char*>(static_cast<uintptr_t>(static_cast<uint32_t>(model))), "VSM-TEST");

  ASSERT_EQ(x_->DisconnectToDvr(), S_OK);
  ASSERT_TRUE(WaitNotify(2, 1, 5000)) << Codes();
  LONG v = 77;
  EXPECT_EQ(x_->GetMaxSensor(&v), S_OK);
  EXPECT_EQ(v, 0);
  v = 77;
  EXPECT_EQ(x_->GetMaxRelay(&v), S_OK);
  EXPECT_EQ(v, 0);
  v = 77;
  EXPECT_EQ(x_->GetModelName(&v), S_OK);
  EXPECT_EQ(v, 77);
}

// The failure answers of the playback request and of pan/tilt with an account.
TEST_F(MethodsTest, RefusedPlaybackAndPanTiltGiveTheirCodes) {
  if (conn_test::NativeProcess::NativeDir().empty()) GTEST_SKIP() << "no native build tree for the simulator";
  struct Case {
    const char* reply;
    LONG playback, panTilt;
  } cases[] = {{"-1", 6, 30}, {"-2", 29, 31}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.reply);
    conn_test::Simulator sim;
    ASSERT_TRUE(sim.Start({"--playback-reply", k.reply, "--ptz-reply", k.reply}));
    CreateControl();
    BSTR a = SysAllocString(L"127.0.0.1");
    BSTR p = SysAllocString(L"");
    ASSERT_EQ(x_->ConnectToDvr(a, sim.port(), 0, p), S_OK);
    SysFreeString(a);
    SysFreeString(p);
    ASSERT_TRUE(WaitNotify(3, 1, conn_test::kConnectWaitMs)) << Codes();
    // SetOperationMode posts its request to the window: its reply first, then the next call.
    ASSERT_EQ(Call(L"SetOperationMode", {ArgLong(2), ArgLong(1)}), S_OK);
    ASSERT_TRUE(TestContainer::PumpUntil([&] { return ReplyNotices().size() >= 1; }, 4000)) << Codes();
    ASSERT_EQ(c_.CallLong(L"CameraPanTilt_UA", {ArgLong(4), ArgLong(1)}), 1);
    ASSERT_TRUE(TestContainer::PumpUntil([&] { return ReplyNotices().size() >= 2; }, 4000)) << Codes();
    TestContainer::Pump(200);
    const std::vector<Notice> got = ReplyNotices();
    ASSERT_EQ(got.size(), 2u) << Codes();
    EXPECT_EQ(got[0].code, k.playback);
    EXPECT_EQ(got[1].code, k.panTilt);
    TearDown();
  }
}

// A host in restricted mode gets no record map into its memory and no model-name address; the
// requests without addresses still work.
TEST_F(MethodsTest, RestrictedHostGetsNoAddressesButItsRequests) {
  LoggedIn(kRecorder, true);
  if (IsSkipped() || HasFatalFailure()) return;
  std::vector<uint32_t> map(6000, 0xCDCDCDCDu);
  EXPECT_EQ(x_->GetRecordTime(1, 0, Addr(map.data())), S_FALSE);
  LONG model = 77;
  EXPECT_EQ(x_->GetModelName(&model), S_FALSE);
  EXPECT_EQ(model, 77);
  EXPECT_EQ(x_->GetRecordTime2(1, 0), S_OK);
  ASSERT_TRUE(WaitNotify(5, 1, 4000)) << Codes();
  const std::vector<SimLine> got = NewRequests(1);
  ASSERT_EQ(got.size(), 1u) << sim_.Log();
  EXPECT_TRUE(got[0].Has("\"req\":\"record_map\""));
  for (uint32_t v : map) ASSERT_EQ(v, 0xCDCDCDCDu);
  SAFEARRAY* sa = nullptr;
  ASSERT_EQ(x_->GetStorLog2(&sa), S_OK);
  LONG k = 241;
  VARIANT v;
  VariantInit(&v);
  ASSERT_EQ(SafeArrayGetElement(sa, &k, &v), S_OK);
  EXPECT_EQ(v.lVal, 24);
  SafeArrayDestroy(sa);
}

}  // namespace
}  // namespace methods_test

namespace methods_test {
namespace {

// Calls that replace the counts buffer while earlier jobs are still pending: every job runs and
// reports, and the counts the host reads are complete.
TEST_F(MethodsTest, RepeatedRecordCountRequestsEachReport) {
  LoggedIn(kRecorder);
  if (IsSkipped() || HasFatalFailure()) return;
  c_.ClearEvents();
  for (LONG day = 1; day <= 3; ++day) EXPECT_EQ(x_->GetRecordTime2(day, 0), S_OK);
  ASSERT_TRUE(WaitNotify(5, 3, 5000)) << Codes();
  const std::vector<SimLine> got = NewRequests(3);
  ASSERT_EQ(got.size(), 3u) << sim_.Log();
  for (LONG day = 1; day <= 3; ++day) EXPECT_TRUE(got[day - 1].Has("\"day\":" + std::to_string(day))) << got[day - 1].text;
  SAFEARRAY* sa = nullptr;
  ASSERT_EQ(x_->GetStorLog2(&sa), S_OK);
  LONG total = 0;
  for (LONG k = 0; k < 3840; ++k) {
    VARIANT v;
    VariantInit(&v);
    ASSERT_EQ(SafeArrayGetElement(sa, &k, &v), S_OK);
    total += v.lVal;
  }
  SafeArrayDestroy(sa);
  // Per channel of 8: 18 hours of all 240 entries, plus 40 entries in each of the 6 other hours
  // for the even ones.
  EXPECT_EQ(total, 8 * 18 * 240 + 4 * 6 * 40);
}

}  // namespace
}  // namespace methods_test
