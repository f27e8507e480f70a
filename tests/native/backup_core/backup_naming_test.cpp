/*
 * Checks how a backup's folder and file name prefix are built from a path, a Unix time, a
 * zero-based channel and, for two of the flows, a dst mode. The live test feeds the folder it gets
 * into the prefix call, and the length test feeds a prefix into BackupFileNames, which puts the
 * extension after the prefix's closing dot. Names go into fixed-size buffers with room for 259
 * characters. Refused input must return false and, where the tests look, leave an empty name in
 * place of a stale one.
 */
#include "backup/core/backup_naming.h"

#include <gtest/gtest.h>

#include <string>

namespace vesmira {
namespace {

constexpr uint32_t kT = 1268558813;      // 2010-03-14 09:26:53
// Late enough that an added hour passes midnight, which shows as hour 24 and not as 00.
constexpr uint32_t kLate = 1268608205;   // 2010-03-14 23:10:05
// Falls in the hour after 01:00, which dst mode 2 marks with an apostrophe: 01'_30_00.
constexpr uint32_t kEarly = 1268530200;  // 2010-03-14 01:30:00

// Wrapping in a string makes EXPECT_EQ compare characters; plain wchar_t pointers would compare
// addresses.
std::wstring Str(const wchar_t* s) { return std::wstring(s); }

TEST(BackupNaming, LiveBackup) {
  wchar_t folder[kBackupNameChars], prefix[kBackupNameChars];
  ASSERT_TRUE(LiveBackupFolder(L"D:\\rec\\", kT, folder));
  EXPECT_EQ(Str(folder), L"D:\\rec\\20100314\\");
  ASSERT_TRUE(LiveBackupPrefix(folder, kT, 2, prefix));
  EXPECT_EQ(Str(prefix), L"D:\\rec\\20100314\\[CH03]09_26_53.");
  ASSERT_TRUE(LiveBackupPrefix(folder, kT, 15, prefix));
  EXPECT_EQ(Str(prefix), L"D:\\rec\\20100314\\[CH16]09_26_53.");
  // Channels count from 0 but names from 1, so 15 is the last and gives CH16. The buffer still
  // holds that name here, so the empty check below proves it was cleared.
  EXPECT_FALSE(LiveBackupPrefix(folder, kT, 16, prefix));
  EXPECT_EQ(prefix[0], 0);
  EXPECT_FALSE(LiveBackupPrefix(folder, kT, -1, prefix));
}

TEST(BackupNaming, TimedBackupPrefixes) {
  wchar_t out[kBackupNameChars];
  struct Case {
    int flow;  // 0 NetworkPbAvibackup, 1 SearchAvibackup, 2 BackupToAvi
    const wchar_t* path;
    uint32_t time;
    int32_t channel;
    int32_t dst;
    const wchar_t* expect;  // null: refused
  } cases[] = {
      {0, L"D:\\rec", kT, 11, 0, L"D:\\rec\\[CH12]09_26_53."},
      {0, L"D:\\rec", kEarly, 0, 2, L"D:\\rec\\[CH1]01'_30_00."},
      {0, L"D:\\rec", kEarly, 0, 0x12, L"D:\\rec\\[CH1]01'_30_00."},  // low four bits
      {0, L"D:\\rec", kLate, 0, 1, L"D:\\rec\\[CH1]24_10_05."},
      {0, L"D:\\rec", kT, 0, 4, L"D:\\rec\\[CH1]09_26_53."},
      {0, L"D:\\rec\\", kT, 0, 5, L"D:\\rec\\[CH1]10_26_53."},  // one separator
      {0, L"D:\\rec", kT, 16, 0, nullptr},
      {1, L"E:\\backup", kLate, 0, 3, L"E:\\backup\\[CH01]24_10_05."},
      {1, L"E:\\backup", kEarly, 8, 2, L"E:\\backup\\[CH09]01'_30_00."},
      {1, L"E:\\backup", kEarly, 8, 0x12, L"E:\\backup\\[CH09]01_30_00."},  // whole value
      {1, L"E:\\backup/", kT, 3, 0, L"E:\\backup/[CH04]09_26_53."},
      {1, L"E:\\backup", kT, -1, 0, nullptr},
      {2, L"C:\\v\\clip.avi", kT, 3, 0, L"C:\\v\\[CH4]09_26_53."},
      {2, L"C:\\a\\b\\", kLate, 0, 0, L"C:\\a\\b\\[CH1]23_10_05."},
      {2, L"clip.avi", kT, 0, 0, nullptr},
      {2, L"C:\\v\\clip.avi", kT, 99, 0, nullptr},
  };
  for (const Case& c : cases) {
    // Flow 1 pads the channel to two digits, 0 and 2 don't. Only 2 drops what follows the last
    // separator, so a bare clip.avi is refused.
    const bool ok = c.flow == 0   ? NetworkPbBackupPrefix(c.path, c.time, c.channel, c.dst, out)
                    : c.flow == 1 ? SearchBackupPrefix(c.path, c.time, c.channel, c.dst, out)
                                  : BackupToAviPrefix(c.path, c.time, c.channel, out);
    EXPECT_EQ(ok, c.expect != nullptr) << static_cast<int>(c.flow) << " " << c.channel;
    EXPECT_EQ(Str(out), c.expect != nullptr ? c.expect : L"");
  }
}

TEST(BackupNaming, Folders) {
  wchar_t out[kBackupNameChars];
  ASSERT_TRUE(NetworkPbBackupFolder(L"D:\\rec", out));
  EXPECT_EQ(Str(out), L"D:\\rec\\");
  ASSERT_TRUE(NetworkPbBackupFolder(L"D:\\rec\\", out));
  EXPECT_EQ(Str(out), L"D:\\rec\\");
  ASSERT_TRUE(BackupToAviFolder(L"C:\\a\\b\\clip.avi", out));
  EXPECT_EQ(Str(out), L"C:\\a\\b\\");
  EXPECT_FALSE(BackupToAviFolder(L"clip.avi", out));
  EXPECT_EQ(out[0], 0);
}

TEST(BackupNaming, NamesThatDoNotFitAreRefused) {
  wchar_t prefix[kBackupNameChars], avi[kBackupNameChars], smi[kBackupNameChars];
  // [CH01]hh_mm_ss. is 15 characters, plus the separator: a 243-character folder fits 259.
  const std::wstring folder(243, L'x');
  ASSERT_TRUE(SearchBackupPrefix(folder.c_str(), kT, 0, 0, prefix));
  EXPECT_EQ(Str(prefix).size(), 259u);
  EXPECT_FALSE(BackupFileNames(prefix, avi, smi));  // no room for the extension
  EXPECT_EQ(avi[0], 0);
  const std::wstring longer(244, L'x');
  EXPECT_FALSE(SearchBackupPrefix(longer.c_str(), kT, 0, 0, prefix));
  EXPECT_EQ(prefix[0], 0);

  // 240 + 1 + 15 is 256, and three letters of extension bring it to exactly 259; the 243-character
  // folder would have reached 262.
  const std::wstring fits(240, L'x');
  ASSERT_TRUE(SearchBackupPrefix(fits.c_str(), kT, 0, 0, prefix));
  ASSERT_TRUE(BackupFileNames(prefix, avi, smi));
  EXPECT_EQ(Str(avi), fits + L"\\[CH01]09_26_53.avi");
  EXPECT_EQ(Str(smi), fits + L"\\[CH01]09_26_53.smi");

  const std::wstring path(250, L'p');
  wchar_t folder_out[kBackupNameChars];
  ASSERT_TRUE(LiveBackupFolder(path.c_str(), kT, folder_out));  // 250 + 8 digits + separator
  EXPECT_FALSE(LiveBackupFolder((path + L"q").c_str(), kT, folder_out));
}

}  // namespace
}  // namespace vesmira
