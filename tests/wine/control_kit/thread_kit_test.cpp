/*
 * Tests the start and stop of worker threads kept in a ThreadBlock, with two ways to stop: a
 * waited one and a polled one that goes with a running flag. Workers get their owner as argument
 * and wait on the block's events, where index 0 is the stop event and the wake events follow. The
 * main risk covered is a deadlock, when the stopping thread owns a window to which the worker is
 * just sending a message. After a stop the block must be all zero, ready for another start.
 */
#include "control/win/thread_kit.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/wine/control_kit/test_window.h"

namespace vesmira {
namespace {

using testing_support::RecordingWindow;
using testing_support::Watchdog;

constexpr UINT kWorkerSays = WM_APP + 7;

// Compares raw bytes, so a leftover handle, count or flag anywhere in the block makes it not
// clear.
bool IsClear(const ThreadBlock& b) {
  static const ThreadBlock zero = {};
  return std::memcmp(&b, &zero, sizeof b) == 0;
}

// A worker that sends one message to the window, then waits for its stop event.
struct SendingOwner {
  ThreadBlock block = {};
  HWND target = nullptr;
  HANDLE aboutToSend = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // Set after SendMessageW has returned, so a 1 here proves that the window's thread served the
  // message.
  volatile LONG sendReturned = 0;
  bool polled = false;
  ~SendingOwner() { CloseHandle(aboutToSend); }

  static unsigned __stdcall Proc(void* p) {
    auto* self = static_cast<SendingOwner*>(p);
    SetEvent(self->aboutToSend);
    SendMessageW(self->target, kWorkerSays, 1, 2);
    InterlockedExchange(&self->sendReturned, 1);
    // FALSE means that one signalled event is enough to end the wait; these tests signal just the
    // stop event for this worker.
    WaitForMultipleObjects(self->block.eventCount, self->block.events, FALSE, INFINITE);
    // The running flag exists for the polled stop, so a worker started without it skips this call.
    if (self->polled) WorkerFinished(self->block);
    return 0;
  }
};

TEST(ThreadKit, WaitedStopOnWindowThreadServesWorkerInsideSendMessage) {
  Watchdog dog(20000);
  RecordingWindow window;
  SendingOwner owner;
  owner.target = window.hwnd();
  ASSERT_TRUE(StartWorker(owner.block, 1, &SendingOwner::Proc, &owner, false));
  // One wake event was asked for, and the stop event makes it two.
  EXPECT_EQ(owner.block.eventCount, 2);
  EXPECT_EQ(owner.block.running, 0);
  EXPECT_NE(owner.block.thread, nullptr);
  // The worker is now blocked in SendMessage: this thread has not pumped since.
  ASSERT_EQ(WaitForSingleObject(owner.aboutToSend, 5000), WAIT_OBJECT_0);
  // The event is set just before SendMessageW, so this pause gives the worker time to get into the
  // call.
  Sleep(50);
  // A plain wait would hang here: this thread would wait for the worker, and the worker for this
  // thread's window procedure. Passing true makes the wait serve sent messages meanwhile.
  StopWorkerWaited(owner.block, true);
  EXPECT_TRUE(IsClear(owner.block));
  EXPECT_EQ(owner.sendReturned, 1);
  ASSERT_EQ(window.messages.size(), 1u);
  EXPECT_EQ(window.messages[0].msg, kWorkerSays);
  StopWorkerWaited(owner.block, true);  // a second stop does nothing
  EXPECT_TRUE(IsClear(owner.block));
}

TEST(ThreadKit, PolledStopOnWindowThreadServesSendAndWaitsForTheThread) {
  Watchdog dog(20000);
  RecordingWindow window;
  SendingOwner owner;
  owner.target = window.hwnd();
  owner.polled = true;
  volatile LONG stopFlag = 0;
  ASSERT_TRUE(StartWorker(owner.block, 1, &SendingOwner::Proc, &owner, true));
  EXPECT_EQ(owner.block.running, 1);
  ASSERT_EQ(WaitForSingleObject(owner.aboutToSend, 5000), WAIT_OBJECT_0);
  Sleep(50);
  // The stop clears the block's own handle, so a duplicate taken beforehand is needed to ask
  // afterwards whether the thread has ended.
  HANDLE dup = nullptr;
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), owner.block.thread, GetCurrentProcess(), &dup, 0, FALSE,
                              DUPLICATE_SAME_ACCESS));
  StopWorkerPolled(owner.block, true, &stopFlag);
  EXPECT_EQ(stopFlag, 1);
  EXPECT_TRUE(IsClear(owner.block));
  // The thread has really ended before the stopper returned.
  EXPECT_EQ(WaitForSingleObject(dup, 0), WAIT_OBJECT_0);
  CloseHandle(dup);
  StopWorkerPolled(owner.block, true);
  EXPECT_TRUE(IsClear(owner.block));
}

