// The STUN codec against two other implementations (an ICE agent's STUN agent and a SIP stack's
// STUN codec): each accepts what ours builds, ours reads and verifies what each builds. tshark
// dissects a capture of our messages without a malformed mark.
#include "common/zv_ntp/zv_md5.h"
#include "common/zv_random/zv_random.h"
#include "protocols/ice/stun_message_helper.h"
#include "tests/protocols/ice/stun_vectors.h"
#include "tests/support/pcap_file.h"
#include "tests/support/test_support.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <string>
#include <vector>

#include "tests/protocols/ice/sip_stack_stun_peer.h"

#include <stun/stunagent.h>
#include <stun/usages/ice.h>
#include <stun/usages/turn.h>

namespace {

using Bytes = std::vector<unsigned char>;

const char kUser[] = "rfrag:lfrag";
const char kPassword[] = "peerpassword0123456789";
const char kTurnUser[] = "turnuser";
const char kRealm[] = "orvik.example";
const char kNonce[] = "a1b2c3d4e5f6";
const char kTurnPassword[] = "turnsecret";

const uint16_t kNiceKnown[] = {STUN_ATTRIBUTE_USERNAME,
                               STUN_ATTRIBUTE_MESSAGE_INTEGRITY,
                               STUN_ATTRIBUTE_ERROR_CODE,
                               STUN_ATTRIBUTE_PRIORITY,
                               STUN_ATTRIBUTE_USE_CANDIDATE,
                               STUN_ATTRIBUTE_XOR_MAPPED_ADDRESS,
                               STUN_ATTRIBUTE_REALM,
                               STUN_ATTRIBUTE_NONCE,
                               STUN_ATTRIBUTE_REQUESTED_TRANSPORT,
                               STUN_ATTRIBUTE_LIFETIME,
                               STUN_ATTRIBUTE_XOR_PEER_ADDRESS,
                               STUN_ATTRIBUTE_CHANNEL_NUMBER,
                               0};

const unsigned char* bytesOf(const char* text)
{
    return reinterpret_cast<const unsigned char*>(text);
}

void turnKey(unsigned char out[16])
{
    std::string text = std::string(kTurnUser) + ":" + kRealm + ":" + kTurnPassword;
    zv_md5_context_t md5;
    zv_MD5_Init(&md5);
    zv_MD5_Update(&md5, text.data(), text.size());
    zv_MD5_Final(out, &md5);
}

class StunPeersTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ZvRandom::initialise();
        Stun::Message::initialise();
    }

    // Our ICE Binding request as a connectivity check carries it.
    static Bytes ourBindingRequest(unsigned char id[16])
    {
        Stun::generateTransactionId(id);
        Stun::Message m;
        m.initialise(Stun::Request, Stun::Binding, id, 0);
        EXPECT_TRUE(m.addAttributeString(Stun::Username, kUser));
        EXPECT_TRUE(m.addAttributeU32(Stun::Priority, 0x6EFFFFFF));
        EXPECT_TRUE(m.addAttributeU64(Stun::IceControlling, 0x1122334455667788ull));
        EXPECT_TRUE(m.addAttributeFlag(Stun::UseCandidate));
        EXPECT_TRUE(m.addAttributeMessageIntegrity(bytesOf(kPassword), strlen(kPassword)));
        EXPECT_TRUE(m.addAttributeFingerprint());
        return Bytes(m.data(), m.data() + m.size());
    }

    static Bytes ourAllocateRequest()
    {
        unsigned char id[16];
        Stun::generateTransactionId(id);
        Stun::Message m;
        m.initialise(Stun::Request, Stun::Allocate, id, 0);
        EXPECT_TRUE(m.addAttributeU32(Stun::RequestedTransport, 0x11000000));
        EXPECT_TRUE(m.addAttributeU32(Stun::Lifetime, 600));
        EXPECT_TRUE(m.addAttributeFlag(Stun::OrvikRemoteTrust));
        EXPECT_TRUE(m.addAttributeString(Stun::Username, kTurnUser));
        EXPECT_TRUE(m.addAttributeString(Stun::Realm, kRealm));
        EXPECT_TRUE(m.addAttributeString(Stun::Nonce, kNonce));
        unsigned char key[16];
        turnKey(key);
        EXPECT_TRUE(m.addAttributeMessageIntegrity(key, 16));
        EXPECT_TRUE(m.addAttributeFingerprint());
        return Bytes(m.data(), m.data() + m.size());
    }
};

