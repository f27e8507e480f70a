/*
 * Converts the front part of a row with SSE2, in blocks of 16 pixels for 24- and 32-bit output and
 * 8 for 16-bit output. Each row function returns how many pixels it wrote, and the caller must
 * convert the rest itself. HaveSse2Rows has to be asked first, as the vector code would fault on a
 * processor without SSE2. The arithmetic gives the same values as the scalar loops, including the
 * carry between 16-bit pixels.
 */
#include "media/core/yuv_convert_sse2.h"

#if defined(__i386__) || defined(__x86_64__)
#include <emmintrin.h>
// The target attribute allows SSE2 here even if the rest is built for older processors; the stack
// is realigned because 32-bit callers may keep it only 4-byte aligned, while spilled __m128i
// values need 16.
#define VZ_SSE2 __attribute__((target("sse2"), force_align_arg_pointer))
#endif

namespace vesmira {

#if defined(VZ_SSE2)

namespace {

struct Bgr16 {
  __m128i b, g, r;  // 16 pixels as bytes
};

// y: 16 luma bytes, u and v: 8 chroma bytes each (one per pair of pixels).
VZ_SSE2 inline Bgr16 Convert16(const uint8_t* y, const uint8_t* u, const uint8_t* v) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i yy = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y));
  const __m128i uu = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(u));
  const __m128i vv = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(v));
  const __m128i c16 = _mm_set1_epi16(16), c128 = _mm_set1_epi16(128);
  // Each chroma sample serves two neighbouring pixels.
  const __m128i u2 = _mm_unpacklo_epi8(uu, uu), v2 = _mm_unpacklo_epi8(vv, vv);
  Bgr16 out;
  __m128i res[3][2];
  for (int half = 0; half < 2; ++half) {
    const __m128i y16 = _mm_sub_epi16(half ? _mm_unpackhi_epi8(yy, zero) : _mm_unpacklo_epi8(yy, zero), c16);
    const __m128i u16 = _mm_sub_epi16(half ? _mm_unpackhi_epi8(u2, zero) : _mm_unpacklo_epi8(u2, zero), c128);
    const __m128i v16 = _mm_sub_epi16(half ? _mm_unpackhi_epi8(v2, zero) : _mm_unpacklo_epi8(v2, zero), c128);
    const __m128i ly = _mm_mullo_epi16(y16, _mm_set1_epi16(74));
    // B can pass 32767 only where it clips to 255: saturation keeps that result.
    res[0][half] = _mm_srai_epi16(_mm_adds_epi16(ly, _mm_mullo_epi16(u16, _mm_set1_epi16(129))), 6);
    // G stays within -10963..27542 and R within -14240..30640, so plain 16-bit sums are exact
    // here.
    res[1][half] = _mm_srai_epi16(
        _mm_sub_epi16(_mm_sub_epi16(ly, _mm_mullo_epi16(u16, _mm_set1_epi16(25))), _mm_mullo_epi16(v16, _mm_set1_epi16(52))),
        6);
    res[2][half] = _mm_srai_epi16(_mm_add_epi16(ly, _mm_mullo_epi16(v16, _mm_set1_epi16(102))), 6);
  }
  // Unsigned saturation does the clip to 0..255, and half 0 lands in the low eight bytes, keeping
  // pixel order.
  out.b = _mm_packus_epi16(res[0][0], res[0][1]);
  out.g = _mm_packus_epi16(res[1][0], res[1][1]);
  out.r = _mm_packus_epi16(res[2][0], res[2][1]);
  return out;
}

}  // namespace

bool HaveSse2Rows() {
  static const bool have = __builtin_cpu_supports("sse2");
  return have;
}

