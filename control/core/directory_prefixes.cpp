/*
 * Walks the path once, copying as it goes and briefly terminating the copy at a separator to hand
 * the prefix to the callback.
 */
#include "control/core/directory_prefixes.h"

namespace vesmira {

size_t ForEachDirectoryPrefix(const wchar_t* path, DirectoryPrefixFn fn, void* context) {
  if (path == nullptr) return 0;
  wchar_t copy[kDirectoryPathChars];
  size_t calls = 0;
  for (size_t i = 0; path[i] != L'\0' && i < kDirectoryPathChars - 1; ++i) {
    const wchar_t c = path[i];
    if ((c == L'\\' || c == L'/') && !(i > 0 && path[i - 1] == L':')) {
      copy[i] = L'\0';
      fn(copy, context);
      ++calls;
    }
    // Overwrites the terminator, so the next prefix runs on through this separator.
    copy[i] = c;
  }
  return calls;
}

}  // namespace vesmira
