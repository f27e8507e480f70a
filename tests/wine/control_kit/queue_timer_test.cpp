/*
 * Exercises a queue of owned pointers shared between threads, and a timer that posts frame
 * statistics to a window. The queue tests push numbered records from three threads while the test
 * thread pops them, then count what the queue's deleter frees. One timer test calls the tick
 * method directly, so its periods do not depend on the clock; the other runs the real timer and
 * checks that ticks end with the stop.
 */
#include <gtest/gtest.h>

#include "control/core/private_messages.h"
#include "control/win/cmm_timer.h"
#include "control/win/cz_queue.h"
#include "tests/wine/control_kit/test_window.h"

namespace vesmira {
namespace {

using testing_support::RecordingWindow;
using testing_support::Watchdog;

struct Record {
  int producer;
  int seq;
};

volatile LONG g_deleted = 0;
// The queue calls this for records it still holds. Records taken out with Pop belong to the caller
// and are not counted here.
void DeleteRecord(void* p) {
  InterlockedIncrement(&g_deleted);
  delete static_cast<Record*>(p);
}

struct ProducerArgs {
  CZQueue* queue;
  int producer;
};

DWORD WINAPI Produce(void* p) {
  auto* a = static_cast<ProducerArgs*>(p);
  for (int i = 0; i < 2000; ++i) a->queue->Push(new Record{a->producer, i});
  return 0;
}

TEST(CZQueue, ConcurrentPushesKeepEachProducersOrder) {
  Watchdog dog(30000);
  CZQueue queue(&DeleteRecord);
  ProducerArgs args[3] = {{&queue, 0}, {&queue, 1}, {&queue, 2}};
  HANDLE threads[3];
  for (int i = 0; i < 3; ++i) threads[i] = CreateThread(nullptr, 0, &Produce, &args[i], 0, nullptr);
  // next[p] is the number expected next from producer p. Records of different producers may
  // interleave freely, but a gap, a repeat or a swap within one producer fails at once.
  int next[3] = {0, 0, 0};
  int popped = 0;
  while (popped < 6000) {
    // Pop does not write to out when the queue is empty, so the pointer is reset to null before
    // each call to tell an empty queue from a record.
    void* out = nullptr;
    queue.Pop(&out);
    if (out == nullptr) {
      Sleep(0);
      continue;
    }
    auto* r = static_cast<Record*>(out);
    ASSERT_EQ(r->seq, next[r->producer]) << "producer " << r->producer;
    ++next[r->producer];
    ++popped;
    delete r;
  }
  // The producers use args and queue on this stack, so they must have ended before the test
  // returns.
  WaitForMultipleObjects(3, threads, TRUE, INFINITE);
  for (HANDLE h : threads) CloseHandle(h);
  // A marker value shows that Pop on an empty queue returns 0 and leaves the caller's pointer
  // alone.
  void* out = reinterpret_cast<void*>(0x55);
  EXPECT_EQ(queue.Pop(&out), 0);
  EXPECT_EQ(out, reinterpret_cast<void*>(0x55));
  EXPECT_EQ(queue.Push(nullptr), -1);
  EXPECT_EQ(queue.Count(), 0u);
}

TEST(CZQueue, ClearAndDestructorDeleteQueuedRecords) {
  g_deleted = 0;
  {
    CZQueue queue(&DeleteRecord);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(queue.Push(new Record{0, i}), 0);
    queue.Clear();
    EXPECT_EQ(g_deleted, 4);
    // These two are left in the queue on purpose: the destructor has to delete them, which brings
    // the count from 4 to 6.
    queue.Push(new Record{0, 9});
    queue.Push(new Record{0, 10});
  }
  EXPECT_EQ(g_deleted, 6);
}

TEST(CMMTimer, EveryNineHundredFiftiethTickReportsAndRestarts) {
  RecordingWindow window;
  CMMTimer timer(0);
  timer.SetTargetWindow(window.hwnd());
  timer.AddFrame(1000);
  timer.AddFrame(0xFFFFFFF0u);
  // One tick short of a full period, so nothing may have been posted yet; the next tick completes
  // it.
  for (int i = 0; i < 949; ++i) timer.OnTick();
  window.Pump(10);
  EXPECT_TRUE(window.messages.empty());
  timer.OnTick();
  timer.AddFrame(5);  // belongs to the next period
  for (int i = 0; i < 950; ++i) timer.OnTick();
  for (int i = 0; i < 950; ++i) timer.OnTick();  // a period without frames
  window.Pump(20);
  ASSERT_EQ(window.messages.size(), 3u);
  EXPECT_EQ(window.messages[0].msg, WM_STATISTICS);
  EXPECT_EQ(window.messages[0].wParam, 2u);
  // The byte sum wraps at 32 bits: 1000 + 0xFFFFFFF0 gives 984. The cast drops any sign extension
  // from lParam before the comparison.
  EXPECT_EQ(static_cast<uint32_t>(window.messages[0].lParam), 1000u + 0xFFFFFFF0u);  // unsigned 32-bit
  EXPECT_EQ(window.messages[1].wParam, 1u);
  EXPECT_EQ(window.messages[1].lParam, 5);
  // A period without frames still posts a report, with both values zero, so the receiver sees the
  // rate fall to nothing.
  EXPECT_EQ(window.messages[2].wParam, 0u);
  EXPECT_EQ(window.messages[2].lParam, 0);
}

TEST(CMMTimer, RunsPeriodicallyAndNoTickAfterStop) {
  Watchdog dog(30000);
  RecordingWindow window;
  auto* timer = new CMMTimer(0);
  EXPECT_GE(timer->Resolution(), 1u);
  timer->SetTargetWindow(window.hwnd());
  ASSERT_TRUE(timer->Start(1, false));
  EXPECT_NE(timer->TimerId(), 0u);
  timer->AddFrame(10);
  // About one report per 950 ms; allow a slow machine plenty of room.
  const DWORD start = GetTickCount();
  while (window.messages.empty() && GetTickCount() - start < 10000) window.Pump(50);
  ASSERT_FALSE(window.messages.empty());
  EXPECT_EQ(window.messages[0].msg, WM_STATISTICS);
  EXPECT_EQ(window.messages[0].wParam, 1u);
  EXPECT_TRUE(timer->Stop());
  EXPECT_EQ(timer->TimerId(), 0u);
  // With the timer stopped, the tick count must stand still over the sleep. A change would mean
  // that a callback still ran after Stop returned.
  const uint32_t ticks = timer->TicksSinceReport();
  Sleep(50);
  EXPECT_EQ(timer->TicksSinceReport(), ticks);
  // Nothing is running any more, so a second Stop reports false.
  EXPECT_FALSE(timer->Stop());
  // Restart, then destroy while running: the destructor kills it before the object goes.
  ASSERT_TRUE(timer->Start(1, false));
  Sleep(20);
  delete timer;
  Sleep(50);
}

}  // namespace
}  // namespace vesmira
