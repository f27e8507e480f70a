// The disk methods over a recorder disk image: found, listed and mounted, stream 3 opened, read,
// told and sought through the host's buffers; operation mode 4 plays the session at its recorded
// pace through the decode threads; the methods' defaults without the reader.
#include "tests/wine/control_connect/connect_fixture.h"
#include "tests/wine/live_view/live_shot.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using vesmira_test::TestContainer;
using vz_test::NativeProcess;

constexpr int kDrive = 5;
constexpr int kHoleDrive = 6;
constexpr DISPID kVsHddInitialized = 8;
constexpr uint32_t kStart = 1767225540;
// The second image: a day later, with the frame stream's second cluster missing from the map.
constexpr uint32_t kHoleStart = kStart + 86400;
constexpr uint32_t kHoleAt = 70000;

std::wstring Widen(const std::string& s) { return std::wstring(s.begin(), s.end()); }

bool RunNative(const std::string& program, const std::vector<std::string>& args, std::string* log = nullptr) {
  NativeProcess p;
  const bool ok = p.Start(program, args, 120) && p.WaitForExit(90000) && p.ExitCode() == 0;
  if (log) *log = p.Log() + p.Error();
  return ok;
}

std::string Dosdevices() {
  std::string c = NativeProcess::ToUnixPath(L"C:\\");
  while (!c.empty() && c.back() == '/') c.pop_back();
  const size_t slash = c.rfind('/');
  std::string d = c.substr(0, slash);
  if (d.size() < 11 || d.compare(d.size() - 11, 11, "/dosdevices") != 0) d += "/dosdevices";
  return d;
}

class DiskTest : public conn_test::ConnectTest {
 protected:
// The LONG result of a method, which must return S_OK.
#define VZ_LONG(call)            \
  [&] {                          \
    LONG v = 12345;              \
    EXPECT_EQ(x_->call, S_OK);   \
    return v;                    \
  }()
  // Operation mode 4, then the VsHdd_Initialized result.
  LONG EnterDiskMode() {
    c_.ClearEvents();
    EXPECT_EQ(x_->SetOperationMode(4, 0), S_OK);
    EXPECT_TRUE(TestContainer::PumpUntil([&] { return c_.CountEvents(kVsHddInitialized) > 0; }, 20000));
    for (const auto& e : c_.Events())
      if (e.dispid == kVsHddInitialized && !e.args.empty()) return e.args[0];
    return 12345;
  }
};

// Defaults before operation mode 4, and without the directory-service library.
TEST_F(DiskTest, DefaultsWithoutReaderAndWithoutDirectoryLibrary) {
  CreateControl();
  ASSERT_FALSE(HasFatalFailure());
  LONG v = 1;
  EXPECT_EQ(x_->GetVsHddCount(&v), S_OK);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(VZ_LONG(VsHddBackupOpen(3, &v)), -1);
  EXPECT_EQ(VZ_LONG(SetVsHddMount(0, &v)), -1);
  EXPECT_EQ(VZ_LONG(VsHddPlay(1, &v)), -1);
  uint8_t buf[16] = {};
  EXPECT_EQ(VZ_LONG(VsHddBackupRead(0, buf, 16, &v)), -1);
  BSTR name = reinterpret_cast<BSTR>(1);
  EXPECT_EQ(x_->GetVsHddModelName(0, &name), S_OK);
  EXPECT_EQ(name, nullptr);

  BSTR s = SysAllocString(L"server"), d = SysAllocString(L"domain"), out = nullptr;
  EXPECT_EQ(x_->GetIPbyID_IP(s, d, &out), S_OK);
  EXPECT_STREQ(out, L"Not found DLL.");
  SysFreeString(out);
  out = nullptr;
  EXPECT_EQ(x_->GetIPbyID_PORT(&out), S_OK);
  EXPECT_STREQ(out ? out : L"<null>", L"");
  SysFreeString(out);
  SysFreeString(s);
  SysFreeString(d);
}

