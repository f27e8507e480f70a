// The deblocking edge arithmetic in 16-bit lanes, shared by the SSE2 (eight lines per register) and the
// MMXEXT forms (four lines). O supplies the lane operations. v[0..7] hold p3, p2, p1, p0, q0, q1, q2, q3 of
// the lines; the formulas are the portable filters', exact for any threshold and tc (an alpha or beta of 0
// fails every compare). Each filter returns false when no line passes, leaving v unchanged.
#pragma once
#include <stdint.h>

// Inlined into every entry point so that the lines stay in registers.
#define AVCOR_DEBLOCK_INLINE inline __attribute__((always_inline))
// -O2 leaves the short loops over lines and columns rolled, with the registers spilled to arrays.
#define AVCOR_DEBLOCK_UNROLL _Pragma("GCC unroll 16")

namespace avcor_deblock_core {

template <class O>
struct core {
    typedef typename O::v v16;

    static AVCOR_DEBLOCK_INLINE v16 splat(int x) { return O::set1((int16_t)(x < -32768 ? -32768 : x > 32767 ? 32767 : x)); }
    static AVCOR_DEBLOCK_INLINE v16 absdiff(v16 a, v16 b)
    {
        const v16 d = O::sub(a, b);
        return O::max(d, O::sub(O::zero(), d));
    }
    static AVCOR_DEBLOCK_INLINE v16 select(v16 mask, v16 a, v16 b) { return O::or_(O::and_(mask, a), O::andnot(mask, b)); }
    static AVCOR_DEBLOCK_INLINE v16 clip3(v16 lo, v16 hi, v16 x) { return O::min(O::max(x, lo), hi); }
    static AVCOR_DEBLOCK_INLINE v16 clip_pixel(v16 x) { return clip3(O::zero(), O::set1(255), x); }
    static AVCOR_DEBLOCK_INLINE v16 avg_2_1_1(v16 x2, v16 y, v16 z)  // (2x + y + z + 2) >> 2
    {
        return O::srai(O::add(O::add(O::slli(x2, 1), y), O::add(z, O::set1(2))), 2);
    }

    // |p0 - q0| < alpha, |p1 - p0| < beta, |q1 - q0| < beta.
    static AVCOR_DEBLOCK_INLINE v16 edge_mask(const v16* v, v16 alpha, v16 beta)
    {
        return O::and_(O::cmplt(absdiff(v[3], v[4]), alpha),
                       O::and_(O::cmplt(absdiff(v[2], v[3]), beta), O::cmplt(absdiff(v[5], v[4]), beta)));
    }

    static AVCOR_DEBLOCK_INLINE v16 normal_delta(const v16* v, v16 tc)
    {
        v16 d = O::add(O::slli(O::sub(v[4], v[3]), 2), O::sub(v[2], v[5]));
        d = O::srai(O::add(d, O::set1(4)), 3);
        return clip3(O::sub(O::zero(), tc), tc, d);
    }

    static AVCOR_DEBLOCK_INLINE bool luma_normal(v16* v, int alpha, int beta, v16 tc0)
    {
        const v16 a = splat(alpha), b = splat(beta), zero = O::zero(), one = O::set1(1);
        const v16 mask = O::and_(edge_mask(v, a, b), O::cmpgt(tc0, O::set1(-1)));
        if (!O::any(mask)) return false;
        const v16 p2 = v[1], p1 = v[2], p0 = v[3], q0 = v[4], q1 = v[5], q2 = v[6];
        const v16 ap = O::and_(mask, O::cmplt(absdiff(p2, p0), b));
        const v16 aq = O::and_(mask, O::cmplt(absdiff(q2, q0), b));
        const v16 tc = O::add(tc0, O::add(O::and_(ap, one), O::and_(aq, one)));
        const v16 delta = O::and_(mask, normal_delta(v, tc));
        const v16 avg = O::srai(O::add(O::add(p0, q0), one), 1);
        const v16 ntc0 = O::sub(zero, tc0);
        const v16 dp1 = clip3(ntc0, tc0, O::sub(O::srai(O::add(p2, avg), 1), p1));
        const v16 dq1 = clip3(ntc0, tc0, O::sub(O::srai(O::add(q2, avg), 1), q1));
        v[2] = O::add(p1, O::and_(ap, dp1));
        v[5] = O::add(q1, O::and_(aq, dq1));
        v[3] = clip_pixel(O::add(p0, delta));
        v[4] = clip_pixel(O::sub(q0, delta));
        return true;
    }

