// The directory prefixes of a path that CreateDirectories makes, in order: the text before
// every '\' or '/' that does not follow a colon (C:\a\b\f.avi gives C:\a and C:\a\b).
// Works in a bounded copy of 259 characters plus the terminator: separators beyond that are
// not reached, so a longer path creates only the directories that fit.
#pragma once

#include <cstddef>

namespace vesmira {

constexpr size_t kDirectoryPathChars = 260;

using DirectoryPrefixFn = void (*)(const wchar_t* prefix, void* context);

// Calls fn for each prefix; returns how many calls were made.
size_t ForEachDirectoryPrefix(const wchar_t* path, DirectoryPrefixFn fn, void* context);

}  // namespace vesmira
