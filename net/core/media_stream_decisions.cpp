/*
 * Picks the fate of a finished frame and builds the channel texts without keeping any state; both
 * text functions go through one bounded copy that widens plain characters.
 */
#include "net/core/media_stream_decisions.h"

namespace vesmira {

namespace {

size_t CopyBounded(const char* text, wchar_t* out, size_t capacity) {
  if (out == nullptr || capacity == 0) return 0;
  size_t n = 0;
  // Testing n + 1 keeps room for the terminator: with capacity 5, SEARCH becomes SEAR and 4 is
  // returned.
  for (; text[n] != '\0' && n + 1 < capacity; ++n) out[n] = static_cast<wchar_t>(text[n]);
  out[n] = L'\0';
  return n;
}

}  // namespace

FinishedFrameAction DecideFinishedFrame(bool time_range_backup_running, uint32_t operation_mode,
                                        int is_playback, bool length_matches) {
  if (time_range_backup_running) return FinishedFrameAction::HideForTimeRangeBackup;
  const bool matches_mode = (operation_mode == kOperationModeLive && !is_playback) ||
                            (operation_mode == kOperationModePlayback && is_playback);
  // A mode other than 1 or 2 matches neither kind. Testing this before the length keeps a frame of
  // the wrong kind from resetting the stream.
  if (!matches_mode) return FinishedFrameAction::WaitForKeyFrame;
  if (!length_matches) return FinishedFrameAction::ResetStream;
  return FinishedFrameAction::Deliver;
}

size_t FormatChannelOsdText(int is_playback, bool backup_started, wchar_t* out, size_t capacity) {
  if (is_playback) return CopyBounded("SEARCH", out, capacity);
  return CopyBounded(backup_started ? "LIVE[AVI-backup]" : "LIVE", out, capacity);
}

size_t FormatBlankOsdText(wchar_t* out, size_t capacity) {
  return CopyBounded("                ", out, capacity);
}

}  // namespace vesmira
