// The UTF-8 codec's paths, which decode_utf8 and encode_utf8 choose between:
// the plain one, which runs everywhere, and on x86 processors one for SSSE3
// and one for AVX2, taken where the processor and the system have them. Each
// vector path's functions end with its name, as the conversion's kernels do.
#pragma once

#include "utf8.h"

#include <cstddef>

namespace glyconv {

decoded decode_plain(const unsigned char* s, std::size_t n, char16_t* out, bool last) noexcept;
std::size_t encode_plain(const char16_t* s, std::size_t n, unsigned char* o) noexcept;

#if (defined(__i386__) || defined(__x86_64__)) && (defined(__GNUC__) || defined(__clang__))
#define GLYCONV_VECTORS 1
decoded decode_ssse3(const unsigned char* s, std::size_t n, char16_t* out, bool last) noexcept;
std::size_t encode_ssse3(const char16_t* s, std::size_t n, unsigned char* o) noexcept;
decoded decode_avx2(const unsigned char* s, std::size_t n, char16_t* out, bool last) noexcept;
std::size_t encode_avx2(const char16_t* s, std::size_t n, unsigned char* o) noexcept;
#endif

} // namespace glyconv
