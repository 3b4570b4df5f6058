#include "tests/protocols/ice/sip_stack_stun_peer.h"

#include <re.h>

namespace zvtest {

SipStackStunCheck sipStackStunCheck(const std::vector<unsigned char>& message,
                                    const unsigned char* key, size_t keyLength)
{
    SipStackStunCheck result;
    struct mbuf* mb = mbuf_alloc(message.size());
    mbuf_write_mem(mb, message.data(), message.size());
    mbuf_set_pos(mb, 0);
    struct stun_msg* msg = nullptr;
    if (stun_msg_decode(&msg, mb, nullptr) == 0) {
        result.decoded = true;
        result.integrity = stun_msg_chk_mi(msg, key, keyLength) == 0;
        result.fingerprint = stun_msg_chk_fingerprint(msg) == 0;
        result.useCandidate = stun_msg_attr(msg, STUN_ATTR_USE_CAND) != nullptr;
    }
    mem_deref(msg);
    mem_deref(mb);
    return result;
}

std::vector<unsigned char> sipStackSendIndication(const char* peerText, uint16_t port,
                                                  const std::vector<unsigned char>& payload,
                                                  const unsigned char* key, size_t keyLength)
{
    struct sa peer;
    if (sa_set_str(&peer, peerText, port) != 0)
        return {};
    struct mbuf data;
    data.buf = const_cast<uint8_t*>(payload.data());
    data.size = payload.size();
    data.pos = 0;
    data.end = payload.size();
    const uint8_t tid[STUN_TID_SIZE] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2};
    struct mbuf* mb = mbuf_alloc(256);
    std::vector<unsigned char> out;
    if (stun_msg_encode(mb, STUN_METHOD_SEND, STUN_CLASS_INDICATION, tid, nullptr, key, keyLength,
                        true, 0x00, 2, STUN_ATTR_XOR_PEER_ADDR, &peer, STUN_ATTR_DATA, &data) == 0)
        out.assign(mb->buf, mb->buf + mb->end);
    mem_deref(mb);
    return out;
}

} // namespace zvtest
