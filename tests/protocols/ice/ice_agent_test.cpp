// The check logic and the agent between two of our own agents, or against a scripted peer on a
// raw loopback socket: pacing, peer-reflexive pairs, credentials on requests and responses,
// USE-CANDIDATE by role, round-trip estimates, the ICE-complete delay, re-nomination,
// keepalives, the choice of pairs across two components and the diagnostics text.
#include "common/text_utils/text_writer.h"
#include "common/zv_environment/zv_mutex.h"
#include "common/zv_environment/zv_thread.h"
#include "common/zv_timer/zv_timer.h"
#include "protocols/ice/ice_agent.h"
#include "protocols/ice/ice_allocation.h"
#include "protocols/ice/ice_candidate_pair.h"
#include "protocols/ice/ice_component.h"
#include "protocols/ice/ice_transaction.h"
#include "protocols/ice/stun_message_helper.h"
#include "tests/protocols/ice/ice_test_runtime.h"
#include "tests/protocols/ice/turn_test_peers.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <regex>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using zvtest::AgentRig;
using zvtest::hostConfiguration;
using zvtest::ipv4;
using zvtest::SilentServer;

const char kPeerUfrag[] = "peer";
const char kPeerPassword[] = "peer-password-0123456789";

Ice::AgentConfiguration agentConfig(bool controlling, bool lync = false, uint32_t delay = 0)
{
    Ice::AgentConfiguration c = {};
    c.controlling = controlling;
    snprintf(c.softwareName, sizeof c.softwareName, "Zavelin");
    c.lyncCompatibility = lync;
    c.followAlternateServer = true;
    c.candidateSetupTimeout = 3000;
    c.iceCompleteSignalDelay = delay;
    return c;
}

void giveCredentials(Ice::Agent* agent, const char* ufrag, const char* password)
{
    Ice::AgentAttributes attributes = {};
    snprintf(attributes.ufrag, sizeof attributes.ufrag, "%s", ufrag);
    snprintf(attributes.password, sizeof attributes.password, "%s", password);
    agent->setRemoteAgentAttributes(&attributes);
}

IceCandidate remoteHost(unsigned short port, uint32_t priority)
{
    IceCandidate c = {};
    c.type = IceCandidate::CANDIDATE_TYPE_HOST;
    c.transport = IceCandidate::TRANSPORT_UDP;
    c.address = ipv4("127.0.0.1");
    c.port = port;
    c.priority = priority;
    ipAddressMakeUnspecified(&c.relatedAddress, IpAddress::IP_ADDRESS_V4);
    snprintf(c.foundation, sizeof c.foundation, "%u", unsigned(port));
    return c;
}

bool eventually(const std::function<bool()>& condition, unsigned ms)
{
    for (unsigned waited = 0; waited <= ms; waited += 2) {
        if (condition())
            return true;
        zv_sleep(2);
    }
    return false;
}

Ice::CandidatePair* firstPair(Ice::ComponentImplementation* component)
{
    LinkedListLink* link = component->m_pairs.first();
    return link != nullptr ? ZV_LIST_ENTRY(link, Ice::CandidatePair, m_pairLink) : nullptr;
}

// A scripted ICE peer on a plain loopback socket.
class RawPeer
{
public:
    RawPeer()
    {
        m_fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
    }
    ~RawPeer() { close(m_fd); }
    unsigned short port() const { return m_port; }
    bool send(const Stun::Message& message, unsigned short to)
    {
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(to);
        return sendto(m_fd, message.data(), message.size(), 0,
                      reinterpret_cast<sockaddr*>(&address),
                      sizeof address) == ssize_t(message.size());
    }
    // The next datagram of the class wanted within `ms`, as bytes.
    bool receive(Stun::Class wanted, std::string* bytes, unsigned ms)
    {
        const uint64_t end = zv_timer_now() + ms;
        for (uint64_t now = zv_timer_now(); now <= end; now = zv_timer_now()) {
            pollfd ready = {m_fd, POLLIN, 0};
            if (poll(&ready, 1, int(end - now)) <= 0)
                continue;
            unsigned char buffer[2048];
            const ssize_t n = recv(m_fd, buffer, sizeof buffer, 0);
            Stun::Message message;
            if (n > 0 && message.parse(buffer, unsigned(n)) && message.getClass() == wanted) {
                bytes->assign(reinterpret_cast<char*>(buffer), size_t(n));
                return true;
            }
        }
        return false;
    }

private:
    int m_fd = -1;
    unsigned short m_port = 0;
};

