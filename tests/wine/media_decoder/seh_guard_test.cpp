#include "media/win/seh_guard.h"

#include <gtest/gtest.h>

#include <thread>

namespace vesmira {
namespace {

volatile int* volatile g_null = nullptr;
volatile int g_zero = 0;

TEST(SehGuard, FaultInsideTheGuardFailsTheCall) {
  DWORD code = 0;
  EXPECT_FALSE(Guarded([] { *g_null = 1; }, &code));
  EXPECT_EQ(code, static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION));
  EXPECT_FALSE(Guarded([] { g_zero = 7 / g_zero; }, &code));
  EXPECT_EQ(code, static_cast<DWORD>(EXCEPTION_INT_DIVIDE_BY_ZERO));
  int ran = 0;
  EXPECT_TRUE(Guarded([&] { ran = 1; }));
  EXPECT_EQ(ran, 1);
}

TEST(SehGuard, GuardsNestAndEachThreadHasItsOwn) {
  bool inner = true, after = false;
  EXPECT_TRUE(Guarded([&] {
    inner = Guarded([] { *g_null = 2; });
    after = true;  // the outer call goes on after the inner fault
  }));
  EXPECT_FALSE(inner);
  EXPECT_TRUE(after);
  bool other = true;
  std::thread t([&] { other = Guarded([] { *g_null = 3; }); });
  t.join();
  EXPECT_FALSE(other);
  // Many faults in a row leave the thread's handler chain intact.
  for (int i = 0; i < 200; ++i) ASSERT_FALSE(Guarded([] { *g_null = 4; }));
  try {
    throw 5;
  } catch (int v) {
    EXPECT_EQ(v, 5);  // C++ exceptions still unwind normally
  }
}

}  // namespace
}  // namespace vesmira
