// Parses arbitrary bytes as a STUN message and, when they parse, runs every reader and every
// verification over them: none may read outside the bytes or stop the process.
#include "protocols/ice/stun_message_helper.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

class CountingVisitor : public Stun::MessageAttributeVisitor
{
public:
    void attribute(uint32_t, const unsigned char* value, uint16_t length) override
    {
        for (uint16_t i = 0; i < length; ++i)
            m_sum += value[i];
    }
    unsigned m_sum = 0;
};

bool ignoreSend(void*, const unsigned char*, unsigned, const IpAddress*, uint16_t)
{
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool ready = [] {
        Stun::Message::initialise();
        return true;
    }();
    (void)ready;
    if (size > 0xFFFF)
        return 0;
    unsigned length = unsigned(size);
    Stun::Message m;
    if (!m.parse(data, length))
        return 0;
    const unsigned char* value;
    uint16_t valueLength;
    uint8_t u8;
    uint16_t u16;
    uint32_t u32;
    uint64_t u64;
    char text[16];
    unsigned code;
    IpAddress address;
    uint16_t port;
    static const uint32_t types[] = {Stun::MappedAddress,
                                     Stun::Username,
                                     Stun::ErrorCode,
                                     Stun::Lifetime,
                                     Stun::XorPeerAddress,
                                     Stun::Data,
                                     Stun::Realm,
                                     Stun::Nonce,
                                     Stun::RelayedAddress,
                                     Stun::XorMappedAddress,
                                     Stun::Priority,
                                     Stun::IceControlling,
                                     Stun::MsSequenceNumber,
                                     Stun::OrvikPercentage,
                                     Stun::AlternateServer,
                                     0x7777};
    for (uint32_t type : types) {
        m.findAttribute(type, &value, &valueLength);
        m.findAttributeU8(type, &u8);
        m.findAttributeU16(type, &u16);
        m.findAttributeU32(type, &u32);
        m.findAttributeU64(type, &u64);
        m.findAttributeString(type, text, sizeof text);
        m.findAttributeAddress(type, &address, &port);
        m.findAttributeXorAddress(type, &address, &port);
        m.findAttributeFlag(type);
        m.countAttribute(type);
    }
    m.findAttributeError(&code, text, sizeof text);
    Stun::Message::XorTransport all[4];
    unsigned met;
    m.findAllXorAddresses(Stun::XorPeerAddress, all, 4, &met);
    m.findAllXorAddresses(Stun::RelayedAddress, all, 1, &met);
    m.findAllXorAddresses(Stun::XorMappedAddress, all, 0, &met);
    m.findAttributePercentage("cur", &u32);
    m.findAttributePercentage("avg", &u32);
    CountingVisitor visitor;
    m.enumerateAttributes(&visitor);
    m.isMsTurnResponse();
    m.getMethodString();
    static const unsigned char key[] = "fuzzing-password";
    m.verifyMessageIntegrity(key, sizeof key - 1);
    m.verifyMessageIntegrityPaddingToMultipleOf64(key, sizeof key - 1);
    m.verifyFingerprint();
    unsigned offset;
    Stun::isDataIndicationWithNonStunPayload(&offset, &length, data, unsigned(size));
    ipAddressFromString(&address, "192.0.2.1", 9);
    Stun::transmitStunBindingResponse(nullptr, &m, &address, 3478, ignoreSend);
    return 0;
}
