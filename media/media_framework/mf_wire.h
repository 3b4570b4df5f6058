// Little-endian integers of the framework's wire formats (the remote link, the pipe frames).
#pragma once

#include <cstdint>

inline void mf_wire_put16(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

inline void mf_wire_put32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; i++) {
        p[i] = uint8_t(v >> (8 * i));
    }
}

inline void mf_wire_put64(uint8_t* p, uint64_t v)
{
    for (int i = 0; i < 8; i++) {
        p[i] = uint8_t(v >> (8 * i));
    }
}

inline uint16_t mf_wire_get16(const uint8_t* p)
{
    return uint16_t(p[0] | p[1] << 8);
}

inline uint32_t mf_wire_get32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline uint64_t mf_wire_get64(const uint8_t* p)
{
    return uint64_t(mf_wire_get32(p)) | uint64_t(mf_wire_get32(p + 4)) << 32;
}