TEST_F(StunPeersTest, NiceAgentAcceptsOurChecksAndAnswers)
{
    // Short-term request: the agent looks the whole user name up and checks with its password.
    StunAgent server;
    stun_agent_init(&server, kNiceKnown, STUN_COMPATIBILITY_RFC5389,
                    StunAgentUsageFlags(STUN_AGENT_USAGE_SHORT_TERM_CREDENTIALS |
                                        STUN_AGENT_USAGE_USE_FINGERPRINT));
    StunDefaultValidaterData credentials[] = {
        {(uint8_t*)kUser, strlen(kUser), (uint8_t*)kPassword, strlen(kPassword)},
        {nullptr, 0, nullptr, 0}};
    unsigned char id[16];
    Bytes request = ourBindingRequest(id);
    StunMessage parsed;
    EXPECT_EQ(STUN_VALIDATION_SUCCESS,
              stun_agent_validate(&server, &parsed, request.data(), request.size(),
                                  stun_agent_default_validater, credentials));
    Bytes tampered = request;
    tampered[30] ^= 1;
    EXPECT_NE(STUN_VALIDATION_SUCCESS,
              stun_agent_validate(&server, &parsed, tampered.data(), tampered.size(),
                                  stun_agent_default_validater, credentials));

    // Our success response to the agent's own check.
    StunAgent client;
    stun_agent_init(&client, kNiceKnown, STUN_COMPATIBILITY_RFC5389,
                    StunAgentUsageFlags(STUN_AGENT_USAGE_SHORT_TERM_CREDENTIALS |
                                        STUN_AGENT_USAGE_USE_FINGERPRINT));
    uint8_t buffer[1024];
    StunMessage check;
    size_t length = stun_usage_ice_conncheck_create(
        &client, &check, buffer, sizeof buffer, (const uint8_t*)kUser, strlen(kUser),
        (const uint8_t*)kPassword, strlen(kPassword), true, true, 0x6E0001FF, 42, nullptr,
        STUN_USAGE_ICE_COMPATIBILITY_RFC5245);
    ASSERT_GT(length, 0u);
    Stun::Message ours;
    ASSERT_TRUE(ours.parse(buffer, unsigned(length)));
    EXPECT_TRUE(ours.verifyMessageIntegrity(bytesOf(kPassword), strlen(kPassword)));
    EXPECT_TRUE(ours.verifyFingerprint());
    EXPECT_TRUE(ours.findAttributeFlag(Stun::UseCandidate));
    uint32_t priority = 0;
    EXPECT_TRUE(ours.findAttributeU32(Stun::Priority, &priority));
    EXPECT_EQ(0x6E0001FFu, priority);

    unsigned char checkId[16];
    ours.getId(checkId);
    Stun::Message response;
    ASSERT_TRUE(response.initialise(Stun::Response, Stun::Binding, checkId, 0));
    IpAddress mapped;
    ASSERT_TRUE(ipAddressFromString(&mapped, "203.0.113.9", 11));
    ASSERT_TRUE(response.addAttributeXorAddress(Stun::XorMappedAddress, &mapped, 40000));
    ASSERT_TRUE(response.addAttributeMessageIntegrity(bytesOf(kPassword), strlen(kPassword)));
    ASSERT_TRUE(response.addAttributeFingerprint());
    StunMessage answer;
    EXPECT_EQ(STUN_VALIDATION_SUCCESS,
              stun_agent_validate(&client, &answer, response.data(), response.size(),
                                  stun_agent_default_validater, credentials));
    struct sockaddr_storage address;
    socklen_t addressLength = sizeof address;
    EXPECT_EQ(STUN_MESSAGE_RETURN_SUCCESS,
              stun_message_find_xor_addr(&answer, STUN_ATTRIBUTE_XOR_MAPPED_ADDRESS, &address,
                                         &addressLength));
    EXPECT_EQ(40000, ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port));

    // The agent's reply to our request verifies with ours.
    ASSERT_EQ(STUN_VALIDATION_SUCCESS,
              stun_agent_validate(&server, &parsed, request.data(), request.size(),
                                  stun_agent_default_validater, credentials));
    StunMessage reply;
    uint8_t replyBuffer[1024];
    size_t replyLength = sizeof replyBuffer;
    sockaddr_in source = {};
    source.sin_family = AF_INET;
    source.sin_port = htons(5555);
    source.sin_addr.s_addr = htonl(0xC0000201);
    bool control = false;
    ASSERT_EQ(STUN_USAGE_ICE_RETURN_SUCCESS,
              stun_usage_ice_conncheck_create_reply(
                  &server, &parsed, &reply, replyBuffer, &replyLength,
                  reinterpret_cast<sockaddr_storage*>(&source), sizeof source, &control, 7,
                  STUN_USAGE_ICE_COMPATIBILITY_RFC5245));
    Stun::Message theirs;
    ASSERT_TRUE(theirs.parse(replyBuffer, unsigned(replyLength)));
    EXPECT_TRUE(theirs.matchesId(id));
    EXPECT_TRUE(theirs.verifyMessageIntegrity(bytesOf(kPassword), strlen(kPassword)));
    EXPECT_TRUE(theirs.verifyFingerprint());
    IpAddress back;
    uint16_t port = 0;
    ASSERT_TRUE(theirs.findAttributeXorAddress(Stun::XorMappedAddress, &back, &port));
    EXPECT_EQ(5555, port);
}