// A peer's check to us, signed with `password`.
void buildRequest(Stun::Message* message, const std::string& username, const char* password,
                  bool useCandidate, bool controlling)
{
    unsigned char id[16];
    Stun::generateTransactionId(id);
    ASSERT_TRUE(message->initialise(Stun::Request, Stun::Binding, id, 0));
    if (useCandidate) {
        ASSERT_TRUE(message->addAttributeFlag(Stun::UseCandidate));
    }
    ASSERT_TRUE(message->addAttributeU32(Stun::Priority, 0x6E00FEFF));
    ASSERT_TRUE(message->addAttributeU64(controlling ? Stun::IceControlling : Stun::IceControlled,
                                         0x1122334455667788ull));
    ASSERT_TRUE(message->addAttributeString(Stun::Username, username.c_str()));
    ASSERT_TRUE(message->addAttributeMessageIntegrity(
        reinterpret_cast<const unsigned char*>(password), unsigned(strlen(password))));
    ASSERT_TRUE(message->addAttributeFingerprint());
}

std::string ourUfrag(AgentRig& rig)
{
    Ice::AgentAttributes attributes;
    rig.agent->getLocalAgentAttributes(&attributes);
    return attributes.ufrag;
}

std::string ourPassword(AgentRig& rig)
{
    Ice::AgentAttributes attributes;
    rig.agent->getLocalAgentAttributes(&attributes);
    return attributes.password;
}

unsigned short basePort(AgentRig& rig, size_t component = 0)
{
    return rig.locked([&] {
        return ZV_LIST_ENTRY(rig.components[component]->m_allocations.first(), Ice::Allocation,
                             m_componentLink)
            ->m_basePort;
    });
}

struct CredentialCase
{
    const char* title;
    bool ourFragment;
    bool colon;
    bool ourPassword;
    bool answered;
};

TEST(IceAgentChecks, PeerRequestsCountOnlyWithOurCredentials)
{
    zvtest::iceRuntime();
    const CredentialCase cases[] = {
        {"our fragment and password", true, true, true, true},
        {"wrong password", true, true, false, false},
        {"another fragment", false, true, true, false},
        {"fragment followed by neither colon nor the peer's", true, false, true, false},
    };
    for (const CredentialCase& c : cases) {
        SCOPED_TRACE(c.title);
        // Controlled: a USE-CANDIDATE on a known pair would be acted on.
        AgentRig rig(agentConfig(false));
        ASSERT_NE(rig.add(1, {hostConfiguration(0, nullptr, 0, "")}), nullptr);
        rig.agent->activate();
        giveCredentials(rig.agent, kPeerUfrag, kPeerPassword);
        RawPeer peer;
        std::string username = c.ourFragment ? ourUfrag(rig) : std::string("zzzz");
        username += c.colon ? ":" : "-";
        username += kPeerUfrag;
        const std::string password = c.ourPassword ? ourPassword(rig) : std::string("guess");
        Stun::Message request;
        buildRequest(&request, username, password.c_str(), true, true);
        ASSERT_TRUE(peer.send(request, basePort(rig)));

        std::string bytes;
        const bool answered = peer.receive(Stun::Response, &bytes, c.answered ? 2000 : 300);
        EXPECT_EQ(answered, c.answered);
        const unsigned pairs = rig.locked([&] { return rig.components[0]->m_pairs.count(); });
        if (!c.answered) {
            EXPECT_EQ(pairs, 0u);
            continue;
        }
        Stun::Message response;
        ASSERT_TRUE(response.parse(reinterpret_cast<const unsigned char*>(bytes.data()),
                                   unsigned(bytes.size())));
        const std::string ours = ourPassword(rig);
        EXPECT_TRUE(response.verifyMessageIntegrity(
            reinterpret_cast<const unsigned char*>(ours.data()), unsigned(ours.size())));
        IpAddress mapped;
        uint16_t mappedPort = 0;
        ASSERT_TRUE(response.findAttributeXorAddress(Stun::XorMappedAddress, &mapped, &mappedPort));
        EXPECT_EQ(mappedPort, peer.port());
        // The learned pair is checked at once, not after the pacing of ordinary checks.
        ASSERT_TRUE(peer.receive(Stun::Request, &bytes, 100));
        Stun::Message check;
        ASSERT_TRUE(check.parse(reinterpret_cast<const unsigned char*>(bytes.data()),
                                unsigned(bytes.size())));
        char name[64];
        check.findAttributeString(Stun::Username, name, sizeof name);
        EXPECT_EQ(std::string(name), std::string(kPeerUfrag) + ":" + ourUfrag(rig));
        EXPECT_TRUE(
            check.verifyMessageIntegrity(reinterpret_cast<const unsigned char*>(kPeerPassword),
                                         unsigned(strlen(kPeerPassword))));
        rig.locked([&] {
            Ice::CandidatePair* pair = firstPair(rig.components[0]);
            EXPECT_EQ(pair->m_remote.type, IceCandidate::CANDIDATE_TYPE_PEER_REFLEXIVE);
            EXPECT_EQ(pair->m_remote.port, peer.port());
            EXPECT_EQ(pair->m_remote.priority, 0x6E00FEFFu);
            // USE-CANDIDATE on a pair learned from the request itself nominates nothing.
            EXPECT_FALSE(pair->m_nominationConfirmed);
            EXPECT_FALSE(pair->m_nominate);
            return 0;
        });
    }
}

