// Where the vector kernels are allowed to run, and the conversion's entry
// points, which take the best of them.
#include "ChrSet.h"
#include "paths.h"
#include "vector_tables.h"

#if defined(CHRSET_VECTORS)
#include <cpuid.h>
#endif

namespace ChrSet {
namespace {

#if defined(CHRSET_VECTORS)

// Read with a plain instruction: the intrinsic would need the whole function
// built for XSAVE, and this must run on any processor that has CPUID.
unsigned long long extended_control(unsigned index) noexcept {
    unsigned low, high;
    __asm__ volatile(".byte 0x0f, 0x01, 0xd0" : "=a"(low), "=d"(high) : "c"(index));
    return static_cast<unsigned long long>(high) << 32 | low;
}

// The vector paths that this processor and system allow.
int cpu_paths() noexcept {
    // GCC's cpuid.h returns the highest leaf as unsigned, clang's as int.
    processor_report report = {static_cast<unsigned>(__get_cpuid_max(0, nullptr)), 0, 0, 0};
    unsigned a, b;
    if (report.max_leaf >= 1)
        __cpuid(1, a, b, report.leaf1_ecx, report.leaf1_edx);
    if (report.max_leaf >= 7) {
        unsigned c, d;
        __cpuid_count(7, 0, a, report.leaf7_ebx, c, d);
    }
    return vector_paths(report, [] { return extended_control(0); });
}

#endif

// The paths on hand, a bit for each, found on first use. Atomics, not a
// guarded local static, so that the DLL needs no thread-safe static support:
// one thread finds the paths and builds their tables, and a thread that comes
// meanwhile takes the plain path for that call.
constexpr int unknown = -1;
constexpr int being_found = -2;
constexpr int plain_only = 1 << static_cast<int>(path::plain);
int detected = unknown;
int chosen = static_cast<int>(path::automatic);

int paths_on_hand() noexcept {
    int found = __atomic_load_n(&detected, __ATOMIC_ACQUIRE);
    if (found >= 0)
        return found;
    int expected = unknown;
    if (!__atomic_compare_exchange_n(&detected, &expected, being_found, false, __ATOMIC_ACQ_REL,
                                     __ATOMIC_ACQUIRE))
        return expected >= 0 ? expected : plain_only;
    found = plain_only;
#if defined(CHRSET_VECTORS)
    int vectors = cpu_paths();
    if (vectors) {
        prepare_vector_tables();
        found |= vectors;
    }
#endif
    __atomic_store_n(&detected, found, __ATOMIC_RELEASE);
    return found;
}

bool detect(path p) noexcept {
    return (paths_on_hand() >> static_cast<int>(p) & 1) != 0;
}

path current() noexcept {
    auto p = static_cast<path>(__atomic_load_n(&chosen, __ATOMIC_RELAXED));
    if (p != path::automatic)
        return p;
    int on_hand = paths_on_hand();
    if (on_hand >> static_cast<int>(path::avx2) & 1)
        return path::avx2;
    if (on_hand >> static_cast<int>(path::ssse3) & 1)
        return path::ssse3;
    return path::plain;
}

} // namespace

#if defined(CHRSET_VECTORS)

// SSSE3 needs the processor's word alone: every Windows from 2000 on saves
// the XMM registers. AVX2 also needs the system to save the YMM registers on
// a thread switch: OSXSAVE says XGETBV may be used, and XCR0 bits 1 and 2
// say that the SSE and AVX state is saved. Windows XP never sets them,
// whatever the processor, and gets SSSE3 at best.
int vector_paths(const processor_report& report, unsigned long long (*read_xcr0)()) noexcept {
    if (report.max_leaf < 1)
        return 0;
    int found = 0;
    const unsigned sse2 = 1u << 26, ssse3 = 1u << 9, osxsave = 1u << 27, avx = 1u << 28;
    if ((report.leaf1_edx & sse2) && (report.leaf1_ecx & ssse3))
        found |= 1 << static_cast<int>(path::ssse3);
    if ((report.leaf1_ecx & (osxsave | avx)) != (osxsave | avx) || (read_xcr0() & 6) != 6)
        return found;
    if (report.max_leaf >= 7 && (report.leaf7_ebx & (1u << 5)))
        found |= 1 << static_cast<int>(path::avx2);
    return found;
}

#endif

bool path_available(path p) noexcept {
    return p == path::automatic || detect(p);
}

bool use_path(path p) noexcept {
    if (!path_available(p))
        return false;
    __atomic_store_n(&chosen, static_cast<int>(p), __ATOMIC_RELAXED);
    return true;
}

path path_in_use() noexcept {
    return current();
}

std::size_t forwards_chosen(const char16_t* src, std::size_t n, char16_t* out) noexcept {
#if defined(CHRSET_VECTORS)
    path p = current();
    if (p == path::avx2 && n >= avx2_forwards_from)
        return forwards_avx2(src, n, out);
    if (n >= ssse3_forwards_from && (p == path::ssse3 || (p == path::avx2 && detect(path::ssse3))))
        return forwards_ssse3(src, n, out);
#endif
    return forwards_plain(src, n, out);
}

std::size_t backwards_chosen(const char16_t* src, std::size_t n, char16_t* out) noexcept {
#if defined(CHRSET_VECTORS)
    if (n >= avx2_backwards_from && current() == path::avx2)
        return backwards_avx2(src, n, out);
#endif
    return backwards_plain(src, n, out);
}

} // namespace ChrSet
