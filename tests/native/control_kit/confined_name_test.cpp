/*
 * Pins which names may be appended to a folder without leaving it, and how the two are joined. The
 * accept and refuse lists go straight to IsConfinedName, and refused names also go through
 * JoinConfinedName, which has to reject them itself and leave an empty string. The remaining tests
 * cover the separator, a missing folder and the length limit of the join.
 */
#include <gtest/gtest.h>

#include <string>

#include "control/core/confined_name.h"

namespace vesmira {
namespace {

// Several entries are near misses: COM10 and nul1.txt only begin like device names, and ..a only
// begins like a parent component, so a rule that matches by prefix fails here. The empty name
// passes and stands for the folder itself.
TEST(ConfinedName, PlainRelativeNamesPass) {
  for (const wchar_t* name : {L"", L"a.bmp", L"day1\\a.bmp", L"rec\\", L"rec/sub/x.avi", L"..a", L"a..b.bmp",
                              L"CONSOLE.bmp", L"COM10", L"nul1.txt", L"caf\u00e9 shot.bmp"}) {
    SCOPED_TRACE(std::wstring(name).c_str());
    EXPECT_TRUE(IsConfinedName(name));
  }
}

TEST(ConfinedName, NamesThatReachElsewhereAreRefused) {
  for (const wchar_t* name : {
           L"C:\\Users\\x\\a.bmp", L"D:a.bmp", L"\\a.bmp", L"/a.bmp", L"\\\\server\\share\\a.bmp",
           L"\\\\?\\C:\\a.bmp", L"\\\\.\\PhysicalDrive0",                                   // absolute forms
           L"..\\a.bmp", L"sub\\..\\a.bmp", L"sub\\..", L".", L".\\a.bmp", L"a\\.\\b",         // dot components
           L"..  \\a.bmp", L"sub.\\a.bmp", L"a.bmp.", L"a.bmp ",                               // trailing dot, space
           L"a.bmp:evil", L"a.bmp::$DATA",                                                     // streams
           L"CON", L"con.bmp", L"sub\\NUL", L"Aux.txt", L"prn", L"COM1", L"lpt9.bmp", L"COM\u00b9",
           L"CONIN$", L"conout$.x", L"CLOCK$", L"con .bmp",                                                  // devices
           L"a<b", L"a>b", L"a\"b", L"a|b", L"a?b", L"a*b", L"a\tb",                           // invalid chars
           L"a\\\\b", L"sub\\\\",                                                              // empty components
       }) {
    SCOPED_TRACE(std::wstring(name).c_str());
    EXPECT_FALSE(IsConfinedName(name));
    // Starts out non-empty, so the check on out[0] proves that the refusal cleared it.
    wchar_t out[kConfinedPathChars] = L"x";
    EXPECT_FALSE(JoinConfinedName(L"C:\\Pictures\\Vesmira", name, out));
    EXPECT_EQ(out[0], 0);
  }
  EXPECT_FALSE(IsConfinedName(nullptr));
}

TEST(ConfinedName, JoinPutsOneSeparatorAndKeepsTheNamesShape) {
  struct Case {
    const wchar_t* folder;
    const wchar_t* name;
    const wchar_t* joined;
  };
  const Case cases[] = {
      {L"C:\\P\\Vesmira", L"a.bmp", L"C:\\P\\Vesmira\\a.bmp"},
      {L"C:\\P\\Vesmira\\", L"a.bmp", L"C:\\P\\Vesmira\\a.bmp"},
      {L"C:\\P\\Vesmira", L"", L"C:\\P\\Vesmira\\"},
      {L"C:\\P\\Vesmira", L"rec\\", L"C:\\P\\Vesmira\\rec\\"},
  };
  for (const Case& c : cases) {
    wchar_t out[kConfinedPathChars];
    ASSERT_TRUE(JoinConfinedName(c.folder, c.name, out));
    EXPECT_EQ(std::wstring(out), c.joined);
  }
  wchar_t out[kConfinedPathChars];
  // An empty or null folder is refused even though the name alone would pass.
  EXPECT_FALSE(JoinConfinedName(L"", L"a.bmp", out));
  EXPECT_FALSE(JoinConfinedName(nullptr, L"a.bmp", out));
}

// A joined path must fit MAX_PATH whole; it is refused rather than cut to another name.
TEST(ConfinedName, JoinedPathLongerThanMaxPathIsRefused) {
  const std::wstring folder = L"C:\\P\\Vesmira";  // 12 characters
  wchar_t out[kConfinedPathChars];
  // 12 folder characters, 1 separator and 246 letters make 259, which fills the 260 of MAX_PATH
  // once the terminator is added.
  const std::wstring fits(259 - folder.size() - 1, L'a');
  ASSERT_TRUE(JoinConfinedName(folder.c_str(), fits.c_str(), out));
  EXPECT_EQ(std::wstring(out).size(), 259u);
  const std::wstring too_long = fits + L"b";
  EXPECT_FALSE(JoinConfinedName(folder.c_str(), too_long.c_str(), out));
  EXPECT_EQ(out[0], 0);
}

}  // namespace
}  // namespace vesmira