struct NominationCase
{
    const char* title;
    bool controlling;
    bool lync;
    bool nominate;
    bool succeeded;
};

TEST(IceAgentChecks, UseCandidateFollowsRoleAndLyncMode)
{
    zvtest::iceRuntime();
    const NominationCase cases[] = {
        {"controlled: the running check will nominate", false, false, true, false},
        {"controlling ignores it", true, false, false, false},
        {"Lync mode: succeeded and nominated at once", true, true, true, true},
    };
    for (const NominationCase& c : cases) {
        SCOPED_TRACE(c.title);
        AgentRig rig(agentConfig(c.controlling, c.lync));
        ASSERT_NE(rig.add(1, {hostConfiguration(0, nullptr, 0, "")}), nullptr);
        rig.agent->activate();
        giveCredentials(rig.agent, kPeerUfrag, kPeerPassword);
        RawPeer peer;
        IceCandidate remote = remoteHost(peer.port(), 0x7E00FFFF);
        rig.components[0]->configureRemoteCandidates(&remote, 1);
        std::string bytes;
        ASSERT_TRUE(peer.receive(Stun::Request, &bytes, 1000)); // our check is running
        Stun::Message request;
        buildRequest(&request, ourUfrag(rig) + ":" + kPeerUfrag, ourPassword(rig).c_str(), true,
                     !c.controlling);
        ASSERT_TRUE(peer.send(request, basePort(rig)));
        ASSERT_TRUE(peer.receive(Stun::Response, &bytes, 2000));
        rig.locked([&] {
            Ice::CandidatePair* pair = firstPair(rig.components[0]);
            EXPECT_EQ(pair->m_nominate, c.nominate);
            EXPECT_EQ(pair->m_state == Ice::Succeeded, c.succeeded);
            EXPECT_EQ(pair->m_nominationConfirmed, c.succeeded);
            return 0;
        });
        EXPECT_EQ(rig.events.waitFor([&] { return !rig.events.m_completes.empty(); },
                                     c.succeeded ? 2000 : 100),
                  c.succeeded);
    }
}

// A peer in the old form (user name without the colon, answers with MAPPED-ADDRESS) keeps the
// path alive with requests: each answered one is told to the owner and counts as a keepalive.
TEST(IceAgentChecks, OldFormPeerRequestIsToldToTheOwnerAsAKeepalive)
{
    zvtest::iceRuntime();
    AgentRig rig(agentConfig(false));
    ASSERT_NE(rig.add(1, {hostConfiguration(0, nullptr, 0, "")}), nullptr);
    rig.agent->activate();
    giveCredentials(rig.agent, kPeerUfrag, kPeerPassword);
    RawPeer peer;
    IceCandidate remote = remoteHost(peer.port(), 0x7E00FFFF);
    rig.components[0]->configureRemoteCandidates(&remote, 1);
    std::string bytes;
    ASSERT_TRUE(peer.receive(Stun::Request, &bytes, 1000)); // our check is running
    rig.locked([&] {
        firstPair(rig.components[0])->m_googleIce = true;
        rig.components[0]->m_lastKeepaliveReceived = 0;
        return 0;
    });
    Stun::Message request;
    buildRequest(&request, ourUfrag(rig) + kPeerUfrag, ourPassword(rig).c_str(), false, false);
    ASSERT_TRUE(peer.send(request, basePort(rig)));
    ASSERT_TRUE(peer.receive(Stun::Response, &bytes, 2000));
    Stun::Message response;
    ASSERT_TRUE(response.parse(reinterpret_cast<const unsigned char*>(bytes.data()),
                               unsigned(bytes.size())));
    IpAddress mapped;
    uint16_t mappedPort = 0;
    ASSERT_TRUE(response.findAttributeAddress(Stun::MappedAddress, &mapped, &mappedPort));
    EXPECT_EQ(mappedPort, peer.port());
    EXPECT_EQ(1u, rig.owners[0]->bindingSoftware().size());
    EXPECT_NE(0u, rig.locked([&] { return rig.components[0]->m_lastKeepaliveReceived; }));
}

