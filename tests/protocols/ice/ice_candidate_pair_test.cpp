// Candidate priorities, pair priorities and their order, server-reflexive pruning, and channel
// binding towards an ordinary TURN server over TCP.
#include "protocols/ice/ice_allocation.h"
#include "protocols/ice/ice_candidate_pair.h"
#include "protocols/ice/ice_channel.h"
#include "protocols/ice/ice_component.h"
#include "tests/protocols/ice/ice_test_runtime.h"

#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace {

IpAddress address(const char* text)
{
    IpAddress a;
    EXPECT_TRUE(ipAddressFromString(&a, text, strlen(text)));
    return a;
}

IceCandidate candidate(IceCandidate::CANDIDATE_TYPE type, const char* at, uint16_t port,
                       uint32_t priority)
{
    IceCandidate c = {};
    c.type = type;
    c.address = address(at);
    c.port = port;
    c.priority = priority;
    ipAddressMakeInvalid(&c.relatedAddress);
    return c;
}

Ice::ExtendedIceCandidate local(const IceCandidate& c, const char* base, uint16_t basePort)
{
    Ice::ExtendedIceCandidate e = {};
    e.candidate = c;
    e.baseAddress = address(base);
    e.basePort = basePort;
    return e;
}

class IceCandidatePairTest : public testing::Test
{
protected:
    void SetUp() override
    {
        zvtest::iceRuntime();
        m_component = Ice::ComponentImplementation::create(1);
        ASSERT_NE(nullptr, m_component);
    }
    void TearDown() override { m_component->destroy(); }

    Ice::Allocation* allocation(const char* base, uint16_t port, bool tcp = false,
                                bool msTurn = false)
    {
        Ice::ComponentHostCandidateConfiguration c = {};
        c.localAddress = address(base);
        c.localPort = port;
        c.transport = tcp ? IceCandidate::TRANSPORT_TCP : IceCandidate::TRANSPORT_UDP;
        c.turnServerAddress = address("198.51.100.1");
        c.turnServerPort = 3478;
        c.msTurn = msTurn;
        return m_component->createAllocation(&c);
    }

    std::vector<Ice::CandidatePair*> checkList() const
    {
        std::vector<Ice::CandidatePair*> pairs;
        for (LinkedListLink* l = m_component->m_checkList.first(); l; l = l->next())
            pairs.push_back(ZV_LIST_ENTRY(l, Ice::CandidatePair, m_checkLink));
        return pairs;
    }

    Ice::ComponentImplementation* m_component = nullptr;
};

TEST_F(IceCandidatePairTest, CandidatePriorityTable)
{
    using T = IceCandidate;
    struct Case
    {
        T::CANDIDATE_TYPE type;
        bool vpn;
        bool reduced;
        uint32_t component;
        uint32_t priority;
    } cases[] = {
        {T::CANDIDATE_TYPE_HOST, false, false, 1, 0x7EFFFFFF},
        {T::CANDIDATE_TYPE_HOST, false, false, 2, 0x7EFFFFFE},
        {T::CANDIDATE_TYPE_HOST, true, false, 1, 0x002710FF},
        {T::CANDIDATE_TYPE_HOST, false, true, 1, 0x7E4E20FF},
        {T::CANDIDATE_TYPE_SERVER_REFLEXIVE, false, false, 2, 0x64FFFFFE},
        {T::CANDIDATE_TYPE_PEER_REFLEXIVE, false, false, 1, 0x6EFFFFFF},
        {T::CANDIDATE_TYPE_RELAYED, true, false, 1, 0x142710FF},
        {T::CANDIDATE_TYPE_RELAYED, true, true, 1, 0x142710FF},
        {T::CANDIDATE_TYPE(9), false, false, 1, 0x00FFFFFF},
    };
    for (const Case& c : cases) {
        Ice::CandidatePriorityParameters p = {c.type, c.vpn, c.reduced, c.component};
        EXPECT_EQ(c.priority, Ice::calculateCandidatePriority(&p))
            << c.type << " vpn " << c.vpn << " reduced " << c.reduced;
    }
}

