// The SIMD forms against their portable twins, and the tables chosen by the detected flags against the
// portable tables.
#include <gtest/gtest.h>
#include "dsp_test_util.h"
#include "simd_diff.h"

TEST(SimdDiff, EveryFormMatchesItsPortableTwin)
{
    const uint32_t flags = avcor_cpu_detect();
    if (!(flags & AVCOR_CPU_SSE2)) GTEST_SKIP() << "no SSE2 on this processor";
    EXPECT_EQ(simd_diff_run(flags, 40), "");
}

TEST(SimdDiff, TablesFollowTheFlags)
{
    avcor_dct_table d0, d1;
    avcor_dct_init(0, &d0);
    avcor_dct_init(AVCOR_CPU_MMX, &d1);  // MMX alone installs nothing
    EXPECT_EQ(0, memcmp(&d0, &d1, sizeof d0));
    avcor_mc_table m0, m1;
    avcor_mc_init(0, &m0);
    avcor_mc_init(avcor_cpu_detect(), &m1);
    if (avcor_cpu_detect() & AVCOR_CPU_MMXEXT) {
        EXPECT_NE(m0.mc_luma, m1.mc_luma);
        EXPECT_NE(m0.mc_chroma, m1.mc_chroma);
    }
    // Slots without SIMD forms stay portable.
    EXPECT_EQ(m0.avg[8], m1.avg[8]);
    EXPECT_EQ(m0.avg_weight[0], m1.avg_weight[0]);
    avcor_quant_table q0, q1;
    avcor_quant_init(0, &q0);
    avcor_quant_init(avcor_cpu_detect(), &q1);
    EXPECT_EQ(q0.quant_4x4, q1.quant_4x4);
}