TEST(IceAgentChecks, TenPairsStartTwentyMillisecondsApartByPriority)
{
    zvtest::iceRuntime();
    AgentRig rig(agentConfig(true));
    ASSERT_NE(rig.add(1, {hostConfiguration(0, nullptr, 0, "")}), nullptr);
    rig.agent->activate();
    giveCredentials(rig.agent, kPeerUfrag, kPeerPassword);
    std::vector<std::unique_ptr<SilentServer>> servers;
    std::vector<IceCandidate> remotes;
    for (unsigned i = 0; i < 10; ++i) {
        servers.push_back(std::make_unique<SilentServer>());
        // Listed in rising priority: the order of checks must not follow the list.
        remotes.push_back(remoteHost(servers.back()->port(), (100u << 24) + i * 1000));
    }
    rig.components[0]->configureRemoteCandidates(remotes.data(), unsigned(remotes.size()));
    ASSERT_TRUE(eventually(
        [&] {
            for (auto& server : servers)
                if (server->arrivals().empty())
                    return false;
            return true;
        },
        3000));
    // Our own send times, in the order of the remote candidates' priority (highest first).
    std::vector<uint64_t> starts = rig.locked([&] {
        std::vector<uint64_t> times(10, 0);
        for (LinkedListLink* l = rig.components[0]->m_pairs.first(); l; l = l->next()) {
            auto* pair = ZV_LIST_ENTRY(l, Ice::CandidatePair, m_pairLink);
            const unsigned rank = 9 - (pair->m_remote.priority - (100u << 24)) / 1000;
            if (rank < 10)
                times[rank] = pair->m_checkAttemptedTimestamp;
        }
        return times;
    });
    for (size_t i = 1; i < starts.size(); ++i) {
        // The next check starts when the 20 ms timer armed by the previous one expires.
        EXPECT_GE(starts[i], starts[i - 1] + 20) << "check " << i;
        EXPECT_LE(starts[i], starts[i - 1] + 150) << "check " << i;
    }
}

struct RttCase
{
    const char* title;
    const char* software; // null: none
    bool signedWithPeerPassword;
    bool valid;
    int waited; // S, or -1 for no estimate
};

TEST(IceAgentChecks, RoundTripEstimateFromOurOwnPeersOnly)
{
    zvtest::iceRuntime();
    const RttCase cases[] = {
        {"first transmission answered", "Zavelin1", true, true, 0},
        {"second", "Zavelin2", true, true, 50},
        {"third", "Zavelin3", true, true, 150},
        {"fourth", "Zavelin4", true, true, 350},
        {"the word alone", "Zavelin", true, true, -1},
        {"another program", "Other4", true, true, -1},
        {"no SOFTWARE", nullptr, true, true, -1},
        {"unsigned by the peer: ignored", "Zavelin1", false, false, -1},
    };
    for (const RttCase& c : cases) {
        SCOPED_TRACE(c.title);
        AgentRig rig(agentConfig(true));
        ASSERT_NE(rig.add(1, {hostConfiguration(0, nullptr, 0, "")}), nullptr);
        rig.agent->activate();
        giveCredentials(rig.agent, kPeerUfrag, kPeerPassword);
        SilentServer silent;
        IceCandidate remote = remoteHost(silent.port(), 0x7E00FFFF);
        Ice::ComponentImplementation* component = rig.components[0];
        component->configureRemoteCandidates(&remote, 1);
        ASSERT_TRUE(eventually([&] { return !silent.arrivals().empty(); }, 1000));
        Stun::Message response;
        uint16_t localPort = 0;
        void* running = nullptr;
        rig.locked([&] {
            Ice::CandidatePair* pair = firstPair(component);
            auto* check = static_cast<Ice::Transaction*>(pair->m_checkTransaction);
            running = check;
            EXPECT_NE(check, nullptr);
            check->m_firstSendCall = zv_timer_now() - 1000;
            unsigned char id[16];
            check->getId(id);
            response.initialise(Stun::Response, Stun::Binding, id, 0);
            response.addAttributeXorAddress(Stun::XorMappedAddress,
                                            &pair->m_local.candidate.address,
                                            pair->m_local.candidate.port);
            if (c.software != nullptr)
                response.addAttributeString(Stun::Software, c.software);
            const char* key = c.signedWithPeerPassword ? kPeerPassword : "not-the-password";
            response.addAttributeMessageIntegrity(reinterpret_cast<const unsigned char*>(key),
                                                  unsigned(strlen(key)));
            response.addAttributeFingerprint();
            localPort = pair->m_basePort;
            return 0;
        });
        IpAddress loopback = ipv4("127.0.0.1");
        component->dataReceived(response.data(), response.size(), &loopback, localPort, &loopback,
                                silent.port());
        rig.locked([&] {
            Ice::CandidatePair* pair = firstPair(component);
            EXPECT_EQ(pair->m_state == Ice::Succeeded, c.valid);
            // An ignored answer leaves the check retransmitting.
            EXPECT_EQ(pair->m_checkTransaction == running, !c.valid);
            if (c.waited < 0) {
                EXPECT_EQ(pair->m_rtt, 0u);
            } else {
                EXPECT_GE(pair->m_rtt, uint64_t(1000 - c.waited));
                EXPECT_LE(pair->m_rtt, uint64_t(1000 - c.waited + 100));
            }
            return 0;
        });
    }
}

