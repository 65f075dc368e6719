// Code for the i686 check to judge: a kernel that may use SSSE3, and a plain
// function that this file's build lets the compiler give SSE2 as well, as a
// wrong flag on the conversion's library would.
namespace fixture {

__attribute__((target("ssse3"))) void widen_ssse3(const int* __restrict in, int* __restrict out) {
    for (int i = 0; i < 16; ++i)
        out[i] = in[i] + 1;
}

void widen_plain(const int* __restrict in, int* __restrict out) {
    for (int i = 0; i < 16; ++i)
        out[i] = in[i] + 1;
}

} // namespace fixture
