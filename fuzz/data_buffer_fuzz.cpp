// Drives DataBuffer reads over arbitrary bytes: the first byte says how many command bytes
// follow; the rest is the message. Each read is checked against a plain big-endian decode of
// the same bytes, and a read that cannot be served must fail without moving.
#include "common/data_structures/data_buffer.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void check(bool condition)
{
    if (!condition) {
        abort();
    }
}

uint64_t decode(const unsigned char* p, unsigned n)
{
    uint64_t v = 0;
    for (unsigned i = 0; i < n; ++i) {
        v = (v << 8) | p[i];
    }
    return v;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    const size_t commandCount = data[0] < size - 1 ? data[0] : size - 1;
    const uint8_t* commands = data + 1;
    // The message in its own exact-size allocation, so that over-reads are caught.
    std::vector<unsigned char> message(data + 1 + commandCount, data + size);
    const unsigned length = static_cast<unsigned>(message.size());
    DataBuffer in(message.data(), length, length);

    for (size_t i = 0; i < commandCount; ++i) {
        const unsigned position = in.getReadPosition();
        const unsigned left = length - position;
        const unsigned n = commands[i] >> 3;
        const unsigned char* at = message.data() + position;
        bool ok = false;
        unsigned want = 0;
        switch (commands[i] & 7) {
        case 0: {
            uint8_t v = 0;
            want = 1;
            ok = in.readUint8(&v);
            check(!ok || v == decode(at, 1));
            break;
        }
        case 1: {
            uint16_t v = 0;
            want = 2;
            ok = in.readUint16(&v);
            check(!ok || v == decode(at, 2));
            break;
        }
        case 2: {
            uint32_t v = 0;
            want = 4;
            ok = in.readUint32(&v);
            check(!ok || v == decode(at, 4));
            break;
        }
        case 3: {
            uint64_t v = 0;
            want = 8;
            ok = in.readUint64(&v);
            check(!ok || v == decode(at, 8));
            break;
        }
        case 4: {
            unsigned char* p = nullptr;
            want = n;
            ok = in.readBytes(&p, n);
            check(!ok || p == at);
            break;
        }
        case 5: {
            unsigned char copy[32];
            want = n;
            ok = in.readData(copy, n);
            check(!ok || n == 0 || memcmp(copy, at, n) == 0);
            break;
        }
        default:
            want = n * 977; // also sizes far beyond the message
            ok = in.readSkip(want);
            break;
        }
        check(ok == (want <= left));
        check(in.getReadPosition() == position + (ok ? want : 0));
    }
    return 0;
}
