/*
 * Builds wide text by printf-style formatting, bounded copying and bounded measuring. Both
 * variadic entry points hand their argument list to one helper, which empties the buffer first and
 * terminates it on overflow or failure, so a null format gives empty text.
 */
#include "com/text.h"

#include <cstdarg>
#include <cwchar>

namespace vesmira {

namespace {
void FormatV(wchar_t* dst, size_t capacity, const wchar_t* fmt, va_list ap) {
  if (!dst || capacity == 0) return;
  dst[0] = L'\0';
  if (!fmt) return;
  int n = _vsnwprintf(dst, capacity, fmt, ap);
  // _vsnwprintf leaves out the terminator when the text fills or exceeds the buffer: with capacity
  // 4, "abcd" returns 4 and "abcde" returns -1.
  if (n < 0 || static_cast<size_t>(n) >= capacity) dst[capacity - 1] = L'\0';
}
}  // namespace

void CText::Format(const wchar_t* fmt, ...) {
  wchar_t buf[1024];
  va_list ap;
  va_start(ap, fmt);
  FormatV(buf, 1024, fmt, ap);
  va_end(ap);
  s_.assign(buf);
}

BSTR CText::AllocSysString() const { return SysAllocStringLen(s_.c_str(), static_cast<UINT>(s_.size())); }

size_t CopyBounded(wchar_t* dst, size_t capacity, const wchar_t* src) {
  if (!dst || capacity == 0) return 0;
  size_t n = 0;
  if (src) {
    while (n + 1 < capacity && src[n] != L'\0') {
      dst[n] = src[n];
      ++n;
    }
  }
  dst[n] = L'\0';
  return n;
}

size_t BoundedLength(const wchar_t* s, size_t maxCount) {
  if (!s) return 0;
  size_t n = 0;
  while (n < maxCount && s[n] != L'\0') ++n;
  return n;
}

void FormatBounded(wchar_t* dst, size_t capacity, const wchar_t* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  FormatV(dst, capacity, fmt, ap);
  va_end(ap);
}

}  // namespace vesmira
