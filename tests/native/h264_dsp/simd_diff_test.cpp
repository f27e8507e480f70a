// The SIMD forms against their portable twins, and the tables chosen by the detected flags against the
// portable tables.
#include <gtest/gtest.h>
#include "dsp_test_util.h"
#include "simd_diff.h"

TEST(SimdDiff, EveryFormMatchesItsPortableTwin)
{
    const uint32_t flags = avcor_cpu_detect();
    if (!(flags & AVCOR_CPU_SSE2)) GTEST_SKIP() << "no SSE2 on this processor";
    EXPECT_EQ(simd_diff_run(flags, 4), "");
}

namespace {

// Wrong only where the 16-bit rounding of the DC wraps: an edge value that random inputs rarely reach.
void add4x4_dc_wrong_at_the_top(uint8_t* dst, int stride, int dc)
{
    avcor_add4x4_dc(dst, stride, (int16_t)dc > 32767 - 32 ? 0 : dc);
}

}  // namespace

// The walk finds a slot by its table entry alone: a broken form and a slot that init leaves empty are
// each reported by name, under any flags (the portable tables included).
TEST(SimdDiff, BrokenAndUnfilledSlotsAreNamed)
{
    const uint32_t flags = avcor_cpu_detect();
    const std::string broken = simd_diff_run(flags, 1, [](const char* table, uint32_t, void* t) {
        if (!strcmp(table, "recon")) static_cast<avcor_recon_table*>(t)->add4x4_dc = add4x4_dc_wrong_at_the_top;
    });
    EXPECT_EQ(broken.rfind("recon.add4x4_dc (cpu_flags 0x0): output differs", 0), 0u) << broken;
    const std::string unfilled = simd_diff_run(flags, 1, [](const char* table, uint32_t f, void* t) {
        if (!strcmp(table, "mc") && f == avcor_cpu_detect()) static_cast<avcor_mc_table*>(t)->mc_chroma2 = nullptr;
    });
    char want[80];
    snprintf(want, sizeof want, "mc.mc_chroma2 (cpu_flags 0x%x): left unfilled by init", (unsigned)flags);
    EXPECT_EQ(unfilled, want);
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
