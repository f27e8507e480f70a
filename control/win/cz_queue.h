// Locked first-in first-out queue of heap records (the command socket's CommandJobs). The
// queue owns what it holds: Clear and the destructor hand every queued item to the deleter.
// Each operation holds the queue's own lock for one list operation only.
#pragma once

#include <cstddef>

#include "control/core/ptr_fifo.h"
#include "com/critical_section.h"

namespace vesmira {

class CZQueue {
 public:
  explicit CZQueue(ItemDeleter deleter);
  virtual ~CZQueue();
  CZQueue(const CZQueue&) = delete;
  CZQueue& operator=(const CZQueue&) = delete;

  // 0 when queued; -1 for a null item (never queued).
  int Push(void* item);
  // Writes the head item into *out and removes it; an empty queue leaves *out as it was.
  int Pop(void** out);
  void Clear();
  size_t Count();

 private:
  CCriticalSection lock_;
  PtrFifo list_;
};

}  // namespace vesmira
