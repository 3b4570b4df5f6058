// A stand-in for the client core media in tests of the code that drives it (the server control
// client): the candidate-server functions of client_core/media/candidate_servers.h keep their
// candidates in memory and answer round-trip times that the test sets, and the media-session
// entry points of client_core/zv_control/media_sessions.h record how they were called.
//
// How to use: link zv_client_core_media_fake; reset() before each test; set the times with
// setRoundTripTime; look at candidates() and mediaSessionsInitCalls().
#pragma once

#include "common/ip_address/ip_address.h"
#include "common/zv_random/zv_guid.h"

#include <string>
#include <vector>

namespace ClientCoreMediaFake {

struct Candidate
{
    bool isTurnServer;
    ZvGuid id;         // TURN servers
    std::string jid;   // mix halls
    std::string host;  // TURN servers
    IpAddress address; // mix halls
    unsigned short port;
};

struct MediaSessionsInitCall
{
    bool mediaInfo;
    bool clientRendersVideo;
    void* displayManager;
};

// The limit on candidates of the real measurement.
const unsigned MAX_CANDIDATES = 32;

void reset();
const std::vector<Candidate>& candidates();
const std::vector<MediaSessionsInitCall>& mediaSessionsInitCalls();
// The time a candidate answers with (by TURN id, or by mix-hall address); -1 until set.
void setRoundTripTime(const ZvGuid& id, int milliseconds);
void setRoundTripTime(const IpAddress& mixhallAddress, int milliseconds);
// How many IQs the media message handlers were given.
unsigned requestsReceived();

} // namespace ClientCoreMediaFake
