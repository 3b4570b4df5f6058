// The STUN codec: the RFC 5769 samples read back and verify, what it builds reads back, and the
// structural limits of parse and the Microsoft forms.
#include "common/zv_ntp/zv_md5.h"
#include "common/zv_random/zv_random.h"
#include "protocols/ice/stun_message_helper.h"
#include "tests/protocols/ice/ice_test_runtime.h"
#include "tests/protocols/ice/stun_vectors.h"

#include <cstring>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

class StunMessageTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ZvRandom::initialise();
        Stun::Message::initialise();
    }

    static const unsigned char* key(const char* text)
    {
        return reinterpret_cast<const unsigned char*>(text);
    }

    static void longTermKey(unsigned char out[16])
    {
        std::string text = std::string(zvtest::kRfc5769LongTermUser) + ":" + zvtest::kRfc5769Realm +
                           ":" + zvtest::kRfc5769LongTermPassword;
        zv_md5_context_t md5;
        zv_MD5_Init(&md5);
        zv_MD5_Update(&md5, text.data(), text.size());
        zv_MD5_Final(out, &md5);
    }

    static Bytes built(const Stun::Message& m) { return Bytes(m.data(), m.data() + m.size()); }

    static void idOf(unsigned char id[16], unsigned char fill)
    {
        memset(id, fill, 16);
        id[0] = 0x21, id[1] = 0x12, id[2] = 0xA4, id[3] = 0x42;
    }
};

TEST_F(StunMessageTest, Rfc5769SamplesParseReadBackAndVerify)
{
    const unsigned char* password = key(zvtest::kRfc5769Password);
    unsigned passwordLength = unsigned(strlen(zvtest::kRfc5769Password));

    Stun::Message m;
    const Bytes& request = zvtest::rfc5769Request().bytes;
    ASSERT_TRUE(m.parse(request.data(), unsigned(request.size())));
    EXPECT_EQ(Stun::Request, m.getClass());
    EXPECT_EQ(Stun::Binding, m.getMethod());
    char text[64];
    EXPECT_EQ(16u, m.findAttributeString(Stun::Software, text, sizeof text));
    EXPECT_STREQ("STUN test client", text);
    EXPECT_EQ(9u, m.findAttributeString(Stun::Username, text, sizeof text));
    EXPECT_STREQ("evtj:h6vY", text);
    uint32_t priority = 0;
    EXPECT_TRUE(m.findAttributeU32(Stun::Priority, &priority));
    EXPECT_EQ(0x6e0001ffu, priority);
    uint64_t tieBreaker = 0;
    EXPECT_TRUE(m.findAttributeU64(Stun::IceControlled, &tieBreaker));
    EXPECT_EQ(0x932ff9b151263b36ull, tieBreaker);
    EXPECT_TRUE(m.verifyMessageIntegrity(password, passwordLength));
    EXPECT_TRUE(m.verifyFingerprint());

    IpAddress expected;
    IpAddress address;
    uint16_t port = 0;
    const Bytes& v4 = zvtest::rfc5769Ipv4Response().bytes;
    ASSERT_TRUE(m.parse(v4.data(), unsigned(v4.size())));
    EXPECT_EQ(Stun::Response, m.getClass());
    EXPECT_EQ(11u, m.findAttributeString(Stun::Software, text, sizeof text));
    EXPECT_STREQ("test vector", text);
    ASSERT_TRUE(m.findAttributeXorAddress(Stun::XorMappedAddress, &address, &port));
    ASSERT_TRUE(ipAddressFromString(&expected, "192.0.2.1", 9));
    EXPECT_TRUE(ipAddressesEqual(&expected, &address));
    EXPECT_EQ(32853, port);
    EXPECT_TRUE(m.verifyMessageIntegrity(password, passwordLength));
    EXPECT_TRUE(m.verifyFingerprint());

    const Bytes& v6 = zvtest::rfc5769Ipv6Response().bytes;
    ASSERT_TRUE(m.parse(v6.data(), unsigned(v6.size())));
    ASSERT_TRUE(m.findAttributeXorAddress(Stun::XorMappedAddress, &address, &port));
    const char* v6Text = "2001:db8:1234:5678:11:2233:4455:6677";
    ASSERT_TRUE(ipAddressFromString(&expected, v6Text, strlen(v6Text)));
    EXPECT_TRUE(ipAddressesEqual(&expected, &address));
    EXPECT_EQ(32853, port);
    EXPECT_TRUE(m.verifyMessageIntegrity(password, passwordLength));
    EXPECT_TRUE(m.verifyFingerprint());
    // The wrong family's reader and a non-XOR reading of an XOR attribute stay apart.
    EXPECT_FALSE(m.findAttributeAddress(Stun::MappedAddress, &address, &port));

    const Bytes& longTerm = zvtest::rfc5769LongTermRequest().bytes;
    ASSERT_TRUE(m.parse(longTerm.data(), unsigned(longTerm.size())));
    EXPECT_EQ(18u, m.findAttributeString(Stun::Username, text, sizeof text));
    EXPECT_STREQ(zvtest::kRfc5769LongTermUser, text);
    EXPECT_EQ(28u, m.findAttributeString(Stun::Nonce, text, sizeof text));
    EXPECT_STREQ(zvtest::kRfc5769Nonce, text);
    EXPECT_EQ(11u, m.findAttributeString(Stun::Realm, text, sizeof text));
    EXPECT_STREQ(zvtest::kRfc5769Realm, text);
    unsigned char digest[16];
    longTermKey(digest);
    EXPECT_TRUE(m.verifyMessageIntegrity(digest, 16));
    EXPECT_FALSE(m.verifyFingerprint()); // it has none
}