TEST(ThreadKit, PumpedWaitLeavesPostedMessagesQueued) {
  Watchdog dog(20000);
  RecordingWindow window;
  PostMessageW(window.hwnd(), WM_APP + 9, 0, 0);
  // Never signalled, so the wait has to run its full 30 ms and would have had time to dispatch the
  // posted message by mistake.
  HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  EXPECT_EQ(WaitHandlePumpingSent(never, 30, true), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_TRUE(window.messages.empty());
  window.Pump(20);
  ASSERT_EQ(window.messages.size(), 1u);
  EXPECT_EQ(window.messages[0].msg, static_cast<UINT>(WM_APP + 9));
  CloseHandle(never);
}

struct CountingOwner {
  ThreadBlock block = {};
  volatile LONG wakes = 0;
  void* seenOwner = nullptr;
  static unsigned __stdcall Proc(void* p) {
    auto* self = static_cast<CountingOwner*>(p);
    self->seenOwner = p;
    for (;;) {
      const DWORD r = WaitForMultipleObjects(self->block.eventCount, self->block.events, FALSE, INFINITE);
      // Index 0 is the stop event. WaitForMultipleObjects reports the lowest signalled index, so a
      // stop wins over wakes that are pending at the same time.
      if (r == WAIT_OBJECT_0) break;
      InterlockedIncrement(&self->wakes);
    }
    WorkerFinished(self->block);
    return 0;
  }
};

TEST(ThreadKit, EventsStopIsManualWakeIsAuto) {
  Watchdog dog(20000);
  CountingOwner owner;
  ASSERT_TRUE(StartWorker(owner.block, 3, &CountingOwner::Proc, &owner, true));
  EXPECT_EQ(owner.block.eventCount, 4);
  SetEvent(owner.block.events[2]);
  for (int i = 0; i < 200 && owner.wakes < 1; ++i) Sleep(5);
  // Extra time in which a manual-reset event would keep waking the worker and push the count past
  // 1.
  Sleep(30);
  EXPECT_EQ(owner.wakes, 1);  // auto-reset: one wake, not a spin
  EXPECT_FALSE(WorkerStopRequested(owner.block));
  EXPECT_EQ(owner.seenOwner, &owner);
  StopWorkerPolled(owner.block, false);
  EXPECT_TRUE(IsClear(owner.block));
}

TEST(ThreadKit, StopsOfAClearBlockAndRefusedStartsLeaveItClear) {
  ThreadBlock block = {};
  StopWorkerWaited(block, true);
  StopWorkerPolled(block, false);
  EXPECT_TRUE(IsClear(block));
  CountingOwner owner;
  // 59 wake events plus the stop event fill the record; one more cannot be held.
  EXPECT_FALSE(StartWorker(block, 60, &CountingOwner::Proc, &owner, true));
  EXPECT_TRUE(IsClear(block));
  EXPECT_FALSE(StartWorker(block, 1, nullptr, &owner, true));
  EXPECT_TRUE(IsClear(block));
  // A block that holds a thread is not overwritten.
  ASSERT_TRUE(StartWorker(owner.block, 59, &CountingOwner::Proc, &owner, true));
  EXPECT_EQ(owner.block.eventCount, 60);
  const HANDLE held = owner.block.thread;
  // Overwriting the block would lose the handle of the running thread, and nothing could stop it
  // then. The refused start must leave the old handle in place.
  EXPECT_FALSE(StartWorker(owner.block, 1, &CountingOwner::Proc, &owner, true));
  EXPECT_EQ(owner.block.thread, held);
  StopWorkerPolled(owner.block, false);
  EXPECT_TRUE(IsClear(owner.block));
}

// Returns without WorkerFinished, so the running flag stays set although the thread is gone.
unsigned __stdcall EndsWithoutClearingTheFlag(void*) { return 0; }

TEST(ThreadKit, PolledStopOfAThreadThatEndedWithoutClearingItsFlag) {
  Watchdog dog(20000);
  ThreadBlock block = {};
  ASSERT_TRUE(StartWorker(block, 1, &EndsWithoutClearingTheFlag, nullptr, true));
  Sleep(50);
  EXPECT_TRUE(WorkerRunning(block));
  // Waiting for the flag alone would never end here; the stop has to get past a thread that is
  // already over.
  StopWorkerPolled(block, true);
  EXPECT_TRUE(IsClear(block));
}

TEST(ThreadKit, StartRunningAndWaitedStopWithoutPump) {
  CountingOwner owner;
  ASSERT_TRUE(StartWorker(owner.block, 1, &CountingOwner::Proc, &owner, false, true));
  SetEvent(owner.block.events[1]);
  for (int i = 0; i < 200 && owner.wakes < 1; ++i) Sleep(5);
  EXPECT_EQ(owner.wakes, 1);
  // This worker sends no window messages, so the wait can do without serving them.
  StopWorkerWaited(owner.block, false);
  EXPECT_TRUE(IsClear(owner.block));
}

}  // namespace
}  // namespace vesmira
