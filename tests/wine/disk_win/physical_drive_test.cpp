// \\.\PhysicalDriveN under Wine: disk images linked into the prefix's dosdevices are read as raw
// sectors, and a recorder image made by the native vesmira-diskimage plays back end to end.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "disk/core/dvr_disk_reader.h"
#include "disk/core/file_sector_source.h"
#include "disk/win/hard_disk_mgr.h"
#include "native_process.h"

using namespace vesmira::disk;
using vz_test::NativeProcess;

namespace {

constexpr int kCutDrive = 11;       // the same image cut inside the stream data, mid-sector
constexpr int kRecorderDrive = 12;  // the image of one recorded session
constexpr int kRawDrive = 13;       // three numbered sectors and 100 bytes of a fourth
constexpr int kBigDrive = 14;       // a sparse file with one sector beyond 4 GiB
constexpr int kAbsentDrive = 15;
// 0x00A00000 is 10,485,760 sectors, times 512 gives 5,368,709,120 bytes: the sector number fits 32
// bits while its byte position does not.
constexpr uint32_t kBigLba = 0x00A00000;  // 5 GiB

// Copies unit by unit with no code page conversion, so the paths passed through here and through
// Narrow have to be ASCII.
std::wstring Widen(const std::string& s) { return std::wstring(s.begin(), s.end()); }
std::string Narrow(const std::wstring& s) { return std::string(s.begin(), s.end()); }

// True when the program started, ended within 90 seconds and returned 0. The log is filled on
// failure too, so a failed assertion can print it.
bool RunNative(const std::string& program, const std::vector<std::string>& args, std::string* log = nullptr) {
  NativeProcess p;
  const bool ok = p.Start(program, args, 120) && p.WaitForExit(90000) && p.ExitCode() == 0;
  if (log) *log = p.Log() + p.Error();
  return ok;
}

// Seeking past the end before writing is allowed and extends the file, which is how the 5 GiB
// image gets its single sector. A partial write counts as failure.
bool WriteAt(HANDLE file, uint64_t position, const void* data, DWORD size) {
  LARGE_INTEGER at;
  at.QuadPart = static_cast<LONGLONG>(position);
  DWORD written = 0;
  return SetFilePointerEx(file, at, nullptr, FILE_BEGIN) && WriteFile(file, data, size, &written, nullptr) &&
         written == size;
}

// Byte i is (lba * 37 + i) modulo 256, so sectors 0 to 3 start with 0, 37, 74 and 111.
// Neighbouring sectors differ at every offset, and a read that is off by one sector cannot match.
void Sector(uint8_t* out, uint32_t lba) {
  for (int i = 0; i < 512; ++i) out[i] = static_cast<uint8_t>(lba * 37 + i);
}

// The images and their links are made once for the suite and the tests just read them. The links
// sit in the prefix itself, outside the work directory, so they need their own removal at the end.
class PhysicalDrive : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const std::string native = NativeProcess::NativeDir();
    const std::string tool = native + "/tools/diskimage/vesmira-diskimage";
    if (native.empty() || GetFileAttributesW(NativeProcess::ToWindowsPath(tool).c_str()) == INVALID_FILE_ATTRIBUTES) {
      // The reason is stored here, and SetUp turns it into a skip of each test.
      skip_ = "no native tree with vesmira-diskimage";
      return;
    }
    // C:\ is the prefix's dosdevices/c: or its drive_c; the drive links sit in dosdevices.
    std::string c = NativeProcess::ToUnixPath(L"C:\\");
    while (!c.empty() && c.back() == '/') c.pop_back();
    // With the trailing slashes gone, the last slash separates the parent: ".../dosdevices/c:"
    // gives ".../dosdevices", while ".../drive_c" gives the prefix directory, to which the name is
    // added below.
    const size_t slash = c.rfind('/');
    if (slash == std::string::npos) {
      skip_ = "no Unix path for C:";
      return;
    }
    dosdevices_ = c.substr(0, slash);
    // "/dosdevices" is 11 characters long. The length test comes first because size() - 11 would
    // wrap on a shorter path.
    if (dosdevices_.size() < 11 || dosdevices_.compare(dosdevices_.size() - 11, 11, "/dosdevices") != 0)
      dosdevices_ += "/dosdevices";