    static AVCOR_DEBLOCK_INLINE bool chroma_normal(v16* v, int alpha, int beta, v16 tc)
    {
        const v16 mask = O::and_(edge_mask(v, splat(alpha), splat(beta)), O::cmpgt(tc, O::zero()));
        if (!O::any(mask)) return false;
        const v16 delta = O::and_(mask, normal_delta(v, tc));
        v[3] = clip_pixel(O::add(v[3], delta));
        v[4] = clip_pixel(O::sub(v[4], delta));
        return true;
    }

    static AVCOR_DEBLOCK_INLINE bool luma_intra(v16* v, int alpha, int beta)
    {
        const v16 b = splat(beta);
        const v16 mask = edge_mask(v, splat(alpha), b);
        if (!O::any(mask)) return false;
        const v16 p3 = v[0], p2 = v[1], p1 = v[2], p0 = v[3], q0 = v[4], q1 = v[5], q2 = v[6], q3 = v[7];
        const v16 strong = O::and_(mask, O::cmplt(absdiff(p0, q0), splat((alpha >> 2) + 2)));
        const v16 sp = O::and_(strong, O::cmplt(absdiff(p2, p0), b));
        const v16 sq = O::and_(strong, O::cmplt(absdiff(q2, q0), b));
        const v16 two = O::set1(2), four = O::set1(4);
        const v16 p0q0 = O::add(p0, q0);
        const v16 sp0 = O::srai(O::add(O::add(p2, q1), O::add(O::slli(O::add(p1, p0q0), 1), four)), 3);
        const v16 sp1 = O::srai(O::add(O::add(p2, p1), O::add(p0q0, two)), 2);
        const v16 sp2 = O::srai(O::add(O::add(O::slli(p3, 1), O::add(O::slli(p2, 1), p2)), O::add(O::add(p1, p0q0), four)), 3);
        const v16 sq0 = O::srai(O::add(O::add(p1, q2), O::add(O::slli(O::add(q1, p0q0), 1), four)), 3);
        const v16 sq1 = O::srai(O::add(O::add(q2, q1), O::add(p0q0, two)), 2);
        const v16 sq2 = O::srai(O::add(O::add(O::slli(q3, 1), O::add(O::slli(q2, 1), q2)), O::add(O::add(q1, p0q0), four)), 3);
        v[3] = select(sp, sp0, select(mask, avg_2_1_1(p1, p0, q1), p0));
        v[2] = select(sp, sp1, p1);
        v[1] = select(sp, sp2, p2);
        v[4] = select(sq, sq0, select(mask, avg_2_1_1(q1, q0, p1), q0));
        v[5] = select(sq, sq1, q1);
        v[6] = select(sq, sq2, q2);
        return true;
    }

    static AVCOR_DEBLOCK_INLINE bool chroma_intra(v16* v, int alpha, int beta)
    {
        const v16 mask = edge_mask(v, splat(alpha), splat(beta));
        if (!O::any(mask)) return false;
        const v16 p1 = v[2], p0 = v[3], q0 = v[4], q1 = v[5];
        v[3] = select(mask, avg_2_1_1(p1, p0, q1), p0);
        v[4] = select(mask, avg_2_1_1(q1, q0, p1), q0);
        return true;
    }
};

}  // namespace avcor_deblock_core
