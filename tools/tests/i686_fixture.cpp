// Code for the i686 check to judge: a kernel that may use SSSE3, and a plain
// function that holds SSE2 when this file is built with it, as plain code
// would under a wrong flag on the conversion's library.
#include <tmmintrin.h>

namespace fixture {

__attribute__((target("ssse3"))) void widen_ssse3(const char* in, char* out) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(v, v));
}

void widen_plain(const char* in, char* out) {
#ifdef __SSE2__
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_add_epi8(v, v));
#else
    for (int i = 0; i < 16; ++i)
        out[i] = static_cast<char>(in[i] + in[i]);
#endif
}

} // namespace fixture
