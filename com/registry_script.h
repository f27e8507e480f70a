// Parser of the registry script format kept in REGISTRY resources (the ATL registrar's
// syntax: HKCR { Name = s 'text' { val Name = d 'n' ... } }, NoRemove, ForceRemove, Delete).
// Portable: no windows.h. Replacements (%NAME%) are applied to the parsed texts, so a
// replacement value can never change the structure of the script.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vesmira {

struct RegScriptValue {
  enum Type { kString, kDword };
  std::wstring name;  // empty for the key's default value
  Type type = kString;
  std::wstring text;
  uint32_t dword = 0;
};

struct RegScriptKey {
  enum Mode { kNormal, kNoRemove, kForceRemove, kDelete };
  std::wstring name;
  Mode mode = kNormal;
  bool hasDefault = false;
  RegScriptValue defaultValue;
  std::vector<RegScriptValue> values;
  std::vector<RegScriptKey> subkeys;
};

struct RegScript {
  std::vector<RegScriptKey> roots;  // name is the root key's name (HKCR, HKEY_CLASSES_ROOT, ...)
};

// Parses text; on a syntax error returns false and sets error to a short reason.
bool ParseRegistryScript(const std::wstring& text, const std::map<std::wstring, std::wstring>& replacements,
                         RegScript& out, std::wstring& error);

// Replaces %NAME% from the table and %% by %; an unknown name stays as written.
std::wstring ApplyReplacements(const std::wstring& text, const std::map<std::wstring, std::wstring>& replacements);

}  // namespace vesmira
