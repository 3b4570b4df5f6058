// ClientCore::Media: round-trip measurement to the servers the client may use (mix halls and
// TURN servers). The server control client names the candidates before pre-hello and reads the
// measured times when it answers.
//
// How to use:
// 1. clearCandidateServers(), then addCandidateMixhall / addCandidateTurnServer per candidate
//    (at most 32 in all; further ones are ignored); measuring starts as they are added.
// 2. getCandidateServerRTT gives the smallest time measured so far in milliseconds, -1 while
//    none has completed.
// Implemented by the client core media; tests link the fake in tests/support/fakes/.
#pragma once

#include <string>

struct IpAddress;
struct ZvGuid;

namespace ClientCore {
namespace Media {

// Forgets every candidate and reconfigures the measuring TURN chooser with an empty list.
void clearCandidateServers();
// Adds one address of a mix hall under its JID.
void addCandidateMixhall(const std::string& jid, const IpAddress& address, unsigned short port);
// Adds a TURN server unless one with the same id is listed.
void addCandidateTurnServer(const ZvGuid& id, const char* host, unsigned short port);
// The smallest round-trip time of that TURN server, or -1.
int getCandidateServerRTT(const ZvGuid& id);
// The smallest round-trip time over every address listed under that mix-hall JID, or -1.
int getCandidateServerRTT(const std::string& jid);

} // namespace Media
} // namespace ClientCore
