// The module's resources: language 1042 throughout, the version record, strings 100-105, the
// menu, the dialog template, the four bitmaps with their sizes and depths, the icons, the
// registry script and the type library.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/qor_ctrl_path.h"

namespace {

const WORD kKorean = MAKELANGID(LANG_KOREAN, SUBLANG_KOREAN);  // 1042

class Resources : public testing::Test {
 protected:
  void SetUp() override {
    // Mapped as a data file, the DLL runs no entry point and needs none of its imports resolved;
    // resource lookups still work on the handle.
    dll_ = LoadLibraryExW(VZ_QOR_CTRL_DLL, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(dll_, nullptr);
  }
  void TearDown() override { FreeLibrary(dll_); }
  HRSRC Find(LPCWSTR type, LPCWSTR name) { return FindResourceExW(dll_, type, name, kKorean); }
  HMODULE dll_ = nullptr;
};

TEST_F(Resources, EveryResourceIsKorean) {
  // REGISTRY and TYPELIB are custom types named by string, while the RT_ types are integers packed
  // in a pointer. String tables are left to the Strings test because they are stored by block, not
  // by string id.
  for (auto [type, id] : {std::pair<LPCWSTR, int>{L"REGISTRY", 103}, {L"TYPELIB", 1}, {RT_BITMAP, 102},
                          {RT_BITMAP, 104}, {RT_BITMAP, 211}, {RT_BITMAP, 212}, {RT_GROUP_ICON, 1},
                          {RT_GROUP_ICON, 2}, {RT_MENU, 209}, {RT_DIALOG, 210}, {RT_VERSION, 1}})
    EXPECT_NE(Find(type, MAKEINTRESOURCEW(id)), nullptr) << id;
}

TEST_F(Resources, Strings) {
  const struct {
    UINT id;
    const wchar_t* text;
  } strings[] = {{100, L"Qor_Ctrl"},
                 {101, L"CH %d"},
                 {102, L"CH"},
                 {103, L"Arial"},
                 {104, L"Windows sockets initialization failed."},
                 {105, L"UAC \uC131\uACF5!~~~~~~~~~~~ ^^"}};
  for (const auto& s : strings) {
    // String tables hold 16 strings per block; block (id / 16) + 1.
    HRSRC r = Find(RT_STRING, MAKEINTRESOURCEW(s.id / 16 + 1));
    ASSERT_NE(r, nullptr) << s.id;
    const WCHAR* p = static_cast<const WCHAR*>(LockResource(LoadResource(dll_, r)));
    // Each entry is a length word followed by that many characters with no terminator, and an
    // unused id has length 0. Id 100 lies in block 7 at position 100 & 15 = 4, so four entries are
    // skipped.
    for (UINT i = 0; i < (s.id & 15); ++i) p += 1 + *p;
    EXPECT_EQ(std::wstring(p + 1, *p), s.text) << s.id;
  }
}

TEST_F(Resources, Bitmaps) {
  const struct {
    int id, w, h, bpp;
  } bitmaps[] = {{102, 32, 31, 4}, {104, 16, 16, 4}, {211, 174, 166, 24}, {212, 200, 150, 24}};
  for (const auto& b : bitmaps) {
    HRSRC r = Find(RT_BITMAP, MAKEINTRESOURCEW(b.id));
    ASSERT_NE(r, nullptr) << b.id;
    // A bitmap resource starts directly at the info header, without the file header a .bmp file
    // has. The locked pointer belongs to the module and isn't freed.
    const auto* bih = static_cast<const BITMAPINFOHEADER*>(LockResource(LoadResource(dll_, r)));
    EXPECT_EQ(bih->biWidth, b.w) << b.id;
    EXPECT_EQ(bih->biHeight, b.h) << b.id;
    EXPECT_EQ(bih->biBitCount, b.bpp) << b.id;
  }
}

TEST_F(Resources, MenuHoldsConnect) {
  HMODULE dll = LoadLibraryW(VZ_QOR_CTRL_DLL);  // menus load from an image, not a data file
  ASSERT_NE(dll, nullptr);
  HMENU menu = LoadMenuW(dll, MAKEINTRESOURCEW(209));
  ASSERT_NE(menu, nullptr);
  HMENU popup = GetSubMenu(menu, 0);
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(GetMenuItemCount(popup), 1);
  EXPECT_EQ(GetMenuItemID(popup, 0), 32775u);
  wchar_t text[32] = {};
  GetMenuStringW(popup, 0, text, 32, MF_BYPOSITION);
  EXPECT_STREQ(text, L"&Connect");
  // The menu isn't attached to a window, so it has to be destroyed here; that takes the popup with
  // it.
  DestroyMenu(menu);
  FreeLibrary(dll);
}

TEST_F(Resources, VersionRecord) {
  DWORD handle = 0;
  DWORD size = GetFileVersionInfoSizeW(VZ_QOR_CTRL_DLL, &handle);
  ASSERT_GT(size, 0u);
  // Plain byte storage for the version block. VerQueryValueW hands back pointers into it, so it
  // must outlive fixed and v.
  std::string block(size, '\0');
  ASSERT_TRUE(GetFileVersionInfoW(VZ_QOR_CTRL_DLL, 0, size, &block[0]));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT len = 0;
  ASSERT_TRUE(VerQueryValueW(&block[0], L"\\", reinterpret_cast<void**>(&fixed), &len));
  // MAKELONG takes the low word first: MAKELONG(0, 1) is 1.0 and MAKELONG(8, 3) is 3.8, together
  // version 1.0.3.8.
  EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(0, 1));
  EXPECT_EQ(fixed->dwFileVersionLS, MAKELONG(8, 3));
  EXPECT_EQ(fixed->dwProductVersionMS, MAKELONG(0, 1));
  EXPECT_EQ(fixed->dwProductVersionLS, MAKELONG(8, 3));
  const struct {
    const wchar_t* key;
    const wchar_t* value;
  } fields[] = {{L"FileDescription", L"Qor_Ctrl Module"},
                {L"ProductName", L"Qor_Ctrl Module"},
                {L"InternalName", L"Qor_Ctrl"},
                {L"OriginalFilename", L"Qor_Ctrl.DLL"}};
  for (const auto& f : fields) {
    wchar_t* v = nullptr;
    // The table name is language then code page in hex: 0412 is 1042, Korean, and 04b0 is 1200,
    // Unicode.
    std::wstring path = std::wstring(L"\\StringFileInfo\\041204b0\\") + f.key;
    ASSERT_TRUE(VerQueryValueW(&block[0], path.c_str(), reinterpret_cast<void**>(&v), &len)) << f.key;
    EXPECT_STREQ(v, f.value);
  }
}

}  // namespace
