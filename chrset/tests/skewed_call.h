// Calls a function of the conversion's shape (text in, its length, room out;
// a count back) as a caller that keeps the stack only 4-byte aligned may:
// its stack pointer `skew` bytes below a 32-byte boundary at the call, which
// the 32-bit Windows ABI allows and code built by other compilers does.
// Vector code that keeps wide values on the stack must realign it first.
#pragma once

#if defined(__i386__)

#include <cstddef>

template <typename In, typename Out> struct skewed_call {
    std::size_t (*convert)(const In*, std::size_t, Out*) noexcept;
    const In* src;
    std::size_t n;
    Out* out;
    std::size_t skew;
};

template <typename In, typename Out> std::size_t call_with_skew(skewed_call<In, Out> call) {
    skewed_call<In, Out>* c = &call;
    std::size_t result;
    __asm__ volatile("mov %%esp, %%esi\n\t"
                     "and $-32, %%esp\n\t"
                     "sub 16(%%ecx), %%esp\n\t"
                     "push 12(%%ecx)\n\t"
                     "push 8(%%ecx)\n\t"
                     "push 4(%%ecx)\n\t"
                     "call *(%%ecx)\n\t"
                     "mov %%esi, %%esp"
                     : "=a"(result), "+c"(c)
                     :
                     : "esi", "edx", "memory", "cc");
    return result;
}

#endif