// Without any recorder disk linked in, the thread reports -1 and the methods answer with the
// reader's codes.
TEST_F(DiskTest, NoDiskReportsFailure) {
  std::string log;
  RunNative("/bin/sh", {"-c", "ls '" + Dosdevices() + "' | grep -ci physicaldrive || true"}, &log);
  if (std::atoi(log.c_str()) != 0) GTEST_SKIP() << "other drive links in this prefix";
  CreateControl();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(EnterDiskMode(), -1);
  LONG v = 0;
  EXPECT_EQ(VZ_LONG(GetVsHddCount(&v)), 0);
  EXPECT_EQ(VZ_LONG(SetVsHddMount(0, &v)), -2);
  EXPECT_EQ(VZ_LONG(VsHddBackupOpen(3, &v)), -22);
}

class DiskImage : public DiskTest {
 protected:
  static void SetUpTestSuite() {
    DiskTest::SetUpTestSuite();
    const std::string native = NativeProcess::NativeDir();
    const std::string tool = native + "/tools/diskimage/vesmira-diskimage";
    if (native.empty() || GetFileAttributesW(NativeProcess::ToWindowsPath(tool).c_str()) == INVALID_FILE_ATTRIBUTES)
      return;
    const std::string video = NativeProcess::ToUnixPath(Widen(DISK_VIDEO));
    MakeImage(tool, {"recorder.img", video, "--per-record", "3", "--fps", "10"}, kDrive, &maker_, &link_);
    MakeImage(tool,
              {"hole.img", video, "--per-record", "3", "--fps", "10", "--start", std::to_string(kHoleStart),
               "--hole-at", std::to_string(kHoleAt)},
              kHoleDrive, &hole_maker_, &hole_link_);
  }
  // Runs the image tool and links its image (args[0]) into the prefix as \\.\PhysicalDriveN.
  static void MakeImage(const std::string& tool, const std::vector<std::string>& args, int drive,
                        NativeProcess** maker, std::string* link) {
    *maker = new NativeProcess;
    ASSERT_TRUE((*maker)->Start(tool, args, 300)) << (*maker)->Error();
    ASSERT_TRUE((*maker)->WaitForExit(90000));
    ASSERT_EQ((*maker)->ExitCode(), 0) << (*maker)->Log();
    const std::string to = Dosdevices() + "/physicaldrive" + std::to_string(drive);
    std::string log;
    ASSERT_TRUE(RunNative("/bin/sh", {"-c", "ln -sfn '" + (*maker)->WorkDir() + "/" + args[0] + "' '" + to + "'"}, &log))
        << log;
    *link = to;
  }
  static void TearDownTestSuite() {
    for (std::string* link : {&link_, &hole_link_}) {
      if (!link->empty()) RunNative("/bin/sh", {"-c", "rm -f '" + *link + "'"});
      link->clear();
    }
    delete maker_;
    delete hole_maker_;
    maker_ = hole_maker_ = nullptr;
    DiskTest::TearDownTestSuite();
  }
  // Selects the disk of the image whose session begins at first_time.
  bool SelectImage(uint32_t first_time) {
    LONG v = 0;
    for (disk_ = 0; disk_ < count_; ++disk_) {
      if (VZ_LONG(SetVsHddMount(disk_, &v)) != 0) continue;
      BSTR name = nullptr;
      x_->GetVsHddSessionName(0, &name);
      const bool ours = name && std::wstring(name) == L"CH01" && VZ_LONG(VsHddBackupSessionFirstTime(0, &v)) == LONG(first_time);
      SysFreeString(name);
      if (ours) return true;
    }
    return false;
  }
  void SetUp() override {
    if (link_.empty()) GTEST_SKIP() << "no native tree with vesmira-diskimage";
    CreateControl();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(EnterDiskMode(), 0);
    LONG v = 0;
    // The image's disk among the ones found (other programs may link drives of their own).
    count_ = VZ_LONG(GetVsHddCount(&v));
    ASSERT_GE(count_, 2);
    ASSERT_TRUE(SelectImage(kStart)) << "the image's disk was not found";
  }
  static NativeProcess* maker_;
  static NativeProcess* hole_maker_;
  static std::string link_;
  static std::string hole_link_;
  LONG count_ = 0;
  LONG disk_ = 0;
};
NativeProcess* DiskImage::maker_ = nullptr;
NativeProcess* DiskImage::hole_maker_ = nullptr;
std::string DiskImage::link_;
std::string DiskImage::hole_link_;

