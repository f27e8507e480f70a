// The backup tests' fixture: a connected control (simulator with the H.264 fixture on 4 video and
// 4 audio channels), a fresh folder for the files, and ffprobe's view of a written file.
#pragma once
#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "connect_fixture.h"
#include "tests/support/wine_test_util/delete_tree.h"
#include "tests/support/wine_test_util/ffprobe_flat.h"

namespace backup_test {

using conn_test::ConnectTest;
using vesmira_test::TestContainer;
using vz_test::NativeProcess;

// Wall-clock fields of seconds since 1970, no time zone.
struct Civil {
  int year, month, day, hour, minute, second;
};
inline Civil CivilOf(uint32_t t) {
  const long days = static_cast<long>(t / 86400);
  const int secs = static_cast<int>(t % 86400);
  long z = days + 719468;
  const long era = z / 146097;
  const long doe = z - era * 146097;
  const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long mp = (5 * doy + 2) / 153;
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  const int y = static_cast<int>(yoe + era * 400 + (m <= 2));
  return {y, m, d, secs / 3600, secs / 60 % 60, secs % 60};
}

inline bool FileExists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

inline uint64_t FileSize(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA a = {};
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &a)) return 0;
  return (static_cast<uint64_t>(a.nFileSizeHigh) << 32) | a.nFileSizeLow;
}

inline std::string ReadText(const std::wstring& path) {
  std::string out;
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return out;
  char buf[4096];
  DWORD got = 0;
  while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got) out.append(buf, got);
  CloseHandle(h);
  return out;
}

using vesmira_test::Probe;

// Seconds since 1970 of the date and time in a caption line ("... 2010/03/14 09:26:53 ..."), the
// hour's prime mark skipped; 0 when the line has none.
inline int64_t CaptionSeconds(const std::string& line) {
  const size_t p = line.find("<P>");
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  if (p == std::string::npos) return 0;
  std::string t = line.substr(p + 3, 20);
  const size_t prime = t.find('\'');
  if (prime != std::string::npos) t.erase(prime, 1);
  if (std::sscanf(t.c_str(), "%d/%d/%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s) != 6) return 0;
  const int yy = y - (mo <= 2);
  const long era = (yy >= 0 ? yy : yy - 399) / 400;
  const long yoe = yy - era * 400;
  const long doy = (153 * (mo + (mo > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return (era * 146097 + doe - 719468) * 86400LL + h * 3600 + mi * 60 + s;
}

// The caption lines of a SAMI file.
inline std::vector<std::string> Captions(const std::wstring& smi) {
  std::vector<std::string> out;
  const std::string text = ReadText(smi);
  for (size_t at = text.find("<SYNC"); at != std::string::npos; at = text.find("<SYNC", at + 1))
    out.push_back(text.substr(at, text.find('\n', at) - at));
  return out;
}

inline std::wstring Widen(const std::string& s) { return std::wstring(s.begin(), s.end()); }

class BackupTest : public ConnectTest {
 protected:
  void SetUp() override {
    wchar_t tmp[MAX_PATH];
    GetTempPathW(MAX_PATH, tmp);
    wchar_t name[64];
    swprintf(name, 64, L"vz_backup_%lu_%lu", GetCurrentProcessId(), GetTickCount());
    folder_ = std::wstring(tmp) + name;
  }
  void TearDown() override {
    ConnectTest::TearDown();
    if (!folder_.empty()) vesmira_test::DeleteTree(folder_);
  }

  // Connected to a simulator with 4 video and 4 audio channels of the H.264 fixture.
  void Connect(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"--h264", BACKUP_H264, "--video-channels", "4", "--audio-channels", "4"};
    args.insert(args.end(), extra.begin(), extra.end());
    StartSim(args);
    if (IsSkipped() || HasFatalFailure()) return;
    CreateControl();
    ASSERT_EQ(ConnectToDvr(sim_.port()), S_OK);
    ASSERT_TRUE(WaitNotify(3, 1, conn_test::kConnectWaitMs)) << sim_.Log();
  }

  LONG Count(LONG code) const { return c_.CountNotify(code); }

  std::wstring folder_;
};

}  // namespace backup_test