TEST_F(StunPeersTest, NiceAgentAcceptsOurLongTermRequestsAndViceVersa)
{
    StunAgent server;
    stun_agent_init(&server, kNiceKnown, STUN_COMPATIBILITY_RFC5389,
                    StunAgentUsageFlags(STUN_AGENT_USAGE_LONG_TERM_CREDENTIALS |
                                        STUN_AGENT_USAGE_USE_FINGERPRINT));
    StunDefaultValidaterData credentials[] = {
        {(uint8_t*)kTurnUser, strlen(kTurnUser), (uint8_t*)kTurnPassword, strlen(kTurnPassword)},
        {nullptr, 0, nullptr, 0}};
    Bytes request = ourAllocateRequest();
    StunMessage parsed;
    EXPECT_EQ(STUN_VALIDATION_SUCCESS,
              stun_agent_validate(&server, &parsed, request.data(), request.size(),
                                  stun_agent_default_validater, credentials));

    // The agent's TURN usage: a first Allocate, our 401 answer with realm and nonce, then its
    // credentialled Allocate, which verifies with our long-term key.
    StunAgent client;
    stun_agent_init(&client, kNiceKnown, STUN_COMPATIBILITY_RFC5389,
                    StunAgentUsageFlags(STUN_AGENT_USAGE_LONG_TERM_CREDENTIALS |
                                        STUN_AGENT_USAGE_USE_FINGERPRINT));
    uint8_t buffer[1024];
    StunMessage first;
    size_t length = stun_usage_turn_create(
        &client, &first, buffer, sizeof buffer, nullptr, STUN_USAGE_TURN_REQUEST_PORT_NORMAL, -1,
        600, (uint8_t*)kTurnUser, strlen(kTurnUser), (uint8_t*)kTurnPassword, strlen(kTurnPassword),
        STUN_USAGE_TURN_COMPATIBILITY_RFC5766);
    ASSERT_GT(length, 0u);
    Stun::Message ours;
    ASSERT_TRUE(ours.parse(buffer, unsigned(length)));
    EXPECT_EQ(Stun::Allocate, ours.getMethod());
    uint32_t transport = 0;
    EXPECT_TRUE(ours.findAttributeU32(Stun::RequestedTransport, &transport));
    EXPECT_EQ(0x11000000u, transport);

    unsigned char id[16];
    ours.getId(id);
    Stun::Message unauthorised;
    ASSERT_TRUE(unauthorised.initialise(Stun::Error, Stun::Allocate, id, 0));
    ASSERT_TRUE(unauthorised.addAttributeError(401));
    ASSERT_TRUE(unauthorised.addAttributeString(Stun::Realm, kRealm));
    ASSERT_TRUE(unauthorised.addAttributeString(Stun::Nonce, kNonce));
    ASSERT_TRUE(unauthorised.addAttributeFingerprint());
    StunMessage challenge;
    StunValidationStatus status =
        stun_agent_validate(&client, &challenge, unauthorised.data(), unauthorised.size(),
                            stun_agent_default_validater, credentials);
    ASSERT_TRUE(status == STUN_VALIDATION_SUCCESS ||
                status == STUN_VALIDATION_UNAUTHORIZED_BAD_REQUEST ||
                status == STUN_VALIDATION_UNAUTHORIZED)
        << status;
    uint8_t second[1024];
    StunMessage credentialled;
    length = stun_usage_turn_create(&client, &credentialled, second, sizeof second, &challenge,
                                    STUN_USAGE_TURN_REQUEST_PORT_NORMAL, -1, 600,
                                    (uint8_t*)kTurnUser, strlen(kTurnUser), (uint8_t*)kTurnPassword,
                                    strlen(kTurnPassword), STUN_USAGE_TURN_COMPATIBILITY_RFC5766);
    ASSERT_GT(length, 0u);
    ASSERT_TRUE(ours.parse(second, unsigned(length)));
    char text[64];
    EXPECT_EQ(strlen(kNonce), ours.findAttributeString(Stun::Nonce, text, sizeof text));
    unsigned char key[16];
    turnKey(key);
    EXPECT_TRUE(ours.verifyMessageIntegrity(key, 16));
    EXPECT_TRUE(ours.verifyFingerprint());
    EXPECT_FALSE(ours.verifyMessageIntegrity(bytesOf(kTurnPassword), strlen(kTurnPassword)));
}

