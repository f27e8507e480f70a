/*
 * Calls CreateDirectoryW with default security on each prefix ForEachDirectoryPrefix supplies,
 * ignoring the result.
 */
#include "control/win/create_directories.h"

#include <windows.h>

#include "control/core/directory_prefixes.h"

namespace vesmira {

void CreateDirectories(const wchar_t* path) {
  ForEachDirectoryPrefix(
      path, [](const wchar_t* prefix, void*) { CreateDirectoryW(prefix, nullptr); }, nullptr);
}

}  // namespace vesmira