TEST_F(StunMessageTest, AFlippedByteFailsIntegrityAndFingerprint)
{
    const zvtest::StunVector* vectors[] = {
        &zvtest::rfc5769Request(), &zvtest::rfc5769Ipv4Response(), &zvtest::rfc5769Ipv6Response()};
    for (const zvtest::StunVector* vector : vectors) {
        SCOPED_TRACE(vector->title);
        // Every byte covered by both checks (header and attributes before the integrity).
        for (size_t at = 4; at + 32 < vector->bytes.size(); ++at) {
            Bytes bytes = vector->bytes;
            bytes[at] ^= 0x01;
            Stun::Message m;
            if (!m.parse(bytes.data(), unsigned(bytes.size())))
                continue; // a structural byte: refused before any check
            EXPECT_FALSE(m.verifyMessageIntegrity(key(zvtest::kRfc5769Password),
                                                  unsigned(strlen(zvtest::kRfc5769Password))))
                << at;
            EXPECT_FALSE(m.verifyFingerprint()) << at;
        }
    }
    Stun::Message m;
    const Bytes& v4 = zvtest::rfc5769Ipv4Response().bytes;
    ASSERT_TRUE(m.parse(v4.data(), unsigned(v4.size())));
    EXPECT_FALSE(m.verifyMessageIntegrity(key("wrong"), 5));
}

