#include "bench/support/rtcp_sip_stack.h"

#include <re.h>

#include <cstring>

struct RtcpSipStackBinding
{
    struct mbuf* buffer;
    unsigned blocks;
    const char* cname;
};

namespace {

int writeBlocks(struct mbuf* mb, void* arg)
{
    RtcpSipStackBinding* state = static_cast<RtcpSipStackBinding*>(arg);
    int err = 0;
    for (unsigned i = 0; i < state->blocks; i++) {
        err |= mbuf_write_u32(mb, htonl(0x30000000 + i));
        err |= mbuf_write_u32(mb, htonl((7u << 24) | (100 + i)));
        err |= mbuf_write_u32(mb, htonl(0x10000 + i));
        err |= mbuf_write_u32(mb, htonl(12));
        err |= mbuf_write_u32(mb, htonl(0xabcdef01));
        err |= mbuf_write_u32(mb, htonl(65536));
    }
    return err;
}

int writeSdes(struct mbuf* mb, void* arg)
{
    RtcpSipStackBinding* state = static_cast<RtcpSipStackBinding*>(arg);
    return rtcp_sdes_encode(mb, 0x11111111, 1, RTCP_SDES_CNAME, state->cname);
}

} // namespace

RtcpSipStackBinding* rtcpSipStackCreate()
{
    RtcpSipStackBinding* state = new RtcpSipStackBinding;
    state->buffer = mbuf_alloc(2048);
    return state;
}

void rtcpSipStackDestroy(RtcpSipStackBinding* state)
{
    mem_deref(state->buffer);
    delete state;
}

size_t rtcpSipStackRound(RtcpSipStackBinding* state, unsigned blocks, const char* cname)
{
    struct mbuf* mb = state->buffer;
    mbuf_reset(mb);
    state->blocks = blocks;
    state->cname = cname;
    int (*blockWriter)(struct mbuf*, void*) = writeBlocks;
    int (*sdesWriter)(struct mbuf*, void*) = writeSdes;
    if (rtcp_encode(mb, RTCP_SR, blocks, 0x11111111u, 0xe0000001u, 0x80000000u, 160000u, 100u,
                    120000u, blockWriter, state) ||
        rtcp_encode(mb, RTCP_SDES, 1u, sdesWriter, state)) {
        return 0;
    }
    size_t length = mb->end;
    mb->pos = 0;
    while (mbuf_get_left(mb) >= 4) {
        struct rtcp_msg* msg = nullptr;
        if (rtcp_decode(&msg, mb)) {
            return 0;
        }
        mem_deref(msg);
    }
    return length;
}
