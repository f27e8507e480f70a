// The SAMI caption file beside each backup AVI: a head, one caption per written second with the
// recording date and time, gap notes, a tail. Texts are ANSI bytes without terminators.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "control/core/time_convert.h"

namespace vesmira {

// Daylight-saving types the backup methods take (DstMode). Only 1-5 change anything.
constexpr int32_t kDstNone = 0;

// The time a caption prints for recording time t (seconds since 1970) under a DstMode, with S
// the switch time, and whether its hour carries the prime mark of the repeated hour.
struct SamiClock {
  uint32_t seconds;
  bool primed;
};
SamiClock SamiCaptionClock(int32_t dst_mode, uint32_t t, uint32_t switch_time);

// Head of the file with title_ansi (the file name prefix) as its title, whatever its length.
std::string SamiHead(const char* title_ansi);
extern const char kSamiTail[];  // "</BODY>\r\n</SAMI>\r\n"

// Room for any caption line with its terminator.
constexpr size_t kSamiCaptionMax = 192;

// The first caption of a file, at start_seconds, for the recording time `when`.
size_t SamiFirstCaption(int64_t start_seconds, const CivilTime& when, int32_t dst_mode,
                        uint32_t switch_time, char out[kSamiCaptionMax]);
// The caption of each later second: its time, the frames of the second before and whether it
// had audio.
size_t SamiSecondCaption(int64_t start_seconds, const CivilTime& when, int32_t dst_mode,
                         uint32_t switch_time, uint32_t frames, bool audio,
                         char out[kSamiCaptionMax]);
// The note of a gap of `seconds` without recording, at start_milliseconds.
size_t SamiGapCaption(int64_t start_milliseconds, int64_t seconds, char out[kSamiCaptionMax]);

}  // namespace vesmira
