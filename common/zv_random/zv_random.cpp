#include "common/zv_random/zv_random.h"

#include <cassert>
#include <cerrno>
#include <mutex>
#include <sys/random.h>

namespace {

// The one generator of the process. The lock keeps concurrent callers from losing or repeating
// steps of the sequence (the two seeds must advance together).
struct Generator
{
    std::mutex lock;
    uint32_t seedOne = 0;
    uint32_t seedTwo = 0;
    uint8_t reseedCounter = 0;
};

Generator& generator()
{
    static Generator instance;
    return instance;
}

// Fills buf from the kernel's random source; blocks only until that source is first initialised.
bool readRandomDevice(unsigned char* buf, size_t len)
{
    size_t done = 0;
    while (done < len) {
        ssize_t n = getrandom(buf + done, len - done, 0);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += size_t(n);
    }
    return true;
}

void seedLocked(Generator& g)
{
    do {
        unsigned char bytes[9];
        bool devRandom = readRandomDevice(bytes, sizeof(bytes));
        assert(devRandom != 0);
        // Bytes alternate between the seeds, lowest byte first.
        g.seedOne = 0;
        g.seedTwo = 0;
        for (int i = 0; i < 4; ++i) {
            g.seedOne |= uint32_t(bytes[2 * i]) << (8 * i);
            g.seedTwo |= uint32_t(bytes[2 * i + 1]) << (8 * i);
        }
        g.reseedCounter = bytes[8];
    } while (g.reseedCounter == 0 || g.seedOne == 0 || g.seedTwo == 0);
}

uint32_t nextLocked(Generator& g)
{
    uint32_t seedOne = g.seedOne;
    uint32_t seedTwo = g.seedTwo;
    assert(seedOne != 0);
    assert(seedTwo != 0);
    seedOne = 36969u * (seedOne & 0xFFFFu) + (seedOne >> 16);
    seedTwo = 18000u * (seedTwo & 0xFFFFu) + (seedTwo >> 16);
    g.seedOne = seedOne;
    g.seedTwo = seedTwo;
    uint32_t output = (seedOne << 16) + seedTwo;
    if (--g.reseedCounter == 0) {
        seedLocked(g);
    }
    return output;
}

} // namespace

void ZvRandom::initialise()
{
    Generator& g = generator();
    std::lock_guard<std::mutex> hold(g.lock);
    seedLocked(g);
}

uint32_t ZvRandom::generateU32()
{
    Generator& g = generator();
    std::lock_guard<std::mutex> hold(g.lock);
    return nextLocked(g);
}

uint8_t ZvRandom::generateU8()
{
    return uint8_t(generateU32());
}

uint16_t ZvRandom::generateU16()
{
    return uint16_t(generateU32());
}

uint64_t ZvRandom::generateU64()
{
    Generator& g = generator();
    std::lock_guard<std::mutex> hold(g.lock);
    uint64_t high = nextLocked(g);
    return high << 32 | nextLocked(g);
}

void ZvRandom::generateBytes(unsigned char* buf, unsigned long len)
{
    Generator& g = generator();
    std::lock_guard<std::mutex> hold(g.lock);
    for (unsigned long i = 0; i < len; ++i) {
        buf[i] = uint8_t(nextLocked(g));
    }
}

void ZvRandom::setState(uint32_t seedOne, uint32_t seedTwo, uint8_t reseedCounter)
{
    Generator& g = generator();
    std::lock_guard<std::mutex> hold(g.lock);
    g.seedOne = seedOne;
    g.seedTwo = seedTwo;
    g.reseedCounter = reseedCounter;
}