TEST_F(StunPeersTest, SipStackCodecAcceptsOursAndOursReadsIts)
{
    unsigned char id[16];
    zvtest::SipStackStunCheck check =
        zvtest::sipStackStunCheck(ourBindingRequest(id), bytesOf(kPassword), strlen(kPassword));
    EXPECT_TRUE(check.decoded);
    EXPECT_TRUE(check.integrity);
    EXPECT_TRUE(check.fingerprint);
    EXPECT_TRUE(check.useCandidate);

    unsigned char key[16];
    turnKey(key);
    check = zvtest::sipStackStunCheck(ourAllocateRequest(), key, 16);
    EXPECT_TRUE(check.decoded);
    EXPECT_TRUE(check.integrity);
    EXPECT_TRUE(check.fingerprint);
    check = zvtest::sipStackStunCheck(ourAllocateRequest(), bytesOf("wrong"), 5);
    EXPECT_FALSE(check.integrity);

    // Its Send indication: IPv6 XOR-PEER-ADDRESS and a DATA value of odd length.
    const Bytes payload = {1, 2, 3, 4, 5, 6, 7};
    Bytes wire = zvtest::sipStackSendIndication("2001:db8:1::42", 7000, payload, key, 16);
    ASSERT_FALSE(wire.empty());
    Stun::Message theirs;
    ASSERT_TRUE(theirs.parse(wire.data(), unsigned(wire.size())));
    EXPECT_EQ(Stun::IndicationSend, theirs.getMethod());
    EXPECT_EQ(Stun::Indication, theirs.getClass());
    EXPECT_TRUE(theirs.verifyMessageIntegrity(key, 16));
    EXPECT_TRUE(theirs.verifyFingerprint());
    IpAddress address;
    uint16_t port = 0;
    ASSERT_TRUE(theirs.findAttributeXorAddress(Stun::XorPeerAddress, &address, &port));
    EXPECT_EQ(7000, port);
    IpAddress expected;
    ASSERT_TRUE(ipAddressFromString(&expected, "2001:db8:1::42", 14));
    EXPECT_TRUE(ipAddressesEqual(&expected, &address));
    const unsigned char* value = nullptr;
    uint16_t valueLength = 0;
    ASSERT_TRUE(theirs.findAttribute(Stun::Data, &value, &valueLength));
    EXPECT_EQ(payload, Bytes(value, value + valueLength));
}

