// Connectivity checks and nomination against real peers on loopback: libnice in both roles,
// two components, lossy sockets, role conflicts, a silent peer; and two of our own agents
// (round-trip estimates, the delayed ICE-complete signal, re-nomination, keepalives).
#include "common/zv_environment/zv_mutex.h"
#include "common/zv_environment/zv_thread.h"
#include "common/zv_timer/zv_timer.h"
#include "protocols/ice/ice_agent.h"
#include "protocols/ice/ice_candidate_pair.h"
#include "protocols/ice/ice_component.h"
#include "protocols/ice/ice_transaction.h"
#include "protocols/ice/stun_message_helper.h"
#include "tests/protocols/ice/ice_test_runtime.h"
#include "tests/protocols/ice/nice_test_peer.h"
#include "tests/protocols/ice/turn_test_peers.h"

#include <cstring>
#include <gtest/gtest.h>
#include <memory>

namespace {

using zvtest::AgentRig;
using zvtest::hostConfiguration;
using zvtest::ipv4;
using zvtest::NicePeer;

Ice::AgentConfiguration checksConfiguration(bool controlling, uint32_t delay = 0)
{
    Ice::AgentConfiguration c = {};
    c.controlling = controlling;
    snprintf(c.softwareName, sizeof c.softwareName, "Zavelin");
    c.followAlternateServer = true;
    c.candidateSetupTimeout = 3000;
    c.iceCompleteSignalDelay = delay;
    return c;
}

Ice::ComponentHostCandidateConfiguration hostOnly()
{
    return hostConfiguration(0, nullptr, 0, "");
}

void setCredentials(Ice::Agent* agent, const std::string& ufrag, const std::string& password)
{
    Ice::AgentAttributes attributes = {};
    snprintf(attributes.ufrag, sizeof attributes.ufrag, "%s", ufrag.c_str());
    snprintf(attributes.password, sizeof attributes.password, "%s", password.c_str());
    agent->setRemoteAgentAttributes(&attributes);
}

// Ours and libnice with the same number of components, credentials and candidates exchanged.
void connectToNice(AgentRig& rig, NicePeer& nice)
{
    Ice::AgentAttributes ours;
    rig.agent->getLocalAgentAttributes(&ours);
    nice.setRemote(ours.ufrag, ours.password);
    setCredentials(rig.agent, nice.ufrag(), nice.password());
    for (size_t c = 0; c < rig.components.size(); ++c) {
        std::vector<IceCandidate> theirs = nice.localCandidates(unsigned(c + 1));
        rig.components[c]->configureRemoteCandidates(theirs.data(), unsigned(theirs.size()));
        nice.setRemoteCandidates(unsigned(c + 1), rig.local(c));
    }
}

bool waitComplete(AgentRig& rig, unsigned ms = 5000)
{
    return rig.events.waitFor([&] { return !rig.events.m_completes.empty(); }, ms);
}

Ice::NominatedCandidateInformation lastComplete(AgentRig& rig)
{
    std::lock_guard<std::mutex> lock(rig.events.m_mutex);
    return rig.events.m_completes.back();
}

bool waitFor(const std::function<bool()>& condition, unsigned ms)
{
    for (unsigned waited = 0; waited <= ms; waited += 5) {
        if (condition())
            return true;
        zv_sleep(5);
    }
    return false;
}

bool received(zvtest::LoopbackOwner* owner, const std::string& bytes)
{
    for (const zvtest::SeenData& seen : owner->received())
        if (seen.bytes == bytes)
            return true;
    return false;
}

// Both sides agree on the pair of each component and media flows both ways over it.
void expectAgreementAndMedia(AgentRig& rig, NicePeer& nice)
{
    const Ice::NominatedCandidateInformation info = lastComplete(rig);
    ASSERT_EQ(info.count, rig.components.size());
    for (unsigned c = 0; c < info.count; ++c) {
        const Ice::NominatedCandidate& entry = info.candidates[c];
        ASSERT_EQ(entry.componentId, c + 1);
        ASSERT_TRUE(nice.waitReady(c + 1, 5000)) << "component " << c + 1;
        IceCandidate niceLocal, niceRemote;
        ASSERT_TRUE(nice.selectedPair(c + 1, &niceLocal, &niceRemote));
        EXPECT_EQ(entry.destinationPort, niceLocal.port);
        EXPECT_TRUE(ipAddressesEqual(&entry.destinationAddress, &niceLocal.address));
        EXPECT_EQ(entry.localPort, niceRemote.port);
        EXPECT_FALSE(entry.viaChannel);

        // Leading bytes below 0x40: neither STUN nor ChannelData to the owners.
        const std::string out = "1 media from us " + std::to_string(c);
        ASSERT_TRUE(rig.owners[c]->sendFrom(entry.localPort, out, &entry.destinationAddress,
                                            entry.destinationPort));
        EXPECT_TRUE(waitFor(
            [&] {
                for (const std::string& r : nice.received(c + 1))
                    if (r == out)
                        return true;
                return false;
            },
            2000));
        const std::string back = "2 media from libnice " + std::to_string(c);
        ASSERT_TRUE(nice.send(c + 1, back));
        EXPECT_TRUE(waitFor([&] { return received(rig.owners[c].get(), back); }, 2000));
    }
}

struct RoleCase
{
    const char* title;
    bool oursControlling;
    bool niceControlling;
};

TEST(IceChecksNice, BothRoleAssignmentsCompleteAndCarryMedia)
{
    zvtest::iceRuntime();
    const RoleCase cases[] = {
        {"ours controlling", true, false},
        {"libnice controlling", false, true},
        {"both controlling: a role conflict settles it", true, true},
    };
    for (const RoleCase& c : cases) {
        SCOPED_TRACE(c.title);
        AgentRig rig(checksConfiguration(c.oursControlling));
        ASSERT_NE(rig.add(1, {hostOnly()}), nullptr);
        rig.agent->activate();
        NicePeer nice(c.niceControlling, 1);
        ASSERT_TRUE(nice.gather());
        const uint64_t start = zv_timer_now();
        connectToNice(rig, nice);
        ASSERT_TRUE(waitComplete(rig));
        expectAgreementAndMedia(rig, nice);
        const Ice::NominatedCandidateInformation info = lastComplete(rig);
        if (c.oursControlling && c.niceControlling) {
            // One side gave way promptly: the conflict is answered with 487 (or settled by
            // the tie-breakers on receipt) and the checks resume at once instead of waiting
            // for retransmissions. libnice does not report its current role.
            EXPECT_LT(zv_timer_now() - start, 3000u);
        } else {
            EXPECT_EQ(info.controlling, c.oursControlling);
        }
    }
}

TEST(IceChecksNice, TwoComponentsNominatePairsOfOneFoundation)
{
    zvtest::iceRuntime();
    AgentRig rig(checksConfiguration(true));
    ASSERT_NE(rig.add(1, {hostOnly()}), nullptr);
    ASSERT_NE(rig.add(2, {hostOnly()}), nullptr);
    rig.agent->activate();
    NicePeer nice(false, 2);
    ASSERT_TRUE(nice.gather());
    connectToNice(rig, nice);
    ASSERT_TRUE(waitComplete(rig));
    const Ice::NominatedCandidateInformation info = lastComplete(rig);
    ASSERT_EQ(info.count, 2);
    EXPECT_STREQ(info.candidates[0].localCandidate.foundation,
                 info.candidates[1].localCandidate.foundation);
    EXPECT_NE(info.candidates[0].localPort, info.candidates[1].localPort);
    expectAgreementAndMedia(rig, nice);
}

TEST(IceChecksNice, CompletesThoughAFifthOfTheDatagramsIsLost)
{
    zvtest::iceRuntime();
    AgentRig rig(checksConfiguration(true));
    ASSERT_NE(rig.add(1, {hostOnly()}, nullptr, "", 20), nullptr);
    rig.agent->activate();
    NicePeer nice(false, 1);
    ASSERT_TRUE(nice.gather());
    connectToNice(rig, nice);
    ASSERT_TRUE(waitComplete(rig, 15000));
    EXPECT_TRUE(nice.waitReady(1, 15000));
}

TEST(IceChecksNice, SilentPeerFailsTheKeptAlivePair)
{
    zvtest::iceRuntime();
    AgentRig rig(checksConfiguration(true));
    ASSERT_NE(rig.add(1, {hostOnly()}), nullptr);
    rig.agent->activate();
    NicePeer nice(false, 1);
    ASSERT_TRUE(nice.gather());
    connectToNice(rig, nice);
    ASSERT_TRUE(waitComplete(rig));
    ASSERT_TRUE(nice.waitReady(1, 5000));
    nice.goSilent();
    Ice::ComponentImplementation* component = rig.components[0];
    // Keepalive checks go every 5 s; the first unanswered one gives up after 25 s.
    auto valid = [&] { return rig.locked([&] { return rig.agent->m_nominatedInformationValid; }); };
    ASSERT_TRUE(waitFor([&] { return !valid(); }, 40000));
    rig.locked([&] {
        bool anyFailed = false;
        for (LinkedListLink* l = component->m_pairs.first(); l != nullptr; l = l->next()) {
            Ice::CandidatePair* pair = ZV_LIST_ENTRY(l, Ice::CandidatePair, m_pairLink);
            anyFailed = anyFailed ||
                        (pair->m_state == Ice::Failed && pair->m_keepaliveFailureTimestamp != 0);
        }
        EXPECT_TRUE(anyFailed);
        EXPECT_TRUE(component->m_validList.empty());
        return 0;
    });
}

std::vector<IceCandidate> relayedOnly(const std::vector<IceCandidate>& candidates)
{
    std::vector<IceCandidate> out;
    for (const IceCandidate& c : candidates)
        if (c.type == IceCandidate::CANDIDATE_TYPE_RELAYED)
            out.push_back(c);
    return out;
}

// Both sides relay through coturn, whose relayed addresses sit on 127.0.0.2: the permissions
// admit only relayed traffic, so the pair that completes is relayed on our side and on libnice's.
TEST(IceChecksNice, RelayedPairThroughCoturn)
{
    zvtest::iceRuntime();
    zvtest::CoturnServer turn;
    turn.m_relayIp = "127.0.0.2";
    if (!turn.start())
        GTEST_SKIP() << "turnserver is not installed";
    AgentRig rig(checksConfiguration(true));
    ASSERT_NE(rig.add(1, {hostConfiguration(0, &turn, turn.m_port, turn.m_password)}, &turn),
              nullptr);
    rig.agent->activate();
    ASSERT_TRUE(rig.events.waitFor([&] { return !rig.events.m_gathered.empty(); }));
    NicePeer nice(false, 1);
    nice.setRelay(turn.m_port, turn.m_user, turn.m_password);
    ASSERT_TRUE(nice.gather());
    Ice::AgentAttributes ours;
    rig.agent->getLocalAgentAttributes(&ours);
    nice.setRemote(ours.ufrag, ours.password);
    setCredentials(rig.agent, nice.ufrag(), nice.password());
    const std::vector<IceCandidate> theirs = relayedOnly(nice.localCandidates(1));
    const std::vector<IceCandidate> mine = relayedOnly(rig.local(0));
    ASSERT_FALSE(theirs.empty());
    ASSERT_FALSE(mine.empty());
    rig.components[0]->configureRemoteCandidates(theirs.data(), unsigned(theirs.size()));
    nice.setRemoteCandidates(1, mine);
    ASSERT_TRUE(waitComplete(rig, 10000));
    ASSERT_TRUE(nice.waitReady(1, 10000));

    const Ice::NominatedCandidate entry = lastComplete(rig).candidates[0];
    EXPECT_EQ(entry.localCandidate.type, IceCandidate::CANDIDATE_TYPE_RELAYED);
    EXPECT_TRUE(entry.viaChannel);
    EXPECT_NE(entry.channelNumber, 0);
    EXPECT_EQ(entry.destinationPort, turn.m_port);
    EXPECT_EQ(entry.peerPort, theirs[0].port);
    IceCandidate niceLocal, niceRemote;
    ASSERT_TRUE(nice.selectedPair(1, &niceLocal, &niceRemote));
    EXPECT_EQ(niceLocal.type, IceCandidate::CANDIDATE_TYPE_RELAYED);
    EXPECT_EQ(niceRemote.port, entry.localCandidate.port);

    // Media through the channel both ways.
    const std::string payload = "1 relayed media";
    std::string framed;
    framed += char(entry.channelNumber >> 8);
    framed += char(entry.channelNumber & 0xFF);
    framed += char(payload.size() >> 8);
    framed += char(payload.size() & 0xFF);
    framed += payload;
    ASSERT_TRUE(rig.owners[0]->sendFrom(entry.localPort, framed, &entry.destinationAddress,
                                        entry.destinationPort));
    EXPECT_TRUE(waitFor(
        [&] {
            for (const std::string& r : nice.received(1))
                if (r == payload)
                    return true;
            return false;
        },
        3000));
    ASSERT_TRUE(nice.send(1, "2 relayed back"));
    EXPECT_TRUE(waitFor([&] { return received(rig.owners[0].get(), "2 relayed back"); }, 3000));
}

} // namespace
