#include "tests/support/fakes/client_core_media_fake.h"

#include "client_core/media/candidate_servers.h"
#include "client_core/zv_control/media_sessions.h"

#include <algorithm>
#include <utility>

namespace ClientCoreMediaFake {

namespace {

std::vector<Candidate> g_candidates;
std::vector<MediaSessionsInitCall> g_initCalls;
std::vector<std::pair<ZvGuid, int>> g_turnTimes;
std::vector<std::pair<IpAddress, int>> g_mixhallTimes;
unsigned g_requests = 0;

int timeOf(const ZvGuid& id)
{
    for (const auto& t : g_turnTimes) {
        if (zv_guids_equal(&t.first, &id)) {
            return t.second;
        }
    }
    return -1;
}

int timeOf(const IpAddress& address)
{
    for (const auto& t : g_mixhallTimes) {
        if (ipAddressesEqual(&t.first, &address)) {
            return t.second;
        }
    }
    return -1;
}

} // namespace

void reset()
{
    g_candidates.clear();
    g_initCalls.clear();
    g_turnTimes.clear();
    g_mixhallTimes.clear();
    g_requests = 0;
}

const std::vector<Candidate>& candidates()
{
    return g_candidates;
}

const std::vector<MediaSessionsInitCall>& mediaSessionsInitCalls()
{
    return g_initCalls;
}

void setRoundTripTime(const ZvGuid& id, int milliseconds)
{
    g_turnTimes.emplace_back(id, milliseconds);
}

void setRoundTripTime(const IpAddress& mixhallAddress, int milliseconds)
{
    g_mixhallTimes.emplace_back(mixhallAddress, milliseconds);
}

unsigned requestsReceived()
{
    return g_requests;
}

} // namespace ClientCoreMediaFake

using namespace ClientCoreMediaFake;

namespace ClientCore {
namespace Media {

void clearCandidateServers()
{
    g_candidates.clear();
}

void addCandidateMixhall(const std::string& jid, const IpAddress& address, unsigned short port)
{
    if (g_candidates.size() < MAX_CANDIDATES) {
        g_candidates.push_back(Candidate{false, ZvGuid(), jid, std::string(), address, port});
    }
}

void addCandidateTurnServer(const ZvGuid& id, const char* host, unsigned short port)
{
    bool listed = std::any_of(g_candidates.begin(), g_candidates.end(), [&](const Candidate& c) {
        return c.isTurnServer && zv_guids_equal(&c.id, &id);
    });
    if (!listed && g_candidates.size() < MAX_CANDIDATES) {
        IpAddress none;
        ipAddressMakeInvalid(&none);
        g_candidates.push_back(Candidate{true, id, std::string(), host, none, port});
    }
}

int getCandidateServerRTT(const ZvGuid& id)
{
    return timeOf(id);
}

int getCandidateServerRTT(const std::string& jid)
{
    int best = -1;
    for (const Candidate& c : g_candidates) {
        int time = c.isTurnServer || c.jid != jid ? -1 : timeOf(c.address);
        if (time >= 0 && (best < 0 || time < best)) {
            best = time;
        }
    }
    return best;
}

} // namespace Media

namespace ZvControl {

void mediaSessionsInit(bool mediaInfo, bool clientRendersVideo, DisplayManager* displayManager)
{
    g_initCalls.push_back(MediaSessionsInitCall{mediaInfo, clientRendersVideo, displayManager});
}

MediaMessageHandler::MediaMessageHandler(Xmpp::ClientInterface* client) {}
MediaMessageHandler::~MediaMessageHandler() = default;
void MediaMessageHandler::requestReceived()
{
    ++g_requests;
}

MediaMessageV2Handler::MediaMessageV2Handler(Xmpp::ClientInterface* client) {}
MediaMessageV2Handler::~MediaMessageV2Handler() = default;
void MediaMessageV2Handler::requestReceived()
{
    ++g_requests;
}

} // namespace ZvControl
} // namespace ClientCore