VZ_SSE2 int32_t Sse2RowBgra(const uint8_t* y, const uint8_t* u, const uint8_t* v, int32_t width, uint8_t* out) {
  // A width of 700 gives 688 and leaves 12 pixels to the caller; no load reaches past pixel n.
  const int32_t n = width & ~15;
  const __m128i zero = _mm_setzero_si128();
  for (int32_t x = 0; x < n; x += 16) {
    const Bgr16 p = Convert16(y + x, u + x / 2, v + x / 2);
    // Interleaving B with G, R with zero, then both as 16-bit pairs gives the bytes B, G, R, 0 per
    // pixel, as the scalar loop writes them.
    const __m128i bg_lo = _mm_unpacklo_epi8(p.b, p.g), bg_hi = _mm_unpackhi_epi8(p.b, p.g);
    const __m128i r0_lo = _mm_unpacklo_epi8(p.r, zero), r0_hi = _mm_unpackhi_epi8(p.r, zero);
    __m128i* o = reinterpret_cast<__m128i*>(out + x * 4);
    _mm_storeu_si128(o + 0, _mm_unpacklo_epi16(bg_lo, r0_lo));
    _mm_storeu_si128(o + 1, _mm_unpackhi_epi16(bg_lo, r0_lo));
    _mm_storeu_si128(o + 2, _mm_unpacklo_epi16(bg_hi, r0_hi));
    _mm_storeu_si128(o + 3, _mm_unpackhi_epi16(bg_hi, r0_hi));
  }
  return n;
}

VZ_SSE2 int32_t Sse2RowBgr(const uint8_t* y, const uint8_t* u, const uint8_t* v, int32_t width, uint8_t* out) {
  const int32_t n = width & ~15;
  // SSE2 has no general byte shuffle for three-byte pixels, so they are written one by one; the
  // aligned stores need alignas(16).
  alignas(16) uint8_t b[16], g[16], r[16];
  for (int32_t x = 0; x < n; x += 16) {
    const Bgr16 p = Convert16(y + x, u + x / 2, v + x / 2);
    _mm_store_si128(reinterpret_cast<__m128i*>(b), p.b);
    _mm_store_si128(reinterpret_cast<__m128i*>(g), p.g);
    _mm_store_si128(reinterpret_cast<__m128i*>(r), p.r);
    uint8_t* o = out + x * 3;
    for (int i = 0; i < 16; ++i) o[3 * i] = b[i], o[3 * i + 1] = g[i], o[3 * i + 2] = r[i];
  }
  return n;
}

namespace {

// Unclipped components of four pixels plus the carry of the pixels before them; carry moves on.
VZ_SSE2 inline __m128i WithCarry(__m128i t, __m128i* carry) {
  // The scalar carry depends only on the sum of the earlier components modulo 8, so a running sum
  // replaces the pixel-by-pixel chain. With t = 100, 50, 7, 9 and carry 3, incl becomes 100, 150,
  // 157, 166; the sums before each pixel plus 3, masked, are 3, 7, 1, 0, giving 103, 57, 8, 9 and
  // the next carry 1.
  __m128i incl = _mm_add_epi32(t, _mm_slli_si128(t, 4));
  incl = _mm_add_epi32(incl, _mm_slli_si128(incl, 8));
  const __m128i seven = _mm_set1_epi32(7);
  const __m128i c = _mm_and_si128(_mm_add_epi32(*carry, _mm_sub_epi32(incl, t)), seven);
  *carry = _mm_and_si128(_mm_add_epi32(*carry, _mm_shuffle_epi32(incl, 0xFF)), seven);
  return _mm_add_epi32(t, c);
}

VZ_SSE2 inline __m128i Clip16(__m128i lo, __m128i hi) {
  // The signed pack saturates instead of wrapping, so large values still clip correctly below.
  const __m128i packed = _mm_packs_epi32(lo, hi);
  return _mm_min_epi16(_mm_max_epi16(packed, _mm_setzero_si128()), _mm_set1_epi16(255));
}

}  // namespace

