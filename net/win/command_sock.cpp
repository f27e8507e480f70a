/*
 * Runs recorder commands one at a time on a worker thread and reports the results to a window.
 * QueueJob stamps a job with the current connection generation; WorkerLoop pops it, and RunJob
 * dispatches it between BeginJob, which checks stamp and login and claims the socket, and EndJob,
 * which gives it back. Request methods send an encoded header and, where they expect an answer,
 * read a reply of fixed size, so replies are matched to requests by order alone. sockLock_ guards
 * the socket handles and generations and is not held while a job exchanges data with the recorder
 * or window.
 */
#include "net/win/command_sock.h"

#include <cstring>
#include <cwchar>
#include <memory>

#include "control/core/aligned_alloc.h"
#include "control/core/notify_codes.h"
#include "control/core/private_messages.h"
#include "control/win/thread_kit.h"
#include "net/win/recorder_socket.h"

namespace vesmira {

namespace {

void DeleteQueuedJob(void* item) { DeleteCommandJob(static_cast<CommandJob*>(item)); }

// Jobs that may run before the connection has logged in.
bool RunsBeforeLogin(uint32_t type) { return type == kJobConnect || type == kJobLogin || type == kJobAccountLogin; }

// Types that RunJob drops before BeginJob, so they neither claim the socket nor need a login; the
// worker still deletes the job.
bool DoesNothing(uint32_t type) {
  switch (type) {
    case 2:
    case kJobQueueJob12:
    case 13:
    case 19:
    case 20:
    case 23:
      return true;
    default:
      return false;
  }
}

// Copies at most chars - 1 characters and always terminates, so chars must be at least 1. A
// 260-character array takes 259 characters of text.
void CopyBounded(wchar_t* dst, const wchar_t* src, size_t chars) {
  size_t i = 0;
  for (; i + 1 < chars && src[i] != L'\0'; ++i) dst[i] = src[i];
  dst[i] = L'\0';
}

}  // namespace

CCommandSock::CCommandSock() : jobs_(&DeleteQueuedJob) {
  std::memset(sendBuf_, 0, sizeof sendBuf_);
  std::memset(replyBuf_, 0, sizeof replyBuf_);
  std::memset(versionText_, 0, sizeof versionText_);
  std::memset(host_, 0, sizeof host_);
  std::memset(&worker_, 0, sizeof worker_);
  // Must exist before the worker starts, because a job's waits use this handle.
  cancel_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  StartWorker(worker_, 1, &CCommandSock::WorkerThreadProc, this, true, true);
}

CCommandSock::~CCommandSock() {
  // Waits serve sent messages: the worker may be inside a SendMessage to this thread's window.
  StopWorkerWaited(worker_, true);
  // With the worker stopped no job can hold the socket, so the rest is torn down directly, without
  // the deferral that Close() needs.
  jobs_.Clear();
  SOCKET s = INVALID_SOCKET;
  {
    CCritSecLock hold(sockLock_);
    s = socket_;
    socket_ = INVALID_SOCKET;
  }
  CloseRecorderSocket(s);
  if (cancel_ != nullptr) CloseHandle(cancel_);
}

int CCommandSock::CreateSocket(uint32_t, int type, long, const wchar_t*) {
  Close();
  SOCKET s = socket(AF_INET, type, 0);
  CCritSecLock hold(sockLock_);
  // Close() has already advanced the generation; this second step also outdates a job queued
  // between the two. From 1, Close() makes it 2 and this makes it 3, so a job stamped 2 is dropped
  // by BeginJob.
  ++generation_;
  socket_ = s;
  return s == INVALID_SOCKET ? 0 : 1;
}

int CCommandSock::ConnectHost(const wchar_t* host, uint32_t port) {
  // Name resolution may take long: never under the lock that Close() needs.
  IN_ADDR address;
  if (!ResolveRecorderHost(host, &address)) return 0;
  // socket_ is read only after the lookup, so a Close() or CreateSocket() that happened meanwhile
  // is taken into account.
  CCritSecLock hold(sockLock_);
  return ConnectRecorderAddress(socket_, address, port);
}

void CCommandSock::Close() {
  SOCKET s = INVALID_SOCKET;
  {
    CCritSecLock hold(sockLock_);
    // Advanced even when no socket is open. It outdates jobs that clearing the queue cannot reach:
    // one already popped but not begun, or one stamped but not yet pushed.
    ++generation_;
    if (socket_ != INVALID_SOCKET) {
      // The handles are compared because a job may still hold the previous socket while socket_ is
      // already a new one. The new one is then closed here, and pendingClose_ keeps the old handle
      // for EndJob.
      if (jobUsesSocket_ && jobSocket_ == socket_) {
        pendingClose_ = socket_;
        SetEvent(cancel_);
      } else {
        s = socket_;
      }
      socket_ = INVALID_SOCKET;
    }
  }
  jobs_.Clear();
  CloseRecorderSocket(s);
}

bool CCommandSock::IsOpen() {
  CCritSecLock hold(sockLock_);
  return socket_ != INVALID_SOCKET;
}

SOCKET CCommandSock::Socket() {
  CCritSecLock hold(sockLock_);
  return socket_;
}

bool CCommandSock::SetNonBlocking() {
  CCritSecLock hold(sockLock_);
  return socket_ != INVALID_SOCKET && SetSocketNonBlocking(socket_);
}

bool CCommandSock::QueueJob(CommandJob* job) {
  if (job == nullptr) return false;
  {
    CCritSecLock hold(sockLock_);
    // Stamped before the push, since the worker may take and delete the job as soon as it is in
    // the queue. If Close() runs between the two steps, the job arrives with an old stamp and
    // BeginJob refuses it.
    job->generation = generation_;
  }
  if (jobs_.Push(job) != 0) {
    DeleteCommandJob(job);
    return false;
  }
  return true;
}

// ---- Worker -----------------------------------------------------------------------------------

unsigned __stdcall CCommandSock::WorkerThreadProc(void* self) { return static_cast<CCommandSock*>(self)->WorkerLoop(); }

unsigned CCommandSock::WorkerLoop() {
  while (WorkerRunning(worker_)) {
    // Nothing sets the job event: the queue is polled every 100 ms, one job per poll.
    const DWORD r = WaitForMultipleObjects(2, worker_.events, FALSE, 100);
    // The first event ends the loop. A timeout is the normal way on to the queue check below.
    if (r == WAIT_OBJECT_0 || r == WAIT_FAILED) break;
    void* item = nullptr;
    jobs_.Pop(&item);
    if (item == nullptr) continue;
    CommandJob* job = static_cast<CommandJob*>(item);
    RunJob(job);
    // The job is freed whether it ran, failed or was refused, so nothing handed to the window may
    // still point into it afterwards.
    DeleteCommandJob(job);
  }
  WorkerFinished(worker_);
  return 0;
}

// Claims the socket for a job, or returns false and changes nothing. Each true result must be
// paired with EndJob, otherwise Close() would go on deferring to a job that has ended.
bool CCommandSock::BeginJob(const CommandJob* job) {
  CCritSecLock hold(sockLock_);
  if (job->generation != generation_) return false;  // queued for a connection that is gone
  if (!RunsBeforeLogin(job->type) && loggedInGeneration_ != generation_) return false;
  // Clears the signal a Close() may have left while cancelling an earlier job. Doing it under the
  // lock, after the generation check, means a Close() for this job can only come later and its
  // signal is not lost.
  ResetEvent(cancel_);
  // Only the worker writes jobSocket_, so the transport methods read it without the lock. It stays
  // the same for the whole job even if socket_ is replaced.
  jobSocket_ = socket_;
  jobUsesSocket_ = true;
  return true;
}

void CCommandSock::EndJob() {
  SOCKET s = INVALID_SOCKET;
  {
    CCritSecLock hold(sockLock_);
    jobUsesSocket_ = false;
    jobSocket_ = INVALID_SOCKET;
    // Collects the handle that Close() left behind while the job ran; without this step that
    // socket would stay open.
    s = pendingClose_;
    pendingClose_ = INVALID_SOCKET;
  }
  CloseRecorderSocket(s);
}

void CCommandSock::MarkLoggedIn(const CommandJob* job) {
  CCritSecLock hold(sockLock_);
  // The connection may have been closed or replaced during the login exchange. A late success must
  // not mark the new connection as logged in.
  if (job->generation == generation_) loggedInGeneration_ = generation_;
}

// Dispatches one job. Once BeginJob has succeeded, a case must leave with break and not return,
// because EndJob after the switch releases the socket and performs a deferred close.
void CCommandSock::RunJob(CommandJob* job) {
  const uint32_t type = job->type;
  if (type < 1 || type > 24 || DoesNothing(type)) return;
  if (!BeginJob(job)) return;
  switch (type) {
    case kJobConnect:
      CopyBounded(host_, job->host, kCommandJobTextChars);
      port_ = job->port;
      ConnectRecorderHost(jobSocket_, host_, port_);
      break;
    case kJobLogin:
      LoginPlain(job);
      break;
    case kJobAccountLogin:
      LoginWithAccount(job);
      break;
    case kJobLiveRequest:
      // Reported as sent only when the whole request went out.
      if (SendLiveRequest(job->param3) == 1) PostNotify(kCmdLiveSent, 0);
      if (job->param6 == 0) SendToWindow(WM_CMDSOCK_STATE, 0, 101);
      break;
    case kJobPlaybackRequest: {
      // -1 means a failed exchange or a recorder answer of 0xFFFFFFFF, and both are reported as 2.
      // A -2 can only be the recorder's answer and becomes 3; other values pass unchanged. A zero
      // mask reports nothing.
      int32_t r = SendPlaybackRequest(job->param3);
      if (r == -1) r = 2;
      else if (r == -2) r = 3;
      if (job->param3 != 0) PostNotify(kCmdPlayback, r);
      break;
    }
    case kJobRecordDate:
      QueryRecordDate(job->param1);
      // Sent even when the query failed. The date itself was posted, so the window may handle this
      // sent message before it.
      SendToWindow(WM_CMDSOCK_STATE, 0, 0);
      break;
    case kJobRecordMap: {
      // Held on the heap, as 6000 entries of 4 bytes make 24,000 bytes, and zeroed by the
      // parentheses.
      std::unique_ptr<RecordMapBuffer> map(new RecordMapBuffer());
      if (ReadRecordMapInto(job->param1, map->masks)) {
        RecordReply reply = {job->output, static_cast<uint32_t>(sizeof map->masks), map->masks};
        // Must be sent and not posted: reply and map live only in this block, and SendMessage
        // returns after the window has handled them.
        SendToWindow(WM_CMDSOCK_NOTIFY, kCmdRecordMap, reinterpret_cast<LPARAM>(&reply));
      }
      SendToWindow(WM_CMDSOCK_STATE, 0, 0);
      break;
    }
    case kJobRecordCounts: {
      // Unlike the map job, this one reads into the stored map that KeptRecordMap() exposes, and
      // the counts are then derived from it.
      if (ReadRecordMapInto(job->param1, replies_.record_map)) {
        std::unique_ptr<RecordCountBuffer> counts(new RecordCountBuffer());
        replies_.RecordCounts(counts->counts);
        RecordReply reply = {job->output, static_cast<uint32_t>(sizeof counts->counts), counts->counts};
        // Uses the same code as the map job; the size field tells the two apart, 24,000 against
        // 15,360 bytes.
        SendToWindow(WM_CMDSOCK_NOTIFY, kCmdRecordMap, reinterpret_cast<LPARAM>(&reply));
      }
      SendToWindow(WM_CMDSOCK_STATE, 0, 0);
      break;
    }
    case kJobPlaybackTime:
      SendPlaybackTime(job->param1);
      break;
    case kJobPlaybackControl:
      // The window is told first, and since the message is sent, it has handled the new state
      // before the command goes to the recorder.
      if (job->param6 == 0) SendToWindow(WM_CMDSOCK_STATE, 0, static_cast<LPARAM>(job->param2));
      SendPlaybackControl(job->param2);
      break;
    case kJobPanTilt:
      SendPanTilt(job->param4, job->param5, 0);
      break;
    case kJobAlarmOrRelay:
      SendRequest(MakeAlarmOrRelayRequest(job->param6));
      break;
    case kJobAccountPanTilt: {
      const int32_t r = SendPanTilt(job->param4, job->param5, job->userAccount);
      // Values other than -1 and -2 are not reported. With account 0 the plain request is used,
      // which yields 1 or 0 and so posts nothing.
      if (r == -1 || r == -2) PostNotify(kCmdAccountPanTilt, r);
      break;
    }
    case kJobStorLimits: {
      // Both start at 0 because QueryValuePair leaves an output alone when its request fails; the
      // message goes out either way.
      uint32_t a = 0, b = 0;
      QueryValuePair(kStorageLimitFirst, &a, &b);
      SendToWindow(WM_STOR_LIMITS, a, static_cast<LPARAM>(b));
      break;
    }
    case kJobDlsInfo: {
      uint32_t a = 0, b = 0;
      QueryValuePair(kDaylightSavingFirst, &a, &b);
      SendToWindow(WM_DLS_INFO, a, static_cast<LPARAM>(b));
      break;
    }
    case kJobSearchBackupStart: {
      // The steps depend on each other: after the first -1 the remaining requests are skipped and
      // -1 is reported. The window hears of the opening before channels, time and start are sent.
      int32_t r = SendBackupOpen();
      if (r != -1) {
        SendToWindow(WM_SEARCH_BACKUP_OPEN, 0, 0);
        r = SendBackupChannels(job->param3);
        if (r != -1) r = SendBackupTime(job->param1);
        if (r != -1) r = SendBackupControl(true);
        if (r != -1) r = 0;
      }
      SendToWindow(WM_SEARCH_BACKUP_STARTED, 0, static_cast<LPARAM>(r));
      break;
    }
    case kJobSearchBackupStop: {
      SendBackupControl(false);
      // Only this answer is reported; the results of the requests before and after it do not
      // change the message. The close message is posted, so the worker waits only for the stopped
      // message.
      const int32_t r = SendBackupChannels(0);
      SendPlaybackRequest(0xFFFFFFFFu);
      PostToWindow(WM_SEARCH_BACKUP_CLOSE, 0, 0);
      SendToWindow(WM_SEARCH_BACKUP_STOPPED, 0, static_cast<LPARAM>(r));
      break;
    }
    case kJobKeyFramesOnly:
      SendKeyFrameOnly(job->param6);
      break;
    default:
      break;
  }
  EndJob();
}

// ---- Login sequences ---------------------------------------------------------------------------

void CCommandSock::QueryDetails() {
  QueryModelName();
  QueryMaxSensor();
  QueryMaxRelay();
}

void CCommandSock::LoginPlain(CommandJob* job) {
  // Set before SendLogin, which encodes the account number into the request.
  userAccount_ = 0;
  bool failed = false;
  const int32_t r = SendLogin(job->password, &failed);
  // Both 0 and 2 count as success here, whereas LoginWithAccount treats 2 as a refusal. A result
  // matched by no branch, such as 5, sends no message.
  if (!failed && (r == 0 || r == 2)) {
    if (QueryInfo() != 0 || QueryVersion() != 0) {
      SendNotify(kCmdLogin, -2);
      return;
    }
    // Fetched before success is announced, so the model name and counts are already stored when
    // the window hears of the login.
    if (VersionWantsDetailsPlainLogin(versionText_)) QueryDetails();
    MarkLoggedIn(job);
    PostNotify(kCmdLogin, 0);
  } else if (failed || r == -2) {
    SendNotify(kCmdLogin, -2);
  } else if (r == -1) {
    SendNotify(kCmdLogin, -1);
  } else if (r == 102) {
    SendNotify(kCmdPasswordRefused, 0);
  }
}

void CCommandSock::LoginWithAccount(CommandJob* job) {
  userAccount_ = job->userAccount;
  bool failed = false;
  const int32_t r = SendLogin(job->password, &failed);
  if (!failed && r == 0) {
    // An accepted password is not enough: without channel counts and version the login is reported
    // as -2 and the connection is not marked, so later jobs on it are dropped by BeginJob.
    if (QueryInfo() != 0 || QueryVersion() != 0) {
      SendNotify(kCmdAccountLogin, -2);
      return;
    }
    if (VersionWantsDetailsAccountLogin(versionText_)) QueryDetails();
    MarkLoggedIn(job);
    SendNotify(kCmdAccountLogin, 0);
  } else if (failed || r == -2) {
    SendNotify(kCmdAccountLogin, -2);
  } else if (r == -1) {
    SendNotify(kCmdAccountLogin, -1);
  } else if (r == 2) {
    SendNotify(kCmdAccountRefused, 0);
  }
}

// ---- Request operations -----------------------------------------------------------------------

int32_t CCommandSock::SendLogin(const wchar_t* password, bool* failed) {
  // At most 19 characters fit the field; converting no more keeps the ANSI copy small.
  size_t chars = 0;
  while (chars < kPasswordFieldSize - 1 && password[chars] != L'\0') ++chars;
  char ansi[4 * kPasswordFieldSize];
  // WideCharToMultiByte writes no terminator when given an explicit length. The zero fill, with
  // the last byte kept out of its reach, provides one.
  std::memset(ansi, 0, sizeof ansi);
  if (chars > 0) {
    WideCharToMultiByte(CP_THREAD_ACP, 0, password, static_cast<int>(chars), ansi, sizeof ansi - 1, nullptr, nullptr);
  }
  EncodeLogin(ansi, userAccount_, sendBuf_, sizeof sendBuf_);
  SecureZeroMemory(ansi, sizeof ansi);
  const bool sent = SendWhole(sendBuf_, kLoginRequestSize);
  // Wiped on failure as well as success, because sendBuf_ lives as long as the object and now
  // holds the encoded login.
  SecureZeroMemory(sendBuf_, kLoginRequestSize);
  uint32_t value = 0;
  *failed = !sent || !ReadResult(&value);
  return *failed ? -2 : static_cast<int32_t>(value);
}

int CCommandSock::QueryInfo() {
  EncodeCommandHeader(MakeRecorderInfoRequest(), sendBuf_, sizeof sendBuf_);
  if (!SendWhole(sendBuf_, kCommandHeaderSize) || !ReadReply(kDvrInfoReplySize)) return -2;
  // Channel counts outside 0..16 fail the login.
  return replies_.ApplyDvrInfo(replyBuf_, kDvrInfoReplySize) == DvrInfoResult::Ok ? 0 : -2;
}

int CCommandSock::QueryVersion() {
  EncodeCommandHeader(MakeVersionRequest(), sendBuf_, sizeof sendBuf_);
  if (!SendWhole(sendBuf_, kCommandHeaderSize) || !ReadReply(kVersionReplySize)) return -2;
  if (!replies_.ApplyVersion(replyBuf_, kVersionReplySize)) return -2;
  wchar_t wide[kVersionTextSize];
  std::memset(wide, 0, sizeof wide);
  // The length -1 includes the terminator. On failure each byte is widened by itself, through
  // unsigned char so that 0xE9 becomes 0x00E9 and is not sign-extended.
  if (MultiByteToWideChar(CP_THREAD_ACP, 0, replies_.version_text, -1, wide, kVersionTextSize) <= 0) {
    for (size_t i = 0; i + 1 < kVersionTextSize && replies_.version_text[i] != '\0'; ++i)
      wide[i] = static_cast<unsigned char>(replies_.version_text[i]);
  }
  wide[kVersionTextSize - 1] = L'\0';
  // versionText_ is written only here, so a failed query keeps the previous text.
  std::memcpy(versionText_, wide, sizeof versionText_);
  return 0;
}

void CCommandSock::QueryModelName() {
  // Cleared first, so a failed query does not leave the name of an earlier recorder.
  replies_.ClearModelName();
  if (SendHeader(MakeModelNameRequest()) && ReadReply(kModelNameReplySize))
    replies_.ApplyModelName(replyBuf_, kModelNameReplySize);
}

int32_t CCommandSock::QueryMaxSensor() {
  // Zeroed before the request, so SensorCount() does not show an earlier recorder's value while
  // the reply is awaited.
  replies_.sensor_count = 0;
  const bool ok = SendHeader(MakeSensorCountRequest()) && ReadReply(kCountReplySize);
  return replies_.ApplySensorCount(ok ? replyBuf_ : nullptr, ok ? kCountReplySize : 0);
}

int32_t CCommandSock::QueryMaxRelay() {
  replies_.relay_count = 0;
  const bool ok = SendHeader(MakeRelayCountRequest()) && ReadReply(kCountReplySize);
  return replies_.ApplyRelayCount(ok ? replyBuf_ : nullptr, ok ? kCountReplySize : 0);
}

int CCommandSock::SendLiveRequest(uint32_t mask) { return SendHeader(MakeLiveRequest(mask)) ? 1 : -1; }

int32_t CCommandSock::SendPlaybackRequest(uint32_t mask) {
  uint32_t value = 0;
  if (!SendHeader(MakePlaybackRequest(mask)) || !ReadResult(&value)) return -1;
  return static_cast<int32_t>(value);
}

int CCommandSock::QueryRecordDate(uint32_t date) {
  uint32_t value = 0;
  if (!SendHeader(MakeRecordDateRequest(date)) || !ReadResult(&value)) return 0;
  PostNotify(kCmdRecordDate, static_cast<int32_t>(value));
  std::memset(replyBuf_, 0, sizeof replyBuf_);
  return 1;
}

// Reads one byte per channel and map entry and lets BuildRecordMap turn them into the 32-bit
// masks; 16 channels with 6000 entries make 96,000 bytes. False means that the map was not
// obtained.
bool CCommandSock::ReadRecordMapInto(uint32_t day, uint32_t (&map)[kRecordMapEntries]) {
  const uint32_t video = replies_.VideoChannels();  // 0..16, checked at the login
  if (video > kMaxDvrChannels) return false;
  if (!SendHeader(MakeRecordMapRequest(day, video))) return false;
  const size_t n = static_cast<size_t>(video) * kRecordMapEntries;
  if (n == 0) {
    // No channel, no reply bytes: an empty map, without waiting for an answer that never comes.
    std::memset(map, 0, sizeof map);
    return true;
  }
  uint8_t* buf = static_cast<uint8_t*>(AlignedMalloc(n));
  if (buf == nullptr) return false;
  // Waits for the first byte only, since a reply this large need not fit in the socket's receive
  // buffer at once; ReceiveExact then drains it as it arrives. The buffer is freed whichever step
  // fails.
  const bool ok = WaitForBytes(1) && ReceiveExact(buf, n) && BuildRecordMap(buf, n, video, map);
  AlignedFree(buf);
  return ok;
}

int CCommandSock::SendPlaybackTime(uint32_t time) { return SendHeader(MakePlaybackTimeRequest(time)) ? 1 : 0; }

int CCommandSock::SendPlaybackControl(uint32_t parameter) {
  return SendHeader(MakePlaybackControlRequest(parameter, replies_.VideoChannels(), replies_.AudioChannels())) ? 1 : 0;
}

int32_t CCommandSock::SendPanTilt(uint32_t code, uint32_t channel, uint32_t account) {
  // The plain request reads no reply and gives 1 or 0 for sent or not sent. The account request
  // waits for the recorder's result.
  if (account == 0) return SendHeader(MakePanTiltRequest(code, channel)) ? 1 : 0;
  // With an account a request that did not go out whole is a failure, not a success.
  uint32_t value = 0;
  if (!SendHeader(MakePanTiltWithAccountRequest(code, channel, account)) || !ReadResult(&value)) return -2;
  return static_cast<int32_t>(value);
}

int CCommandSock::SendRequest(const CommandHeader& header) {
  SendHeader(header);
  return 0;
}

// Asks for two consecutive indexes and stops at the first failure, so first may be set while
// second keeps the caller's value.
void CCommandSock::QueryValuePair(uint16_t firstIndex, uint32_t* first, uint32_t* second) {
  uint32_t* outs[2] = {first, second};
  for (uint16_t i = 0; i < 2; ++i) {
    uint32_t value = 0;
    if (!SendHeader(MakeStorageValueRequest(static_cast<uint16_t>(firstIndex + i))) || !ReadResult(&value)) return;
    *outs[i] = value;
  }
}

int CCommandSock::SendBackupOpen() { return SendHeader(MakeSearchBackupOpenRequest()) ? 0 : -1; }

int32_t CCommandSock::SendBackupChannels(uint32_t mask) {
  uint32_t value = 0;
  if (!SendHeader(MakeSearchBackupChannelsRequest(mask)) || !ReadResult(&value)) return -1;
  return static_cast<int32_t>(value);
}

// Same request as SendPlaybackTime, but with 0 and -1 as results, because the backup sequence
// tests for -1.
int CCommandSock::SendBackupTime(uint32_t time) { return SendHeader(MakePlaybackTimeRequest(time)) ? 0 : -1; }

int CCommandSock::SendBackupControl(bool on) { return SendHeader(MakeSearchBackupControlRequest(on)) ? 0 : -1; }

int CCommandSock::SendKeyFrameOnly(uint32_t on) { return SendHeader(MakeKeyFramesOnlyRequest(on != 0)) ? 0 : -1; }

// ---- Transport ---------------------------------------------------------------------------------

bool CCommandSock::Aborted(DWORD waitMs) {
  HANDLE handles[2] = {worker_.events[0], cancel_};
  // Watches for the worker's stop and for Close(). The wait time doubles as the pause between
  // retries: 0 only looks, 1 yields for about a millisecond. A failed wait also counts as aborted.
  return WaitForMultipleObjects(2, handles, FALSE, waitMs) != WAIT_TIMEOUT;
}

bool CCommandSock::SendHeader(const CommandHeader& header) {
  uint8_t bytes[kCommandHeaderSize];
  EncodeCommandHeader(header, bytes, sizeof bytes);
  return SendWhole(bytes, sizeof bytes);
}

bool CCommandSock::SendWhole(const uint8_t* data, size_t n) {
  if (jobSocket_ == INVALID_SOCKET) return false;
  size_t sent = 0;
  DWORD lastProgress = GetTickCount();
  while (sent < n) {
    if (Aborted(0)) return false;
    const int r = send(jobSocket_, reinterpret_cast<const char*>(data + sent), static_cast<int>(n - sent), 0);
    if (r > 0) {
      sent += static_cast<size_t>(r);
      lastProgress = GetTickCount();
      continue;
    }
    if (r == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) {
      // The unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10
      // gives 32 ms.
      if (GetTickCount() - lastProgress >= replyTimeoutMs_ || Aborted(1)) return false;
      continue;
    }
    return false;
  }
  return true;
}

// Waits until n bytes are buffered without taking them out. Arriving bytes restart the timeout, so
// a slow reply may take longer than the limit in total. n must be small enough for the receive
// buffer to hold.
bool CCommandSock::WaitForBytes(size_t n) {
  if (jobSocket_ == INVALID_SOCKET) return false;
  DWORD lastProgress = GetTickCount();
  u_long seen = 0;
  for (;;) {
    u_long avail = 0;
    if (ioctlsocket(jobSocket_, FIONREAD, &avail) != 0) return false;
    if (avail >= n) return true;
    if (avail != seen) {
      seen = avail;
      lastProgress = GetTickCount();
    }
    if (avail == 0) {
      // Readable with nothing to read: the recorder has closed the connection.
      fd_set readable;
      FD_ZERO(&readable);
      FD_SET(jobSocket_, &readable);
      timeval now = {0, 0};
      if (select(0, &readable, nullptr, nullptr, &now) > 0) {
        // Data may have arrived between the first count and select, so the count is taken again
        // before the connection is declared closed.
        if (ioctlsocket(jobSocket_, FIONREAD, &avail) != 0 || avail == 0) return false;
        continue;
      }
    }
    if (GetTickCount() - lastProgress >= replyTimeoutMs_ || Aborted(1)) return false;
  }
}

bool CCommandSock::ReceiveExact(uint8_t* dst, size_t n) {
  size_t got = 0;
  DWORD lastProgress = GetTickCount();
  while (got < n) {
    if (Aborted(0)) return false;
    // Asks for no more than is still missing, so bytes of a following reply stay in the socket.
    const int r = recv(jobSocket_, reinterpret_cast<char*>(dst + got), static_cast<int>(n - got), 0);
    if (r > 0) {
      got += static_cast<size_t>(r);
      lastProgress = GetTickCount();
      continue;
    }
    if (r == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) {
      if (GetTickCount() - lastProgress >= replyTimeoutMs_ || Aborted(1)) return false;
      continue;
    }
    return false;  // closed (0) or failed
  }
  return true;
}

bool CCommandSock::ReadReply(size_t n) {
  if (n > sizeof replyBuf_) return false;
  return WaitForBytes(n) && ReceiveExact(replyBuf_, n);
}

bool CCommandSock::ReadResult(uint32_t* value) {
  return ReadReply(kResultReplySize) && ParseResultReply(replyBuf_, kResultReplySize, value);
}

// Returns without waiting, so the value must be a plain number and not the address of something
// the job owns.
void CCommandSock::PostNotify(uint32_t code, int32_t value) {
  PostToWindow(WM_CMDSOCK_NOTIFY, code, static_cast<LPARAM>(value));
}

void CCommandSock::SendNotify(uint32_t code, int32_t value) {
  SendToWindow(WM_CMDSOCK_NOTIFY, code, static_cast<LPARAM>(value));
}

void CCommandSock::SendToWindow(UINT msg, WPARAM wParam, LPARAM lParam) {
  // Blocks the worker until the window has handled the message. Do not call it with sockLock_
  // held: a handler that calls Close() would wait for that lock while the worker waits for the
  // handler.
  if (notifyWindow_ != nullptr) SendMessageW(notifyWindow_, msg, wParam, lParam);
}

void CCommandSock::PostToWindow(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (notifyWindow_ != nullptr) PostMessageW(notifyWindow_, msg, wParam, lParam);
}

}  // namespace vesmira
