// ZvRandom: the process-wide pseudo-random source for everything that is not a GUID (XMPP ids,
// ports, DNS SRV choices, ICE and RTP values). Not for keys or secrets.
//
// Marsaglia's two-part multiply-with-carry generator, reseeded from the kernel's random source
// after a random number (1 to 255) of outputs. Call initialise() once at start-up before taking
// any value; taking a value unseeded is a programming error and ends the process.
// Every function may be called from any thread: the one generator state is kept under a lock.
#pragma once

#include <cstdint>

class ZvRandom
{
public:
    static void initialise();

    static uint32_t generateU32();
    // The low 8 or 16 bits of one output.
    static uint8_t generateU8();
    static uint16_t generateU16();
    // Two outputs: the first gives the high 32 bits, the second the low 32 bits.
    static uint64_t generateU64();
    // One output per byte, its low 8 bits.
    static void generateBytes(unsigned char* buf, unsigned long len);

    // Replaces the state, so that a test can check the fixed sequence of the generator.
    static void setState(uint32_t seedOne, uint32_t seedTwo, uint8_t reseedCounter);
};
