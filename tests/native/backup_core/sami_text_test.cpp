/*
 * Pins down the SAMI subtitle text byte for byte: the caption lines, the clock they print under
 * different daylight-saving modes, and the head and tail around them. Times start as seconds from
 * H, become a CivilTime in At, and go through the caption functions into a fixed buffer whose
 * returned length marks the end of the text. First packs those steps into one call for the
 * daylight-saving table. The tests share no state and may run in any order.
 */
#include "backup/core/sami_text.h"

#include <gtest/gtest.h>

#include <string>

namespace vesmira {
namespace {

constexpr uint32_t kDay = 1268524800;  // 2010-03-14 00:00:00
// H(9, 26, 53) adds 32400 + 1560 + 53 = 34013 seconds to the start of the day.
constexpr uint32_t H(int h, int m = 0, int s = 0) { return kDay + h * 3600 + m * 60 + s; }

CivilTime At(uint32_t t, uint16_t ms = 0) {
  CivilTime c{};
  UnixToCivil(t, &c);
  c.milliseconds = ms;
  return c;
}

// The 500 ms put into the time must not show up: the expected lines have whole seconds and still
// start at 0000.
std::string First(uint32_t t, int32_t mode, uint32_t s) {
  char out[kSamiCaptionMax];
  const size_t n = SamiFirstCaption(0, At(t, 500), mode, s, out);
  return std::string(out, n);
}

TEST(SamiText, CaptionLines) {
  char out[kSamiCaptionMax];
  size_t n = SamiFirstCaption(0, At(H(9, 26, 53)), 0, 0, out);
  EXPECT_EQ(std::string(out, n), "<SYNC Start=0000><P>2010/03/14 09:26:53\r\n");
  // The elapsed argument is in seconds here, so 5 becomes Start=5000, and the 120 ms of the clock
  // time do not move it.
  n = SamiSecondCaption(5, At(H(9, 26, 58), 120), 0, 0, 25, true, out);
  EXPECT_EQ(std::string(out, n),
            "<SYNC Start=5000><P>2010/03/14 09:26:58<font color=#6699FF>  25FPS  Audio[Y]\r\n");
  // The apostrophe after the hour is the mode 2 mark for a time before the switch, here 12:00. The
  // rate is padded to two digits, 5 giving 05FPS.
  n = SamiSecondCaption(3601, At(H(10, 26, 54)), 2, H(12), 5, false, out);
  EXPECT_EQ(std::string(out, n),
            "<SYNC Start=3601000><P>2010/03/14 10':26:54<font color=#6699FF>  05FPS  Audio[N]\r\n");
  // Gap captions take their start in milliseconds already, so 5001 is printed unscaled.
  n = SamiGapCaption(5001, 3, out);
  EXPECT_EQ(std::string(out, n),
            "<SYNC Start=5001><P><FONT color=#FF66FF>No video data. Within 3 seconds.\r\n");
  // Starts past 24 days of milliseconds stay exact.
  n = SamiGapCaption(int64_t{3000000} * 1000 + 1, 4000000000ll, out);
  // Both numbers exceed 2147483647, so signed 32-bit arithmetic or formatting would garble them.
  EXPECT_EQ(std::string(out, n),
            "<SYNC Start=3000000001><P><FONT color=#FF66FF>No video data. Within 4000000000 seconds.\r\n");
}

TEST(SamiText, DaylightSavingClock) {
  const uint32_t s = H(2);  // switch at 02:00
  // The rows sit on the boundaries around the 02:00 switch. Mode 3 adds an hour before 01:00,
  // marks the hour from 01:00 up to 02:59:59 and prints plain time from 03:00. Mode 4 leaves
  // 02:00:00 itself alone and adds the hour one second later. Modes 0 and 7 change nothing.
  struct Case { int32_t mode; uint32_t t; const char* text; } cases[] = {
      {0, H(1, 59, 59), "2010/03/14 01:59:59"},
      {7, H(1, 59, 59), "2010/03/14 01:59:59"},
      {1, H(23, 30), "2010/03/15 00:30:00"},
      {5, H(1), "2010/03/14 02:00:00"},
      {2, H(1, 59, 59), "2010/03/14 01':59:59"},
      {2, H(2), "2010/03/14 02:00:00"},
      {3, H(0, 59, 59), "2010/03/14 01:59:59"},
      {3, H(1), "2010/03/14 01':00:00"},
      {3, H(2, 59, 59), "2010/03/14 02':59:59"},
      {3, H(3), "2010/03/14 03:00:00"},
      {4, H(2), "2010/03/14 02:00:00"},
      {4, H(2, 0, 1), "2010/03/14 03:00:01"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(First(c.t, c.mode, s), std::string("<SYNC Start=0000><P>") + c.text + "\r\n")
        << "mode " << c.mode;
  // A switch near 1970 must not wrap its hour window around.
  EXPECT_EQ(SamiCaptionClock(3, 100, 0).seconds, 100u);
  // With the switch at 0 the window ends at 3600, so 7200 is outside and 100 inside. Its lower
  // edge, 0 - 3600, would wrap to a huge unsigned value and wrongly exclude 100.
  EXPECT_FALSE(SamiCaptionClock(3, 7200, 0).primed);
  EXPECT_TRUE(SamiCaptionClock(3, 100, 0).primed);
  // Adding 3600 would overflow 32 bits, as just 15 seconds remain, so the result stops at the
  // maximum.
  EXPECT_EQ(SamiCaptionClock(1, 0xFFFFFFF0u, 0).seconds, 0xFFFFFFFFu);
}

TEST(SamiText, HeadAndTail) {
  const std::string head = SamiHead("D:\\rec\\[CH01]09_26_53.");
  EXPECT_EQ(head,
            "<SAMI>\r\n<HEAD>\r\n<TITLE> D:\\rec\\[CH01]09_26_53. </TITLE>\r\n"
            "<STYLE TYPE=\"Text/css\">\r\n<!--\r\n"
            "P {margin-left: 29pt; margin-right: 29pt; font-size: 14pt;\r\n"
            "text-align: center; font-family: tahoma, arial, sans-serif;\r\n"
            "font-weight: bold; color: white; background-color: black;}\r\n"
            ".SUBTTL {Name: 'Subtitles'; SAMIType: CC;}\r\n-->\r\n</STYLE>\r\n</HEAD>\r\n<BODY>\r\n");
  const std::string long_title(1500, 'x');
  // The percent signs show that the title is not treated as a format string, and the 1500
  // characters that it is not cut to a small buffer.
  const std::string long_head = SamiHead((long_title + "%s%d").c_str());
  EXPECT_NE(long_head.find("<TITLE> " + long_title + "%s%d </TITLE>"), std::string::npos);
  // The first title has 22 characters and this one 1500 + 4, so the two heads may differ in length
  // by exactly that much.
  EXPECT_EQ(long_head.size(), head.size() - 22 + 1504);
  EXPECT_STREQ(kSamiTail, "</BODY>\r\n</SAMI>\r\n");
}

}  // namespace
}  // namespace vesmira
