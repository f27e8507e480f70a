#include "backup/win/cavi_file.h"

#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "backup/core/sami_text.h"
#include "control/core/private_messages.h"
#include "control/win/thread_kit.h"
#include "control/win/time_win.h"

namespace vesmira {

namespace {

constexpr int kStopEvent = 0;
constexpr int kDataEvent = 1;

HANDLE CreateNewFile(const wchar_t* name) {
  // Others may read the file while it grows but not write to it; an existing file of this name is
  // emptied.
  const HANDLE h = CreateFileW(name, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
  return h;
}

bool WriteWhole(HANDLE file, const void* data, size_t length) {
  const char* p = static_cast<const char*>(data);
  while (length > 0) {
    // WriteFile takes a 32-bit count, so larger buffers go out in pieces of at most 256 MB. A
    // partial write continues where it stopped; a write of zero bytes counts as failure, or the
    // loop would never end.
    const DWORD chunk = length > 0x10000000u ? 0x10000000u : static_cast<DWORD>(length);
    DWORD written = 0;
    if (!WriteFile(file, p, chunk, &written, nullptr) || written == 0) return false;
    p += written;
    length -= written;
  }
  return true;
}

// The prefix in the thread's ANSI code page, as the captions' title.
std::string AnsiTitle(const wchar_t* prefix) {
  // The size includes the terminator, so 1 means an empty prefix and 0 a failed conversion; both
  // give an empty title.
  const int bytes = WideCharToMultiByte(CP_THREAD_ACP, 0, prefix, -1, nullptr, 0, nullptr, nullptr);
  if (bytes <= 1) return std::string();
  std::vector<char> text(static_cast<size_t>(bytes));
  if (WideCharToMultiByte(CP_THREAD_ACP, 0, prefix, -1, text.data(), bytes, nullptr, nullptr) <= 0)
    return std::string();
  return std::string(text.data());
}

uint32_t Seconds(const SYSTEMTIME& t) {
  uint32_t s = 0;
  SystemTimeToUnix(&t, &s);
  return s;
}

}  // namespace

// PushAudio copies a SYSTEMTIME byte for byte into a CivilTime, so the field order has to match as
// well as the size checked here.
static_assert(sizeof(CivilTime) == sizeof(SYSTEMTIME), "recording times travel as SYSTEMTIME");

CAVIFile::CAVIFile() = default;

// The thread uses the queue, the second writer and the file state, so it must end before these
// members are destroyed.
CAVIFile::~CAVIFile() { Close(); }

// Stops at the first step that fails and undoes nothing itself: Open then calls Close, which
// cleans up whatever the members record by that point.
bool CAVIFile::CreateFiles(const wchar_t* prefix) {
  wchar_t avi[kBackupNameChars];
  wchar_t smi[kBackupNameChars];
  // A name past the Windows path limit is refused rather than cut to another name.
  if (!BackupFileNames(prefix, avi, smi)) return false;
  avi_ = AviCreateState(&avi_sink_);
  if (avi_ == nullptr) return false;

  avi_sink_.handle = CreateNewFile(avi);
  if (avi_sink_.handle == INVALID_HANDLE_VALUE) return false;
  // Only a file this writer created is ever deleted by it.
  std::wcscpy(avi_path_, avi);
  std::memset(header_, 0, sizeof header_);
  // Written before any chunk, so that the header's room lies at the front of the file; Close
  // passes the same buffer to AviFinishFile.
  if (AviWritePlaceholder(avi_, header_) != 0) return false;

  const HANDLE sami = CreateNewFile(smi);
  if (sami == INVALID_HANDLE_VALUE) return false;
  sami_ = sami;
  std::wcscpy(sami_path_, smi);
  const std::string head = SamiHead(AnsiTitle(prefix).c_str());
  return WriteSami(head.data(), head.size());
}

int CAVIFile::Open(const wchar_t* prefix) {
  Close();
  avi_path_[0] = sami_path_[0] = L'\0';
  if (prefix == nullptr || !queue_.Allocated()) return 0;
  if (!CreateFiles(prefix) ||
      !StartWorker(thread_, 1, &CAVIFile::WriterThreadProc, this, false)) {
    Close();
    return 0;
  }
  // Each file starts without daylight saving: only the flow that opened it sets its own.
  SetDstMode(kDstNone);
  switch_time_ = SYSTEMTIME{};
  CCritSecLock lock(push_lock_);
  open_ = 1;
  accepting_ = 1;
  return 1;
}

void CAVIFile::Close() {
  {
    // From here on no push or Start reaches the thread's events.
    CCritSecLock lock(push_lock_);
    accepting_ = 0;
    InterlockedExchange(&started_, 0);
  }
  // The stop happens outside the lock, so a push arriving meanwhile is refused at once instead of
  // blocking.
  if (thread_.thread != nullptr) StopWorkerPolled(thread_, false);
  InterlockedExchange(&started_, 0);
  // CreateFiles makes the AVI state before either file, so without it there is nothing to finish
  // or delete.
  if (avi_ == nullptr) {
    open_ = 0;
    return;
  }
  if (avi_sink_.handle != INVALID_HANDLE_VALUE) {
    AviFinishFile(avi_, header_);  // what was written stays usable whatever this returns
    CloseHandle(avi_sink_.handle);
    avi_sink_.handle = INVALID_HANDLE_VALUE;
  }
  AviDeleteState(avi_);
  avi_ = nullptr;
  if (sami_ != nullptr) {
    WriteSami(kSamiTail, std::strlen(kSamiTail));
    CloseHandle(sami_);
    sami_ = nullptr;
  }
  // Counts queued frames, not written ones, so a file with audio alone is deleted. Both handles
  // were opened without delete sharing and must be closed before this.
  if (pushed_frames_ == 0) {
    if (avi_path_[0] != L'\0') DeleteFileW(avi_path_);
    if (sami_path_[0] != L'\0') DeleteFileW(sami_path_);
  }
  pushed_frames_ = 0;
  open_ = 0;
}

void CAVIFile::Start() {
  CCritSecLock lock(push_lock_);
  // A file without its format would get chunks under a header that describes nothing.
  if (accepting_ == 0 || avi_->video_fourcc[0] == '\0' || avi_->track_count < 1) return;
  // The order matters: the queue is emptied before the thread may pop, and started_ is set before
  // the event, because the thread ignores a wake while the flag is 0.
  queue_.Reset();
  InterlockedExchange(&started_, 1);
  SetEvent(thread_.events[kDataEvent]);  // the thread takes its frame rate and switch time
}

int CAVIFile::SetUpAndStart(int32_t standard, int32_t width, int32_t height, double frames_per_second,
                            const char fourcc[4]) {
  // SetVideo, AddAudioTrack and Start take this lock again on the same thread, so it has to stay
  // recursive.
  CCritSecLock lock(push_lock_);
  if (accepting_ == 0 || IsStarted()) return 0;
  SetVideoStandard(standard);
  SetVideo(width, height, frames_per_second, fourcc);
  // One channel of 8000 samples at 8 bits makes the 64 kilobits per second given last.
  if (avi_->track_count == 0) AddAudioTrack(1, 8000, 8, 7, 64);
  Start();
  // Start returns nothing, so the flag tells the outcome; a format that was not accepted leaves it
  // at 0.
  return IsStarted() ? 1 : 0;
}

int CAVIFile::PushVideoFrame(const FrameRecord* record) {
  if (record == nullptr) return -1;
  BackupEntryHead head;
  head.type = kBackupEntryVideo;  // whatever the slot's first field held
  head.channel = record->channel;
  head.time = record->time;
  head.key = record->key;
  head.length = record->length;
  head.when = record->recording_time;
  CCritSecLock lock(push_lock_);
  if (!IsStarted()) return -1;
  // A file starts at a key frame. Frames before it are not counted, so audio waits for it and
  // a file that never gets one is deleted.
  if (pushed_frames_ == 0 && head.key == 0) return -1;
  // Refused whole when larger than a slot or when the writer thread fell behind.
  if (!queue_.Append(head, record->data)) return -1;
  ++pushed_frames_;
  SetEvent(thread_.events[kDataEvent]);
  return 0;
}

// Success is 1 here, while PushVideoFrame returns 0 for it. A null time leaves the entry's time
// all zeros.
int CAVIFile::PushAudio(const uint8_t* data, uint32_t length, const SYSTEMTIME* time) {
  if (data == nullptr) return 0;
  BackupEntryHead head = {};
  head.type = kBackupEntryAudio;
  head.length = length;
  if (time != nullptr) std::memcpy(&head.when, time, sizeof head.when);
  CCritSecLock lock(push_lock_);
  if (!IsStarted()) return 0;
  if (!queue_.Append(head, data)) return 0;
  SetEvent(thread_.events[kDataEvent]);
  return 1;
}

int CAVIFile::PopEntry(BackupSlot* slot) { return queue_.Pop(slot) ? 1 : 0; }

int32_t CAVIFile::PendingBytes() { return queue_.PendingBytes(); }

void CAVIFile::SetDstMode(int32_t mode) {
  dst_mode_ = mode;
  seconds_.SetDstMode(mode);
}

void CAVIFile::SetStartTime(const SYSTEMTIME* time) {
  if (time != nullptr) start_time_ = *time;
}

uint32_t CAVIFile::GetStartTime() const { return Seconds(start_time_); }

void CAVIFile::SetEndTime(const SYSTEMTIME* time) {
  if (time != nullptr) end_time_ = *time;
}

uint32_t CAVIFile::GetEndTime() const { return Seconds(end_time_); }

// The captions get this value through Begin at the thread's first wake after Start, so a later
// change does not reach them for this file.
void CAVIFile::SetDstSwitchTime(const SYSTEMTIME* time) {
  if (time != nullptr) switch_time_ = *time;
}

HANDLE CAVIFile::GetFileHandle() const {
  return avi_ != nullptr ? avi_sink_.handle : INVALID_HANDLE_VALUE;
}

// The setup runs on a pushing thread: under the push lock, so that a Close on another thread
// cannot take the file away in between.
int CAVIFile::SetVideo(int32_t width, int32_t height, double frames_per_second, const char fourcc[4]) {
  CCritSecLock lock(push_lock_);
  if (accepting_ == 0 || fourcc == nullptr) return 0;
  return AviSetVideo(avi_, width, height, frames_per_second, fourcc);
}

int CAVIFile::AddAudioTrack(int32_t channels, int32_t samples_per_second, int32_t bits_per_sample,
                            int32_t format_tag, int32_t kilobit_rate) {
  CCritSecLock lock(push_lock_);
  if (accepting_ == 0) return 0;
  return AviAddAudioTrack(avi_, channels, samples_per_second, bits_per_sample, format_tag, kilobit_rate);
}

void CAVIFile::ReportWriteError(const char* text) {
  OutputDebugStringA(text);
  // A null window would post to the writer thread's own queue, which nobody reads.
  if (ErrorWindow != nullptr) PostMessageW(ErrorWindow, WM_AVI_WRITE_ERROR, 0, 0);
}

// SizeLimit is read for each chunk, so a new limit applies from the next one. Each failed chunk
// posts its own message.
int CAVIFile::WriteVideo(const uint8_t* data, uint32_t length, int key) {
  if (open_ <= 0 || avi_ == nullptr) return 0;
  if (AviWriteVideo(avi_, data, length, key, SizeLimit) == 1) return 1;
  ReportWriteError("avi -> avi_write_data(video) err\n");
  return 0;
}

int CAVIFile::WriteAudio(const uint8_t* data, uint32_t length) {
  if (open_ <= 0 || avi_ == nullptr) return 0;
  if (AviWriteAudio(avi_, data, length, SizeLimit) == 1) return 1;
  ReportWriteError("avi -> avi_write_data(audio) err\n");
  return 0;
}

bool CAVIFile::WriteSami(const char* text, size_t length) {
  return sami_ != nullptr && WriteWhole(sami_, text, length);
}

bool CAVIFile::Output::WriteVideo(const uint8_t* data, uint32_t length, bool key) {
  return owner_->WriteVideo(data, length, key ? 1 : 0) == 1;
}

bool CAVIFile::Output::WriteAudio(const uint8_t* data, uint32_t length) {
  return owner_->WriteAudio(data, length) == 1;
}

void CAVIFile::Output::WriteCaption(const char* text, size_t length) { owner_->WriteSami(text, length); }

bool CAVIFile::Output::Stopping() { return WorkerStopRequested(owner_->thread_); }

unsigned __stdcall CAVIFile::WriterThreadProc(void* self) {
  static_cast<CAVIFile*>(self)->WriterThread();
  return 0;
}

void CAVIFile::WriterThread() {
  InterlockedExchange(&thread_.running, 1);
  HANDLE events[2] = {thread_.events[kStopEvent], thread_.events[kDataEvent]};
  for (;;) {
    // With both set the stop event wins: the lowest index is reported.
    const DWORD r = WaitForMultipleObjects(2, events, FALSE, INFINITE);
    // A failed wait ends the thread as well, rather than looping on the error.
    if (r != WAIT_OBJECT_0 + kDataEvent) break;
    if (!IsStarted()) continue;
    // Begin succeeds once per thread, since the slots stay until End. After a failure each later
    // wake tries again. An event does not count pushes, so one wake drains the whole queue, unless
    // a stop is requested.
    if (!seconds_.Running() && !seconds_.Begin(video_standard_, Seconds(switch_time_))) {
      continue;  // no memory for the slots: entries wait, and the queue refuses when full
    }
    while (!output_.Stopping() && queue_.Pop(seconds_.NextSlot())) seconds_.Commit();
  }
  seconds_.End();
  // Should the thread end by itself, pushes are refused from here on instead of filling a queue
  // nobody empties.
  InterlockedExchange(&started_, 0);
  // Has to stay last, after the final use of this object's members by the thread.
  WorkerFinished(thread_);
}

}  // namespace vesmira