TEST_F(DiskImage, SessionsStreamsAndErrors) {
  LONG v = 0;
  EXPECT_EQ(VZ_LONG(SetVsHddMount(count_ + 5, &v)), -2);
  ASSERT_EQ(VZ_LONG(SetVsHddMount(disk_, &v)), 0);
  EXPECT_EQ(VZ_LONG(GetVsHddSessionCount(0, &v)), 1);
  BSTR name = nullptr;
  EXPECT_EQ(x_->GetVsHddModelName(disk_, &name), S_OK);
  EXPECT_NE(name, nullptr);
  SysFreeString(name);
  name = reinterpret_cast<BSTR>(1);
  EXPECT_EQ(x_->GetVsHddSessionName(1, &name), S_OK);
  EXPECT_EQ(name, nullptr);
  EXPECT_EQ(VZ_LONG(VsHddBackupSessionFirstTime(-1, &v)), -1);
  EXPECT_GT(VZ_LONG(VsHddBackupSessionLastTime(0, &v)), LONG(kStart));

  EXPECT_EQ(VZ_LONG(VsHddBackupOpen(3, &v)), -22);  // nothing mounted yet
  ASSERT_EQ(VZ_LONG(VsHddMountSession(0, &v)), 0);
  const LONG h = VZ_LONG(VsHddBackupOpen(3, &v));
  ASSERT_GE(h, 0);
  ASSERT_LE(h, 15);

  // Read the start, tell, read on, seek back to the told position and read the same bytes again.
  std::vector<uint8_t> head(4096), a(1000), b(1000);
  EXPECT_EQ(VZ_LONG(VsHddBackupRead(h, head.data(), 4096, &v)), 4096);
  uint32_t sync = 0;
  std::memcpy(&sync, head.data(), 4);
  EXPECT_EQ(sync, 0xFF0FF0FFu);
  uint8_t pos[8] = {};
  EXPECT_EQ(VZ_LONG(VsHddBackupTell(h, pos, &v)), 0);
  EXPECT_EQ(VZ_LONG(VsHddBackupRead(h, a.data(), 1000, &v)), 1000);
  EXPECT_EQ(VZ_LONG(VsHddBackupiSeek(h, pos, &v)), 0);
  EXPECT_EQ(VZ_LONG(VsHddBackupRead(h, b.data(), 1000, &v)), 1000);
  EXPECT_EQ(a, b);
  EXPECT_EQ(VZ_LONG(VsHddBackupRead(h, b.data(), 0, &v)), 0);
  EXPECT_EQ(VZ_LONG(VsHddBackupRead(h, b.data(), -1, &v)), -10);
  // Reading to the end and past it: the rest, then nothing.
  std::vector<uint8_t> big(8 << 20);
  const LONG rest = VZ_LONG(VsHddBackupRead(h, big.data(), LONG(big.size()), &v));
  EXPECT_GT(rest, 10000);
  EXPECT_LT(rest, LONG(big.size()));
  EXPECT_EQ(VZ_LONG(VsHddBackupRead(h, big.data(), 100, &v)), 0);
  // Bad handles.
  EXPECT_EQ(VZ_LONG(VsHddBackupRead(h + 1, b.data(), 10, &v)), -7);
  EXPECT_EQ(VZ_LONG(VsHddBackupRead(99, b.data(), 10, &v)), -7);
  EXPECT_EQ(VZ_LONG(VsHddBackupClose(-3, &v)), -7);
  EXPECT_EQ(VZ_LONG(VsHddBackupTell(16, pos, &v)), -7);

  EXPECT_EQ(VZ_LONG(VsHddUnMountSession(&v)), -11);
  EXPECT_EQ(VZ_LONG(VsHddBackupClose(h, &v)), 0);
  EXPECT_EQ(VZ_LONG(VsHddUnMountSession(&v)), 0);
}