// Two of our agents on loopback, one component each, credentials and candidates exchanged.
struct AgentPair
{
    AgentPair(uint32_t delay, unsigned remoteHosts = 1, bool bControlling = false)
        : a(agentConfig(true, false, delay)), b(agentConfig(bControlling))
    {
        a.add(1, {hostConfiguration(0, nullptr, 0, "")});
        std::vector<Ice::ComponentHostCandidateConfiguration> hosts(
            remoteHosts, hostConfiguration(0, nullptr, 0, ""));
        b.add(1, hosts);
        a.agent->activate();
        b.agent->activate();
        Ice::AgentAttributes ca, cb;
        a.agent->getLocalAgentAttributes(&ca);
        b.agent->getLocalAgentAttributes(&cb);
        a.agent->setRemoteAgentAttributes(&cb);
        b.agent->setRemoteAgentAttributes(&ca);
        std::vector<IceCandidate> la = a.local(0), lb = b.local(0);
        a.components[0]->configureRemoteCandidates(lb.data(), unsigned(lb.size()));
        b.components[0]->configureRemoteCandidates(la.data(), unsigned(la.size()));
    }
    bool complete(unsigned ms = 5000)
    {
        return a.events.waitFor([&] { return !a.events.m_completes.empty(); }, ms) &&
               b.events.waitFor([&] { return !b.events.m_completes.empty(); }, ms);
    }
    AgentRig a;
    AgentRig b;
};

TEST(IceAgentOurs, IceCompleteSignalDelay)
{
    zvtest::iceRuntime();
    const uint32_t delays[] = {0, 500};
    for (uint32_t delay : delays) {
        SCOPED_TRACE(delay);
        AgentPair agents(delay);
        ASSERT_TRUE(agents.complete());
        uint64_t tA, tB;
        {
            std::lock_guard<std::mutex> lock(agents.a.events.m_mutex);
            tA = agents.a.events.m_completeTimes.front();
        }
        {
            std::lock_guard<std::mutex> lock(agents.b.events.m_mutex);
            tB = agents.b.events.m_completeTimes.front();
        }
        if (delay == 0) {
            EXPECT_LT(tA, tB + 300);
        } else {
            EXPECT_GE(tA, tB + 400);
            // Signalled once, with the information current at the expiry.
            std::lock_guard<std::mutex> lock(agents.a.events.m_mutex);
            EXPECT_EQ(agents.a.events.m_completes.size(), 1u);
        }
    }
}

TEST(IceAgentOurs, BothControllingOneYieldsAtOnce)
{
    zvtest::iceRuntime();
    const uint64_t start = zv_timer_now();
    AgentPair agents(0, 1, true);
    ASSERT_TRUE(agents.complete(3000));
    EXPECT_LT(zv_timer_now() - start, 1000u);
    const bool a = agents.a.locked([&] { return agents.a.agent->m_controlling; });
    const bool b = agents.b.locked([&] { return agents.b.agent->m_controlling; });
    EXPECT_NE(a, b);
}

TEST(IceAgentOurs, OnlyAChangedNominationIsSignalledAgain)
{
    zvtest::iceRuntime();
    AgentPair agents(0, 2);
    ASSERT_TRUE(agents.complete());
    Ice::ComponentImplementation* component = agents.a.components[0];
    ASSERT_TRUE(eventually(
        [&] { return agents.a.locked([&] { return component->m_validList.count() == 2; }); },
        3000));
    auto completes = [&] {
        std::lock_guard<std::mutex> lock(agents.a.events.m_mutex);
        return agents.a.events.m_completes.size();
    };
    const size_t before = completes();
    const Ice::NominatedCandidateInformation first = [&] {
        std::lock_guard<std::mutex> lock(agents.a.events.m_mutex);
        return agents.a.events.m_completes.back();
    }();
    agents.a.locked([&] {
        agents.a.agent->componentNominatedCandidate();
        return 0;
    });
    EXPECT_EQ(completes(), before);
    EXPECT_TRUE(agents.a.events.logContains("no change in signalled ICE candidates"));

    agents.a.locked([&] {
        component->m_selectedPair->setStateWrapped(Ice::Failed, __LINE__);
        agents.a.agent->componentNominatedCandidate();
        return 0;
    });
    ASSERT_EQ(completes(), before + 1);
    std::lock_guard<std::mutex> lock(agents.a.events.m_mutex);
    EXPECT_NE(agents.a.events.m_completes.back().candidates[0].destinationPort,
              first.candidates[0].destinationPort);
}

