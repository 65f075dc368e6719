// Feeds the conversion text made from the fuzzer's bytes, on every path the
// processor has, and stops at the first difference from the literal chain,
// so at the first where two paths differ. The first byte chooses how the
// rest becomes text: mostly as letters that take part in the pair rules, so
// that the interesting cases are not left to chance, or as raw 16-bit units.
#include "ChrSet.h"
#include "literal_chain.h"
#include "paths.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::u16string text_from(const std::uint8_t* data, std::size_t size) {
    std::u16string text;
    if (size == 0)
        return text;
    if (data[0] & 1) {
        for (std::size_t i = 1; i + 1 < size; i += 2)
            text += static_cast<char16_t>(data[i] | data[i + 1] << 8);
    } else {
        static const char16_t letters[16] = {u't',   u'h',   u'T',   0x0442, 0x0422, 0x04A3,
                                             0x040B, 0x03C0, u'H',   u'e',   0x0437, u' ',
                                             u'x',   0x0430, 0xD800, 0};
        for (std::size_t i = 1; i < size; ++i)
            text += letters[data[i] & 15];
    }
    return text;
}

void check(bool forwards, const std::u16string& text) {
    std::u16string want = forwards ? literal_chain::forwards(text) : literal_chain::backwards(text);
    for (ChrSet::path p : ChrSet::all_paths) {
        if (!ChrSet::use_path(p))
            continue;
        bool ok = forwards ? ChrSet::ConvertForwards(text.data(), text.size())
                           : ChrSet::ConvertBackwards(text.data(), text.size());
        const ChrSet::text_buffer& got = ChrSet::sConverted();
        if (!ok || !got.data || got.data[got.length] != 0 ||
            std::u16string(got.data, got.length) != want) {
            std::fprintf(stderr, "%s on path %s differs from the literal chain on %zu units\n",
                         forwards ? "forwards" : "backwards", ChrSet::path_name(p), text.size());
            std::abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::u16string text = text_from(data, size);
    check(true, text);
    check(false, text);
    check(false, literal_chain::forwards(text));
    return 0;
}
