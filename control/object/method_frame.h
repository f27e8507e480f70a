// The frame of every method body: the module's own state for the call, and no C++ exception
// leaves through the interface (the method then gives the result named in VZ_METHOD_END).
#pragma once
#include "com/module_state.h"

#define VZ_METHOD_BEGIN \
  VZ_MANAGE_STATE();    \
  try {
#define VZ_METHOD_END(failResult) \
  }                               \
  catch (...) {                   \
    return (failResult);          \
  }
