// The backup flows: the five backup methods, the frame writer and audio hand-over that the
// media-stream thread calls, and the stops. Every use of a writer (test, setup, push, open,
// close) happens under m_BackupLock, so a writer is never used while another thread closes it;
// nothing sends to the window while the lock is held.
#include <algorithm>
#include <cstdint>
#include <new>

#include "backup/core/backup_naming.h"
#include "backup/core/backup_video_format.h"
#include "backup/win/cavi_file.h"
#include "control/core/notify_codes.h"
#include "control/core/private_messages.h"
#include "control/core/stream_classify.h"
#include "control/object/method_frame.h"
#include "control/object/vesmira_ctrl_hdd.h"
#include "control/win/create_directories.h"
#include "control/win/time_win.h"
#include "media/win/zan_decoder.h"
#include "net/win/command_job.h"

namespace vesmira {

namespace {

// Frames of a time-range backup whose time lies this close to its start set the writers up.
constexpr int64_t kSetupWindowSeconds = 14;
// A time-range backup's files run on this long past the end time.
constexpr int64_t kEndGraceSeconds = 20;

// The struct is zeroed first, so no field is left undefined whatever the conversion writes.
SYSTEMTIME SystemTimeOf(uint32_t seconds) {
  SYSTEMTIME st = {};
  UnixTimeToSystemTime(seconds, &st);
  return st;
}

// A negative count becomes 0, so loops over it do nothing and a test such as ch >= limit refuses
// each channel. A count above kChannels is cut to it, which keeps the result usable as a bound for
// m_pAviFiles.
int32_t ChannelLimit(int32_t video_channels) { return std::min<int32_t>(std::max<int32_t>(video_channels, 0), kChannels); }

}  // namespace

// Only empty slots are filled, so a repeated call keeps existing writers. A failed allocation
// leaves null, which is why users of the array test each slot.
void CVesmira_Ctrl_Hdd::CreateBackupWriters() {
  for (auto*& w : m_pAviFiles) {
    if (!w) w = new (std::nothrow) CAVIFile();
  }
}

// Each file is closed before its writer goes. BackupAudio looks its slot up under the same lock,
// so it finds either a whole writer or null.
void CVesmira_Ctrl_Hdd::DeleteBackupWriters() {
  CCritSecLock guard(m_BackupLock);
  for (auto*& w : m_pAviFiles) {
    if (w) w->Close();
    delete w;
    w = nullptr;
  }
}

// The caller must hold m_BackupLock. Every channel is closed whatever kind of backup it runs, and
// -1 in m_SearchBackupWriter means that no writer serves a search backup.
void CVesmira_Ctrl_Hdd::CloseBackupWritersLocked() {
  for (CAVIFile* w : m_pAviFiles) {
    if (!w) continue;
    w->Close();
    InterlockedExchange(&w->BackupState, kBackupIdle);
  }
  m_SearchBackupWriter = -1;
}

// The inner block releases the lock before the event reaches the host. The event fires even when
// no backup was running.
void CVesmira_Ctrl_Hdd::StopAllBackups() {
  {
    CCritSecLock guard(m_BackupLock);
    CloseBackupWritersLocked();
  }
  Fire_Ctrl_Notify(kNotifyBackupStopped, 0, 0);
}

// Reads the states without taking m_BackupLock, which is why they are changed with
// InterlockedExchange elsewhere.
bool CVesmira_Ctrl_Hdd::TimeRangeBackupRunning() {
  for (CAVIFile* w : m_pAviFiles) {
    if (w && w->BackupState == kBackupTimeRange) return true;
  }
  return false;
}

bool CVesmira_Ctrl_Hdd::BackupWriterStarted(int channel) {
  if (channel < 0 || channel >= kChannels) return false;
  CAVIFile* w = m_pAviFiles[channel];
  return w && w->IsStarted();
}

// ---- methods ----

STDMETHODIMP CVesmira_Ctrl_Hdd::LiveAvibackup(LONG mask, LONG begin, BSTR path, LONG start) {
  VZ_METHOD_BEGIN
  if (!start) {
    // A stop takes no notice of mask or path: it ends the backups of all channels and kinds.
    StopAllBackups();
    return S_OK;
  }
  wchar_t resolved[kConfinedPathChars];
  const wchar_t* base = HostFileName(path, ControlFolder::kBackups, resolved);
  if (!base) return S_FALSE;
  if (!m_pControlSock || !m_pCommandSock || !m_pDataSock) return S_FALSE;
  const uint32_t t = static_cast<uint32_t>(begin);
  wchar_t folder[kBackupNameChars];
  // A folder name that cannot be built ends the call with S_OK, while a refused path or a missing
  // socket gives S_FALSE.
  if (!LiveBackupFolder(base, t, folder)) return S_OK;
  CreateDirectories(folder);
  const int32_t limit = ChannelLimit(DvrVideoChannels());
  CCritSecLock guard(m_BackupLock);
  for (int32_t k = 0; k < limit; ++k) {
    CAVIFile* w = m_pAviFiles[k];
    // Bit k selects channel k: mask 5 starts channels 0 and 2. A channel without a writer or with
    // its bit clear is passed over and the rest go on.
    if (!w || !(static_cast<uint32_t>(mask) & (1u << k))) continue;
    wchar_t prefix[kBackupNameChars];
    if (!LiveBackupPrefix(folder, t, k, prefix) || !BackupNamesFree(prefix)) continue;
    w->ErrorWindow = m_hWnd;
    w->Open(prefix);  // a writer that fails to open gets no file and no frames
    InterlockedExchange(&w->BackupState, kBackupLive);
  }
  return S_OK;
  VZ_METHOD_END(S_FALSE)
}

STDMETHODIMP CVesmira_Ctrl_Hdd::NetworkPbAvibackup(LONG mask, LONG start_time, LONG end_time, BSTR path,
                                                   INT dls_type, LONG dls, LONG start) {
  VZ_METHOD_BEGIN
  IVesmira_Ctrl_Hdd* self = static_cast<IVesmira_Ctrl_Hdd*>(this);
  if (!start) {
    StopAllBackups();
    // The playback feeds a time-range backup, so stopping the backup turns it off as well.
    self->SetNetworkPlayback(0, 0);
    m_BackupPercent = 0;
    return S_OK;
  }
  wchar_t resolved[kConfinedPathChars];
  const wchar_t* base = HostFileName(path, ControlFolder::kBackups, resolved);
  if (!base) return S_FALSE;
  if (!m_pControlSock || !m_pCommandSock || !m_pDataSock) return S_FALSE;
  wchar_t folder[kBackupNameChars];
  if (!NetworkPbBackupFolder(base, folder)) return S_OK;
  CreateDirectories(folder);
  const SYSTEMTIME st_start = SystemTimeOf(static_cast<uint32_t>(start_time));
  const SYSTEMTIME st_end = SystemTimeOf(static_cast<uint32_t>(end_time));
  const SYSTEMTIME st_switch = SystemTimeOf(static_cast<uint32_t>(dls));
  const int32_t limit = ChannelLimit(DvrVideoChannels());
  {
    CCritSecLock guard(m_BackupLock);
    for (int32_t k = 0; k < limit; ++k) {
      CAVIFile* w = m_pAviFiles[k];
      if (!w || !(static_cast<uint32_t>(mask) & (1u << k))) continue;
      wchar_t prefix[kBackupNameChars];
      if (!NetworkPbBackupPrefix(base, static_cast<uint32_t>(start_time), k, dls_type, prefix) ||
          !BackupNamesFree(prefix))
        continue;
      w->ErrorWindow = m_hWnd;
      w->Open(prefix);
      // The state changes before the times are set, but AviFrameWriter reads both under this lock
      // and so never sees the new state with the old range.
      InterlockedExchange(&w->BackupState, kBackupTimeRange);
      w->SetStartTime(&st_start);
      w->SetEndTime(&st_end);
      w->SetDstMode(dls_type);
      w->SetDstSwitchTime(&st_switch);
    }
  }
  // Playback is switched off, moved to the start time and switched on again only now, when the
  // writers are armed, so that the first frames of the range find them ready. The lock has been
  // released by then.
  self->SetNetworkPlayback(0, 0);
  self->SetNetworkPlaybackTime(start_time);
  self->SetNetworkPlayback(1, 0);
  m_BackupPercent = 0;
  return S_OK;
  VZ_METHOD_END(S_FALSE)
}

STDMETHODIMP CVesmira_Ctrl_Hdd::BackupToAvi(LONG ch, LONG lstart, LONG lend, BSTR fname, LONG* pRetval) {
  VZ_METHOD_BEGIN
  if (pRetval) *pRetval = 0;
  wchar_t resolved[kConfinedPathChars];
  const wchar_t* name = HostFileName(fname, ControlFolder::kBackups, resolved);
  if (!name) return S_OK;
  wchar_t folder[kBackupNameChars];
  // A name without a folder part is refused: there is no folder to write into.
  if (!BackupToAviFolder(name, folder)) return S_OK;
  CreateDirectories(folder);
  if (!m_pControlSock || !m_pCommandSock || !m_pDataSock) return S_OK;
  // The limit never exceeds kChannels, so a channel that passes is a valid index below. With 4
  // video channels 3 is accepted and 4 refused; before any channels are known all are refused.
  if (ch < 0 || ch >= ChannelLimit(DvrVideoChannels())) return S_OK;
  wchar_t prefix[kBackupNameChars];
  if (!BackupToAviPrefix(name, static_cast<uint32_t>(lstart), ch, prefix) || !BackupNamesFree(prefix)) return S_OK;
  const SYSTEMTIME st_start = SystemTimeOf(static_cast<uint32_t>(lstart));
  const SYSTEMTIME st_end = SystemTimeOf(static_cast<uint32_t>(lend));
  const SYSTEMTIME st_switch = SystemTimeOf(0);
  {
    CCritSecLock guard(m_BackupLock);
    CAVIFile* w = m_pAviFiles[ch];
    if (!w) return S_OK;
    w->ErrorWindow = m_hWnd;
    w->Open(prefix);
    InterlockedExchange(&w->BackupState, kBackupTimeRange);
    w->SetStartTime(&st_start);
    w->SetEndTime(&st_end);
    w->SetDstMode(0);
    w->SetDstSwitchTime(&st_switch);
  }
  IVesmira_Ctrl_Hdd* self = static_cast<IVesmira_Ctrl_Hdd*>(this);
  self->SetNetworkPlayback(0, 0);
  self->SetNetworkPlaybackTime(lstart);
  self->SetNetworkPlayback(1, 0);
  m_BackupPercent = 0;
  return S_OK;
  VZ_METHOD_END(S_OK)
}

namespace {

// Lets both search methods share one body. The pointers are borrowed for the call; a null dls_time
// leaves the writer's switch time as it is.
struct SearchBackupRequest {
  LONG vid_ch;
  LONG aud_ch;
  LONG start_time;
  BSTR path;
  LONG dls;
  const LONG* dls_time;  // SearchAvibackup2 only
  LONG start;
};

}  // namespace

// The body of both search-backup methods; pRetval 1 once the recorder's job is queued.
static LONG RunSearchBackup(CVesmira_Ctrl_Hdd& c, const SearchBackupRequest& r) {
  if (!c.CommandSocketExists()) return 0;
  if (!r.start) {
    c.StopAllBackups();
    // The writers are idle before the recorder is told to stop, so frames that still arrive are
    // dropped by AviFrameWriter.
    c.QueueCommand(kJobSearchBackupStop, [](CommandJob&) {});
    return 1;
  }
  // The writers and the channel mask have 16 channels each.
  if (r.vid_ch < 0 || r.vid_ch >= kChannels || r.aud_ch < 0 || r.aud_ch >= kChannels) return 0;
  wchar_t resolved[kConfinedPathChars];
  const wchar_t* path = c.HostFileName(r.path, ControlFolder::kBackups, resolved);
  if (!path) return 0;
  wchar_t prefix[kBackupNameChars];
  if (!SearchBackupPrefix(path, static_cast<uint32_t>(r.start_time), r.vid_ch, r.dls, prefix) ||
      !c.BackupNamesFree(prefix))
    return 0;
  // Made only after the names were accepted, so a refused prefix creates no folder.
  CreateDirectories(path);
  {
    CCritSecLock guard(c.m_BackupLock);
    CAVIFile* w = c.m_pAviFiles[r.vid_ch];
    if (!w) return 0;
    w->ErrorWindow = c.m_hWnd;
    // A failed open ends the request before the state or m_SearchBackupWriter changes and before a
    // job is queued.
    if (!w->Open(prefix)) return 0;
    InterlockedExchange(&w->BackupState, kBackupSearch);
    c.m_SearchBackupWriter = r.vid_ch;
    if (r.dls_time) {
      const SYSTEMTIME st = SystemTimeOf(static_cast<uint32_t>(*r.dls_time));
      w->SetDstSwitchTime(&st);
    }
    w->SetDstMode(r.dls);
  }
  const uint32_t video = static_cast<uint32_t>(std::max<int32_t>(c.DvrVideoChannels(), 0));
  // Audio bits follow the video bits. With 4 video channels, vid_ch 1 and aud_ch 2, audio gives 1
  // << 6 and video 1 << 1, so the mask is 66. The limit of 48 keeps the shift inside 64 bits (15 +
  // 47 = 62); an audio bit above 31 is lost in the cast to 32 bits.
  const uint64_t audio_bit = video < 48 ? (uint64_t{1} << r.aud_ch) << video : 0;
  const uint32_t mask = static_cast<uint32_t>(audio_bit) | (1u << r.vid_ch);
  c.QueueCommand(kJobSearchBackupStart, [&](CommandJob& j) {
    j.param1 = static_cast<uint32_t>(r.start_time);
    j.param3 = mask;
  });
  return 1;
}

STDMETHODIMP CVesmira_Ctrl_Hdd::SearchAvibackup(LONG vid_ch, LONG aud_ch, LONG start_time, BSTR path, LONG dls,
                                                LONG start, LONG* pRetval) {
  VZ_METHOD_BEGIN
  if (pRetval) *pRetval = 0;
  const LONG r = RunSearchBackup(*this, {vid_ch, aud_ch, start_time, path, dls, nullptr, start});
  if (pRetval) *pRetval = r;
  return S_OK;
  VZ_METHOD_END(S_OK)
}

STDMETHODIMP CVesmira_Ctrl_Hdd::SearchAvibackup2(LONG vid_ch, LONG aud_ch, LONG start_time, BSTR path, LONG dls,
                                                 LONG dls_time, LONG start, LONG* pRetval) {
  VZ_METHOD_BEGIN
  if (pRetval) *pRetval = 0;
  const LONG r = RunSearchBackup(*this, {vid_ch, aud_ch, start_time, path, dls, &dls_time, start});
  if (pRetval) *pRetval = r;
  return S_OK;
  VZ_METHOD_END(S_OK)
}

STDMETHODIMP CVesmira_Ctrl_Hdd::SetAvibackupSize(LONG size) {
  VZ_METHOD_BEGIN
  for (CAVIFile* w : m_pAviFiles) {
    // The value is taken as unsigned, so -1 becomes 4294967295.
    if (w) w->SizeLimit = static_cast<uint32_t>(size);
  }
  return S_OK;
  VZ_METHOD_END(S_OK)
}

// An error on one file stops the backups of all channels.
LRESULT CVesmira_Ctrl_Hdd::OnAviWriteError(UINT, WPARAM, LPARAM, BOOL&) {
  StopAllBackups();
  return 0;
}

// ---- media-stream thread ----

void CVesmira_Ctrl_Hdd::AviFrameWriter(CAVIFile* w, FrameRecord* slot, int32_t, int32_t codec, int32_t is_playback) {
  if (!w || !slot) return;
  int32_t progress = 0;
  bool finished = false;
  {
    CCritSecLock guard(m_BackupLock);
    const LONG state = w->BackupState;
    if (state == kBackupIdle || !w->IsOpen()) return;
    // Signed 64-bit values let the differences below go negative instead of wrapping.
    const int64_t t = slot->time;
    const int64_t start = w->GetStartTime();
    const int64_t end = w->GetEndTime();
    // Each writer takes its format from the first frame of its own channel: channels of one
    // recorder may carry different codecs and sizes.
    const bool setup_frame = state == kBackupLive ||
                             (state == kBackupTimeRange && is_playback && start - t <= kSetupWindowSeconds &&
                              t - start <= kSetupWindowSeconds);
    // Runs until the writer has started. With a start time of 1000, playback frames from 986 to
    // 1014 qualify; other backup states never set up here.
    if (w->PushedFrames() == 0 && !w->IsStarted() && setup_frame) {
      int32_t width = 0;
      int32_t height = 0;
      // The length is capped at the slot size so that the probe stays inside the slot. A failed
      // probe counts as size 0 x 0, not as whatever it left behind.
      if (CZan_Decoder::ProbeSize(slot->data, std::min<uint32_t>(slot->length, kFrameSlotSize), &width, &height) != 0)
        width = height = 0;
      BackupVideoFormat f;
      if (BackupFormatOfFrame(codec, width, height, &f))
        w->SetUpAndStart(f.standard, f.width, f.height, f.frames_per_second, f.fourcc);
    }
    if (!w->IsStarted()) return;
    bool push = false;
    if (state == kBackupLive) {
      push = true;
    } else if (state == kBackupTimeRange) {
      const int32_t percent = static_cast<int32_t>(m_BackupPercent);
      if (t < start || t > end + kEndGraceSeconds) {
        // Frames outside the range end the backup only once progress has been made. Just after the
        // playback is moved, percent is still 0 and stray frames are merely skipped.
        finished = percent >= 1 && percent <= 100;
      } else if (m_OperationMode == 2 && is_playback) {
        // A backup of no length is complete at its start second and over past it.
        const int64_t pct = end > start ? (t - start) * 100 / (end - start) : (t > end ? 101 : 100);
        // For a range of 1000 to 1200, time 1050 gives 25, 1201 still gives 100 by integer
        // division, and 1202 gives 101 and finishes. In a range of 10000 seconds one percent is
        // 100 seconds, so the grace limit ends it first.
        if (pct != percent) {
          m_BackupPercent = static_cast<uint32_t>(pct);
          if (pct >= 1 && pct <= 100) progress = static_cast<int32_t>(pct);
          finished = pct > 100;
        }
        // A frame that leaves the percentage unchanged is still written; the one that finishes the
        // backup is not.
        push = !finished;
      }
    }
    if (push) {
      slot->entry_type = kFrameEntryVideo;
      w->PushVideoFrame(slot);
    }
    if (finished) {
      // The first channel to pass the end closes the files of all channels. Resetting the
      // percentage lets the next backup count from 0.
      CloseBackupWritersLocked();
      m_BackupPercent = 0;
    }
  }
  // SendMessageW waits for the window thread, which may itself be waiting for m_BackupLock in a
  // stop; sending under the lock could deadlock.
  if (progress) SendMessageW(m_hWnd, WM_BACKUP_PROGRESS, 0, progress);
  if (finished) {
    if (CommandSocketOpen())
      QueueCommand(kJobPlaybackControl, [](CommandJob& j) { j.param2 = 0; });
    // Posted, so this thread does not wait for the host's handlers. The host gets the stopped
    // event first, then the finished one, which StopAllBackups never fires.
    PostMessageW(m_hWnd, WM_FIRE_NOTIFY, kNotifyBackupStopped, 0);
    PostMessageW(m_hWnd, WM_FIRE_NOTIFY, kNotifyBackupFinished, 0);
  }
}

void CVesmira_Ctrl_Hdd::BackupAudio(FrameRecord* slot, const uint8_t* payload, uint32_t length) {
  if (!slot || slot->channel >= static_cast<uint32_t>(kChannels)) return;
  CCritSecLock guard(m_BackupLock);
  CAVIFile* w = m_pAviFiles[slot->channel];
  // Audio is dropped until the channel's first video frame has been pushed, so sound never
  // precedes the picture in the file.
  if (!w || !w->IsStarted() || w->BackupState == kBackupIdle || !w->IsOpen() || w->PushedFrames() == 0) return;
  const SYSTEMTIME st = SystemTimeOf(slot->time);
  w->PushAudio(payload, length, &st);
}

}  // namespace vesmira
