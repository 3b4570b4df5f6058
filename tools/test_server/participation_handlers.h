// The test conferencing server's side of the user's conference participations: a join
// (callConference) of a conference the service was told of answers with a fresh participant
// GUID and then publishes the participation on the user's device-list node (with its
// participation parameters) and the participant on the conference's participant node; a
// cancel (resourceCancel) of that participant retracts both. ring() publishes an invitation
// from another account, as a ringing participation.
//
// How to use (with a started TestConferencingServer and a ConferencePublisher whose nodes for
// the conference exist):
// 1. ParticipationService participations(server, publisher, "user", "mgmt.localhost");
//    participations.addConference(configured, instance, meetroom, "pubsub.localhost").
// 2. server.update(MANAGEMENT, [&](ServerBehaviour& b) { participations.install(b); }) after
//    any ResourceService::install: the cancel handler it finds is run first.
// 3. putResource(entry) adds other device entries (SIP endpoints) to the same list (each put
//    gives the entry a new description, so the client reports it again); publish() sends the
//    list; entries() shows it. The service answers the resource queries of its entries.
// Handlers run on the server's thread; every operation here may be called from any thread.
#pragma once

#include "protocols/zv_control_messages/resource_messages.h"
#include "tools/test_server/conference_list_publisher.h"
#include "tools/test_server/test_conferencing_server.h"

#include <memory>
#include <string>
#include <vector>

namespace ZvTestServer {

class ParticipationService
{
public:
    ParticipationService(TestConferencingServer& server, const ConferencePublisher& publisher,
                         const std::string& user, const std::string& serverJid);

    // A join of the configured conference enters this instance (of the meetroom, or none).
    void addConference(const ZvGuid& configured, const ZvGuid& instance, const ZvGuid& meetroom,
                       const std::string& pubsubServer);
    void install(ServerBehaviour& behaviour) const;

    // An invitation of the user to the instance by another account: a ringing participation
    // with a fresh active GUID, published at once; returns the GUID.
    // `active` gives the participation that GUID (the one the inviter was answered with).
    ZvGuid ring(const ZvGuid& instance, const ZvGuid& meetroom, const std::string& pubsubServer,
                const std::string& inviterJid, const std::string& inviterName,
                const ZvGuid* active = nullptr);
    // The user answered a ringing participation: it rings no more, and the user is a connected
    // participant of its conference. False when no such participation rings.
    bool answered(const ZvGuid& active);
    // The participation ends as the user's cancel ends it (the user's client went): it leaves
    // the device list and its participant the conference's node. False when there is no such
    // participation; its conference in *instance otherwise.
    bool left(const ZvGuid& active, ZvGuid* instance);
    // The user's client rings for a ringing participation: its participant shows as ringing on
    // the conference's node, for the inviter. False when no such participation rings.
    bool ringingShown(const ZvGuid& active);
    // The user's client says its microphone is muted or not (its session status): the
    // participant of that connected participation shows it. False when there is none.
    bool audioMuted(const ZvGuid& active, bool muted);
    // A ringing participation ends unanswered (declined, run out, called off): it leaves the
    // device list and its participant the conference's node. False when no such participation
    // rings; its conference in *instance otherwise.
    bool ringEnded(const ZvGuid& active, ZvGuid* instance);
    // The conference ended: the user's participations in it go (their participants too).
    void ended(const ZvGuid& instance);
    void putResource(const ZvControlMessages::ResourceListEntry& entry);
    bool removeResource(const ZvGuid& activeGuid);
    bool publish();
    std::vector<ZvControlMessages::ResourceListEntry> entries() const;

    struct State; // shared with the installed handlers

private:
    std::shared_ptr<State> m_state;
};

} // namespace ZvTestServer
