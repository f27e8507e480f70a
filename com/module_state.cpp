/*
 * Keeps a resource instance per thread; nested scopes each save the previous value and restore it
 * on exit, and outside them the module's instance applies.
 */
#include "com/module_state.h"

#include "com/com_module.h"

namespace vesmira {

namespace {
thread_local HINSTANCE tlsResourceInstance = nullptr;
}

HINSTANCE CurrentResourceInstance() {
  return tlsResourceInstance ? tlsResourceInstance : _Module.GetModuleInstance();
}

CModuleStateScope::CModuleStateScope() : previous_(tlsResourceInstance) {
  tlsResourceInstance = _Module.GetModuleInstance();
}

CModuleStateScope::~CModuleStateScope() { tlsResourceInstance = previous_; }

}  // namespace vesmira