    maker_ = new NativeProcess;
    const std::string fixture =
        NativeProcess::ToUnixPath(Widen(std::string(VESMIRA_FIXTURES_DIR) + "/h264_baseline_352x288.264"));
    // The relative name puts the image in the process's work directory, where recorder_image_ then
    // points.
    ASSERT_TRUE(maker_->Start(tool, {"recorder.img", fixture}, 300)) << maker_->Error();
    ASSERT_TRUE(maker_->WaitForExit(90000));
    ASSERT_EQ(maker_->ExitCode(), 0) << maker_->Log();
    const std::string dir = maker_->WorkDir();
    recorder_image_ = dir + "/recorder.img";

    HANDLE raw = CreateFileW(NativeProcess::ToWindowsPath(dir + "/raw.img").c_str(), GENERIC_WRITE, 0, nullptr,
                             CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(raw, INVALID_HANDLE_VALUE);
    uint8_t s[512];
    // Three whole sectors and 100 bytes make 1636 bytes, so sector 3 exists but can never be read
    // whole.
    for (uint32_t lba = 0; lba < 4; ++lba) {
      Sector(s, lba);
      ASSERT_TRUE(WriteAt(raw, lba * 512ull, s, lba < 3 ? 512 : 100));
    }
    // The file was opened with share mode 0, so it has to be closed before a test can open it
    // through its drive link.
    CloseHandle(raw);
    HANDLE big = CreateFileW(NativeProcess::ToWindowsPath(dir + "/big.img").c_str(), GENERIC_WRITE, 0, nullptr,
                             CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(big, INVALID_HANDLE_VALUE);
    Sector(s, kBigLba);
    ASSERT_TRUE(WriteAt(big, kBigLba * 512ull, s, 512));
    CloseHandle(big);

    // The cut copy ends 5000 bytes before the image's last recorded byte, inside a sector.
    HANDLE image = CreateFileW(NativeProcess::ToWindowsPath(recorder_image_).c_str(), GENERIC_READ, FILE_SHARE_READ,
                               nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(image, INVALID_HANDLE_VALUE);
    LARGE_INTEGER size;
    ASSERT_TRUE(GetFileSizeEx(image, &size));
    std::vector<uint8_t> block(65536);
    uint64_t last = 0;
    // Searches backwards in 64 KiB blocks for the last byte that is not zero, as the image may end
    // in empty space. For 150,000 bytes the blocks start at 84,464, 18,928 and 0. A last of 0
    // means nothing found yet.
    for (uint64_t end = static_cast<uint64_t>(size.QuadPart); end > 0 && last == 0;) {
      const uint64_t start = end > block.size() ? end - block.size() : 0;
      LARGE_INTEGER at;
      at.QuadPart = static_cast<LONGLONG>(start);
      DWORD got = 0;
      ASSERT_TRUE(SetFilePointerEx(image, at, nullptr, FILE_BEGIN) &&
                  ReadFile(image, block.data(), static_cast<DWORD>(end - start), &got, nullptr));
      for (DWORD i = got; i > 0 && last == 0; --i)
        if (block[i - 1] != 0) last = start + i - 1;
      end = start;
    }
    CloseHandle(image);
    // Keeps the subtraction below from wrapping and leaves more than 5000 bytes in front of the
    // cut.
    ASSERT_GT(last, 10000u);
    uint64_t cut = last - 5000;
    // A cut on a sector boundary would leave no partial sector to test. With last at 56,200 the
    // cut would be 51,200, exactly 100 sectors, and becomes 51,300.
    if (cut % 512 == 0) cut += 100;

    // The cut is made on a copy, so the recorder image stays whole for its own drive. Paths stand
    // in single quotes and must not contain one; the && chain stops at the first failing step and
    // returns its status.
    std::string script = "cp --sparse=always '" + recorder_image_ + "' '" + dir + "/cut.img' && truncate -s " +
                         std::to_string(cut) + " '" + dir + "/cut.img' && ";
    // ln -sfn replaces a link left behind by an earlier run instead of failing on it.
    for (auto link : {std::make_pair(kCutDrive, dir + "/cut.img"), std::make_pair(kRecorderDrive, recorder_image_), std::make_pair(kRawDrive, dir + "/raw.img"),
                      std::make_pair(kBigDrive, dir + "/big.img")})
      script += "ln -sfn '" + link.second + "' '" + Link(link.first) + "' && ";
    // Gives the last && of the chain a command to run.
    script += "true";
    std::string log;
    ASSERT_TRUE(RunNative("/bin/sh", {"-c", script}, &log)) << log;
  }

  static void TearDownTestSuite() {
    // An empty dosdevices_ means the setup stopped before it could make links; without this test
    // the rm would aim at names in the root directory.
    if (!dosdevices_.empty())
      RunNative("/bin/sh", {"-c", "rm -f '" + Link(kCutDrive) + "' '" + Link(kRecorderDrive) + "' '" + Link(kRawDrive) + "' '" +
                                      Link(kBigDrive) + "'"});
    delete maker_;
    maker_ = nullptr;
  }

  void SetUp() override {
    if (!skip_.empty()) GTEST_SKIP() << skip_;
  }

  // Valid once dosdevices_ is set.
  static std::string Link(int n) { return dosdevices_ + "/physicaldrive" + std::to_string(n); }

  static std::string skip_;
  static std::string dosdevices_;
  static std::string recorder_image_;
  static NativeProcess* maker_;
};

std::string PhysicalDrive::skip_;
std::string PhysicalDrive::dosdevices_;
std::string PhysicalDrive::recorder_image_;
NativeProcess* PhysicalDrive::maker_ = nullptr;

TEST_F(PhysicalDrive, ReadsWholeSectorsAndFailsShortOnes) {
  struct Case {
    // ok is also the exact value ReadDriveSectors has to return: 1 for a full read, 0 for anything
    // less.
    uint32_t lba, count, ok;
  } cases[] = {
      {0, 1, 1}, {1, 2, 1}, {0, 3, 1},
      {2, 2, 0},  // 512 + 100 bytes
      {3, 1, 0},  // 100 bytes
      {4, 1, 0},  // at the end: nothing
      {9, 1, 0},  // past the end
  };
  std::vector<uint8_t> buffer(4 * 512), want(512);
  for (const Case& c : cases) {
    // Refilled for each case, so sectors left from the previous case cannot pass for freshly read
    // ones.
    std::fill(buffer.begin(), buffer.end(), 0xEE);
    // The sector number is split in two arguments: the low 32 bits, then the high 32 bits.
    EXPECT_EQ(CHardDiskMgr::ReadDriveSectors(kRawDrive, buffer.data(), c.lba, 0, c.count), c.ok)
        << "lba " << c.lba << " count " << c.count;
    if (!c.ok) continue;
    for (uint32_t k = 0; k < c.count; ++k) {
      Sector(want.data(), c.lba + k);
      EXPECT_EQ(std::memcmp(buffer.data() + 512 * k, want.data(), 512), 0) << "lba " << c.lba + k;
    }
  }
}

TEST_F(PhysicalDrive, SeeksBeyondFourGibibytes) {
  uint8_t buffer[512], want[512];
  Sector(want, kBigLba);
  ASSERT_EQ(CHardDiskMgr::ReadDriveSectors(kBigDrive, buffer, kBigLba, 0, 1), 1u);
  EXPECT_EQ(std::memcmp(buffer, want, 512), 0);
  ASSERT_EQ(CHardDiskMgr::ReadDriveSectors(kBigDrive, buffer, kBigLba - 1, 0, 1), 1u);  // a hole reads as zero
  EXPECT_EQ(buffer[0], 0);
  EXPECT_EQ(CHardDiskMgr::ReadDriveSectors(kBigDrive, buffer, kBigLba, 1, 1), 0u);  // 2 TiB further: past the end
  // Sector numbers whose byte position does not fit a file offset, and lengths that do not fit one read.
  EXPECT_EQ(CHardDiskMgr::ReadDriveSectors(kBigDrive, buffer, 0, 0xFFFFFFFF, 1), 0u);
  // High part 0x00800000 is sector 2^55, byte position 2^64. Unchecked 64-bit arithmetic would
  // wrap that to 0 and successfully read sector 0.
  EXPECT_EQ(CHardDiskMgr::ReadDriveSectors(kBigDrive, buffer, 0, 0x00800000, 1), 0u);
  // 0x00800000 sectors are 2^32 bytes, which wraps to 0 in a 32-bit length, and a read of nothing
  // could look complete.
  EXPECT_EQ(CHardDiskMgr::ReadDriveSectors(kBigDrive, buffer, 0, 0, 0x00800000), 0u);
}

TEST_F(PhysicalDrive, DrivesThatAreNotThereReadNothing) {
  uint8_t buffer[512];
  std::memset(buffer, 0xEE, sizeof buffer);
  for (int n : {kAbsentDrive, -1, 16, 99})
    EXPECT_EQ(CHardDiskMgr::ReadDriveSectors(n, buffer, 0, 0, 1), 0u) << n;
  // None of the refused reads may have touched the buffer.
  EXPECT_EQ(buffer[0], 0xEE);
  // This drive and sector are readable, so the 0 comes from the null buffer alone.
  EXPECT_EQ(CHardDiskMgr::ReadDriveSectors(kRawDrive, nullptr, 0, 0, 1), 0u);
}

TEST_F(PhysicalDrive, EnumerationWithoutSmartOrStorageAnswersLeavesRecordsEmpty) {
  CHardDiskMgr mgr;
  EXPECT_EQ(mgr.Enumerate(), 1u);
  DriveRecord zero;
  // The comparison below covers padding bytes too, hence memset on the whole record.
  std::memset(&zero, 0, sizeof zero);
  for (int n : {kRecorderDrive, kRawDrive, kBigDrive, kAbsentDrive})
    EXPECT_EQ(std::memcmp(mgr.GetDriveRecord(n), &zero, sizeof zero), 0) << n;
  // Reading works on a drive whose record stayed empty.
  uint8_t buffer[512];
  EXPECT_EQ(mgr.ReadSectors(kRawDrive, buffer, 0, 0, 1), 1u);
}

struct SessionRead {
  std::vector<std::vector<uint8_t>> streams;
  // Parallel to streams: 0 for a stream that ended normally, was empty or did not open, otherwise
  // the error code.
  std::vector<int32_t> lastResults;  // of the read that ended each stream
};

// Every byte of every stream of the session, read through the reader over source.
SessionRead ReadSession(SectorSourceFactory factory, int drive, bool complete = true) {
  SessionRead session;
  auto& streams = session.streams;
  CDvrDiskReader reader(std::move(factory));
  EXPECT_EQ(reader.CreateDiskManager(), 1u);
  const int32_t disks = reader.ScanDisks();
  int32_t idx = -1;
  for (int32_t i = 0; i < disks; ++i) {
    const DvrDiskInfo* info = reader.GetDiskInfo(i);
    // The scan must leave out disks that hold no recording. The loop goes on after a match so that
    // all listed disks are checked.
    EXPECT_NE(info->drive, static_cast<uint32_t>(kRawDrive));
    EXPECT_NE(info->drive, static_cast<uint32_t>(kBigDrive));
    if (info->drive == static_cast<uint32_t>(drive)) idx = i;
  }
  if (idx < 0) {
    // The ASSERT macros cannot be used in a function that returns a value, so the failure is added
    // by hand and an empty session returned.
    ADD_FAILURE() << "no recorder disk on drive " << drive;
    return session;
  }
  EXPECT_EQ(reader.SelectDisk(idx), 0);
  EXPECT_STREQ(reader.GetSession(0) ? reader.GetSession(0)->name : "", "CH01");
  EXPECT_EQ(reader.MountSession(0), 0);
  // Not a multiple of 512 (195 sectors and 160 bytes), so the reads cannot stay aligned to
  // sectors.
  std::vector<uint8_t> chunk(100000);
  for (int32_t s = 0; s < reader.StreamCount(); ++s) {
    // Both vectors grow before any continue, which keeps index s valid in each.
    streams.emplace_back();
    session.lastResults.push_back(0);
    if (reader.StreamLength(s) == 0) continue;
    const int32_t h = reader.OpenStream(s);
    EXPECT_GE(h, 0) << s;
    if (h < 0) continue;
    int32_t got;
    while ((got = reader.ReadStream(h, chunk.data(), static_cast<int32_t>(chunk.size()))) > 0)
      streams.back().insert(streams.back().end(), chunk.begin(), chunk.begin() + got);
    // The loop ends on 0 or on a negative value; keeping it lets the caller tell the end of a
    // stream from a failure.
    session.lastResults.back() = got;
    if (complete) {
      EXPECT_EQ(streams.back().size(), reader.StreamLength(s)) << s;
      EXPECT_TRUE(reader.AtStreamEnd(h));
    }
    EXPECT_EQ(reader.CloseStream(h), 0);
  }
  return session;
}

TEST_F(PhysicalDrive, RecorderDiskPlaysBackThroughTheDrive) {
  const auto via_drive = ReadSession(MakeHardDiskMgr, kRecorderDrive);
  const std::string windows_image = Narrow(NativeProcess::ToWindowsPath(recorder_image_));
  const auto via_file = ReadSession(
      [&windows_image]() -> std::unique_ptr<SectorSource> {
        auto source = std::make_unique<FileSectorSource>();
        // The file source gets an empty record and the same drive number, so ReadSession finds it
        // the same way.
        DriveRecord record{};
        source->Attach(kRecorderDrive, windows_image, record);
        return source;
      },
      kRecorderDrive);
  size_t bytes = 0;
  for (const auto& s : via_drive.streams) bytes += s.size();
  // Two empty results would also compare equal.
  EXPECT_GT(bytes, 50000u);
  EXPECT_EQ(via_drive.streams, via_file.streams);
  for (int32_t r : via_drive.lastResults) EXPECT_EQ(r, 0);

  // Cut short, the drive gives each stream up to the sector that is no longer whole, then a read
  // failure: never stale bytes.
  const auto cut = ReadSession(MakeHardDiskMgr, kCutDrive, false);
  ASSERT_EQ(cut.streams.size(), via_drive.streams.size());
  int failed = 0;
  for (size_t s = 0; s < cut.streams.size(); ++s) {
    const auto& part = cut.streams[s];
    const auto& whole = via_drive.streams[s];
    // Has to stop the test when it fails, since std::equal reads part.size() bytes from whole.
    ASSERT_LE(part.size(), whole.size()) << s;
    EXPECT_TRUE(std::equal(part.begin(), part.end(), whole.begin())) << s;
    if (part.size() < whole.size()) {
      ++failed;
      EXPECT_EQ(cut.lastResults[s], kDiskReadFailed) << s;
    }
  }
  // The cut lies in the data of a single stream; the others must come out whole.
  EXPECT_EQ(failed, 1);
}

}  // namespace
