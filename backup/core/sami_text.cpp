/*
 * Builds caption text in memory and leaves the writing to the caller. The dated captions share one
 * path: the recording time becomes seconds since 1970, SamiCaptionClock shifts or marks it, and
 * the result is split into calendar fields again and printed into the caller's buffer. No state is
 * kept between calls; the caller puts the head first, then the captions, then the tail.
 */
#include "backup/core/sami_text.h"

#include <cinttypes>
#include <cstdio>

namespace vesmira {

namespace {

constexpr int64_t kHour = 3600;

const char kHead1[] =
    "<SAMI>\r\n<HEAD>\r\n<TITLE> %s </TITLE>\r\n<STYLE TYPE=\"Text/css\">\r\n<!--\r\n"
    "P {margin-left: 29pt; margin-right: 29pt; font-size: 14pt;\r\n";
const char kHead2[] =
    "text-align: center; font-family: tahoma, arial, sans-serif;\r\n"
    "font-weight: bold; color: white; background-color: black;}\r\n";
const char kHead3[] =
    ".SUBTTL {Name: 'Subtitles'; SAMIType: CC;}\r\n-->\r\n</STYLE>\r\n</HEAD>\r\n<BODY>\r\n";

// snprintf returns the length it wanted, not what it stored: a wanted 250 becomes 191, the
// characters really in the buffer, and a formatting error becomes 0.
size_t Finish(int written) {
  if (written < 0) return 0;
  return static_cast<size_t>(written) < kSamiCaptionMax ? static_cast<size_t>(written)
                                                        : kSamiCaptionMax - 1;
}

// The calendar fields a caption prints for `when`, and the prime mark of its hour.
CivilTime CaptionFields(const CivilTime& when, int32_t dst_mode, uint32_t switch_time,
                        bool* primed) {
  uint32_t t = 0;
  CivilToUnix(when, &t);
  const SamiClock clock = SamiCaptionClock(dst_mode, t, switch_time);
  CivilTime fields{};
  UnixToCivil(clock.seconds, &fields);
  *primed = clock.primed;
  return fields;
}

size_t DateCaption(int64_t start_seconds, const CivilTime& when, int32_t dst_mode,
                   uint32_t switch_time, const char* tail, char* out) {
  bool primed = false;
  const CivilTime f = CaptionFields(when, dst_mode, switch_time, &primed);
  // The literal 000 after the number turns seconds into the milliseconds SAMI expects: 12 prints
  // as 12000.
  return Finish(std::snprintf(out, kSamiCaptionMax,
                              "<SYNC Start=%" PRId64 "000><P>%04d/%02d/%02d %02d%s:%02d:%02d%s",
                              start_seconds, f.year, f.month, f.day, f.hour, primed ? "'" : "",
                              f.minute, f.second, tail));
}

}  // namespace

const char kSamiTail[] = "</BODY>\r\n</SAMI>\r\n";

SamiClock SamiCaptionClock(int32_t dst_mode, uint32_t t, uint32_t switch_time) {
  // Signed 64-bit values keep s - kHour from wrapping when the switch time is below 3600, such as
  // 0.
  const int64_t now = t;
  const int64_t s = switch_time;
  int64_t printed = now;
  bool primed = false;
  switch (dst_mode) {
    case 1:
    case 5:
      printed = now + kHour;
      break;
    case 2:
      primed = now < s;
      break;
    case 3:
      // With s = 10000, 6399 prints as 9999, 6400 to 13599 print unshifted with the mark, and from
      // 13600 on the time is plain.
      if (now < s - kHour) printed = now + kHour;
      primed = s - kHour <= now && now < s + kHour;
      break;
    case 4:
      // The switch second itself is not shifted: with s = 10000, 10000 stays and 10001 prints as
      // 13601.
      if (now > s) printed = now + kHour;
      break;
    default:
      break;
  }
  // Past the last second a 32-bit time can hold (in 2106) the clock stays there.
  if (printed > 0xFFFFFFFFll) printed = 0xFFFFFFFFll;
  return SamiClock{static_cast<uint32_t>(printed), primed};
}

std::string SamiHead(const char* title_ansi) {
  std::string head(kHead1, sizeof(kHead1) - 1);
  const size_t at = head.find("%s");
  // The title is spliced in, not formatted, so a percent sign in it stays as it is.
  head.replace(at, 2, title_ansi != nullptr ? title_ansi : "");
  head.append(kHead2, sizeof(kHead2) - 1);
  head.append(kHead3, sizeof(kHead3) - 1);
  return head;
}

size_t SamiFirstCaption(int64_t start_seconds, const CivilTime& when, int32_t dst_mode,
                        uint32_t switch_time, char out[kSamiCaptionMax]) {
  return DateCaption(start_seconds, when, dst_mode, switch_time, "\r\n", out);
}

size_t SamiSecondCaption(int64_t start_seconds, const CivilTime& when, int32_t dst_mode,
                         uint32_t switch_time, uint32_t frames, bool audio,
                         char out[kSamiCaptionMax]) {
  char tail[64];
  // Even a ten-digit frame count fits: 47 characters and the terminator.
  std::snprintf(tail, sizeof tail, "<font color=#6699FF>  %02uFPS  Audio[%s]\r\n",
                static_cast<unsigned>(frames), audio ? "Y" : "N");
  return DateCaption(start_seconds, when, dst_mode, switch_time, tail, out);
}

size_t SamiGapCaption(int64_t start_milliseconds, int64_t seconds, char out[kSamiCaptionMax]) {
  // The start is in milliseconds already, so no zeros are appended here.
  return Finish(std::snprintf(out, kSamiCaptionMax,
                              "<SYNC Start=%" PRId64
                              "><P><FONT color=#FF66FF>No video data. Within %" PRId64
                              " seconds.\r\n",
                              start_milliseconds, seconds));
}

}  // namespace vesmira
