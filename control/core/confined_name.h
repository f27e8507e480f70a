// Names that a caller we do not trust may give for a file the control writes: a relative name
// that can only reach below one folder of the control's own. Anything that could name another
// place, a device or a stream (absolute, drive or UNC forms, "." and "..", colons, reserved
// device names, characters invalid in file names) is refused, never repaired.
#pragma once

#include <cstddef>

namespace vesmira {

constexpr size_t kConfinedPathChars = 260;  // MAX_PATH: 259 characters and the terminator

// True when name is a relative name whose components ('\' or '/' between them; one trailing
// separator allowed) are plain file names. The empty name is the folder itself.
bool IsConfinedName(const wchar_t* name);

// folder + '\' + name into out. False (out empty) when the name is not confined or the joined
// path would not fit in kConfinedPathChars; the result keeps a trailing separator of the name.
bool JoinConfinedName(const wchar_t* folder, const wchar_t* name, wchar_t out[kConfinedPathChars]);

}  // namespace vesmira
