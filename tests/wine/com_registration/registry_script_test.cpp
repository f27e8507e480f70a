// The registry-script parser: the script's structure, value types, key modes, and
// replacements that can never change the structure (a module path with quotes or braces).
#include <gtest/gtest.h>

#include "com/registry_script.h"

namespace {

using vesmira::ParseRegistryScript;
using vesmira::RegScript;
using vesmira::RegScriptKey;
using vesmira::RegScriptValue;

// Follows one nested script down the parsed tree. Where a vector's size is asserted, a shorter
// tree ends the test before the next lines index into it.
TEST(RegistryScript, ParsesKeysValuesAndModes) {
  const std::wstring text =
      L"HKCR\n{\n"
      L"  App.Name.1 = s 'App Class'\n  {\n    CLSID = s '{5C2E9A41-7B03-4D8F-A6E2-19F0C4B7D358}'\n  }\n"
      L"  NoRemove CLSID\n  {\n"
      L"    ForceRemove {5C2E9A41-7B03-4D8F-A6E2-19F0C4B7D358} = s 'It''s'\n    {\n"
      L"      val AppID = s '%APPID%'\n"
      L"      'Implemented Categories'\n      {\n        {7DD95801-9882-11CF-9FA9-00AA006C42C4}\n      }\n"
      L"      Elevation\n      {\n        val Enabled = d '1'\n        val Mask = d '0x8000'\n      }\n"
      L"      ForceRemove 'Programmable'\n"
      L"      Delete Old\n"
      L"    }\n  }\n}\n";
  RegScript s;
  std::wstring err;
  // APPID maps to an empty string, so the AppID value must still exist afterwards, with empty
  // text. On failure the wide error is narrowed for the gtest message.
  ASSERT_TRUE(ParseRegistryScript(text, {{L"APPID", L""}}, s, err)) << std::string(err.begin(), err.end());
  ASSERT_EQ(s.roots.size(), 1u);
  const RegScriptKey& root = s.roots[0];
  EXPECT_EQ(root.name, L"HKCR");
  ASSERT_EQ(root.subkeys.size(), 2u);
  EXPECT_EQ(root.subkeys[0].name, L"App.Name.1");
  EXPECT_TRUE(root.subkeys[0].hasDefault);
  EXPECT_EQ(root.subkeys[0].defaultValue.text, L"App Class");
  EXPECT_EQ(root.subkeys[0].subkeys[0].defaultValue.text, L"{5C2E9A41-7B03-4D8F-A6E2-19F0C4B7D358}");
  const RegScriptKey& clsid = root.subkeys[1];
  EXPECT_EQ(clsid.mode, RegScriptKey::kNoRemove);
  const RegScriptKey& cls = clsid.subkeys[0];
  EXPECT_EQ(cls.name, L"{5C2E9A41-7B03-4D8F-A6E2-19F0C4B7D358}");
  EXPECT_EQ(cls.mode, RegScriptKey::kForceRemove);
  // A doubled quote inside a quoted string stands for one quote, so 'It''s' reads as It's instead
  // of ending early.
  EXPECT_EQ(cls.defaultValue.text, L"It's");
  ASSERT_EQ(cls.values.size(), 1u);
  EXPECT_EQ(cls.values[0].name, L"AppID");
  EXPECT_EQ(cls.values[0].text, L"");
  // Values and subkeys are held apart: the val entry AppID went to values, which leaves
  // Implemented Categories, Elevation, Programmable and Old here, in script order.
  ASSERT_EQ(cls.subkeys.size(), 4u);
  EXPECT_EQ(cls.subkeys[0].name, L"Implemented Categories");
  EXPECT_EQ(cls.subkeys[0].subkeys[0].name, L"{7DD95801-9882-11CF-9FA9-00AA006C42C4}");
  EXPECT_FALSE(cls.subkeys[0].subkeys[0].hasDefault);
  const RegScriptKey& elev = cls.subkeys[1];
  ASSERT_EQ(elev.values.size(), 2u);
  EXPECT_EQ(elev.values[0].type, RegScriptValue::kDword);
  EXPECT_EQ(elev.values[0].dword, 1u);
  EXPECT_EQ(elev.values[1].dword, 0x8000u);
  EXPECT_EQ(cls.subkeys[2].mode, RegScriptKey::kForceRemove);
  EXPECT_EQ(cls.subkeys[2].name, L"Programmable");
  EXPECT_EQ(cls.subkeys[3].mode, RegScriptKey::kDelete);
}

// A replacement is text inside a value: quotes, braces and percent signs in it stay text.
TEST(RegistryScript, ReplacementsStayInsideTheirValue) {
  const std::wstring text = L"HKCR { K = s '%MODULE%' { val V = s '@%MODULE%,-105' } Next = s '100%%' }";
  // The path carries a quote, braces, something shaped like a value, and %APPID%. Since APPID is
  // also in the map, a second replacement pass would put BAD into the result and fail the
  // comparison below.
  const std::wstring path = L"C:\\it's } { x = s 'y' %APPID%\\Qor_Ctrl.dll";
  RegScript s;
  std::wstring err;
  ASSERT_TRUE(ParseRegistryScript(text, {{L"MODULE", path}, {L"APPID", L"BAD"}}, s, err));
  const RegScriptKey& root = s.roots[0];
  ASSERT_EQ(root.subkeys.size(), 2u);
  EXPECT_EQ(root.subkeys[0].defaultValue.text, path);
  ASSERT_EQ(root.subkeys[0].values.size(), 1u);
  EXPECT_EQ(root.subkeys[0].values[0].text, L"@" + path + L",-105");
  EXPECT_TRUE(root.subkeys[0].subkeys.empty());
  EXPECT_EQ(root.subkeys[1].defaultValue.text, L"100%");
  // A name absent from the map stays as written, percent signs included.
  EXPECT_EQ(vesmira::ApplyReplacements(L"%UNKNOWN% and %M%", {{L"M", L"m"}}), L"%UNKNOWN% and m");
}

TEST(RegistryScript, RejectsBrokenScripts) {
  // Each entry breaks one rule: a quote or brace left open, the unknown type letter x, a dword
  // that isn't a number or exceeds 4294967295, val without a name, a root without a block, and a
  // quoted root.
  const wchar_t* broken[] = {
      L"HKCR { K = s 'unterminated }",
      L"HKCR { K = s 'a'",
      L"HKCR { K = x 'a' }",
      L"HKCR { K = d 'abc' }",
      L"HKCR { K = d '99999999999' }",
      L"HKCR { val = s 'a' }",
      L"HKCR K",
      L"'quoted' { }",
  };
  for (const wchar_t* t : broken) {
    RegScript s;
    std::wstring err;
    EXPECT_FALSE(ParseRegistryScript(t, {}, s, err)) << std::string(t, t + wcslen(t));
    EXPECT_FALSE(err.empty());
  }
  // The loop opens 100 nested blocks and closes none, so the parser must come back with false from
  // deep nesting too.
  std::wstring deep = L"HKCR ";
  for (int i = 0; i < 100; ++i) deep += L"{ K ";
  RegScript s;
  std::wstring err;
  EXPECT_FALSE(ParseRegistryScript(deep, {}, s, err));
}

}  // namespace
