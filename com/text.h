// Growable wide text in place of the class library's CString, and the bounded helpers for the
// fixed text buffers of the control. Formatting never takes host text as a format.
#pragma once
#include <windows.h>
#include <oleauto.h>
#include <cstddef>
#include <string>

namespace vesmira {

class CText {
 public:
  CText() = default;
  CText(const wchar_t* s) { Assign(s); }  // NOLINT: implicit like CString
  CText& operator=(const wchar_t* s) { Assign(s); return *this; }
  void Assign(const wchar_t* s) { s_.assign(s ? s : L""); }
  void Empty() { s_.clear(); }
  bool IsEmpty() const { return s_.empty(); }
  size_t GetLength() const { return s_.size(); }
  const wchar_t* c_str() const { return s_.c_str(); }
  operator const wchar_t*() const { return s_.c_str(); }  // NOLINT
  // printf-style formatting into the text; the result is cut at 1023 characters.
  void Format(const wchar_t* fmt, ...);
  // A new BSTR of the text (null when the allocation fails).
  BSTR AllocSysString() const;
  bool operator==(const wchar_t* s) const { return s_ == (s ? s : L""); }

 private:
  std::wstring s_;
};

// Copies src into dst[capacity] with at most capacity - 1 characters, always terminated.
// A null src gives the empty text. Returns the number of characters copied.
size_t CopyBounded(wchar_t* dst, size_t capacity, const wchar_t* src);

// Length of s, counting at most maxCount characters (0 for null).
size_t BoundedLength(const wchar_t* s, size_t maxCount);

// The characters of a BSTR as a terminated text; a null BSTR is the empty text.
inline const wchar_t* BstrText(BSTR b) { return b ? b : L""; }

// Formats into dst[capacity] (always terminated, cut when longer).
void FormatBounded(wchar_t* dst, size_t capacity, const wchar_t* fmt, ...);

}  // namespace vesmira