TEST_F(StunMessageTest, BuiltMessagesReadBackAndVerify)
{
    unsigned char id[16];
    Stun::generateTransactionId(id);
    EXPECT_EQ(0x21, id[0]);
    EXPECT_EQ(0x42, id[3]);

    for (uint16_t channel : {uint16_t(0), uint16_t(0x4001)}) {
        SCOPED_TRACE(channel);
        Stun::Message m;
        ASSERT_TRUE(m.initialise(Stun::Request, Stun::Binding, id, channel));
        IpAddress peer;
        ASSERT_TRUE(ipAddressFromString(&peer, "2001:db8::5", 11));
        ASSERT_TRUE(m.addAttributeString(Stun::Username, "abcd:efg"));
        ASSERT_TRUE(m.addAttributeU32(Stun::Priority, 0x6e0001ff));
        ASSERT_TRUE(m.addAttributeU64(Stun::IceControlling, 0x0102030405060708ull));
        ASSERT_TRUE(m.addAttributeFlag(Stun::UseCandidate));
        ASSERT_TRUE(m.addAttributeU8(Stun::EvenPort, 0x80));
        ASSERT_TRUE(m.addAttributeXorAddress(Stun::XorPeerAddress, &peer, 5000));
        ASSERT_TRUE(m.addAttributeError(438));
        ASSERT_TRUE(m.addAttributeOrvikPercentage(123, "cur"));
        ASSERT_TRUE(m.addAttributeOrvikPercentage(456, "avg"));
        ASSERT_TRUE(m.addAttributeRequestedAddressFamily(false));
        ASSERT_TRUE(m.addAttributeMessageIntegrity(key("pass"), 4));
        ASSERT_TRUE(m.addAttributeFingerprint());

        unsigned stunLength = 0;
        const unsigned char* stun = m.nonChannelData(&stunLength);
        EXPECT_EQ(m.size(), stunLength + (channel ? 4 : 0));
        if (channel) {
            EXPECT_EQ(0x40, m.data()[0]);
            EXPECT_EQ(stunLength, unsigned(m.data()[2] << 8 | m.data()[3]));
        }
        EXPECT_EQ(stunLength - 20, unsigned(stun[2] << 8 | stun[3]));

        Bytes wire(stun, stun + stunLength);
        Stun::Message r;
        ASSERT_TRUE(r.parse(wire.data(), unsigned(wire.size())));
        EXPECT_TRUE(r.matchesId(id));
        EXPECT_TRUE(r.verifyMessageIntegrity(key("pass"), 4));
        EXPECT_TRUE(r.verifyFingerprint());
        EXPECT_TRUE(r.findAttributeFlag(Stun::UseCandidate));
        IpAddress address;
        uint16_t port = 0;
        ASSERT_TRUE(r.findAttributeXorAddress(Stun::XorPeerAddress, &address, &port));
        EXPECT_TRUE(ipAddressesEqual(&peer, &address));
        EXPECT_EQ(5000, port);
        unsigned code = 0;
        char reason[8] = "x";
        EXPECT_TRUE(r.findAttributeError(&code, reason, sizeof reason));
        EXPECT_EQ(438u, code);
        EXPECT_STREQ("x", reason); // no reason phrase written
        uint32_t percentage = 0;
        EXPECT_TRUE(r.findAttributePercentage("avg", &percentage));
        EXPECT_EQ(456u, percentage);
        EXPECT_FALSE(r.findAttributePercentage("av", &percentage));
        uint8_t evenPort = 0;
        EXPECT_TRUE(r.findAttributeU8(Stun::EvenPort, &evenPort));
        EXPECT_EQ(0x80, evenPort);
        uint32_t family = 0;
        EXPECT_TRUE(r.findAttributeU32(Stun::RequestedAddressFamily, &family));
        EXPECT_EQ(0x02000000u, family);
        EXPECT_EQ(11u, r.countAttribute(Stun::XorPeerAddress) + 10);
    }
}

