/*
 * Checks, row by row, how two translation functions turn a notice number and its value into a
 * NoticeEffect. The effect carries an optional event, made of a code and two parameters, plus
 * flags for work to be done around it. Each table row is one call with its full expected result,
 * and SCOPED_TRACE names the row when a check fails. Flags are compared even where no event fires,
 * since a notice may have an effect without one.
 */
#include "control/core/notice_translate.h"

#include <gtest/gtest.h>

namespace vesmira {
namespace {

// Expected in loggedInFlag where a notice leaves the login state as it is; 1 and 0 are the values
// that change it.
constexpr int8_t K = NoticeEffect::kKeep;

// Two effects have no column: copyRecordReply is expected for notice 7 alone, and disconnectAfter
// for no command notice.
struct CmdCase {
  uint32_t notice;
  int32_t value;
  bool fire;
  int32_t code, p1, p2;
  int8_t loggedIn;
  bool loginOk, disconnectBefore, resetVideo, releaseAfter;
};

// videos 16, audios 4 throughout.
const CmdCase kCmdCases[] = {
    {3, 0, true, 3, 16, 4, 1, true, false, false, false},
    {3, -1, true, 22, 0, 0, 0, false, true, false, false},
    {3, -2, true, 22, 0, 0, 0, false, true, false, false},
    {3, 5, false, 0, 0, 0, K, false, false, false, false},
    {4, 0, true, 8, 0, 0, K, false, false, true, false},
    {4, 77, true, 8, 0, 0, K, false, false, true, false},
    {5, 2, true, 6, 0, 0, K, false, false, false, false},
    {5, 3, true, 29, 0, 0, K, false, false, false, false},
    {5, 0, true, 7, 0, 0, K, false, false, false, false},
    {5, 1, true, 7, 0, 0, K, false, false, false, false},
    {6, 0x20240115, true, 4, 0, 0x20240115, K, false, false, false, false},
    {7, 0, true, 5, 0, 0, K, false, false, false, true},
    {13, 0, true, 25, 0, 0, K, false, true, false, false},
    {15, 0, true, 26, 16, 4, 1, true, false, false, false},
    {15, -1, true, 22, 0, 0, 0, false, true, false, false},
    {15, -2, true, 27, 0, 0, 0, false, true, false, false},
    {15, 1, false, 0, 0, 0, K, false, false, false, false},
    {16, -1, true, 30, 0, 0, K, false, false, false, false},
    {16, -2, true, 31, 0, 0, K, false, false, false, false},
    {16, 0, false, 0, 0, 0, K, false, false, false, false},
    {23, 0, true, 22, 0, 0, 0, false, true, false, false},
    {1, 0, false, 0, 0, 0, K, false, false, false, false},
    {14, 0, false, 0, 0, 0, K, false, false, false, false},
    {24, 0, false, 0, 0, 0, K, false, false, false, false},
};

TEST(NoticeTranslate, CommandWorkerNotices) {
  // Value 0 of notices 3 and 15 logs in and carries the counts 16 and 4 as parameters. Their
  // negative values clear the login flag and ask for a disconnect first, but -2 gives code 22 for
  // notice 3 and 27 for notice 15. Notice 13 also disconnects first, yet keeps the login flag.
  for (const CmdCase& c : kCmdCases) {
    SCOPED_TRACE(testing::Message() << "notice " << c.notice << " value " << c.value);
    const NoticeEffect e = TranslateCmdSockNotify(c.notice, c.value, 16, 4);
    EXPECT_EQ(e.fire, c.fire);
    // Rows that fire nothing hold zeros as fillers, so code and parameters are not compared for
    // them.
    if (c.fire) {
      EXPECT_EQ(e.code, c.code);
      EXPECT_EQ(e.param1, c.p1);
      EXPECT_EQ(e.param2, c.p2);
    }
    EXPECT_EQ(e.loggedInFlag, c.loggedIn);
    EXPECT_EQ(e.loginSucceeded, c.loginOk);
    EXPECT_EQ(e.disconnectBefore, c.disconnectBefore);
    EXPECT_EQ(e.resetVideo, c.resetVideo);
    EXPECT_EQ(e.releaseSurfacesAfter, c.releaseAfter);
    // Tied to the notice number, so this also proves that no other row asks for the copy.
    EXPECT_EQ(e.copyRecordReply, c.notice == 7);
    EXPECT_FALSE(e.disconnectAfter);
  }
}

struct CtlCase {
  uint32_t notice;
  int32_t value;
  uint32_t mode;
  bool fire;
  int32_t code, p2;
  bool present, logo, rebuild, disconnectAfter;
};

// Notices 4 to 9 map to code notice + 8, so 4 gives 12 and 9 gives 17, and pass the value through
// unchanged, the negative -5 included. Notice 10 depends on the mode and fires in mode 2 but not
// in 1 or 3. Notice 12 fires no event but still asks for the letters to be rebuilt.
const CtlCase kCtlCases[] = {
    {4, 0x8001, 1, true, 12, 0x8001, true, false, false, false},
    {5, 0x0F, 1, true, 13, 0x0F, false, false, false, false},
    {6, 0x3, 1, true, 14, 0x3, false, false, false, false},
    {7, 0xFFFF, 1, true, 15, 0xFFFF, false, false, false, false},
    {8, -5, 1, true, 16, -5, false, false, false, false},
    {9, 0x10, 1, true, 17, 0x10, false, false, false, false},
    {10, 0, 2, true, 6, 0, false, false, false, false},
    {10, 0, 1, false, 0, 0, false, false, false, false},
    {10, 0, 3, false, 0, 0, false, false, false, false},
    {11, 0, 1, true, 24, 0, false, false, false, true},
    {12, 0, 1, false, 0, 0, false, false, true, false},
    {14, 0x0300, 1, true, 37, 0x0300, false, true, false, false},
    {13, 0, 1, false, 0, 0, false, false, false, false},
    {3, 0, 1, false, 0, 0, false, false, false, false},
};

TEST(NoticeTranslate, StatusNotices) {
  for (const CtlCase& c : kCtlCases) {
    SCOPED_TRACE(testing::Message() << "notice " << c.notice << " mode " << c.mode);
    const NoticeEffect e = TranslateCtlSockNotify(c.notice, c.value, c.mode);
    EXPECT_EQ(e.fire, c.fire);
    if (c.fire) {
      EXPECT_EQ(e.code, c.code);
      // The value of a status notice travels in param2; param1 stays 0.
      EXPECT_EQ(e.param1, 0);
      EXPECT_EQ(e.param2, c.p2);
    }
    EXPECT_EQ(e.setPresentMask, c.present);
    EXPECT_EQ(e.setLogoMask, c.logo);
    EXPECT_EQ(e.rebuildOsdLetters, c.rebuild);
    EXPECT_EQ(e.disconnectAfter, c.disconnectAfter);
    EXPECT_FALSE(e.disconnectBefore);
    // Status notices must not touch the login state, not even notice 11, which asks for a
    // disconnect after its event.
    EXPECT_EQ(e.loggedInFlag, K);
  }
}

}  // namespace
}  // namespace vesmira