TEST(IceAgentOurs, KeepaliveRoundEveryFiveSecondsCarriesOurSoftwareAndCount)
{
    zvtest::iceRuntime();
    AgentPair agents(0);
    ASSERT_TRUE(agents.complete());
    Ice::Agent* agent = agents.a.agent;
    auto armedIn = [&] {
        return agents.a.locked([&] {
            uint64_t expiry = 0;
            agent->m_keepaliveTimer->getExpiryTime(&expiry);
            return int64_t(expiry) - int64_t(zv_timer_now());
        });
    };
    EXPECT_GT(armedIn(), 4000);
    EXPECT_LE(armedIn(), 5000);
    // The nomination's own check is answered first; an outstanding check would be reused.
    ASSERT_TRUE(eventually(
        [&] {
            return agents.a.locked([&] {
                Ice::CandidatePair* selected = agents.a.components[0]->m_selectedPair;
                return selected != nullptr && selected->m_nominationSent &&
                       selected->m_checkTransaction == nullptr;
            });
        },
        2000));
    const size_t seen = agents.b.owners[0]->bindingSoftware().size();
    agents.a.locked([&] {
        agent->m_keepaliveTimer->clear();
        return 0;
    });
    Ice::Agent::candidateKeepaliveTimeoutFn(agent); // the expiry, without the wait
    Ice::ComponentImplementation* component = agents.a.components[0];
    ASSERT_TRUE(eventually(
        [&] {
            return agents.a.locked([&] { return component->m_lastKeepaliveResponseReceived; }) != 0;
        },
        2000));
    const std::vector<std::string> software = agents.b.owners[0]->bindingSoftware();
    ASSERT_GT(software.size(), seen);
    EXPECT_TRUE(std::regex_match(software.back(), std::regex("Zavelin[1-9][0-9]*")))
        << software.back();
    EXPECT_GT(armedIn(), 4000);
    EXPECT_LE(armedIn(), 5000);
}

struct OuterCase
{
    const char* title;
    bool componentBHigher;
    uint32_t firstComponent;
};

// Component A holds pairs of foundations 1 and 5, component B only one of foundation 5: the
// first outer pair of A finds no partner and must not stop the second.
TEST(IceAgentNomination, OuterListAndMatchingAcrossComponents)
{
    zvtest::iceRuntime();
    const OuterCase cases[] = {
        {"equal first priorities: component A is outer", false, 1},
        {"component B first: B is outer", true, 2},
    };
    for (const OuterCase& c : cases) {
        SCOPED_TRACE(c.title);
        AgentRig rig(agentConfig(true));
        const auto host = hostConfiguration(0, nullptr, 0, "");
        ASSERT_NE(rig.add(1, {host, host}), nullptr);
        ASSERT_NE(rig.add(2, {host, host}), nullptr);
        rig.agent->activate();
        giveCredentials(rig.agent, kPeerUfrag, kPeerPassword);
        SilentServer silent;
        IceCandidate remote = remoteHost(silent.port(), 0x7E00FFFF);
        for (Ice::ComponentImplementation* component : rig.components)
            component->configureRemoteCandidates(&remote, 1);
        rig.locked([&] {
            auto pairOf = [](Ice::ComponentImplementation* component, const char* foundation) {
                for (LinkedListLink* l = component->m_pairs.first(); l; l = l->next()) {
                    auto* pair = ZV_LIST_ENTRY(l, Ice::CandidatePair, m_pairLink);
                    if (strcmp(pair->m_local.candidate.foundation, foundation) == 0)
                        return pair;
                }
                return static_cast<Ice::CandidatePair*>(nullptr);
            };
            Ice::CandidatePair* a1 = pairOf(rig.components[0], "1");
            Ice::CandidatePair* a5 = pairOf(rig.components[0], "5");
            Ice::CandidatePair* b5 = pairOf(rig.components[1], "5");
            EXPECT_TRUE(a1 && a5 && b5);
            if (!(a1 && a5 && b5))
                return 0;
            a1->m_priority = 1000;
            a5->m_priority = 900;
            b5->m_priority = c.componentBHigher ? 2000 : 1000;
            for (Ice::CandidatePair* pair : {a1, a5, b5}) {
                pair->setStateWrapped(Ice::Succeeded, __LINE__);
                pair->m_checkLink.unlink();
                pair->m_nominate = pair->m_nominationConfirmed = true;
                pair->m_lastCheckSuccessResponseTimestamp = zv_timer_now();
                pair->m_component->ensureCandidateOnValidList(pair);
            }
            rig.agent->componentNominatedCandidate();
            return 0;
        });
        ASSERT_TRUE(rig.events.waitFor([&] { return !rig.events.m_completes.empty(); }, 1000));
        const Ice::NominatedCandidateInformation info = rig.events.m_completes.back();
        ASSERT_EQ(info.count, 2);
        EXPECT_EQ(info.candidates[0].componentId, c.firstComponent);
        EXPECT_STREQ(info.candidates[0].localCandidate.foundation, "5");
        EXPECT_STREQ(info.candidates[1].localCandidate.foundation, "5");
    }
}

