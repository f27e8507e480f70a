// One backup writer: an AVI file and its SAMI captions beside it, a queue buffer that the media
// threads push video frames and audio blocks into, and a writer thread that turns them into one
// second of video chunks, audio and a caption per second of recording time.
//
// Calling order per file (window thread unless said): error window, Open, BackupState, the
// time-range and daylight-saving setters; at the first frame (pushing thread) SetVideoStandard,
// SetVideo, AddAudioTrack, Start; then pushes; Close and BackupState -1 at the end.
#pragma once

#include <windows.h>

#include <cstdint>

#include "backup/core/avi_file.h"
#include "backup/core/backup_naming.h"
#include "backup/core/backup_queue.h"
#include "backup/core/backup_second_writer.h"
#include "backup/win/win32_file_sink.h"
#include "com/critical_section.h"
#include "control/win/thread_block.h"
#include "net/core/frame_record.h"

namespace vesmira {

constexpr int32_t kBackupIdle = -1;
constexpr int32_t kBackupLive = 0;
constexpr int32_t kBackupTimeRange = 1;
constexpr int32_t kBackupSearch = 2;

class CAVIFile {
 public:
  CAVIFile();
  virtual ~CAVIFile();
  CAVIFile(const CAVIFile&) = delete;
  CAVIFile& operator=(const CAVIFile&) = delete;

  // Creates prefix + "avi" and prefix + "smi" (an older file of this writer is finished first)
  // and starts the writer thread. 1, or 0 with nothing left behind.
  int Open(const wchar_t* prefix);
  // Ends the writer thread, finishes and closes both files; deletes them when no video frame
  // was pushed since Open. Safe without a file and when called again.
  void Close();
  // Empties the queue and lets pushes in; the writer thread takes its frame rate and switch
  // time now. Nothing happens without an open file whose video format and track are set.
  void Start();
  // The setup at the first frame in one step that a Close on another thread cannot split:
  // video standard, video format, the mu-law track (unless the file has one) and Start.
  // 1 when the writer was started by this call.
  int SetUpAndStart(int32_t standard, int32_t width, int32_t height, double frames_per_second,
                    const char fourcc[4]);

  // Pushing threads; safe against a Close on another thread (which Open and Close are not
  // against each other). A writer that is not started takes nothing (-1 and 0 then).
  // The record's head and its data: 0 when queued, -1 for a null record or when refused.
  int PushVideoFrame(const FrameRecord* record);
  // 1 when queued, 0 for null data or when refused. Audio does not count as a pushed frame.
  int PushAudio(const uint8_t* data, uint32_t length, const SYSTEMTIME* time);

  // Writer thread.
  int PopEntry(BackupSlot* slot);
  int32_t PendingBytes();

  void SetDstMode(int32_t mode);
  void SetStartTime(const SYSTEMTIME* time);
  uint32_t GetStartTime() const;
  void SetEndTime(const SYSTEMTIME* time);
  uint32_t GetEndTime() const;
  void SetDstSwitchTime(const SYSTEMTIME* time);
  void SetVideoStandard(int32_t standard) { video_standard_ = standard; }
  // The AVI file handle, or INVALID_HANDLE_VALUE when no file is open.
  HANDLE GetFileHandle() const;

  // Format and track of the file, set at the first frame before Start. 1, or 0 without a file.
  int SetVideo(int32_t width, int32_t height, double frames_per_second, const char fourcc[4]);
  int AddAudioTrack(int32_t channels, int32_t samples_per_second, int32_t bits_per_sample,
                    int32_t format_tag, int32_t kilobit_rate);
  // Writer thread: one chunk each; 1, or 0 when not open or refused (reported to the error
  // window as WM_AVI_WRITE_ERROR).
  int WriteVideo(const uint8_t* data, uint32_t length, int key);
  int WriteAudio(const uint8_t* data, uint32_t length);

  bool IsOpen() const { return open_ > 0; }
  bool IsStarted() const { return InterlockedCompareExchange(&started_, 0, 0) != 0; }
  uint32_t PushedFrames() const { return pushed_frames_; }

  // -1 idle, 0 live, 1 time-range, 2 search; set by the flows, read by the pushing threads.
  volatile LONG BackupState = kBackupIdle;
  // Receives WM_AVI_WRITE_ERROR; set before Open.
  HWND ErrorWindow = nullptr;
  // Largest size of a file; SetAvibackupSize sets it for all writers.
  volatile uint32_t SizeLimit = AVI_MAX_LEN;

 private:
  // The second writer's view of this writer's files.
  class Output : public BackupChunkOutput {
   public:
    explicit Output(CAVIFile* owner) : owner_(owner) {}
    bool WriteVideo(const uint8_t* data, uint32_t length, bool key) override;
    bool WriteAudio(const uint8_t* data, uint32_t length) override;
    void WriteCaption(const char* text, size_t length) override;
    bool Stopping() override;

   private:
    CAVIFile* owner_;
  };

  static unsigned __stdcall WriterThreadProc(void* self);
  void WriterThread();
  bool WriteSami(const char* text, size_t length);
  bool CreateFiles(const wchar_t* prefix);
  void ReportWriteError(const char* text);

  HANDLE sami_ = nullptr;
  AviFileState* avi_ = nullptr;
  Win32FileSink avi_sink_;
  uint8_t header_[kAviHeaderBytes] = {};
  wchar_t avi_path_[kBackupNameChars] = {};
  wchar_t sami_path_[kBackupNameChars] = {};
  ThreadBlock thread_ = {};
  volatile LONG video_standard_ = 0;
  SYSTEMTIME start_time_ = {};
  SYSTEMTIME end_time_ = {};
  SYSTEMTIME switch_time_ = {};
  mutable volatile LONG started_ = 0;
  LONG accepting_ = 0;  // under push_lock_: 1 from a successful Open until Close begins
  volatile LONG dst_mode_ = 0;
  CBackupQueue queue_;
  // Held by a push from its started test to the wake of the thread, by Start and the format
  // setters, and by Close while it shuts them out: none of them touches the thread's events or
  // the file state while Close takes them apart.
  CCriticalSection push_lock_;
  Output output_{this};
  CBackupSecondWriter seconds_{&output_};
  uint32_t pushed_frames_ = 0;
  int32_t open_ = 0;
};

}  // namespace vesmira
