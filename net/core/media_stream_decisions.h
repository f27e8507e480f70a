// The media-stream thread's own decisions about what the cutter hands it: what becomes of a
// finished frame, which on-screen text a channel gets, where audio goes. Pure functions, so that
// the thread itself only carries them out.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vesmira {

constexpr uint32_t kOperationModeLive = 1;
constexpr uint32_t kOperationModePlayback = 2;

constexpr size_t kOsdChannelTextSize = 30;  // characters of one OsdChannelTexts entry, NUL included
constexpr size_t kOsdBlankLength = 16;

enum class FinishedFrameAction {
  HideForTimeRangeBackup,  // a time-range backup runs: clear the renderer, show nothing
  WaitForKeyFrame,         // the packet's kind does not match the mode: the channel waits
  ResetStream,             // the frame's length differs from the length its start announced
  Deliver,                 // live callback, frame queue, wake the codec's decode thread
};

// After the backup writer has had the frame, in this order: a running time-range backup, then the
// mode (live packets in mode 1, playback packets in mode 2), then the announced length.
FinishedFrameAction DecideFinishedFrame(bool time_range_backup_running, uint32_t operation_mode,
                                        int is_playback, bool length_matches);

// "SEARCH" in playback; live "LIVE", or "LIVE[AVI-backup]" while the channel's backup writer is
// started. Written bounded by capacity (truncated, always terminated); returns the length.
size_t FormatChannelOsdText(int is_playback, bool backup_started, wchar_t* out, size_t capacity);

// The text every channel gets when the view switches between live and playback: 16 blanks.
size_t FormatBlankOsdText(wchar_t* out, size_t capacity);

// Audio plays (and reaches the host's audio event) only for the selected channel.
inline bool AudioGoesToPlayer(int channel, int selected_channel) {
  return channel == selected_channel;
}

}  // namespace vesmira
