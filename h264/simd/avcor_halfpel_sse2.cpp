// SSE2 half-sample planes in one pass per row. Each source row is widened once to 16 bits into a ring of
// rows, next to its horizontal sums; the vertical plane takes its taps from six widened rows and the
// centre from six rows of sums, both with aligned loads at their own column, so every intermediate is
// made once and read while in L1. Same values as the portable filters.
#include <emmintrin.h>
#include <stddef.h>
#include "avcor_simd.h"

namespace {

// Columns per strip (a D1 row in one). A slot holds one source row widened over columns x0 - 8 ..
// x0 + w + 7, then the row's horizontal sums (+ 16) over columns x0 .. x0 + w - 1. The ring has a
// seventh slot: the next row is widened while the current one is filtered, so the unaligned tap loads
// never meet widening stores still on their way to the cache.
enum { CHUNK = 768, SUMS = CHUNK + 16, SLOT = SUMS + CHUNK, RING = 7 };

inline __m128i ldu(const int16_t* p) { return _mm_loadu_si128((const __m128i*)p); }
inline __m128i lda(const int16_t* p) { return _mm_load_si128((const __m128i*)p); }

// (a + f) - 5 (b + e) + 20 (c + d) in 16-bit lanes (range -2550..10710).
inline __m128i taps(__m128i a, __m128i b, __m128i c, __m128i d, __m128i e, __m128i f)
{
    const __m128i s = _mm_sub_epi16(_mm_slli_epi16(_mm_add_epi16(c, d), 2), _mm_add_epi16(b, e));
    return _mm_add_epi16(_mm_add_epi16(a, f), _mm_add_epi16(s, _mm_slli_epi16(s, 2)));  // + 5 s
}

// Smallest and largest sample of a source row as it is widened.
struct range {
    __m128i mn, mx;
    range() : mn(_mm_set1_epi8(-1)), mx(_mm_setzero_si128()) {}
    void widen16(const uint8_t* s, int16_t* d)
    {
        const __m128i v = _mm_loadu_si128((const __m128i*)s);
        mn = _mm_min_epu8(mn, v);
        mx = _mm_max_epu8(mx, v);
        // Pins both to one register each: otherwise GCC copies them twice per step of the row loops to
        // keep their values for after the loop.
        __asm__("" : "+x"(mn), "+x"(mx));
        _mm_store_si128((__m128i*)d, _mm_unpacklo_epi8(v, _mm_setzero_si128()));
        _mm_store_si128((__m128i*)(d + 8), _mm_unpackhi_epi8(v, _mm_setzero_si128()));
    }
    void fold(int* lo, int* hi)
    {
        mn = _mm_min_epu8(mn, _mm_srli_si128(mn, 8));
        mx = _mm_max_epu8(mx, _mm_srli_si128(mx, 8));
        mn = _mm_min_epu8(mn, _mm_srli_si128(mn, 4));
        mx = _mm_max_epu8(mx, _mm_srli_si128(mx, 4));
        mn = _mm_min_epu8(mn, _mm_srli_si128(mn, 2));
        mx = _mm_max_epu8(mx, _mm_srli_si128(mx, 2));
        mn = _mm_min_epu8(mn, _mm_srli_si128(mn, 1));
        mx = _mm_max_epu8(mx, _mm_srli_si128(mx, 1));
        *lo = _mm_cvtsi128_si32(mn) & 255;
        *hi = _mm_cvtsi128_si32(mx) & 255;
    }
};

// Horizontal sums (+ 16) of eight columns of the newest source row, from its widened row at p.
inline __m128i hsum(const int16_t* p)
{
    return _mm_add_epi16(taps(ldu(p - 2), ldu(p - 1), lda(p), ldu(p + 1), ldu(p + 2), ldu(p + 3)), _mm_set1_epi16(16));
}

// Vertical plane values of eight columns from entry i of the widened rows row[0..5].
inline __m128i vert(int16_t* const* row, int i)
{
    const __m128i v = taps(lda(row[0] + 8 + i), lda(row[1] + 8 + i), lda(row[2] + 8 + i), lda(row[3] + 8 + i),
                           lda(row[4] + 8 + i), lda(row[5] + 8 + i));
    return _mm_srai_epi16(_mm_add_epi16(v, _mm_set1_epi16(16)), 5);
}

// Centre plane values of eight columns from entry i of the sums of row[0..5].
//
// The centre is (A - 5 B + 20 C) >> 10 over the pair sums A, B, C of the biased horizontal sums (a bias
// of 16 per sum is the rounding 512). In 16 bits it is ((((A - B) >> 2) - B + C) >> 2) + C, then >> 6:
// the same value since every shift floors, and only the first sum t = (A - 5 B + 4 C) / 4 can leave
// 16 bits. Its weights over the six rows (1, -5, 4, 4, -5, 1) sum to 0, so |t| <= 2.5 times the spread
// of the sums, and a sum spreads at most 52 times the spread of its samples: six rows whose samples
// span at most 252 keep t within 32760. Other rows (EXACT) take C + m + ((A - B + 4 n) >> 4) with
// C - B = 4 m + n, whose terms all stay in 16 bits.
template <bool EXACT>
inline __m128i centre(int16_t* const* row, int i)
{
    const __m128i A = _mm_add_epi16(lda(row[0] + SUMS + i), lda(row[5] + SUMS + i));
    const __m128i B = _mm_add_epi16(lda(row[1] + SUMS + i), lda(row[4] + SUMS + i));
    const __m128i C = _mm_add_epi16(lda(row[2] + SUMS + i), lda(row[3] + SUMS + i));
    __m128i u;
    if (EXACT) {
        const __m128i d = _mm_sub_epi16(C, B);
        const __m128i n4 = _mm_and_si128(_mm_slli_epi16(d, 2), _mm_set1_epi16(12));
        const __m128i e = _mm_srai_epi16(_mm_add_epi16(_mm_sub_epi16(A, B), n4), 4);
        u = _mm_add_epi16(_mm_add_epi16(e, _mm_srai_epi16(d, 2)), C);
    } else {
        const __m128i t = _mm_add_epi16(_mm_sub_epi16(_mm_srai_epi16(_mm_sub_epi16(A, B), 2), B), C);
        u = _mm_add_epi16(_mm_srai_epi16(t, 2), C);
    }
    return _mm_srai_epi16(u, 6);
}

inline void store(uint8_t* d, __m128i lo, __m128i hi) { _mm_storeu_si128((__m128i*)d, _mm_packus_epi16(lo, hi)); }

// One source row (row[5]) over w columns: its sums, with B its horizontal plane row, with VJ the
// vertical and centre rows three rows up; meanwhile the source row next_src (at column x0 - 8) is
// widened into next. Each plane's sixteen values are stored before the next plane's are made, which
// keeps the live registers few.
template <bool B, bool VJ, bool EXACT>
void step(int16_t* const* row, uint8_t* ob, uint8_t* ov, uint8_t* oc, int w, const uint8_t* next_src,
          int16_t* next, int* lo, int* hi)
{
    range r;
    int16_t* sums = row[5] + SUMS;
    for (int x = 0; x < w; x += 16) {
        r.widen16(next_src + x, next + x);
        const __m128i h0 = hsum(row[5] + 8 + x), h1 = hsum(row[5] + 16 + x);
        _mm_store_si128((__m128i*)(sums + x), h0);
        _mm_store_si128((__m128i*)(sums + x + 8), h1);
        if (B) store(ob + x, _mm_srai_epi16(h0, 5), _mm_srai_epi16(h1, 5));
        if (!VJ) continue;
        store(ov + x, vert(row, x), vert(row, x + 8));
        store(oc + x, centre<EXACT>(row, x), centre<EXACT>(row, x + 8));
    }
    r.widen16(next_src + w, next + w);
    r.fold(lo, hi);
}

}  // namespace

