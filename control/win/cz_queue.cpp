/*
 * Wraps each list operation in a scoped lock. Pop returns 0 even when empty, so callers preset
 * *out to notice that.
 */
#include "control/win/cz_queue.h"

namespace vesmira {

CZQueue::CZQueue(ItemDeleter deleter) : list_(deleter) {}

CZQueue::~CZQueue() { Clear(); }

int CZQueue::Push(void* item) {
  CCritSecLock hold(lock_);
  return list_.Push(item) ? 0 : -1;
}

int CZQueue::Pop(void** out) {
  CCritSecLock hold(lock_);
  list_.Pop(out);
  return 0;
}

void CZQueue::Clear() {
  CCritSecLock hold(lock_);
  list_.Clear();
}

size_t CZQueue::Count() {
  CCritSecLock hold(lock_);
  return list_.Count();
}

}  // namespace vesmira