struct FlagCase
{
    const char* title;
    bool aMapped, aRelayed, bMapped, bRelayed;
    bool kept;
};

TEST(IceAgentNomination, ComponentInformationKeepsOnlyMatchingFlags)
{
    zvtest::iceRuntime();
    const FlagCase cases[] = {
        {"both reflexive and relayed", true, true, true, true, true},
        {"relayed on one only", true, true, true, false, false},
        {"reflexive on one only", false, false, true, false, false},
        {"neither", false, false, false, false, true},
    };
    for (const FlagCase& c : cases) {
        SCOPED_TRACE(c.title);
        AgentRig rig(agentConfig(true));
        ASSERT_NE(rig.add(1, {hostConfiguration(0, nullptr, 0, "")}), nullptr);
        ASSERT_NE(rig.add(2, {hostConfiguration(0, nullptr, 0, "")}), nullptr);
        std::unique_ptr<Ice::CandidateInformation> info(new Ice::CandidateInformation());
        rig.agent->activate(); // no TURN: gathering is signalled at once
        rig.locked([&] {
            Ice::Allocation* a = rig.firstAllocation(0);
            Ice::Allocation* b = rig.firstAllocation(1);
            a->m_mappedKnown = c.aMapped;
            a->m_relayedKnown = c.aRelayed;
            b->m_mappedKnown = c.bMapped;
            b->m_relayedKnown = c.bRelayed;
            return 0;
        });
        ASSERT_TRUE(rig.agent->getComponentInformation(info.get()));
        ASSERT_EQ(info->componentCount, 2);
        const Ice::AllocationCandidates& ra = info->components[0].allocations[0];
        const Ice::AllocationCandidates& rb = info->components[1].allocations[0];
        EXPECT_EQ(ra.mapped, c.kept && c.aMapped);
        EXPECT_EQ(ra.relayed, c.kept && c.aRelayed);
        EXPECT_EQ(rb.mapped, c.kept && c.bMapped);
        EXPECT_EQ(rb.relayed, c.kept && c.bRelayed);
    }
}

TEST(IceAgentNomination, TurnNoticesAreReportedOncePerKind)
{
    zvtest::iceRuntime();
    AgentRig rig(agentConfig(true));
    ASSERT_NE(rig.add(1, {hostConfiguration(0, nullptr, 0, "")}), nullptr);
    rig.locked([&] {
        for (int i = 0; i < 2; ++i) {
            rig.agent->notifyTurnserverDnsFailure();
            rig.agent->notifyTurnserverUnreachable();
        }
        return 0;
    });
    std::lock_guard<std::mutex> lock(rig.events.m_mutex);
    EXPECT_EQ(rig.events.m_failures,
              (std::vector<Ice::FAILURE_REASON>{Ice::FAILURE_REASON_DNS_FAILURE,
                                                Ice::FAILURE_REASON_TURNSERVER_UNREACHABLE}));
}

class StringWriter : public TextWriter
{
public:
    void newText(const char* text, unsigned length) override { m_text.append(text, length); }
    std::string m_text;
};