TEST_F(StunPeersTest, TsharkDissectsOurMessagesWithoutMalformedMarks)
{
    if (!zvtest::haveProgram("tshark"))
        GTEST_SKIP() << "tshark is not installed";
    std::vector<Bytes> messages;
    unsigned char id[16];
    messages.push_back(ourBindingRequest(id));
    messages.push_back(ourAllocateRequest());

    IpAddress peer;
    ASSERT_TRUE(ipAddressFromString(&peer, "192.0.2.50", 10));
    Stun::generateTransactionId(id);
    Stun::Message bind;
    bind.initialise(Stun::Request, Stun::ChannelBind, id, 0);
    ASSERT_TRUE(bind.addAttributeU32(Stun::ChannelNumber, 0x40000000));
    ASSERT_TRUE(bind.addAttributeXorAddress(Stun::XorPeerAddress, &peer, 9000));
    ASSERT_TRUE(bind.addAttributeString(Stun::Username, kTurnUser));
    ASSERT_TRUE(bind.addAttributeMessageIntegrity(bytesOf("k"), 1));
    ASSERT_TRUE(bind.addAttributeFingerprint());
    messages.emplace_back(bind.data(), bind.data() + bind.size());

    // MS-TURN: MAGIC-COOKIE first, values not padded.
    Stun::generateTransactionId(id);
    Stun::Message ms;
    ms.configureForMsTurn();
    ms.initialise(Stun::Request, Stun::Allocate, id, 0);
    ASSERT_TRUE(ms.addAttributeU32(Stun::MagicCookie, Stun::MS_TURN_MAGIC_COOKIE));
    ASSERT_TRUE(ms.addAttributeU32(Stun::MsVersion, 1));
    ASSERT_TRUE(ms.addAttributeU32(Stun::Lifetime, 600));
    ASSERT_TRUE(ms.addAttributeMessageIntegrityPaddingToMultipleOf64(bytesOf("k"), 1));
    ms.finalise();
    messages.emplace_back(ms.data(), ms.data() + ms.size());

    // The house attributes, which peers treat as unknown comprehension-optional ones.
    Stun::generateTransactionId(id);
    Stun::Message house;
    house.initialise(Stun::Response, Stun::Binding, id, 0);
    ASSERT_TRUE(house.addAttributeFlag(Stun::OrvikStats));
    ASSERT_TRUE(house.addAttributeOrvikPercentage(125, "cur"));
    ASSERT_TRUE(house.addAttributeU32(Stun::OrvikNumAllocations, 7));
    ASSERT_TRUE(house.addAttributeFlag(Stun::OrvikRemoteTrust));
    ASSERT_TRUE(house.addAttributeFingerprint());
    messages.emplace_back(house.data(), house.data() + house.size());

    zvtest::TempDir dir;
    std::string capture = dir.file("stun.pcap");
    ASSERT_TRUE(zvtest::writeUdpPcap(capture, messages, 3478));
    std::string output = dir.file("dissected.txt");
    std::string command =
        "tshark -n -r " + capture + " -d udp.port==3478,stun -V > " + output + " 2>&1";
    ASSERT_EQ(0, system(command.c_str()));
    std::string text = zvtest::readFile(output);
    EXPECT_EQ(std::string::npos, text.find("Malformed")) << text;
    EXPECT_EQ(std::string::npos, text.find("Expert Info (Error")) << text;
    // Five STUN messages, one of them the MS-TURN allocate.
    size_t count = 0;
    for (size_t at = text.find("Session Traversal Utilities for NAT"); at != std::string::npos;
         at = text.find("Session Traversal Utilities for NAT", at + 1))
        ++count;
    EXPECT_EQ(5u, count) << text;
    EXPECT_NE(std::string::npos, text.find("CHANNEL-NUMBER")) << text;
    EXPECT_NE(std::string::npos, text.find("MAGIC-COOKIE")) << text;
}

} // namespace