TEST_F(DiskImage, PlaysAtRecordedPaceAndSpeedZeroEndsTheThread) {
  LONG v = 0;
  ASSERT_EQ(VZ_LONG(SetVsHddMount(disk_, &v)), 0);
  ASSERT_EQ(VZ_LONG(VsHddMountSession(0, &v)), 0);
  RECT r;
  GetClientRect(c_.ControlWindow(), &r);
  const RECT cell = {2, 2, r.right / 4 - 2, r.bottom / 4 - 2};
  const live_test::Shot idle = live_test::Capture(c_.ControlWindow());
  // Speed 2 only keeps the speed; 1 wakes the thread.
  EXPECT_EQ(VZ_LONG(VsHddPlay(2, &v)), 0);
  TestContainer::Pump(300);
  EXPECT_LT(live_test::Capture(c_.ControlWindow()).ChangedShare(idle, cell), 0.02);
  const DWORD t0 = GetTickCount();
  EXPECT_EQ(VZ_LONG(VsHddPlay(1, &v)), 0);
  // 50 frames at 10 fps: five seconds, the second key frame (25) at 2.5 s. Played at that pace,
  // the picture at 3.2 s is not yet the one at 4.6 s.
  TestContainer::Pump(3200);
  const live_test::Shot early = live_test::Capture(c_.ControlWindow());
  TestContainer::Pump(1400);
  const live_test::Shot late = live_test::Capture(c_.ControlWindow());
  EXPECT_GT(early.Brightness(cell), 30.0);
  EXPECT_GT(late.ChangedShare(early, cell), 0.05);
  EXPECT_LT(GetTickCount() - t0, 5000u);
  // After the end the thread waits again, reader kept; a new play plays again.
  TestContainer::Pump(1500);
  EXPECT_EQ(VZ_LONG(GetVsHddCount(&v)), count_);
  EXPECT_EQ(VZ_LONG(VsHddPlay(1, &v)), 0);
  TestContainer::Pump(500);
  // Speed 0 while playing ends the thread: the reader goes and the methods give their defaults.
  EXPECT_EQ(VZ_LONG(VsHddPlay(0, &v)), 0);
  EXPECT_TRUE(TestContainer::PumpUntil([&] { return VZ_LONG(GetVsHddCount(&v)) == 0; }, 3000));
  EXPECT_EQ(VZ_LONG(VsHddBackupOpen(3, &v)), -1);
  // Operation mode 4 again makes a new reader.
  EXPECT_EQ(EnterDiskMode(), 0);
  EXPECT_EQ(VZ_LONG(GetVsHddCount(&v)), count_);
}

// A read across a hole in the cluster map fails, whatever it read before the hole; playing the
// stream ends there, and the host sees the end as the reader going away.
TEST_F(DiskImage, AHoleInTheClusterMapFailsTheReadAndEndsPlayback) {
  LONG v = 0;
  ASSERT_TRUE(SelectImage(kHoleStart));
  ASSERT_EQ(VZ_LONG(VsHddMountSession(0, &v)), 0);
  LONG h = VZ_LONG(VsHddBackupOpen(3, &v));
  ASSERT_GE(h, 0);
  std::vector<uint8_t> buf(262144);
  EXPECT_EQ(VZ_LONG(VsHddBackupRead(h, buf.data(), LONG(buf.size()), &v)), -15);
  EXPECT_EQ(VZ_LONG(VsHddBackupClose(h, &v)), 0);
  // The bytes before the hole still read on their own.
  h = VZ_LONG(VsHddBackupOpen(3, &v));
  ASSERT_GE(h, 0);
  EXPECT_EQ(VZ_LONG(VsHddBackupRead(h, buf.data(), 4096, &v)), 4096);
  EXPECT_EQ(VZ_LONG(VsHddBackupClose(h, &v)), 0);
  EXPECT_EQ(VZ_LONG(VsHddPlay(1, &v)), 0);
  EXPECT_TRUE(TestContainer::PumpUntil([&] { return VZ_LONG(GetVsHddCount(&v)) == 0; }, 5000))
      << "playback did not end at the hole";
  EXPECT_EQ(VZ_LONG(VsHddBackupOpen(3, &v)), -1);
}

}  // namespace