TEST_F(IceCandidatePairTest, PairPriorityRoleFoundationAndOrder)
{
    Ice::Allocation* first = allocation("10.0.0.1", 5000);
    Ice::Allocation* second = allocation("10.0.0.2", 5002);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(1u,
              m_component->computeFoundation(nullptr, 0, IceCandidate::CANDIDATE_TYPE_HOST, first));
    char text[8];
    EXPECT_EQ(8u, m_component->computeFoundation(
                      text, sizeof text, IceCandidate::CANDIDATE_TYPE_PEER_REFLEXIVE, second));
    EXPECT_STREQ("8", text);
    EXPECT_EQ(11u, m_component->computeFoundation(nullptr, 0, IceCandidate::CANDIDATE_TYPE_RELAYED,
                                                  nullptr));

    // G = D: 2^32 G + 2 G, plus the foundation (1 for the first allocation's host candidate).
    const uint64_t g = 0x7EFFFFFF;
    IceCandidate remote = candidate(IceCandidate::CANDIDATE_TYPE_HOST, "10.9.9.9", 7000, g);
    Ice::ExtendedIceCandidate onFirst =
        local(candidate(IceCandidate::CANDIDATE_TYPE_HOST, "10.0.0.1", 5000, g), "10.0.0.1", 5000);
    Ice::ExtendedIceCandidate onSecond =
        local(candidate(IceCandidate::CANDIDATE_TYPE_HOST, "10.0.0.2", 5002, g), "10.0.0.2", 5002);
    Ice::CandidatePair* a = m_component->createCandidatePair(&onFirst, &remote, __FILE__, __LINE__);
    Ice::CandidatePair* b =
        m_component->createCandidatePair(&onSecond, &remote, __FILE__, __LINE__);
    ASSERT_TRUE(a && b);
    EXPECT_EQ((g << 32) + 2 * g + 1, a->m_priority);
    // The later allocation ranks higher by 4 per position, and comes first in the lists.
    EXPECT_EQ(a->m_priority + 4, b->m_priority);
    EXPECT_EQ((std::vector<Ice::CandidatePair*>{b, a}), checkList());
    EXPECT_STREQ(__FILE__, a->m_creatorFile);

    // The role decides which side is G: controlled with a lower local priority sets the +1.
    IceCandidate high = candidate(IceCandidate::CANDIDATE_TYPE_HOST, "10.9.9.8", 7002, 200);
    Ice::ExtendedIceCandidate low = local(
        candidate(IceCandidate::CANDIDATE_TYPE_HOST, "10.0.0.1", 5000, 100), "10.0.0.1", 5000);
    Ice::CandidatePair* controlled = m_component->createCandidatePair(&low, &high, __FILE__, 1);
    m_component->setControlling(true);
    Ice::CandidatePair* controlling = m_component->createCandidatePair(&low, &high, __FILE__, 2);
    EXPECT_EQ((uint64_t(100) << 32) + 400 + 1 + 1, controlled->m_priority);
    EXPECT_EQ((uint64_t(100) << 32) + 400 + 0 + 1, controlling->m_priority);
    // Equal priorities keep their creation order; a role change does not recompute.
    EXPECT_EQ(controlled->generatePairPriority(), controlling->m_priority);
    EXPECT_EQ((std::vector<Ice::CandidatePair*>{b, a, controlled, controlling}), checkList());
}

