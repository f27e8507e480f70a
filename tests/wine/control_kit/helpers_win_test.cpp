/*
 * Checks two helpers on the running platform: one creates the directories along a path, the other
 * copies a block of bytes. The directory test works under a temp folder whose name carries the
 * process id, so two runs at once do not share it, and it removes its folders from the deepest
 * level up. The copy test compares results with the source and with memmove, then does
 * floating-point work on the same thread.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "control/core/fast_copy.h"
#include "control/win/create_directories.h"

namespace vesmira {
namespace {

bool IsDirectory(const std::wstring& p) {
  const DWORD a = GetFileAttributesW(p.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::wstring TempRoot() {
  wchar_t tmp[MAX_PATH];
  GetTempPathW(MAX_PATH, tmp);
  std::wstring root = std::wstring(tmp) + L"vz_kit_" + std::to_wstring(GetCurrentProcessId());
  return root;
}

TEST(CreateDirectories, CreatesEveryDirectoryAlongThePath) {
  const std::wstring root = TempRoot();
  CreateDirectories((root + L"\\day\\ch01\\file.avi").c_str());
  EXPECT_TRUE(IsDirectory(root));
  EXPECT_TRUE(IsDirectory(root + L"\\day"));
  EXPECT_TRUE(IsDirectory(root + L"\\day\\ch01"));
  // Text after the last separator counts as a file name and is not created, while the path below
  // that ends in a slash has its last part created too.
  EXPECT_EQ(GetFileAttributesW((root + L"\\day\\ch01\\file.avi").c_str()), INVALID_FILE_ATTRIBUTES);
  CreateDirectories((root + L"/mixed/slash/").c_str());
  EXPECT_TRUE(IsDirectory(root + L"\\mixed\\slash"));
  CreateDirectories((root + L"\\day\\").c_str());  // existing directories are fine
  // A path longer than the working copy creates what fits and nothing past it.
  std::wstring longPath = root + L"\\long";
  while (longPath.size() < 400) longPath += L"\\d";
  CreateDirectories(longPath.c_str());
  EXPECT_TRUE(IsDirectory(root + L"\\long"));
  CreateDirectories(L"");
  // RemoveDirectoryW refuses a directory that still has entries, so children come before their
  // parents here.
  for (const wchar_t* sub : {L"\\day\\ch01", L"\\day", L"\\mixed\\slash", L"\\mixed"}) RemoveDirectoryW((root + sub).c_str());
  std::wstring d = longPath;
  // Each pass removes the deepest level and cuts one component off. Levels that were never created
  // just fail to be removed, and the loop ends once the text is down to the root.
  while (d.size() > root.size()) {
    RemoveDirectoryW(d.c_str());
    d.resize(d.find_last_of(L'\\'));
  }
  RemoveDirectoryW(root.c_str());
}

TEST(FastCopy, MmxCopyMatchesAndLeavesFloatingPointUsable) {
  // 4109 bytes is not a multiple of 8 (513 * 8 + 5), so the bytes left after the last whole MMX
  // word are checked too.
  std::vector<unsigned char> src(4096 + 13), dst(src.size());
  for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<unsigned char>(i * 31 + 7);
  FastCopy(dst.data(), src.data(), src.size());
  EXPECT_EQ(dst, src);
  // Volatile keeps the arithmetic at run time, and 1.25 * 3 + 0.5 is exact in binary, so plain
  // equality is enough.
  volatile double a = 1.25;
  volatile double b = a * 3.0 + 0.5;  // x87 arithmetic after MMX needs the EMMS
  EXPECT_EQ(b, 4.25);
  // Forward compaction inside one buffer, as the stream buffer does.
  std::vector<unsigned char> buf(src), want(src);
  // The target lies 100 bytes below the source, so the ranges overlap. The last 100 bytes stay as
  // they were in both buffers, which lets the whole buffers be compared.
  std::memmove(want.data(), want.data() + 100, want.size() - 100);
  FastCopy(buf.data(), buf.data() + 100, buf.size() - 100);
  EXPECT_EQ(buf, want);
}

}  // namespace
}  // namespace vesmira
