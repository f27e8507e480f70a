// Starting and stopping workers recorded in a ThreadBlock.
//
// A starter calls the stopper of its kind first (at most one thread per block), then
// StartWorker. Waited workers end when their stop event (events[0]) is set; polled workers
// also clear the running flag as their very last act (WorkerFinished).
//
// Stoppers that run on a window thread pass pumpSent = true: while they wait they keep
// handling messages sent to the thread's windows, so a worker blocked inside SendMessage to
// that window can finish instead of deadlocking the stop.
#pragma once

#include <windows.h>

#include "control/win/thread_block.h"

namespace vesmira {

using WorkerProc = unsigned(__stdcall*)(void* owner);

// Creates the stop event and wakeEvents auto-reset events, sets the running flag when asked,
// and creates the thread with owner as its argument (suspended, then resumed, unless
// startRunning). The block must be clear. On any failure everything created so far is
// closed, the block is left clear and the result is false.
bool StartWorker(ThreadBlock& block, unsigned wakeEvents, WorkerProc proc, void* owner, bool setRunning,
                 bool startRunning = false);

// Waited stop: nothing without a thread; sets the stop event, waits for the thread without a
// time limit, closes every handle and clears the block. Harmless to call again.
void StopWorkerWaited(ThreadBlock& block, bool pumpSent);

// Polled stop: sets *stopFlag to 1 first when given; while the running flag is set, sets the
// stop event every millisecond; then waits for the thread handle itself (so the thread has
// really ended before its owner goes), closes every handle and clears the block.
void StopWorkerPolled(ThreadBlock& block, bool pumpSent, volatile LONG* stopFlag = nullptr);

// For polled workers: clears the running flag (the worker's last act).
inline void WorkerFinished(ThreadBlock& block) { InterlockedExchange(&block.running, 0); }

inline bool WorkerRunning(ThreadBlock& block) { return InterlockedCompareExchange(&block.running, 0, 0) != 0; }

// Whether the worker has been asked to stop (its stop event is set).
bool WorkerStopRequested(const ThreadBlock& block);

// Waits for a handle; with pumpSent, messages sent to this thread are handled meanwhile
// (posted messages stay queued). Returns WAIT_OBJECT_0, WAIT_TIMEOUT or WAIT_FAILED.
DWORD WaitHandlePumpingSent(HANDLE handle, DWORD timeoutMs, bool pumpSent);

// Sleeps about ms milliseconds; with pumpSent, messages sent to this thread are handled.
void SleepPumpingSent(DWORD ms, bool pumpSent);

}  // namespace vesmira
