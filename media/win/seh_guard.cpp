#include "media/win/seh_guard.h"

namespace vesmira {

namespace {

struct GuardFrame {
  void* jump[5];  // __builtin_setjmp buffer
  EXCEPTION_REGISTRATION_RECORD* seh_head;
  GuardFrame* outer;
  DWORD code;
};

DWORD g_tls = TLS_OUT_OF_INDEXES;
INIT_ONCE g_once = INIT_ONCE_STATIC_INIT;

// Head of the thread's handler chain (fs:[0] on 32-bit x86).
EXCEPTION_REGISTRATION_RECORD* SehHead() {
  EXCEPTION_REGISTRATION_RECORD* head;
  __asm__ volatile("movl %%fs:0, %0" : "=r"(head));
  return head;
}

void SetSehHead(EXCEPTION_REGISTRATION_RECORD* head) { __asm__ volatile("movl %0, %%fs:0" : : "r"(head) : "memory"); }

bool Recoverable(DWORD code) {
  switch (code) {
    case EXCEPTION_ACCESS_VIOLATION:
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
    case EXCEPTION_DATATYPE_MISALIGNMENT:
    case EXCEPTION_FLT_DIVIDE_BY_ZERO:
    case EXCEPTION_FLT_INVALID_OPERATION:
    case EXCEPTION_ILLEGAL_INSTRUCTION:
    case EXCEPTION_IN_PAGE_ERROR:
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
    case EXCEPTION_INT_OVERFLOW:
    case EXCEPTION_PRIV_INSTRUCTION:
      return true;
    default:  // breakpoints, C++ exceptions, stack overflow: not ours to swallow
      return false;
  }
}

__attribute__((noinline)) void Resume(GuardFrame* g) { __builtin_longjmp(g->jump, 1); }

LONG CALLBACK GuardHandler(EXCEPTION_POINTERS* info) {
  GuardFrame* g = static_cast<GuardFrame*>(TlsGetValue(g_tls));
  if (g == nullptr || !Recoverable(info->ExceptionRecord->ExceptionCode)) return EXCEPTION_CONTINUE_SEARCH;
  g->code = info->ExceptionRecord->ExceptionCode;
  TlsSetValue(g_tls, g->outer);
  // The handler chain of the faulting code and of the dispatcher is abandoned with their frames.
  SetSehHead(g->seh_head);
  Resume(g);
  return EXCEPTION_CONTINUE_SEARCH;
}

BOOL CALLBACK InstallOnce(INIT_ONCE*, void*, void**) {
  g_tls = TlsAlloc();
  if (g_tls == TLS_OUT_OF_INDEXES) return FALSE;
  return AddVectoredExceptionHandler(1, GuardHandler) != nullptr;
}

}  // namespace

__attribute__((noinline)) bool RunGuarded(void (*fn)(void*), void* arg, DWORD* fault_code) {
  if (!InitOnceExecuteOnce(&g_once, InstallOnce, nullptr, nullptr)) {
    fn(arg);  // no guard available: run unguarded rather than not at all
    return true;
  }
  volatile GuardFrame g = {};
  GuardFrame* frame = const_cast<GuardFrame*>(&g);
  frame->seh_head = SehHead();
  frame->outer = static_cast<GuardFrame*>(TlsGetValue(g_tls));
  if (__builtin_setjmp(frame->jump) != 0) {
    __asm__ volatile("emms");  // a fault in MMX code leaves the FPU in MMX state
    if (fault_code) *fault_code = frame->code;
    return false;
  }
  TlsSetValue(g_tls, frame);
  fn(arg);
  TlsSetValue(g_tls, frame->outer);
  return true;
}

}  // namespace vesmira
