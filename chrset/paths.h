// The conversion's paths: the plain pass, which runs everywhere, and vector
// kernels for the instruction sets that the processor and the system offer.
// forwards() and backwards() take the best path on hand; tests and the fuzzer
// may force one, to check each against the others on any machine.
#pragma once

#include <cstddef>

namespace ChrSet {

enum class path { plain, ssse3, avx2, automatic };

// Every path a conversion can be forced onto, the plain one first; the others
// are the vector kernels. tools/check-i686.sh reads this line for the names
// that a kernel's function name ends with.
constexpr path all_paths[] = {path::plain, path::ssse3, path::avx2};

// As tests and benchmarks print it, and as the kernels' names end.
constexpr const char* path_name(path p) noexcept {
    switch (p) {
    case path::plain:
        return "plain";
    case path::ssse3:
        return "ssse3";
    case path::avx2:
        return "avx2";
    case path::automatic:
        break;
    }
    return "automatic";
}

// Whether the processor has the path and the system saves its registers.
bool path_available(path p) noexcept;

// From now on, in every thread, forwards() and backwards() take p, or the best
// path again with automatic. False, and nothing changed, when p is not
// available. For tests: a conversion running meanwhile in another thread may
// take either path.
bool use_path(path p) noexcept;

// The path that forwards() takes now for a text past the cut-overs below:
// the one use_path chose, or the best on hand. Other code with kernels of its
// own follows it, so that tests can force a program onto one path
// throughout.
path path_in_use() noexcept;

// The shortest texts each kernel takes through forwards() and backwards():
// below them its set-up costs more than its blocks gain, and a shorter text
// takes the next narrower path that has a kernel, down to the plain pass.
// Both work out blocks of 32 units, SSSE3 with a last block of 16; from 16
// to 31 units SSSE3 measured 0.96-1.28x the plain pass's time, no gain.
constexpr std::size_t ssse3_forwards_from = 32;
constexpr std::size_t avx2_forwards_from = 32;
constexpr std::size_t avx2_backwards_from = 32;

// forwards() and backwards() take a text shorter than every cut-over to the
// plain pass themselves, and a longer one through these, which choose.
std::size_t forwards_chosen(const char16_t* src, std::size_t n, char16_t* out) noexcept;
std::size_t backwards_chosen(const char16_t* src, std::size_t n, char16_t* out) noexcept;

std::size_t forwards_plain(const char16_t* src, std::size_t n, char16_t* out) noexcept;
std::size_t backwards_plain(const char16_t* src, std::size_t n, char16_t* out) noexcept;

#if (defined(__i386__) || defined(__x86_64__)) && (defined(__GNUC__) || defined(__clang__))
#define CHRSET_VECTORS 1
// What CPUID says: leaf 0's highest leaf, leaf 1's feature words, and leaf
// 7's EBX (0 where the processor has no leaf 7).
struct processor_report {
    unsigned max_leaf;
    unsigned leaf1_ecx, leaf1_edx;
    unsigned leaf7_ebx;
};
// The vector paths, a bit for each, that the report and the system allow.
// read_xcr0 gives XCR0, the state the system saves on a thread switch; it is
// called only where the report says that XGETBV exists.
int vector_paths(const processor_report& report, unsigned long long (*read_xcr0)()) noexcept;
std::size_t forwards_ssse3(const char16_t* src, std::size_t n, char16_t* out) noexcept;
std::size_t forwards_avx2(const char16_t* src, std::size_t n, char16_t* out) noexcept;
std::size_t backwards_avx2(const char16_t* src, std::size_t n, char16_t* out) noexcept;
#endif

} // namespace ChrSet