TEST(IceAgentNomination, DebugTextOfACompletedAgent)
{
    zvtest::iceRuntime();
    AgentPair agents(0);
    ASSERT_TRUE(agents.complete());
    // The peer's checks count as keepalives: on a loaded machine the first may come after both
    // sides have signalled completion.
    ASSERT_TRUE(eventually(
        [&] {
            return agents.a.locked(
                [&] { return agents.a.components[0]->m_lastKeepaliveReceived != 0; });
        },
        5000));
    StringWriter writer;
    agents.a.agent->writeDebug(&writer);
    // Addresses of objects, times and ports change from run to run.
    std::string text = std::regex_replace(writer.m_text, std::regex("[0-9A-F]{8,}"), "P");
    text = std::regex_replace(text, std::regex("created [^\\n]*:[0-9]+"), "created F");
    text = std::regex_replace(text, std::regex("[0-9]+"), "#");
    const std::string expected = "ICE Agent P (# components)\n"
                                 " activated #ms ago\n"
                                 " signalled ice complete\n"
                                 " componentNominatedCandidate last called #ms ago\n"
                                 " last significant change on remote candidate reprogram - never\n"
                                 "  ComponentId #\n"
                                 "    Trans #, Candidates #, Allocations #\n"
                                 "    #. allocation P  state:Destroyed  base #.#.#.#:#\n"
                                 "      not yet refreshed\n"
                                 "      never sent allocate request\n"
                                 "    Keepalives\n"
                                 "  Last keepalive received #ms ago\n"
                                 "  No keepalive reponse ever received\n"
                                 "  Last keepalive sent #ms ago\n"
                                 "    Local candidates #  \n"
                                 "     #. type:h foundation:\"#\"   \n"
                                 "    Candidate Pairs:\n"
                                 "  ******  #  l:# #.#.#.#:#   r:# #.#.#.#:#  val  state:# (p:P) "
                                 "nom:# res:#\n"
                                 "    first succeeded #ms ago\n"
                                 "    created F\n"
                                 "   RTT estimate: #ms\n"
                                 "   check last attempted #ms ago\n"
                                 "   check last sent #ms ago\n"
                                 "   check last response #ms ago\n"
                                 "    ICE remote #.#.#.#:#  \n"
                                 "\n";
    EXPECT_EQ(text, expected) << writer.m_text;
    EXPECT_EQ(writer.m_text.find(ourPassword(agents.a)), std::string::npos);
}

struct GatheringCase
{
    const char* title;
    bool componentB; // a second component without TURN
};

// One component reports gathering when its allocation has its relayed candidate; beside a
// component without TURN only the set-up timer (3000 ms after activation) does.
TEST(IceAgentGathering, FirstReportOrTheSetUpTimer)
{
    zvtest::iceRuntime();
    zvtest::CoturnServer turn;
    if (!turn.start())
        GTEST_SKIP() << "turnserver is not installed";
    const GatheringCase cases[] = {{"one component", false}, {"component B without TURN", true}};
    for (const GatheringCase& c : cases) {
        SCOPED_TRACE(c.title);
        AgentRig rig(agentConfig(true));
        ASSERT_NE(rig.add(1, {hostConfiguration(0, &turn, turn.m_port, turn.m_password)}, &turn),
                  nullptr);
        if (c.componentB) {
            ASSERT_NE(rig.add(2, {hostConfiguration(0, nullptr, 0, "")}), nullptr);
        }
        const uint64_t activating = zv_timer_now();
        rig.agent->activate();
        const uint64_t activated = zv_timer_now();
        ASSERT_TRUE(rig.waitForState(0, Ice::RefreshTurnAllocationPending));
        const bool early = rig.events.waitFor([&] { return !rig.events.m_gathered.empty(); }, 300);
        EXPECT_EQ(early, !c.componentB);
        if (c.componentB) {
            rig.locked([&] {
                uint64_t expiry = 0;
                EXPECT_TRUE(rig.agent->m_candidateSetupTimer->getExpiryTime(&expiry));
                // Armed during activate(), which a loaded machine may spread over many ms.
                EXPECT_GE(expiry, activating + 3000);
                EXPECT_LE(expiry, activated + 3000);
                rig.agent->m_candidateSetupTimer->clear();
                return 0;
            });
            Ice::Agent::candidateSetupTimeoutFn(rig.agent); // the expiry, without the wait
            ASSERT_TRUE(rig.events.waitFor([&] { return !rig.events.m_gathered.empty(); }));
        }
        std::lock_guard<std::mutex> lock(rig.events.m_mutex);
        EXPECT_TRUE(rig.events.m_gathered.front());
    }
}

// Components without TURN report their candidates from within activate(): that report clears
// the set-up timer, so no second report of the same candidates follows three seconds later (the
// owner answers each report with a new offer to the server).
TEST(IceAgentGathering, HostOnlyComponentsReportOnceAndLeaveNoSetUpTimer)
{
    zvtest::iceRuntime();
    for (unsigned components = 1; components <= 2; ++components) {
        SCOPED_TRACE(components);
        AgentRig rig(agentConfig(true));
        for (unsigned id = 1; id <= components; ++id) {
            ASSERT_NE(rig.add(uint16_t(id), {hostConfiguration(0, nullptr, 0, "")}), nullptr);
        }
        rig.agent->activate();
        rig.locked([&] {
            uint64_t expiry = 0;
            EXPECT_FALSE(rig.agent->m_candidateSetupTimer->getExpiryTime(&expiry));
            return 0;
        });
        std::lock_guard<std::mutex> lock(rig.events.m_mutex);
        EXPECT_EQ(rig.events.m_gathered.size(), size_t(components));
    }
}

} // namespace
