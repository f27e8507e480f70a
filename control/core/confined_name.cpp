#include "control/core/confined_name.h"

namespace vesmira {

namespace {

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// Characters Windows refuses in file names; ':' also opens drive letters and streams.
bool IsInvalidChar(wchar_t c) {
  if (c < 32) return true;
  switch (c) {
    case L'<':
    case L'>':
    case L':':
    case L'"':
    case L'|':
    case L'?':
    case L'*':
      return true;
    default:
      return false;
  }
}

wchar_t Upper(wchar_t c) { return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c; }

bool SameLetters(const wchar_t* s, size_t n, const wchar_t* word) {
  size_t i = 0;
  for (; i < n && word[i]; ++i)
    if (Upper(s[i]) != word[i]) return false;
  return i == n && word[i] == 0;
}

// Windows opens a device for these base names whatever extension follows.
bool IsDeviceName(const wchar_t* s, size_t n) {
  size_t base = 0;
  while (base < n && s[base] != L'.') ++base;
  while (base > 0 && s[base - 1] == L' ') --base;  // "CON .txt" is the console too
  static const wchar_t* const kDevices[] = {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$", L"CLOCK$"};
  for (const wchar_t* d : kDevices)
    if (SameLetters(s, base, d)) return true;
  if (base == 4 && (SameLetters(s, 3, L"COM") || SameLetters(s, 3, L"LPT"))) {
    const wchar_t digit = s[3];
    // Superscript one to three count as digits there too.
    return (digit >= L'0' && digit <= L'9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3;
  }
  return false;
}

// One component of n characters. Windows drops trailing dots and spaces, so such names (".",
// "..", "a.", ".. ") would reach another name than the one checked.
bool IsPlainComponent(const wchar_t* s, size_t n) {
  if (n == 0) return false;
  for (size_t i = 0; i < n; ++i)
    if (IsInvalidChar(s[i])) return false;
  if (s[n - 1] == L'.' || s[n - 1] == L' ') return false;
  return !IsDeviceName(s, n);
}

}  // namespace

bool IsConfinedName(const wchar_t* name) {
  if (name == nullptr) return false;
  size_t start = 0;
  for (size_t i = 0;; ++i) {
    const wchar_t c = name[i];
    if (c != 0 && !IsSeparator(c)) continue;
    const size_t n = i - start;
    // Only the last component may be empty (a trailing separator, or the empty name).
    if (c == 0) return n == 0 || IsPlainComponent(name + start, n);
    if (!IsPlainComponent(name + start, n)) return false;
    start = i + 1;
  }
}

bool JoinConfinedName(const wchar_t* folder, const wchar_t* name, wchar_t out[kConfinedPathChars]) {
  out[0] = 0;
  if (folder == nullptr || folder[0] == 0 || !IsConfinedName(name)) return false;
  size_t length = 0;
  auto append = [&](const wchar_t* s) {
    for (; *s; ++s) {
      if (length + 1 >= kConfinedPathChars) return false;
      out[length++] = *s;
    }
    return true;
  };
  bool fits = append(folder);
  if (fits && !IsSeparator(out[length - 1])) fits = append(L"\\");
  fits = fits && append(name);
  out[fits ? length : 0] = 0;
  return fits;
}

}  // namespace vesmira
