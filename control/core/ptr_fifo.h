// First-in first-out list of heap pointers that owns its items: whatever is still queued at
// Clear or destruction goes to the deleter given at construction. No lock and no capacity
// limit; CZQueue (control/win) puts it under a critical section.
#pragma once

#include <cstddef>

namespace vesmira {

using ItemDeleter = void (*)(void* item);

class PtrFifo {
 public:
  explicit PtrFifo(ItemDeleter deleter);
  ~PtrFifo();
  PtrFifo(const PtrFifo&) = delete;
  PtrFifo& operator=(const PtrFifo&) = delete;

  // Appends at the tail; a null item is refused (false, nothing queued).
  bool Push(void* item);
  // Takes the head into *out; an empty list leaves *out untouched and returns false.
  bool Pop(void** out);
  // Deletes every item, head first.
  void Clear();
  size_t Count() const { return count_; }

 private:
  struct Node {
    void* item;
    Node* next;
  };
  ItemDeleter deleter_;
  Node* head_ = nullptr;
  Node* tail_ = nullptr;
  size_t count_ = 0;
};

}  // namespace vesmira
