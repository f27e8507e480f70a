// Host-fed frames and audio blocks, and the sub-frames of disk playback: the same path as the
// recorder's live stream (frame queues and decode threads, or the audio jitter buffer).
#include <cstring>
#include <new>
#include <vector>

#include "control/core/stream_classify.h"
#include "control/object/method_frame.h"
#include "control/object/vesmira_ctrl_hdd.h"
#include "control/win/time_win.h"
#include "media/win/ddraw_x.h"

namespace vesmira {

namespace {
// Wide enough to cover any stream-state text such as "LIVE".
constexpr wchar_t kBlankOsdText[] = L"        ";

bool ThreeByteStartCodeAt(const uint8_t* d, uint32_t size, uint32_t i) {
  return i + 3 <= size && d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1 && (i == 0 || d[i - 1] != 0);
}

// The decode thread takes a key frame apart at 00 00 00 01 codes, as the recorder sends them.
// Encoders commonly write later NAL units of an access unit with 00 00 01; those get the fourth
// byte here. Inside a NAL unit 00 00 01 cannot occur (emulation prevention), so every one is a
// start code. False when the frame already has only four-byte codes (it is used as it stands).
bool WidenStartCodes(const uint8_t* d, uint32_t size, std::vector<uint8_t>* out) {
  uint32_t narrow = 0;
  for (uint32_t i = 0; i < size; ++i)
    if (ThreeByteStartCodeAt(d, size, i)) ++narrow;
  if (narrow == 0) return false;
  try {
    out->clear();
    out->reserve(static_cast<size_t>(size) + narrow);
  } catch (const std::bad_alloc&) {
    return false;  // the frame goes on as it stands
  }
  for (uint32_t i = 0; i < size; ++i) {
    if (ThreeByteStartCodeAt(d, size, i)) out->push_back(0);
    out->push_back(d[i]);
  }
  return true;
}
}  // namespace

void CVesmira_Ctrl_Hdd::FeedLocalPlayback(const uint8_t* data, uint32_t date, uint32_t millisec, bool audio,
                                          uint32_t size, int32_t channel) {
  if (audio) {
    // Audio of any channel starts the feeder (a running one is kept); only the shown one plays.
    StartAudioPlaybackThread();
    if (data && size && RendererExists() && channel == RendererSelectedChannel()) PushAudio(data, size);
    return;
  }
  if (m_pRenderer) {
    m_pRenderer->MosaicLayout = 16;
    m_pRenderer->SetAllOsdChannelTexts(kBlankOsdText);
  }
  // Nothing to classify or copy.
  if (!data || size == 0) return;
  int key = 0;
  const int kind = ClassifyStreamStart(data, size, &key);
  if (kind == kCodecMpeg4) {
    StopH264DecodeThread();
    if (!m_tbMpeg4Decode.thread) {
      StartMpeg4DecodeThread();
      return;
    }
  } else if (kind == kCodecH264) {
    StopMpeg4DecodeThread();
    if (!H264DecodeRunning()) {
      StartH264DecodeThread();
      return;
    }
  }
  std::vector<uint8_t> widened;
  if (kind == kCodecH264 && WidenStartCodes(data, size, &widened)) {
    data = widened.data();
    size = static_cast<uint32_t>(widened.size());
  }
  FrameRecord record = {};
  record.entry_type = kFrameEntryVideo;
  record.channel = static_cast<uint32_t>(channel);
  record.time = date;
  record.key = key ? 1 : 0;
  record.length = size;
  SYSTEMTIME st = {};
  UnixTimeToSystemTime(date, &st);
  static_assert(sizeof st == sizeof record.recording_time, "recording time is laid out like SYSTEMTIME");
  std::memcpy(&record.recording_time, &st, sizeof st);
  record.recording_time.milliseconds = static_cast<uint16_t>(millisec & 0xFFFF);
  record.data = const_cast<uint8_t*>(data);
  PushFrame(&record);
  if (kind == kCodecMpeg4 || kind == kCodecH264) WakeDecodeThread(kind, record.channel);
}

STDMETHODIMP CVesmira_Ctrl_Hdd::SetLocalplaybackData(LONG data, LONG date, LONG millisec, LONG bAudio, LONG size,
                                                     LONG /*bKey*/, LONG ch) {
  VZ_METHOD_BEGIN
  if (RefusesAddressMethod(36)) return S_FALSE;
  // The host passes the address of its bytes as a 32-bit number.
  const auto* bytes = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(static_cast<ULONG>(data)));
  // A negative size names no bytes.
  const uint32_t length = size > 0 ? static_cast<uint32_t>(size) : 0;
  FeedLocalPlayback(bytes, static_cast<uint32_t>(date), static_cast<uint32_t>(millisec), bAudio != 0, length, ch);
  return S_OK;
  VZ_METHOD_END(S_OK)
}

}  // namespace vesmira
