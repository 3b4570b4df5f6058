// An ICE Binding request (USERNAME, PRIORITY, ICE-CONTROLLING, USE-CANDIDATE,
// MESSAGE-INTEGRITY, FINGERPRINT) built and then parsed and verified (integrity and
// fingerprint), by our STUN codec, by an ICE agent's STUN agent and by a SIP stack's STUN codec,
// in the same run.
#include "bench/support/stun_sip_stack.h"
#include "common/zv_random/zv_random.h"
#include "protocols/ice/stun_message_helper.h"

#include <benchmark/benchmark.h>
#include <cstring>
#include <stun/stunagent.h>
#include <stun/usages/ice.h>

namespace {

const char kUsername[] = "remoteufrag:localufrag";
const char kPassword[] = "bench-password-0123456";
const uint32_t kPriority = 0x6E0001FF;
const uint64_t kTieBreaker = 0x0123456789ABCDEFull;

void BM_OursBuildParseVerify(benchmark::State& state)
{
    ZvRandom::initialise();
    Stun::Message::initialise();
    const unsigned char* key = reinterpret_cast<const unsigned char*>(kPassword);
    const unsigned keyLength = unsigned(strlen(kPassword));
    unsigned char id[16];
    Stun::generateTransactionId(id);
    Stun::Message built;
    Stun::Message parsed;
    for (auto _ : state) {
        built.initialise(Stun::Request, Stun::Binding, id, 0);
        built.addAttributeString(Stun::Username, kUsername);
        built.addAttributeU32(Stun::Priority, kPriority);
        built.addAttributeU64(Stun::IceControlling, kTieBreaker);
        built.addAttributeFlag(Stun::UseCandidate);
        built.addAttributeMessageIntegrity(key, keyLength);
        built.addAttributeFingerprint();
        bool ok = parsed.parse(built.data(), built.size()) &&
                  parsed.verifyMessageIntegrity(key, keyLength) && parsed.verifyFingerprint();
        if (!ok)
            state.SkipWithError("our message did not verify");
        benchmark::DoNotOptimize(ok);
    }
}
BENCHMARK(BM_OursBuildParseVerify);

void BM_IceAgentBuildParseVerify(benchmark::State& state)
{
    static const uint16_t known[] = {
        STUN_ATTRIBUTE_USERNAME,      STUN_ATTRIBUTE_MESSAGE_INTEGRITY, STUN_ATTRIBUTE_PRIORITY,
        STUN_ATTRIBUTE_USE_CANDIDATE, STUN_ATTRIBUTE_ICE_CONTROLLING,   0};
    StunAgentUsageFlags flags = StunAgentUsageFlags(STUN_AGENT_USAGE_SHORT_TERM_CREDENTIALS |
                                                    STUN_AGENT_USAGE_USE_FINGERPRINT);
    StunAgent client;
    StunAgent server;
    stun_agent_init(&client, known, STUN_COMPATIBILITY_RFC5389, flags);
    stun_agent_init(&server, known, STUN_COMPATIBILITY_RFC5389, flags);
    StunDefaultValidaterData credentials[] = {
        {(uint8_t*)kUsername, strlen(kUsername), (uint8_t*)kPassword, strlen(kPassword)},
        {nullptr, 0, nullptr, 0}};
    uint8_t buffer[512];
    for (auto _ : state) {
        StunMessage request;
        size_t length = stun_usage_ice_conncheck_create(
            &client, &request, buffer, sizeof buffer, (const uint8_t*)kUsername, strlen(kUsername),
            (const uint8_t*)kPassword, strlen(kPassword), true, true, kPriority, kTieBreaker,
            nullptr, STUN_USAGE_ICE_COMPATIBILITY_RFC5245);
        StunMessage parsed;
        bool ok = length > 0 && stun_agent_validate(&server, &parsed, buffer, length,
                                                    stun_agent_default_validater,
                                                    credentials) == STUN_VALIDATION_SUCCESS;
        if (!ok)
            state.SkipWithError("the agent's message did not verify");
        // Requests are remembered until answered: forget this one so the table never fills.
        StunTransactionId sent;
        stun_message_id(&request, sent);
        stun_agent_forget_transaction(&client, sent);
        benchmark::DoNotOptimize(ok);
    }
}
BENCHMARK(BM_IceAgentBuildParseVerify);

void BM_SipStackBuildParseVerify(benchmark::State& state)
{
    StunSipStackBinding* stack = stunSipStackCreate();
    const uint8_t* key = reinterpret_cast<const uint8_t*>(kPassword);
    for (auto _ : state) {
        bool ok =
            stunSipStackRound(stack, kUsername, key, strlen(kPassword), kPriority, kTieBreaker);
        if (!ok)
            state.SkipWithError("the stack's message did not verify");
        benchmark::DoNotOptimize(ok);
    }
    stunSipStackDestroy(stack);
}
BENCHMARK(BM_SipStackBuildParseVerify);

} // namespace

BENCHMARK_MAIN();
