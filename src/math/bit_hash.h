// Hashing by bits, for tables of open addressing that take a hash's low bits.
#pragma once

#include <cstdint>

namespace qvx {

// Every bit of the value mixed into every bit of the result (keys made of
// whole numbers or of doubles leave their low bits alike).
inline uint64_t MixBits64(uint64_t value)
{
    value = (value ^ (value >> 30)) * 0xbf58476d1ce4e5b9ULL;
    value = (value ^ (value >> 27)) * 0x94d049bb133111ebULL;
    return value ^ (value >> 31);
}

}  // namespace qvx
