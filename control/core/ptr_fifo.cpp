/*
 * Queues pointers in a singly linked list with head and tail, so adding and removing take constant
 * time; clearing drains it through Pop.
 */
#include "control/core/ptr_fifo.h"

namespace vesmira {

PtrFifo::PtrFifo(ItemDeleter deleter) : deleter_(deleter) {}

PtrFifo::~PtrFifo() { Clear(); }

bool PtrFifo::Push(void* item) {
  if (item == nullptr) return false;
  Node* node = new Node{item, nullptr};
  if (tail_ != nullptr) {
    tail_->next = node;
  } else {
    head_ = node;
  }
  tail_ = node;
  ++count_;
  return true;
}

bool PtrFifo::Pop(void** out) {
  Node* node = head_;
  if (node == nullptr) return false;
  head_ = node->next;
  // Without this reset the next Push would link onto the freed node.
  if (head_ == nullptr) tail_ = nullptr;
  --count_;
  *out = node->item;
  delete node;
  return true;
}

void PtrFifo::Clear() {
  void* item = nullptr;
  while (Pop(&item)) {
    if (deleter_ != nullptr) deleter_(item);
  }
}

}  // namespace vesmira
