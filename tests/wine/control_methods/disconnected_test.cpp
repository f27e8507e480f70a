// Without a connection every request and reading method answers as its table says: before the
// control has a window (no command socket object, no renderer), with a window that never
// connected, and after a disconnect. One table, three states; called through the interface, since
// a call through IDispatch reports S_FALSE as S_OK.
#include "tests/wine/control_methods/methods_fixture.h"

#include <algorithm>

namespace methods_test {
namespace {

// The values index hr and out in Row, so their order has to match the order of the three columns
// in the table.
enum State { kNoWindow, kWindow, kAfterDisconnect };

// The call is a plain function pointer, which the table's lambdas convert to because they capture
// nothing. Rows for methods without an output ignore the LONG pointer and so expect kUntouched in
// all three states.
struct Row {
  const char* method;
  HRESULT (*call)(IVesmira_Ctrl_Hdd*, LONG*);
  // Result and output (the output starts at 77) in each state.
  HRESULT hr[3];
  LONG out[3];
};

// Differs from every value the table expects a method to write (-1, 0, 1, 2 and 8), so an output
// left alone can be told from one set to 0.
constexpr LONG kUntouched = 77;

// The recorder of the after-disconnect state has 8 video and 2 audio channels: the counts stay
// from the last login.
const Row kRows[] = {
    {"SetOperationMode", [](IVesmira_Ctrl_Hdd* x, LONG*) { return x->SetOperationMode(1, 1); },
     {S_FALSE, S_OK, S_OK}, {kUntouched, kUntouched, kUntouched}},
    {"SetOperationMode(9)", [](IVesmira_Ctrl_Hdd* x, LONG*) { return x->SetOperationMode(9, 0); },
     {S_FALSE, S_OK, S_OK}, {kUntouched, kUntouched, kUntouched}},
    {"GetRecordDate", [](IVesmira_Ctrl_Hdd* x, LONG*) { return x->GetRecordDate(1); },
     {S_FALSE, S_FALSE, S_FALSE}, {kUntouched, kUntouched, kUntouched}},
    {"SetNetworkPlayback", [](IVesmira_Ctrl_Hdd* x, LONG*) { return x->SetNetworkPlayback(4, 0); },
     {S_OK, S_OK, S_OK}, {kUntouched, kUntouched, kUntouched}},
    {"SetNetworkPlaybackTime", [](IVesmira_Ctrl_Hdd* x, LONG*) { return x->SetNetworkPlaybackTime(100); },
     {S_FALSE, S_FALSE, S_FALSE}, {kUntouched, kUntouched, kUntouched}},
    {"StopNetworkPlayback", [](IVesmira_Ctrl_Hdd* x, LONG*) { return x->StopNetworkPlayback(); },
     {S_FALSE, S_FALSE, S_FALSE}, {kUntouched, kUntouched, kUntouched}},
    {"StopNetworkLive", [](IVesmira_Ctrl_Hdd* x, LONG*) { return x->StopNetworkLive(); },
     {S_FALSE, S_FALSE, S_FALSE}, {kUntouched, kUntouched, kUntouched}},
    {"CameraPanTilt", [](IVesmira_Ctrl_Hdd* x, LONG*) { return x->CameraPanTilt(3); },
     {S_FALSE, S_OK, S_OK}, {kUntouched, kUntouched, kUntouched}},
    {"CameraPanTilt_UA", [](IVesmira_Ctrl_Hdd* x, LONG* r) { return x->CameraPanTilt_UA(3, 1, r); },
     {S_FALSE, S_OK, S_OK}, {0, 1, 1}},
    {"SetAlarm", [](IVesmira_Ctrl_Hdd* x, LONG*) { return x->SetAlarm(1); },
     {S_OK, S_OK, S_OK}, {kUntouched, kUntouched, kUntouched}},
    {"SetRelay(2, off)", [](IVesmira_Ctrl_Hdd* x, LONG* r) { return x->SetRelay(2, 0, r); },
     {S_OK, S_OK, S_OK}, {-1, 0, 0}},
    {"SetRelay(14, on)", [](IVesmira_Ctrl_Hdd* x, LONG* r) { return x->SetRelay(14, 1, r); },
     {S_OK, S_OK, S_OK}, {-1, 0, 0}},
    {"SetRelay(15, on)", [](IVesmira_Ctrl_Hdd* x, LONG* r) { return x->SetRelay(15, 1, r); },
     {S_OK, S_OK, S_OK}, {-1, -1, -1}},
    {"SetRelay(-1, off)", [](IVesmira_Ctrl_Hdd* x, LONG* r) { return x->SetRelay(-1, 0, r); },
     {S_OK, S_OK, S_OK}, {-1, -1, -1}},
    {"SetRelay(31, on)", [](IVesmira_Ctrl_Hdd* x, LONG* r) { return x->SetRelay(31, 1, r); },
     {S_OK, S_OK, S_OK}, {-1, -1, -1}},
    {"KeyFrameOnly", [](IVesmira_Ctrl_Hdd* x, LONG* r) { return x->KeyFrameOnly(1, r); },
     {S_OK, S_OK, S_OK}, {-1, 0, 0}},
    {"GetStorLimits", [](IVesmira_Ctrl_Hdd* x, LONG* r) { return x->GetStorLimits(r); },
     {S_FALSE, S_OK, S_OK}, {0, 1, 1}},
    {"GetDLSInfo", [](IVesmira_Ctrl_Hdd* x, LONG* r) { return x->GetDLSInfo(r); },
     {S_OK, S_OK, S_OK}, {0, 1, 1}},
    {"GetRecordTime2", [](IVesmira_Ctrl_Hdd* x, LONG*) { return x->GetRecordTime2(5, 0); },
     {S_FALSE, S_FALSE, S_FALSE}, {kUntouched, kUntouched, kUntouched}},
    {"SetPlaySpeed", [](IVesmira_Ctrl_Hdd* x, LONG*) { return x->SetPlaySpeed(2); },
     {S_OK, S_OK, S_OK}, {kUntouched, kUntouched, kUntouched}},
    {"GetMaxVideo", [](IVesmira_Ctrl_Hdd* x, LONG* r) { return x->GetMaxVideo(r); },
     {S_FALSE, S_OK, S_OK}, {0, 0, 8}},
    {"GetMaxAudio", [](IVesmira_Ctrl_Hdd* x, LONG* r) { return x->GetMaxAudio(r); },
     {S_FALSE, S_OK, S_OK}, {0, 0, 2}},
    {"GetUserAccount", [](IVesmira_Ctrl_Hdd* x, LONG* r) { return x->GetUserAccount(r); },
     {S_OK, S_OK, S_OK}, {0, 0, 0}},
    {"GetMaxSensor", [](IVesmira_Ctrl_Hdd* x, LONG* r) { return x->GetMaxSensor(r); },
     {S_OK, S_OK, S_OK}, {0, 0, 0}},
    {"GetMaxRelay", [](IVesmira_Ctrl_Hdd* x, LONG* r) { return x->GetMaxRelay(r); },
     {S_OK, S_OK, S_OK}, {0, 0, 0}},
    {"GetModelName", [](IVesmira_Ctrl_Hdd* x, LONG* r) { return x->GetModelName(r); },
     {S_OK, S_OK, S_OK}, {kUntouched, kUntouched, kUntouched}},
};

// Returns the element count from the inclusive bounds: 0 to 3839 gives 3840, and an empty array
// with bounds 0 and -1 gives 0. A null array gives -100, which no caller expects. The elements are
// read only when values is passed.
LONG StorLogCount(IVesmira_Ctrl_Hdd* x, std::vector<LONG>* values = nullptr) {
  // Starts non-null so that a null seen after the call can only have been written by the method.
  SAFEARRAY* sa = reinterpret_cast<SAFEARRAY*>(1);
  EXPECT_EQ(x->GetStorLog2(&sa), S_OK);
  if (!sa) return -100;
  EXPECT_EQ(SafeArrayGetDim(sa), 1u);
  VARTYPE vt = VT_EMPTY;
  SafeArrayGetVartype(sa, &vt);
  EXPECT_EQ(vt, VT_VARIANT);
  // If the bounds could not be read, these values keep the loop from running, and the check for a
  // lower bound of 0 fails.
  LONG lo = -1, hi = -2;
  SafeArrayGetLBound(sa, 1, &lo);
  SafeArrayGetUBound(sa, 1, &hi);
  EXPECT_EQ(lo, 0);
  for (LONG k = lo; values && k <= hi; ++k) {
    VARIANT v;
    VariantInit(&v);
    // The element is copied into v, so v is cleared on each pass, apart from the array's own
    // destruction.
    SafeArrayGetElement(sa, &k, &v);
    EXPECT_EQ(v.vt, VT_I4);
    values->push_back(v.lVal);
    VariantClear(&v);
  }
  // The caller owns the returned array and frees it, after the last element has been read.
  SafeArrayDestroy(sa);
  return hi - lo + 1;
}

class DisconnectedTest : public MethodsTest {
 protected:
  // Runs all rows on one control in table order, so side effects of a row stay for later rows and
  // for the caller. The checks are EXPECTs: a failing row is named and the rest still run.
  void CheckTable(State s) {
    for (const Row& row : kRows) {
      // Set anew for each row, so a value written by one method cannot pass for the output of the
      // next.
      LONG out = kUntouched;
      const HRESULT hr = row.call(x_, &out);
      EXPECT_EQ(hr, row.hr[s]) << row.method << " in state " << s;
      EXPECT_EQ(out, row.out[s]) << row.method << " in state " << s;
    }
    // The host's record-map buffer is never written while nothing could be asked.
    std::vector<uint32_t> buf(6000, 0xCDCDCDCDu);
    EXPECT_EQ(x_->GetRecordTime(1, 0, Addr(buf.data())), S_FALSE);
    // Gives work posted to the message loop time to run, so a late write to the buffer would be
    // seen too.
    TestContainer::Pump(300);
    EXPECT_TRUE(std::all_of(buf.begin(), buf.end(), [](uint32_t v) { return v == 0xCDCDCDCDu; }));
    // Without a command socket nothing reaches the host later on either.
    for (const Notice& n : ReplyNotices()) ADD_FAILURE() << "Ctrl_Notify " << n.code << " in state " << s;
  }
};

TEST_F(DisconnectedTest, BeforeTheWindowExists) {
  ASSERT_EQ(c_.Create(conn_test::kProgId, 400, 300), S_OK);
  // The result is judged by x_ alone, in the next line.
  c_.Control()->QueryInterface(IID_IVesmira_Ctrl_Hdd, reinterpret_cast<void**>(&x_));
  ASSERT_NE(x_, nullptr);
  // The first column holds only without a window; Create is not followed by Activate here.
  ASSERT_EQ(c_.ControlWindow(), nullptr);
  // No counts exist yet: an empty array, never unfilled memory.
  EXPECT_EQ(StorLogCount(x_), 0);
  CheckTable(kNoWindow);
  // GetRecordTime2 (in the table) made a zeroed counts buffer although nothing was asked.
  std::vector<LONG> values;
  // 3840 is 16 channels by 24 hours by 10 tenths of an hour.
  EXPECT_EQ(StorLogCount(x_, &values), 3840);
  EXPECT_TRUE(std::all_of(values.begin(), values.end(), [](LONG v) { return v == 0; }));
  // A null out pointer is no fault.
  EXPECT_EQ(x_->GetStorLog2(nullptr), S_OK);
  // The result is the same as the table's for this state, with or without an output pointer.
  EXPECT_EQ(x_->GetMaxVideo(nullptr), S_FALSE);
  EXPECT_EQ(x_->SetRelay(1, 1, nullptr), S_OK);
}

TEST_F(DisconnectedTest, WithAWindowThatNeverConnected) {
  CreateControl();
  // Has to come before CheckTable, whose GetRecordTime2 row makes the counts buffer.
  EXPECT_EQ(StorLogCount(x_), 0);
  CheckTable(kWindow);
  std::vector<LONG> values;
  EXPECT_EQ(StorLogCount(x_, &values), 3840);
  EXPECT_TRUE(std::all_of(values.begin(), values.end(), [](LONG v) { return v == 0; }));
}

TEST_F(DisconnectedTest, AfterADisconnect) {
  LoggedIn({"--video-channels", "8", "--audio-channels", "2", "--sensors", "5", "--relays", "3"});
  // A failed ASSERT or a skip inside LoggedIn returns only from that helper, so the test has to
  // stop itself.
  if (IsSkipped() || HasFatalFailure()) return;
  LONG v = 0;
  // Reading 5 while connected shows that the 0 in the table's last column comes from the
  // disconnect, not from a missing value.
  ASSERT_EQ(x_->GetMaxSensor(&v), S_OK);
  EXPECT_EQ(v, 5);
  ASSERT_EQ(x_->DisconnectToDvr(), S_OK);
  // The disconnect has to be reported before events are cleared and requests counted, or its own
  // traffic could fall into the checked span.
  ASSERT_TRUE(WaitNotify(2, 1, 5000)) << Codes();
  c_.ClearEvents();
  const size_t before = CommandRequests().size();
  CheckTable(kAfterDisconnect);
  TestContainer::Pump(500);
  // Compares totals taken before and after the table, so one request sent by any row, even during
  // the last 500 ms, fails the test.
  EXPECT_EQ(CommandRequests().size(), before) << sim_.Log();
}

}  // namespace
}  // namespace methods_test