TEST_F(IceCandidatePairTest, ServerReflexivePairsArePrunedAgainstTheirBase)
{
    Ice::Allocation* base = allocation("10.0.0.1", 5000);
    ASSERT_NE(nullptr, base);
    IceCandidate remote = candidate(IceCandidate::CANDIDATE_TYPE_HOST, "10.9.9.9", 7000, 1000);
    IceCandidate reflexive =
        candidate(IceCandidate::CANDIDATE_TYPE_SERVER_REFLEXIVE, "203.0.113.5", 40000, 0x64FFFFFF);
    reflexive.relatedAddress = address("10.0.0.1");
    reflexive.relatedPort = 5000;
    Ice::ExtendedIceCandidate srflx = local(reflexive, "10.0.0.1", 5000);

    // The base pair ranks higher (host priority): the reflexive one is not created.
    Ice::ExtendedIceCandidate host =
        local(candidate(IceCandidate::CANDIDATE_TYPE_HOST, "10.0.0.1", 5000, 0x7EFFFFFF),
              "10.0.0.1", 5000);
    Ice::CandidatePair* hostPair = m_component->createCandidatePair(&host, &remote, __FILE__, 1);
    EXPECT_EQ(hostPair, m_component->createCandidatePair(&srflx, &remote, __FILE__, 2));
    EXPECT_EQ(1u, m_component->m_pairs.count());
    hostPair->destroy();

    // A base pair of lower priority is pruned and replaced; the new pair keeps the reflexive
    // candidate as given.
    Ice::ExtendedIceCandidate weakHost =
        local(candidate(IceCandidate::CANDIDATE_TYPE_HOST, "10.0.0.1", 5000, 0x002710FF),
              "10.0.0.1", 5000);
    Ice::CandidatePair* weak = m_component->createCandidatePair(&weakHost, &remote, __FILE__, 3);
    ASSERT_NE(nullptr, weak);
    Ice::CandidatePair* replacement =
        m_component->createCandidatePair(&srflx, &remote, __FILE__, 4);
    ASSERT_NE(nullptr, replacement);
    EXPECT_EQ(1u, m_component->m_pairs.count());
    EXPECT_TRUE(replacement->m_prunedAndReplaced);
    EXPECT_EQ(IceCandidate::CANDIDATE_TYPE_HOST, replacement->m_replacedLocal.candidate.type);
    EXPECT_EQ(IceCandidate::CANDIDATE_TYPE_SERVER_REFLEXIVE, replacement->m_local.candidate.type);
    EXPECT_EQ(40000, replacement->m_local.candidate.port);
    EXPECT_TRUE(replacement->equals(&srflx.candidate, &remote, true));

    // States move the pair off the lists as they say.
    replacement->m_valid_link.unlink();
    m_component->m_validList.append(&replacement->m_valid_link);
    replacement->setStateWrapped(Ice::Succeeded, __LINE__);
    EXPECT_TRUE(replacement->m_valid_link.isLinked());
    EXPECT_NE(0u, replacement->m_succeededTimestamp);
    replacement->setStateWrapped(Ice::Failed, __LINE__);
    EXPECT_FALSE(replacement->m_valid_link.isLinked());
    EXPECT_FALSE(replacement->m_checkLink.isLinked());
    EXPECT_EQ(0u, replacement->m_succeededTimestamp);
    EXPECT_TRUE(replacement->m_pairLink.isLinked());
}

TEST_F(IceCandidatePairTest, ChannelsBindOverTcpAtOnceAndNumberFrom4000)
{
    m_component->setTcpTransport(true);
    Ice::Allocation* tcp = allocation("10.0.0.1", 5000, true);
    ASSERT_NE(nullptr, tcp);
    EXPECT_TRUE(tcp->isTcpTransport());
    IpAddress peer = address("192.0.2.9");
    Ice::Channel* first = tcp->createChannel(&peer, 6000);
    Ice::Channel* second = tcp->createChannel(&peer, 6001);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(0x4000, first->m_number);
    EXPECT_EQ(0x4001, second->m_number);
    EXPECT_EQ(second, tcp->findChannel(&peer, 6001));
    EXPECT_EQ(first, tcp->findChannelByNumber(0x4000));
    EXPECT_TRUE(first->bind());
    EXPECT_NE(0u, first->m_bound);
    EXPECT_EQ(first->m_bound, first->m_bindRequestSent);
    EXPECT_FALSE(first->m_transactionPending);

    // Without the transaction layer a UDP or MS edge binding cannot send its request.
    Ice::Allocation* udp = allocation("10.0.0.2", 5002);
    Ice::Channel* overUdp = udp->createChannel(&peer, 6000);
    EXPECT_FALSE(overUdp->bind());
    EXPECT_EQ(0u, overUdp->m_bindRequestSent);
    Ice::Allocation* edge = allocation("10.0.0.3", 5004, false, true);
    Ice::Channel* onEdge = edge->createChannel(&peer, 6000);
    EXPECT_TRUE(onEdge->isMsEdgeServer());
    EXPECT_FALSE(onEdge->bind());
    EXPECT_NE(0u, onEdge->m_bound);
    second->destroy();
    EXPECT_EQ(nullptr, tcp->findChannel(&peer, 6001));
}

} // namespace
