// Creates every directory along a path (not the last component unless the path ends with a
// separator). Existing directories are fine; failures show later when the file is created.
#pragma once

namespace vesmira {

void CreateDirectories(const wchar_t* path);

}  // namespace vesmira