AVCOR_SIMD_ENTRY void avcor_halfpel_planes_sse2(uint8_t* dst_b, uint8_t* dst_h, uint8_t* dst_j, int ds,
                                                const uint8_t* src, int ss, int width, int height)
{
    alignas(16) int16_t ring[RING][SLOT];
    // The slots twice over, with their sample ranges: the six rows ending at slot k are entries k + 2 ..
    // k + 7, without a modulo per row (tiles are narrow, so the per-row work counts).
    int16_t* slot[2 * RING];
    int lo[2 * RING], hi[2 * RING];
    for (int i = 0; i < 2 * RING; i++) slot[i] = ring[i < RING ? i : i - RING];
    for (int x0 = 0; x0 < width; x0 += CHUNK) {
        const int w = width - x0 < CHUNK ? width - x0 : CHUNK;
        const uint8_t* s = src + x0 - 8;
        range first;
        for (int x = 0; x < w + 16; x += 16) first.widen16(s - 2 * (ptrdiff_t)ss + x, ring[0] + x);
        first.fold(&lo[0], &hi[0]);
        lo[RING] = lo[0];
        hi[RING] = hi[0];
        // Source row r (slot (r + 2) % 7) feeds the horizontal plane's row r and the vertical and centre
        // planes' row r - 3. The last row widens itself again instead of a row past the area.
        int k = 0;
        for (int r = -2; r < height + 3; r++) {
            const int kn = k + 1 == RING ? 0 : k + 1;
            int16_t* const* row = slot + k + 2;
            const uint8_t* next_src = s + (ptrdiff_t)(r + 1 < height + 3 ? r + 1 : r) * ss;
            uint8_t* ob = dst_b + (ptrdiff_t)r * ds + x0;
            if (r < 3) {
                if (r >= 0 && r < height)
                    step<true, false, false>(row, ob, nullptr, nullptr, w, next_src, ring[kn], &lo[kn], &hi[kn]);
                else
                    step<false, false, false>(row, ob, nullptr, nullptr, w, next_src, ring[kn], &lo[kn], &hi[kn]);
            } else {
                int mn = lo[k + 2], mx = hi[k + 2];
                for (int i = 3; i < 8; i++) {
                    mn = lo[k + i] < mn ? lo[k + i] : mn;
                    mx = hi[k + i] > mx ? hi[k + i] : mx;
                }
                const bool exact = mx - mn > 252;
                uint8_t* ov = dst_h + (ptrdiff_t)(r - 3) * ds + x0;
                uint8_t* oc = dst_j + (ptrdiff_t)(r - 3) * ds + x0;
                if (r < height) {
                    if (exact) step<true, true, true>(row, ob, ov, oc, w, next_src, ring[kn], &lo[kn], &hi[kn]);
                    else step<true, true, false>(row, ob, ov, oc, w, next_src, ring[kn], &lo[kn], &hi[kn]);
                } else {
                    if (exact) step<false, true, true>(row, ob, ov, oc, w, next_src, ring[kn], &lo[kn], &hi[kn]);
                    else step<false, true, false>(row, ob, ov, oc, w, next_src, ring[kn], &lo[kn], &hi[kn]);
                }
            }
            lo[kn + RING] = lo[kn];
            hi[kn + RING] = hi[kn];
            k = kn;
        }
    }
}

