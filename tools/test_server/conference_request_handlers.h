// The test conferencing server's conference service: it answers the client's conference
// requests (create, instantiate, de-instantiate, destroy, invitation text, add and remove a
// participant, media blocks, focus, recording, whiteboard presenting), its schedule requests
// (schedule, cancel, add and remove a scheduled participant) and whiteboard creation, keeping
// the conferences, schedules and whiteboards they make. A request about something it does not
// hold fails as a real server's would (item-not-found, bad-request, conflict, ...). When an
// instance ends, the owner receives a recent call on their personal recent-calls node.
//
// How to use:
// 1. ConferenceService service; service.install(behaviour) for each server component that
//    plays the service (all share one state), before addServer or inside update().
// 2. script(kind, reply) makes one kind of request fail or stay silent regardless of the state
//    (Reply::answer with a delay only delays); leaveOutGuid(kind) answers results without their
//    GUID. reset() forgets everything.
// 3. events() lists what the service did, one line per request handled ("created <guid>
//    <name>", "blocked <participant> audio=mute video=nothing", ...), for the test to check.
// 4. recentCallXml / recentCall build a recent-call item as the service publishes it.
// Handlers run on the server's thread; every member may be called from any thread.
#pragma once

#include "protocols/zv_management_client_messages/schedule_messages.h"
#include "tools/test_server/test_conferencing_server.h"

#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace ZvTestServer {

class ConferenceService
{
public:
    ConferenceService();

    // Installs the service's answer to every conference, schedule and whiteboard request.
    void install(ServerBehaviour& behaviour) const;

    void script(const std::string& kind, const Reply& reply);
    // A conference of `owner` that runs under `instance`; returns its configured GUID.
    ZvGuid runConference(const std::string& name, const std::string& owner, const ZvGuid& instance);
    // The next addConferenceParticipant answers give these participant GUIDs, in order
    // (afterwards fresh ones again).
    // The instance a configured conference runs under (null when it does not run).
    ZvGuid instanceOf(const ZvGuid& configured) const;
    // The name and the owner's account of a configured conference; false when it is unknown.
    bool describe(const ZvGuid& configured, std::string* name, std::string* owner) const;
    // Starts a configured conference that does not run (as a join of it does); its instance,
    // null when the conference is unknown.
    ZvGuid run(const ZvGuid& configured);
    // Ends a configured conference's running instance (its participants and presenting go, as
    // with a deinstantiate); false when it does not run.
    bool end(const ZvGuid& configured);
    void nextParticipantGuids(const std::vector<ZvGuid>& guids);
    void leaveOutGuid(const std::string& kind);
    void reset();

    std::vector<std::string> events() const;

    // The personal node of the user's recent calls.
    static const char* recentCallsNode();
    // A recent call of the user: accepted, outgoing, the participants' URIs (at most ten kept).
    static ZvManagementClientMessages::RecentInvitationListEntry
    recentCall(const std::string& name, const ZvGuid& configured, const ZvGuid& instance,
               const std::vector<std::string>& participantUris);
    static std::string
    recentCallXml(const ZvManagementClientMessages::RecentInvitationListEntry& e);
    // A time of a recent call (invited, accepted, left), in UTC.
    static ZvManagementClientMessages::DateTime recentCallTime(time_t at);

    // What the service holds, shared by the handlers it installed.
    struct State;

private:
    std::shared_ptr<State> m_state;
};

} // namespace ZvTestServer
