// The SIMD forms run from a CreateThread thread whose stack is deliberately misaligned at every entry:
// on 32-bit Windows nothing promises more than 4-byte alignment, and the SSE2 forms spill 16-byte values.
#include <gtest/gtest.h>
#include <windows.h>
#include <string>
#include "avcor_dsp.h"
#include "simd_diff.h"

namespace {

struct job {
    uint32_t flags;
    std::string result;
};

extern "C" void dsp_call_skewed(void (*fn)(void*), void* arg, int skew);
#if defined(__i386__)
// Calls fn(arg) with the stack pointer at entry 12 - skew modulo 16 (skew 0 is the aligned case).
__asm__(
    ".text\n"
    ".globl _dsp_call_skewed\n"
    "_dsp_call_skewed:\n"
    "  pushl %ebp\n"
    "  movl %esp, %ebp\n"
    "  movl 16(%ebp), %ecx\n"
    "  andl $-16, %esp\n"
    "  subl %ecx, %esp\n"
    "  subl $12, %esp\n"
    "  pushl 12(%ebp)\n"
    "  call *8(%ebp)\n"
    "  movl %ebp, %esp\n"
    "  popl %ebp\n"
    "  ret\n");
#else
extern "C" void dsp_call_skewed(void (*fn)(void*), void* arg, int) { fn(arg); }
#endif

void run_diff(void* p)
{
    job* j = (job*)p;
    j->result = simd_diff_run(j->flags, 4);
}

DWORD WINAPI thread_main(void* p)
{
    job* j = (job*)p;
    for (int skew = 0; skew < 16 && j->result.empty(); skew += 4) dsp_call_skewed(run_diff, j, skew);
    return 0;
}

}  // namespace

TEST(SimdThread, FormsMatchFromAWindowsThreadWithAnyStackAlignment)
{
    job j{avcor_cpu_detect(), ""};
    if (!(j.flags & AVCOR_CPU_SSE2)) GTEST_SKIP() << "no SSE2 on this processor";
    HANDLE h = CreateThread(nullptr, 0, thread_main, &j, 0, nullptr);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(WaitForSingleObject(h, 120000), WAIT_OBJECT_0);
    CloseHandle(h);
    EXPECT_EQ(j.result, "");
}
