// Stand-in used only while ChrSet.cpp does not yet define the conversion, so
// that the DLL links and registers. Every conversion reports failure.
#include "ChrSet.h"

namespace ChrSet {

const text_buffer& sConverted() noexcept {
    static const text_buffer none = {nullptr, 0, 0};
    return none;
}

bool ConvertForwards(const char16_t*, std::size_t) noexcept {
    return false;
}

bool ConvertBackwards(const char16_t*, std::size_t) noexcept {
    return false;
}

} // namespace ChrSet
