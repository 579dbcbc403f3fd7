// Little-endian fields of the file formats (WAD3 archives, BMP pictures,
// compiled maps), read from and appended to byte buffers. Callers check
// bounds before reading.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qvx {

// Bytes held in a std::string, as the readers take them.
inline std::span<const uint8_t> AsBytes(std::string_view text)
{
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

inline uint16_t LoadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

inline uint32_t LoadU32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

inline int32_t LoadI32(const uint8_t* p) { return static_cast<int32_t>(LoadU32(p)); }

inline uint64_t LoadU64(const uint8_t* p)
{
    return static_cast<uint64_t>(LoadU32(p)) | static_cast<uint64_t>(LoadU32(p + 4)) << 32;
}

inline double LoadF64(const uint8_t* p) { return std::bit_cast<double>(LoadU64(p)); }

// Writes into room already made, returning the byte after the field.
inline uint8_t* PutU32(uint8_t* at, uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8) *at++ = static_cast<uint8_t>(value >> shift);
    return at;
}

inline uint8_t* PutF64(uint8_t* at, double value)
{
    const uint64_t bits = std::bit_cast<uint64_t>(value);
    for (int shift = 0; shift < 64; shift += 8) *at++ = static_cast<uint8_t>(bits >> shift);
    return at;
}

// Appends to any byte container of char or uint8_t (std::string, std::vector).
template <class Bytes>
void AppendU16(Bytes& out, uint16_t value)
{
    using Byte = typename Bytes::value_type;
    out.push_back(static_cast<Byte>(value & 0xFFu));
    out.push_back(static_cast<Byte>(value >> 8));
}

template <class Bytes>
void AppendU32(Bytes& out, uint32_t value)
{
    using Byte = typename Bytes::value_type;
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<Byte>((value >> shift) & 0xFFu));
}

template <class Bytes>
void AppendU64(Bytes& out, uint64_t value)
{
    using Byte = typename Bytes::value_type;
    for (int shift = 0; shift < 64; shift += 8) out.push_back(static_cast<Byte>((value >> shift) & 0xFFu));
}

template <class Bytes>
void AppendF64(Bytes& out, double value)
{
    AppendU64(out, std::bit_cast<uint64_t>(value));
}

// Overwrites a field already in the buffer.
template <class Bytes>
void StoreU32(Bytes& out, size_t at, uint32_t value)
{
    using Byte = typename Bytes::value_type;
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<Byte>((value >> (8 * i)) & 0xFFu);
}

}  // namespace qvx
