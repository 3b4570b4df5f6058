#include "bench/support/stun_sip_stack.h"

#include <re.h>

struct StunSipStackBinding
{
    struct mbuf* buffer;
    uint8_t tid[STUN_TID_SIZE];
};

StunSipStackBinding* stunSipStackCreate()
{
    StunSipStackBinding* state = new StunSipStackBinding;
    state->buffer = mbuf_alloc(512);
    for (unsigned i = 0; i < STUN_TID_SIZE; ++i)
        state->tid[i] = uint8_t(i * 7 + 1);
    return state;
}

void stunSipStackDestroy(StunSipStackBinding* state)
{
    mem_deref(state->buffer);
    delete state;
}

bool stunSipStackRound(StunSipStackBinding* state, const char* username, const uint8_t* key,
                       size_t keyLength, uint32_t priority, uint64_t tieBreaker)
{
    struct mbuf* mb = state->buffer;
    mbuf_reset(mb);
    if (stun_msg_encode(mb, STUN_METHOD_BINDING, STUN_CLASS_REQUEST, state->tid, nullptr, key,
                        keyLength, true, 0x00, 4, STUN_ATTR_USERNAME, username, STUN_ATTR_PRIORITY,
                        &priority, STUN_ATTR_CONTROLLING, &tieBreaker, STUN_ATTR_USE_CAND,
                        nullptr) != 0)
        return false;
    mbuf_set_pos(mb, 0);
    struct stun_msg* msg = nullptr;
    if (stun_msg_decode(&msg, mb, nullptr) != 0)
        return false;
    bool ok = stun_msg_chk_mi(msg, key, keyLength) == 0 && stun_msg_chk_fingerprint(msg) == 0;
    mem_deref(msg);
    return ok;
}
