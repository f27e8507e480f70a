// Stores shared by the SSE2 forms.
#pragma once
#include <emmintrin.h>

// The upper eight bytes of v to p, any alignment: movhps. (_mm_storeh_pd stores through a double lvalue,
// which must be 8-byte aligned.)
static inline void avcor_store_high8(void* p, __m128i v) { _mm_storeh_pi((__m64*)p, _mm_castsi128_ps(v)); }
