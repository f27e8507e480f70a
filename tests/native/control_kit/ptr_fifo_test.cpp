/*
 * Tests a first-in, first-out queue of raw pointers that owns its items while they are queued. Pop
 * hands ownership to the caller, who must delete the item; what remains is passed to the delete
 * function given at construction.
 */
#include "control/core/ptr_fifo.h"

#include <gtest/gtest.h>

namespace vesmira {
namespace {

int g_deleted = 0;
void CountingDelete(void* item) {
  ++g_deleted;
  delete static_cast<int*>(item);
}

TEST(PtrFifo, OrderEmptyPopAndNull) {
  PtrFifo q(&CountingDelete);
  // A marker that is compared but never dereferenced: a failed Pop must leave it unchanged.
  void* out = reinterpret_cast<void*>(0x1234);
  EXPECT_FALSE(q.Pop(&out));
  EXPECT_EQ(out, reinterpret_cast<void*>(0x1234));
  EXPECT_FALSE(q.Push(nullptr));
  EXPECT_EQ(q.Count(), 0u);
  int* items[25];
  for (int i = 0; i < 25; ++i) ASSERT_TRUE(q.Push(items[i] = new int(i)));
  EXPECT_EQ(q.Count(), 25u);
  for (int i = 0; i < 25; ++i) {
    ASSERT_TRUE(q.Pop(&out));
    EXPECT_EQ(out, items[i]);
    delete static_cast<int*>(out);
  }
  EXPECT_FALSE(q.Pop(&out));
  // Works again after running empty (tail reset).
  ASSERT_TRUE(q.Push(new int(1)));
  ASSERT_TRUE(q.Pop(&out));
  delete static_cast<int*>(out);
}

TEST(PtrFifo, ClearAndDestructorDeleteWhatIsQueued) {
  g_deleted = 0;
  {
    PtrFifo q(&CountingDelete);
    for (int i = 0; i < 5; ++i) q.Push(new int(i));
    q.Clear();
    EXPECT_EQ(g_deleted, 5);
    EXPECT_EQ(q.Count(), 0u);
    for (int i = 0; i < 3; ++i) q.Push(new int(i));
  }
  // The destructor adds the three items queued after Clear, 5 + 3 = 8; a higher count would mean
  // that cleared items were deleted twice.
  EXPECT_EQ(g_deleted, 8);
}

}  // namespace
}  // namespace vesmira
