// The stand-in for the client core media keeps the contract its users rely on: at most 32
// candidates, one entry per TURN id, the smallest time over a mix hall's addresses, -1 unknown.
#include "client_core/media/candidate_servers.h"
#include "client_core/zv_control/media_sessions.h"
#include "tests/support/fakes/client_core_media_fake.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

IpAddress address(const char* text)
{
    IpAddress ip;
    EXPECT_TRUE(ipAddressFromString(&ip, text, std::strlen(text)));
    return ip;
}

ZvGuid guid(unsigned n)
{
    ZvGuid g{};
    g.bytes[15] = (unsigned char)n;
    return g;
}

TEST(ClientCoreMediaFake, CandidatesAndRoundTripTimes)
{
    using namespace ClientCore::Media;
    ClientCoreMediaFake::reset();
    addCandidateMixhall("hall@example.net", address("192.0.2.1"), 5222);
    addCandidateMixhall("hall@example.net", address("192.0.2.2"), 5222);
    addCandidateTurnServer(guid(1), "turn.example.net", 3478);
    addCandidateTurnServer(guid(1), "again.example.net", 3478);
    EXPECT_EQ(ClientCoreMediaFake::candidates().size(), 3u);

    EXPECT_EQ(getCandidateServerRTT(std::string("hall@example.net")), -1);
    EXPECT_EQ(getCandidateServerRTT(guid(1)), -1);
    ClientCoreMediaFake::setRoundTripTime(address("192.0.2.1"), 80);
    ClientCoreMediaFake::setRoundTripTime(address("192.0.2.2"), 30);
    ClientCoreMediaFake::setRoundTripTime(guid(1), 12);
    EXPECT_EQ(getCandidateServerRTT(std::string("hall@example.net")), 30);
    EXPECT_EQ(getCandidateServerRTT(std::string("other@example.net")), -1);
    EXPECT_EQ(getCandidateServerRTT(guid(1)), 12);

    for (unsigned i = 0; i < 40; ++i) {
        addCandidateTurnServer(guid(10 + i), "t", 1);
    }
    EXPECT_EQ(ClientCoreMediaFake::candidates().size(), 32u);
    clearCandidateServers();
    EXPECT_TRUE(ClientCoreMediaFake::candidates().empty());

    ClientCore::ZvControl::mediaSessionsInit(true, false, nullptr);
    ASSERT_EQ(ClientCoreMediaFake::mediaSessionsInitCalls().size(), 1u);
    EXPECT_TRUE(ClientCoreMediaFake::mediaSessionsInitCalls()[0].mediaInfo);
    EXPECT_FALSE(ClientCoreMediaFake::mediaSessionsInitCalls()[0].clientRendersVideo);
}

} // namespace
