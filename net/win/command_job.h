// One request for the command worker: zero-filled by NewCommandJob, filled by the queuer with
// the fields its type uses, pushed with CCommandSock::QueueJob, and deleted (password wiped
// first) by the worker after running it, or by the queue when it is cleared.
#pragma once

#include <cstdint>

namespace vesmira {

enum CommandJobType : uint32_t {
  kJobConnect = 1,
  kJobLogin = 3,
  kJobLiveRequest = 4,
  kJobPlaybackRequest = 5,
  kJobRecordDate = 6,
  kJobRecordMap = 7,
  kJobPlaybackTime = 8,
  kJobPlaybackControl = 9,
  kJobPanTilt = 10,
  kJobAlarmOrRelay = 11,
  kJobQueueJob12 = 12,  // queued by WM_QUEUE_JOB12, discarded by the worker
  kJobRecordCounts = 14,
  kJobAccountLogin = 15,
  kJobAccountPanTilt = 16,
  kJobStorLimits = 17,
  kJobDlsInfo = 18,
  kJobSearchBackupStart = 21,
  kJobSearchBackupStop = 22,
  kJobKeyFramesOnly = 24,
};

constexpr uint32_t kCommandJobTextChars = 260;

struct CommandJob {
  wchar_t host[kCommandJobTextChars];      // 1
  wchar_t password[kCommandJobTextChars];  // 3, 15
  uint32_t userAccount;                    // 15, 16
  uint32_t type;                           // CommandJobType, 1-24
  uint32_t port;                           // 1
  void* output;                            // 7 (6000 u32 RecordMap), 14 (RecordCounts): the host's buffer
  uint32_t param1;                         // 6 date, 7/14 day, 8 time, 21 start time
  uint32_t param2;                         // 9 playback parameter
  uint32_t param3;                         // 4, 5, 21 channel mask
  uint32_t param4;                         // 10, 16 pan/tilt code
  uint32_t param5;                         // 10, 16 channel (11: filled, not sent)
  uint32_t param6;                         // 4, 9 stop (no state message); 11 value; 24 on/off
  uint32_t generation;                     // set by QueueJob: the connection it was queued for
};

// A zero-filled job of the given type (never null: allocation failure throws).
CommandJob* NewCommandJob(uint32_t type);

// Wipes the whole job (the password above all) and deletes it. Null is fine.
void DeleteCommandJob(CommandJob* job);

// lParam of the sent WM_CMDSOCK_NOTIFY 7: the record map (24,000 bytes) or the record counts
// (15,360 bytes) in a buffer the job owns, valid while the message is handled. The window
// thread copies size bytes to hostBuffer (for hosts it trusts) before Ctrl_Notify 5.
struct RecordReply {
  void* hostBuffer;      // the job's output pointer as the host gave it
  uint32_t size;
  const void* data;
};

}  // namespace vesmira
