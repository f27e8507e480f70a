// The module's own state for the duration of a call from the host (resources resolve in this
// module), in place of the class library's state switch.
#pragma once
#include <windows.h>

namespace vesmira {

// Instance handle whose resources the current call on this thread uses.
HINSTANCE CurrentResourceInstance();

class CModuleStateScope {
 public:
  CModuleStateScope();
  ~CModuleStateScope();
  CModuleStateScope(const CModuleStateScope&) = delete;
  CModuleStateScope& operator=(const CModuleStateScope&) = delete;

 private:
  HINSTANCE previous_;
};

}  // namespace vesmira

#define VZ_MANAGE_STATE() ::vesmira::CModuleStateScope vzModuleStateScope_
