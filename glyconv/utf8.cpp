// The text met here is mostly ASCII and two-byte forms (Cyrillic, Greek and
// Latin look-alikes), often mixed word by word, where a branch per code
// point guesses wrong all the time. So both directions take blocks that
// hold only those forms: in vector registers where the processor has SSSE3
// or AVX2, elsewhere through a loop without branches. The rest, and any
// block with a fault in it, goes one code point at a time, which finds the
// fault's place. The path is the conversion's: the program asks the
// processor once, and a test that forces the conversion onto a path forces
// this codec too.
#include "utf8.h"
#include "utf8_paths.h"

#if defined(GLYCONV_VECTORS)
#include "paths.h"
#endif

namespace glyconv {

decoded decode_utf8(const char* in, std::size_t n, char16_t* out, bool last) noexcept {
    const auto* s = reinterpret_cast<const unsigned char*>(in);
#if defined(GLYCONV_VECTORS)
    switch (ChrSet::path_in_use()) {
    case ChrSet::path::avx2:
        return decode_avx2(s, n, out, last);
    case ChrSet::path::ssse3:
        return decode_ssse3(s, n, out, last);
    default:
        break;
    }
#endif
    return decode_plain(s, n, out, last);
}

std::size_t encode_utf8(const char16_t* s, std::size_t n, char* out) noexcept {
    auto* o = reinterpret_cast<unsigned char*>(out);
#if defined(GLYCONV_VECTORS)
    switch (ChrSet::path_in_use()) {
    case ChrSet::path::avx2:
        return encode_avx2(s, n, o);
    case ChrSet::path::ssse3:
        return encode_ssse3(s, n, o);
    default:
        break;
    }
#endif
    return encode_plain(s, n, o);
}

} // namespace glyconv
