// The old conversion, compiled as it was but in namespace reference.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#define ChrSet reference
#include "ChrSet.cpp"
