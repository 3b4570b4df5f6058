// The SIP stack's STUN codec as a peer of ours, behind plain functions: its headers and the
// ICE agent's cannot share a translation unit (both declare stun_debug).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zvtest {

struct SipStackStunCheck
{
    bool decoded = false;
    bool integrity = false;
    bool fingerprint = false;
    bool useCandidate = false;
};

// Decodes the message and checks its integrity with the key and its fingerprint.
SipStackStunCheck sipStackStunCheck(const std::vector<unsigned char>& message,
                                    const unsigned char* key, size_t keyLength);

// A Send indication with an IPv6 XOR-PEER-ADDRESS, a DATA value, integrity and fingerprint.
std::vector<unsigned char> sipStackSendIndication(const char* peer, uint16_t port,
                                                  const std::vector<unsigned char>& data,
                                                  const unsigned char* key, size_t keyLength);

} // namespace zvtest
