// A structured-exception guard for calls into codec code that may fault on damaged input: a
// hardware fault (access violation, illegal instruction, division by zero, ...) inside the guarded
// call fails the call instead of ending the process. gcc has no __try, so the guard is a vectored
// handler that returns to the guard's frame on the faulting thread.
#pragma once

#include <windows.h>

namespace vesmira {

// Runs fn(arg). True when it returned; false when a fault inside it was caught (*fault_code, if
// given, then holds the exception code). Guards nest; faults on other threads or outside a guard
// are left to the normal handlers. Whatever the faulting code allocated or locked stays so.
bool RunGuarded(void (*fn)(void*), void* arg, DWORD* fault_code = nullptr);

template <class F>
bool Guarded(F&& f, DWORD* fault_code = nullptr) {
  return RunGuarded([](void* p) { (*static_cast<F*>(p))(); }, &f, fault_code);
}

}  // namespace vesmira
