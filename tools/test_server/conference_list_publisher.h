// What the test conferencing server publishes about conferences: the user's conference list (an
// item on the account's personal node ".../management/conferences"), and on its
// publish-subscribe component the nodes of each conference: its info, one item per participant
// (item id = the participant's active GUID) and the active speakers, active presenters and
// focussed participant lists.
//
// How to use (with a started TestConferencingServer):
// 1. ConferencePublisher publisher(server, "mgmt.localhost"): the component that publishes.
// 2. createConferenceNodes(conference) before a client subscribes to a conference's nodes
//    (subscribing to a node that does not exist yet fails).
// 3. publishConferenceList, publishInfo, publishParticipant / retractParticipant,
//    publishGuidList (speakers, presenters, focussed): each returns once the server has
//    accepted the publication (and so has queued its notifications), false on failure.
// The operations may be called from any thread; on the server's own (a request handler) they
// only send, and report success when sent.
#pragma once

#include "common/zv_random/zv_guid.h"
#include "protocols/zv_management_client_messages/conference_items.h"
#include "protocols/zv_management_client_messages/conference_messages.h"
#include "protocols/zv_management_client_messages/management_common_records.h"

#include <string>
#include <vector>

namespace ZvTestServer {

class TestConferencingServer;

class ConferencePublisher
{
public:
    ConferencePublisher(TestConferencingServer& server, const std::string& component);

    // The node of a conference: ".../management/conferences/<guid>/<leaf>", or under
    // ".../management/configured_conferences" when configured.
    static std::string nodeOf(const ZvGuid& conference, const std::string& leaf,
                              bool configured = false);
    // The conference list node of every account.
    static std::string conferenceListNode();
    // The list as the server writes it (header with serverName, one entry per record, footer).
    static std::string
    conferenceListItem(const std::vector<ZvManagementClientMessages::ConferenceListEntry>& entries,
                       const std::string& serverName);

    // The participantList, activeSpeakers, activePresenters, focussed and messageBoard nodes
    // of the conference, and its info node (configured or not); nodes that exist already are
    // fine. Every participant may post to the messageBoard node.
    bool createConferenceNodes(const ZvGuid& conference, bool configuredInfo = false);
    // The info node alone.
    bool createInfoNode(const ZvGuid& conference, bool configured);

    // An item on the user's personal conference list node; payload as given, or the list.
    bool publishConferenceListPayload(const std::string& user, const std::string& payload);
    bool publishConferenceList(
        const std::string& user,
        const std::vector<ZvManagementClientMessages::ConferenceListEntry>& entries,
        const std::string& serverName = std::string());

    bool publishInfo(const ZvGuid& conference, bool configured,
                     const ZvManagementClientMessages::ConferenceInfo& info,
                     const std::string& serverName = std::string());
    bool
    publishParticipant(const ZvGuid& conference,
                       const ZvManagementClientMessages::ConferenceParticipantListEntry& entry);
    bool retractParticipant(const ZvGuid& conference, const ZvGuid& activeGuid);
    // The speaker, presenter or focus list of leaf (CONFERENCE_NODE_ACTIVE_SPEAKERS,
    // _ACTIVE_PRESENTERS or _FOCUSSED) naming the GUIDs, as an item and as a publication.
    static std::string guidListItem(const std::string& leaf, const std::vector<ZvGuid>& guids);
    bool publishGuidList(const ZvGuid& conference, const std::string& leaf,
                         const std::vector<ZvGuid>& guids);
    // Any payload as one item of a conference node.
    bool publishToConference(const ZvGuid& conference, const std::string& leaf,
                             const std::string& itemId, const std::string& payload);

private:
    bool createNode(const std::string& node, bool openToPublishers);
    // With a node configuration form (XEP-0060 "configure" element), or "" for the defaults.
    bool createConfiguredNode(const std::string& node, const char* configuration);

    TestConferencingServer& m_server;
    std::string m_component;
};

} // namespace ZvTestServer