VZ_SSE2 int32_t Sse2RowRgb16(const uint8_t* y, const uint8_t* u, const uint8_t* v, int32_t width, uint8_t* out,
                             bool rgb565, int32_t carry[3]) {
  const int32_t n = width & ~7;
  const __m128i zero = _mm_setzero_si128();
  const __m128i c16 = _mm_set1_epi16(16), c128 = _mm_set1_epi16(128);
  // _mm_set_epi16 lists the highest lane first, so Y meets 9535 in the low lane of each pair.
  // _mm_madd_epi16 adds each pair's products in 32 bits, which 13 fractional bits need.
  const __m128i k_r = _mm_set_epi16(13074, 9535, 13074, 9535, 13074, 9535, 13074, 9535);     // (y, v)
  const __m128i k_gu = _mm_set_epi16(-3203, 9535, -3203, 9535, -3203, 9535, -3203, 9535);    // (y, u)
  const __m128i k_gv = _mm_set_epi16(0, -6660, 0, -6660, 0, -6660, 0, -6660);                // (v, 0)
  const __m128i k_b = _mm_set_epi16(16531, 9535, 16531, 9535, 16531, 9535, 16531, 9535);     // (y, u)
  __m128i cr = _mm_set1_epi32(carry[0] & 7), cg = _mm_set1_epi32(carry[1] & 7), cb = _mm_set1_epi32(carry[2] & 7);
  for (int32_t x = 0; x < n; x += 8) {
    const __m128i y16 = _mm_sub_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(y + x)), zero), c16);
    uint32_t u4, v4;
    // Eight pixels use four chroma bytes; an eight-byte load could run past the end of the plane.
    __builtin_memcpy(&u4, u + x / 2, 4);
    __builtin_memcpy(&v4, v + x / 2, 4);
    const __m128i uu = _mm_cvtsi32_si128(static_cast<int>(u4)), vv = _mm_cvtsi32_si128(static_cast<int>(v4));
    const __m128i u16 = _mm_sub_epi16(_mm_unpacklo_epi8(_mm_unpacklo_epi8(uu, uu), zero), c128);
    const __m128i v16 = _mm_sub_epi16(_mm_unpacklo_epi8(_mm_unpacklo_epi8(vv, vv), zero), c128);
    __m128i comp[3][2];
    for (int half = 0; half < 2; ++half) {
      const __m128i yv = half ? _mm_unpackhi_epi16(y16, v16) : _mm_unpacklo_epi16(y16, v16);
      const __m128i yu = half ? _mm_unpackhi_epi16(y16, u16) : _mm_unpacklo_epi16(y16, u16);
      const __m128i v0 = half ? _mm_unpackhi_epi16(v16, zero) : _mm_unpacklo_epi16(v16, zero);
      const __m128i tr = _mm_srai_epi32(_mm_madd_epi16(yv, k_r), 13);
      // Green has three terms but one madd takes two, hence the second; the shift must follow the
      // full sum to round as the scalar code does.
      const __m128i tg = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(yu, k_gu), _mm_madd_epi16(v0, k_gv)), 13);
      const __m128i tb = _mm_srai_epi32(_mm_madd_epi16(yu, k_b), 13);
      // The low half must go first, as its carry feeds the high half.
      comp[0][half] = WithCarry(tr, &cr);
      comp[1][half] = WithCarry(tg, &cg);
      comp[2][half] = WithCarry(tb, &cb);
    }
    const __m128i R = Clip16(comp[0][0], comp[0][1]), G = Clip16(comp[1][0], comp[1][1]), B = Clip16(comp[2][0], comp[2][1]);
    __m128i px;
    if (rgb565) {
      px = _mm_or_si128(_mm_or_si128(_mm_slli_epi16(_mm_and_si128(R, _mm_set1_epi16(0xF8)), 8),
                                     _mm_slli_epi16(_mm_and_si128(G, _mm_set1_epi16(0xFC)), 3)),
                        _mm_srli_epi16(B, 3));
    } else {
      px = _mm_or_si128(_mm_or_si128(_mm_slli_epi16(_mm_and_si128(R, _mm_set1_epi16(0xF8)), 7),
                                     _mm_slli_epi16(_mm_and_si128(G, _mm_set1_epi16(0xF8)), 2)),
                        _mm_srli_epi16(B, 3));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x * 2), px);
  }
  // All four lanes hold the same value, so the lowest one is enough.
  carry[0] = _mm_cvtsi128_si32(cr);
  carry[1] = _mm_cvtsi128_si32(cg);
  carry[2] = _mm_cvtsi128_si32(cb);
  return n;
}

#else

// Zero pixels done leaves the whole row to the scalar loop.
bool HaveSse2Rows() { return false; }
int32_t Sse2RowRgb16(const uint8_t*, const uint8_t*, const uint8_t*, int32_t, uint8_t*, bool, int32_t*) { return 0; }
int32_t Sse2RowBgra(const uint8_t*, const uint8_t*, const uint8_t*, int32_t, uint8_t*) { return 0; }
int32_t Sse2RowBgr(const uint8_t*, const uint8_t*, const uint8_t*, int32_t, uint8_t*) { return 0; }

#endif

}  // namespace vesmira
