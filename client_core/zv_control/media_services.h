// What the control client needs from the client-core media side: the candidate servers whose
// round-trip times it measures for the server choice, and the start of the media-session
// machinery. The media side implements these functions; the control client only calls them
// (test programs that use the server choice link a fake of their own).
#pragma once

#include "common/ip_address/ip_address.h"
#include "common/zv_random/zv_guid.h"

#include <string>

namespace ClientCore {

namespace ZvControl {

class DisplayManager;

// Creates the media sessions' locks and thread and keeps the two flags and the display manager
// (null allowed); called once at set-up.
void mediaSessionsInit(bool flagA, bool flagB, DisplayManager* displayManager);

} // namespace ZvControl

namespace Media {

// At most this many candidates are measured; further ones are ignored.
enum { MAX_CANDIDATE_SERVERS = 32 };

// Forgets every candidate server (mix halls and TURN servers).
void clearCandidateServers();
// Adds one address of a mix hall under its JID and starts measuring it.
void addCandidateMixhall(const std::string& jid, const IpAddress& address, unsigned short port);
// Adds a TURN server unless one with the same id is listed, and starts measuring it.
void addCandidateTurnServer(const ZvGuid& id, const char* host, unsigned short port);
// The smallest measured round-trip time in milliseconds; -1 while none is known.
int getCandidateServerRTT(const ZvGuid& id);
// The smallest round-trip time over all addresses listed under the mix hall's JID; -1 when none
// is known.
int getCandidateServerRTT(const std::string& jid);

} // namespace Media

} // namespace ClientCore
