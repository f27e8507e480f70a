// Small MMX helpers shared by the MMX/MMXEXT translation units: unaligned loads and stores and the 4x4
// transpose of 16-bit words.
#pragma once
#include <mmintrin.h>
#include <stdint.h>
#include <string.h>

namespace avcor_mmx {

inline __m64 load8(const void* p)
{
    __m64 v;
    memcpy(&v, p, 8);
    return v;
}
inline void store8(void* p, __m64 v) { memcpy(p, &v, 8); }
inline __m64 load4(const uint8_t* p)
{
    int32_t v;
    memcpy(&v, p, 4);
    return _mm_cvtsi32_si64(v);
}
inline void store4(uint8_t* p, __m64 v)
{
    const int32_t x = _mm_cvtsi64_si32(v);
    memcpy(p, &x, 4);
}

inline void transpose4(__m64* r)
{
    const __m64 t0 = _mm_unpacklo_pi16(r[0], r[1]), t1 = _mm_unpackhi_pi16(r[0], r[1]);
    const __m64 t2 = _mm_unpacklo_pi16(r[2], r[3]), t3 = _mm_unpackhi_pi16(r[2], r[3]);
    r[0] = _mm_unpacklo_pi32(t0, t2);
    r[1] = _mm_unpackhi_pi32(t0, t2);
    r[2] = _mm_unpacklo_pi32(t1, t3);
    r[3] = _mm_unpackhi_pi32(t1, t3);
}

}  // namespace avcor_mmx
