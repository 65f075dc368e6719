// UTF-8 at the edges, UTF-16 inside: the simulator reads and writes UTF-8
// bytes so that its output compares byte for byte, while plug-ins speak BSTR.
// Portable, so that the command handling can be tested natively.
#pragma once

#include <string>

namespace hostsim {

// Malformed input (a stray continuation byte, an overlong form, a surrogate
// or a cut-off sequence) becomes U+FFFD, one per bad byte or cut sequence.
std::u16string from_utf8(const std::string& bytes);

// An unpaired surrogate becomes U+FFFD.
std::string to_utf8(const std::u16string& text);

// A number written in decimal digits.
template <typename Number> std::u16string decimal(Number n) {
    return from_utf8(std::to_string(n));
}

// Equality for A to Z in either case; every other character must match as is.
bool equals_ascii_nocase(const std::u16string& a, const std::u16string& b);

} // namespace hostsim