TEST_F(StunMessageTest, ParseLimitsTable)
{
    unsigned char id[16];
    idOf(id, 7);
    auto withAttributes = [&](unsigned count) {
        Stun::Message m;
        m.initialise(Stun::Request, Stun::Binding, id, 0);
        for (unsigned i = 0; i < count; ++i)
            m.addAttributeU32(Stun::Priority, i);
        m.finalise();
        return built(m);
    };

    Bytes twenty = withAttributes(0);
    Bytes sixteen = withAttributes(16);
    Bytes seventeen = withAttributes(17);
    Bytes noCookie = twenty;
    noCookie[4] = 0;
    Bytes msData = noCookie; // 0x0115 needs no cookie
    msData[0] = 0x01, msData[1] = 0x15;
    Bytes topBit = twenty;
    topBit[0] = 0x40;
    Bytes shortLength = withAttributes(1);
    shortLength.pop_back();
    Bytes useCandidateLast = twenty;
    for (unsigned char b : {0x00, 0x25, 0x00, 0x00})
        useCandidateLast.push_back(b);
    useCandidateLast[3] = 4;
    Bytes trailing = withAttributes(1); // bytes beyond the header's length are not the message's
    for (unsigned char b : {0x00, 0x24, 0x00, 0x40})
        trailing.push_back(b);
    Bytes overrun = withAttributes(1); // an attribute running past the announced end
    overrun[23] = 8;
    Bytes afterIntegrity = twenty;
    for (unsigned char b : {0x00, 0x08, 0x00, 0x00, 0x00, 0x25, 0x00, 0x00})
        afterIntegrity.push_back(b);
    afterIntegrity[3] = 8;
    Bytes afterFingerprint = twenty;
    for (unsigned char b : {0x80, 0x28, 0x00, 0x00, 0x80, 0x28, 0x00, 0x00})
        afterFingerprint.push_back(b);
    afterFingerprint[3] = 8;
    Bytes badFingerprint = withAttributes(0);
    {
        Stun::Message m;
        m.initialise(Stun::Request, Stun::Binding, id, 0);
        m.addAttributeFingerprint();
        badFingerprint = built(m);
        badFingerprint.back() ^= 0xFF;
    }

    struct Case
    {
        const char* title;
        const Bytes& bytes;
        bool parses;
        unsigned stored;
    } cases[] = {
        {"20-byte message", twenty, true, 0},
        {"16 attributes", sixteen, true, 16},
        {"17 attributes", seventeen, false, 0},
        {"no cookie", noCookie, false, 0},
        {"type 0x0115 without cookie", msData, true, 0},
        {"type top bit", topBit, false, 0},
        {"length past the bytes", shortLength, false, 0},
        {"USE-CANDIDATE last", useCandidateLast, true, 1},
        {"bytes after the announced end", trailing, true, 1},
        {"attribute past the announced end", overrun, false, 0},
        {"attribute after integrity", afterIntegrity, false, 0},
        {"attribute after fingerprint", afterFingerprint, false, 0},
        {"wrong fingerprint value", badFingerprint, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        Stun::Message m;
        EXPECT_EQ(c.parses, m.parse(c.bytes.data(), unsigned(c.bytes.size())));
        if (c.parses) {
            EXPECT_EQ(c.stored, m.countAttribute(Stun::Priority) +
                                    m.countAttribute(Stun::UseCandidate) +
                                    m.countAttribute(Stun::Fingerprint));
        }
    }
    // The ordering faults are errors and the attribute count a warning on the ICE logger.
    zvtest::IceLogLines* log = zvtest::iceRuntime();
    Stun::Message m;
    EXPECT_FALSE(m.parse(afterFingerprint.data(), unsigned(afterFingerprint.size())));
    EXPECT_FALSE(m.parse(afterIntegrity.data(), unsigned(afterIntegrity.size())));
    EXPECT_FALSE(m.parse(seventeen.data(), unsigned(seventeen.size())));
    EXPECT_TRUE(log->contains("1 STUN: attribute 0x8028 after fingerprint"));
    EXPECT_TRUE(log->contains("1 STUN: non-fingerprint attribute 0x25 after message integrity"));
    EXPECT_TRUE(log->contains("2 large number of STUN attributes received 17 (0,1)"));
    ASSERT_TRUE(m.parse(msData.data(), unsigned(msData.size())));
    EXPECT_EQ(Stun::Error, m.getClass());
    EXPECT_EQ(Stun::MsIndicationData, m.getMethod());
    ASSERT_TRUE(m.parse(badFingerprint.data(), unsigned(badFingerprint.size())));
    EXPECT_FALSE(m.verifyFingerprint());
    // Every truncated prefix of a sample is refused or parsed within its bytes.
    const Bytes& request = zvtest::rfc5769Request().bytes;
    for (size_t n = 0; n < request.size(); ++n) {
        Bytes prefix(request.begin(), request.begin() + n);
        EXPECT_FALSE(m.parse(prefix.data(), unsigned(prefix.size()))) << n;
    }
}

TEST_F(StunMessageTest, MsTurnUnpaddedAndMicrosoftIntegrity)
{
    unsigned char id[16];
    idOf(id, 9);
    // An MS-TURN response: MAGIC-COOKIE first, an odd-length attribute followed at once by the
    // next.
    Stun::Message ms;
    ms.configureForMsTurn();
    ASSERT_TRUE(ms.initialise(Stun::Response, Stun::Allocate, id, 0));
    ASSERT_TRUE(ms.addAttributeU32(Stun::MagicCookie, Stun::MS_TURN_MAGIC_COOKIE));
    ASSERT_TRUE(
        ms.addAttributeBytes(Stun::Realm, reinterpret_cast<const unsigned char*>("abc"), 3));
    ASSERT_TRUE(ms.addAttributeU32(Stun::Lifetime, 600));
    ms.finalise();
    EXPECT_EQ(20u + 8 + 7 + 8, ms.size());
    EXPECT_STREQ("SendData", [] {
        Stun::Message s;
        s.configureForMsTurn();
        unsigned char i[16] = {};
        s.initialise(Stun::Request, Stun::Refresh, i, 0);
        return s.getMethodString();
    }());
    Bytes wire = built(ms);
    Stun::Message r;
    ASSERT_TRUE(r.parse(wire.data(), unsigned(wire.size())));
    EXPECT_TRUE(r.isMsTurnResponse());
    uint32_t lifetime = 0;
    EXPECT_TRUE(r.findAttributeU32(Stun::Lifetime, &lifetime));
    EXPECT_EQ(600u, lifetime);
    // The same message object reads a padded message next, and a refused one leaves nothing.
    const Bytes& request = zvtest::rfc5769Request().bytes;
    ASSERT_TRUE(r.parse(request.data(), unsigned(request.size())));
    EXPECT_TRUE(r.verifyFingerprint());
    Bytes cut(request.begin(), request.end() - 1);
    EXPECT_FALSE(r.parse(cut.data(), unsigned(cut.size())));
    EXPECT_FALSE(r.findAttributeFlag(Stun::Username));

    // Binding requests of 84 and 128 bytes: header length 96 and 76, 128 bytes hashed.
    struct Case
    {
        unsigned usernameLength;
        unsigned size;
        unsigned headerLength;
    } cases[] = {{60, 84, 96}, {104, 128, 76}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        Stun::Message m;
        ASSERT_TRUE(m.initialise(Stun::Request, Stun::Binding, id, 0));
        std::string user(c.usernameLength, 'u');
        ASSERT_TRUE(m.addAttributeString(Stun::Username, user.c_str()));
        ASSERT_EQ(c.size, m.size());
        ASSERT_TRUE(m.addAttributeMessageIntegrityPaddingToMultipleOf64(key("pw"), 2));
        Bytes out = built(m);
        EXPECT_EQ(c.headerLength, unsigned(out[2] << 8 | out[3]));
        Bytes hashed(out.begin(), out.begin() + c.size);
        hashed.resize(128, 0);
        unsigned char expected[20];
        unsigned expectedLength = 0;
        HMAC(EVP_sha1(), "pw", 2, hashed.data(), hashed.size(), expected, &expectedLength);
        EXPECT_EQ(0, memcmp(expected, out.data() + c.size + 4, 20));
        // The header length of this form does not describe the bytes sent; the built message
        // checks itself.
        EXPECT_TRUE(m.verifyMessageIntegrityPaddingToMultipleOf64(key("pw"), 2));
    }
}

TEST_F(StunMessageTest, ReadersRefuseMalformedValues)
{
    unsigned char id[16];
    idOf(id, 3);
    Stun::Message m;
    ASSERT_TRUE(m.initialise(Stun::Error, Stun::Allocate, id, 0));
    const unsigned char shortError[] = {0, 0, 4};
    const unsigned char v6FamilyShort[] = {0, 2, 0x12, 0x34, 1, 2, 3, 4};
    const unsigned char percentage[] = {0, 0, 0, 5, 0, 9, 'c', 'u', 'r'};
    std::string realm(20, 'r');
    ASSERT_TRUE(m.addAttributeBytes(Stun::ErrorCode, shortError, sizeof shortError));
    ASSERT_TRUE(m.addAttributeBytes(Stun::XorMappedAddress, v6FamilyShort, sizeof v6FamilyShort));
    ASSERT_TRUE(m.addAttributeBytes(Stun::OrvikPercentage, percentage, sizeof percentage));
    ASSERT_TRUE(m.addAttributeString(Stun::Realm, realm.c_str()));
    ASSERT_TRUE(m.addAttributeBytes(Stun::Priority, shortError, 3));
    m.finalise();
    Bytes wire = built(m);
    Stun::Message r;
    ASSERT_TRUE(r.parse(wire.data(), unsigned(wire.size())));
    unsigned code = 0;
    EXPECT_FALSE(r.findAttributeError(&code, nullptr, 0));
    IpAddress address;
    uint16_t port = 0;
    EXPECT_FALSE(r.findAttributeXorAddress(Stun::XorMappedAddress, &address, &port));
    Stun::Message::XorTransport all[2];
    unsigned count = 0;
    EXPECT_EQ(0u, r.findAllXorAddresses(Stun::XorMappedAddress, all, 2, &count));
    EXPECT_EQ(1u, count);
    uint32_t value = 0;
    EXPECT_FALSE(r.findAttributePercentage("cur", &value)); // name longer than the value
    EXPECT_FALSE(r.findAttributeU32(Stun::Priority, &value));
    char small[8];
    EXPECT_EQ(20u, r.findAttributeString(Stun::Realm, small, sizeof small));
    EXPECT_STREQ("rrrrrrr", small);
    EXPECT_EQ(0u, r.findAttributeString(Stun::Nonce, small, sizeof small));
    EXPECT_STREQ("unknown", Stun::attributeToString(0x7777));
    EXPECT_STREQ("OrvikRemoteTrust", Stun::attributeToString(0x9010));
    EXPECT_STREQ("unknown", Stun::methodToString(13));
    EXPECT_STREQ("ConnectionAttempt", Stun::methodToString(12));
    EXPECT_STREQ("Error", Stun::classToString(3));
    EXPECT_EQ(0x0115, Stun::encodeStunMessageType(Stun::Error, Stun::MsIndicationData));

    // A peer's message of a method we do not know is named, never asserted on.
    for (uint16_t type : {uint16_t(0x000D), uint16_t(0x0002), uint16_t(0x01FF)}) {
        Bytes unknown = {uint8_t(type >> 8), uint8_t(type), 0, 0, 0x21, 0x12, 0xA4, 0x42};
        unknown.resize(20, 0);
        Stun::Message u;
        ASSERT_TRUE(u.parse(unknown.data(), unsigned(unknown.size())));
        EXPECT_STREQ("unknown", u.getMethodString()) << type;
    }
}

TEST_F(StunMessageTest, XorAddressWireFormAndFindAll)
{
    unsigned char id[16];
    idOf(id, 1);
    Stun::Message m;
    ASSERT_TRUE(m.initialise(Stun::Response, Stun::Allocate, id, 0));
    IpAddress a;
    ASSERT_TRUE(ipAddressFromString(&a, "192.0.2.1", 9));
    ASSERT_TRUE(m.addAttributeXorAddress(Stun::XorMappedAddress, &a, 32853));
    m.finalise();
    Bytes wire = built(m);
    EXPECT_EQ(0xA1, wire[26]);
    EXPECT_EQ(0x47, wire[27]);
    Stun::Message r;
    ASSERT_TRUE(r.parse(wire.data(), unsigned(wire.size())));
    IpAddress back;
    uint16_t port = 0;
    ASSERT_TRUE(r.findAttributeXorAddress(Stun::XorMappedAddress, &back, &port));
    EXPECT_TRUE(ipAddressesEqual(&a, &back));
    EXPECT_EQ(32853, port);

    Stun::Message peers;
    ASSERT_TRUE(peers.initialise(Stun::Request, Stun::CreatePermission, id, 0));
    for (uint16_t p = 1; p <= 3; ++p)
        ASSERT_TRUE(peers.addAttributeXorAddress(Stun::XorPeerAddress, &a, p));
    peers.finalise();
    Bytes pw = built(peers);
    ASSERT_TRUE(r.parse(pw.data(), unsigned(pw.size())));
    Stun::Message::XorTransport two[2];
    unsigned met = 0;
    EXPECT_EQ(2u, r.findAllXorAddresses(Stun::XorPeerAddress, two, 2, &met));
    EXPECT_EQ(3u, met);
    EXPECT_EQ(2, two[1].port);
}

TEST_F(StunMessageTest, BindingResponseAndDataIndicationHelpers)
{
    const Bytes& request = zvtest::rfc5769Request().bytes;
    IpAddress to;
    ASSERT_TRUE(ipAddressFromString(&to, "198.51.100.7", 12));
    static Bytes sent;
    auto send = [](void*, const unsigned char* data, unsigned size, const IpAddress*, uint16_t) {
        sent.assign(data, data + size);
        return true;
    };
    ASSERT_TRUE(Stun::transmitStunBindingResponse(nullptr, request.data(), unsigned(request.size()),
                                                  &to, 4000, send));
    Stun::Message r;
    ASSERT_TRUE(r.parse(sent.data(), unsigned(sent.size())));
    EXPECT_EQ(Stun::Response, r.getClass());
    EXPECT_TRUE(r.matchesId(request.data() + 4));
    IpAddress mapped;
    uint16_t port = 0;
    ASSERT_TRUE(r.findAttributeXorAddress(Stun::XorMappedAddress, &mapped, &port));
    EXPECT_TRUE(ipAddressesEqual(&to, &mapped));
    EXPECT_EQ(4000, port);

    unsigned char id[16];
    idOf(id, 5);
    for (bool stunInside : {false, true}) {
        Stun::Message indication;
        ASSERT_TRUE(indication.initialise(Stun::Indication, Stun::IndicationData, id, 0));
        const Bytes payload = stunInside ? request : Bytes{0x80, 0x60, 1, 2, 3};
        ASSERT_TRUE(
            indication.addAttributeBytes(Stun::Data, payload.data(), unsigned(payload.size())));
        indication.finalise();
        Bytes wire = built(indication);
        unsigned offset = 0;
        unsigned length = 0;
        EXPECT_EQ(!stunInside, Stun::isDataIndicationWithNonStunPayload(
                                   &offset, &length, wire.data(), unsigned(wire.size())));
        if (!stunInside) {
            EXPECT_EQ(24u, offset);
            EXPECT_EQ(5u, length);
        }
    }
}

} // namespace
