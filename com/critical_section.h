// A critical section object and its scoped lock, in place of the class library's.
#pragma once
#include <windows.h>

namespace vesmira {

class CCriticalSection {
 public:
  CCriticalSection() { InitializeCriticalSection(&cs_); }
  ~CCriticalSection() { DeleteCriticalSection(&cs_); }
  CCriticalSection(const CCriticalSection&) = delete;
  CCriticalSection& operator=(const CCriticalSection&) = delete;
  void Lock() { EnterCriticalSection(&cs_); }
  void Unlock() { LeaveCriticalSection(&cs_); }
  CRITICAL_SECTION* Native() { return &cs_; }

 private:
  CRITICAL_SECTION cs_;
};

class CCritSecLock {
 public:
  explicit CCritSecLock(CCriticalSection& cs) : cs_(cs) { cs_.Lock(); }
  ~CCritSecLock() { cs_.Unlock(); }
  CCritSecLock(const CCritSecLock&) = delete;
  CCritSecLock& operator=(const CCritSecLock&) = delete;

 private:
  CCriticalSection& cs_;
};

}  // namespace vesmira
