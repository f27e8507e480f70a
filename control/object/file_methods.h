// The methods that write files under a name the host gives, with the position of that name
// among their arguments. In restricted mode the name is only a name below the control's own
// folder, and it must arrive as text: through IDispatch a number or date would otherwise be
// turned into a file name.
#pragma once
#include <cstdint>

namespace vesmira {

struct FileMethod {
  int32_t dispid;
  uint32_t name_argument;  // 0-based position in the method's parameter list
};

constexpr FileMethod kFileMethods[] = {
    {19, 0},  // Capture: filename
    {21, 2},  // LiveAvibackup: path
    {22, 3},  // NetworkPbAvibackup: path
    {53, 0},  // CaptureToFile: bsName
    {54, 3},  // BackupToAvi: fname
    {72, 3},  // SearchAvibackup: path
    {78, 3},  // SearchAvibackup2: path
};

// The method's entry, or null for a method that writes no file.
constexpr const FileMethod* FindFileMethod(int32_t dispid) {
  for (const FileMethod& m : kFileMethods)
    if (m.dispid == dispid) return &m;
  return nullptr;
}

}  // namespace vesmira