namespace {

inline __m128i widen8(const uint8_t* p)
{
    return _mm_unpacklo_epi8(_mm_loadl_epi64((const __m128i*)p), _mm_setzero_si128());
}

inline void store8(uint8_t* d, __m128i v)
{
    _mm_storel_epi64((__m128i*)d, _mm_packus_epi16(_mm_srai_epi16(_mm_add_epi16(v, _mm_set1_epi16(16)), 5), v));
}

}  // namespace

AVCOR_SIMD_ENTRY void avcor_halfpel_filter_h_sse2(const uint8_t* src, int ss, uint8_t* dst, int ds, int width,
                                                  int height)
{
    if (width < 8) {
        avcor_halfpel_filter_h(src, ss, dst, ds, width, height);
        return;
    }
    // The blocks' widths are 8 n + 1: the last eight columns are made again from width - 8, with the
    // same values, rather than one column at a time by the portable filter.
    const int last = width - 8;
    for (int y = 0; y < height; y++) {
        const uint8_t* s = src + (ptrdiff_t)y * ss;
        uint8_t* d = dst + (ptrdiff_t)y * ds;
        for (int x = 0;; x += 8) {
            if (x > last) x = last;
            store8(d + x, taps(widen8(s + x - 2), widen8(s + x - 1), widen8(s + x), widen8(s + x + 1), widen8(s + x + 2),
                               widen8(s + x + 3)));
            if (x == last) break;
        }
    }
}

AVCOR_SIMD_ENTRY void avcor_halfpel_filter_v_sse2(const uint8_t* src, int ss, uint8_t* dst, int ds, int width,
                                                  int height)
{
    if (width < 8) {
        avcor_halfpel_filter_v(src, ss, dst, ds, width, height);
        return;
    }
    // As the horizontal filter: the last strip starts at width - 8.
    const int last = width - 8;
    for (int x = 0;; x += 8) {
        if (x > last) x = last;
        // Six widened rows slide down the column strip: each source row is loaded once.
        const uint8_t* s = src + x - 2 * (ptrdiff_t)ss;
        __m128i r0 = widen8(s), r1 = widen8(s + ss), r2 = widen8(s + 2 * ss), r3 = widen8(s + 3 * ss),
                r4 = widen8(s + 4 * ss);
        s += 5 * (ptrdiff_t)ss;
        uint8_t* d = dst + x;
        for (int y = 0; y < height; y++, s += ss, d += ds) {
            const __m128i r5 = widen8(s);
            store8(d, taps(r0, r1, r2, r3, r4, r5));
            r0 = r1, r1 = r2, r2 = r3, r3 = r4, r4 = r5;
        }
        if (x == last) break;
    }
}
