// The control's own folders in the user's profile, where restricted mode keeps what it writes:
// stills in <Pictures>\Vesmira, backups in <Videos>\Vesmira.
#pragma once

#include <cstddef>

namespace vesmira {

enum class ControlFolder { kStills, kBackups };

constexpr size_t kControlFolderChars = 260;

// The folder's path without a trailing separator, created (with the user folder) when missing.
// False (out empty) when the user has no such folder or it cannot be made.
bool GetControlFolder(ControlFolder kind, wchar_t out[kControlFolderChars]);

}  // namespace vesmira
