// The accounts' conference lists on the test conferencing server, with the standing conference
// that every meetroom owns, as the conferencing service keeps them: a meetroom's conference is
// named as the meetroom and is on the conference list of each of its members, marked with the
// meetroom's GUID, beside the other conferences of the account. Joining it starts it (the
// conference service's join), so a meetroom's call button and a meeting link with the
// meetroom's address both join the meetroom's call.
//
// How to use (with a started server, the ConferenceService installed on the management server):
// 1. MeetroomConferences lists(server, conferences, "mgmt.localhost");
//    store.setObserver([&](const std::vector<StoredMeetroom>& all) { lists.follow(all); }).
// 2. add(account, entry) puts another conference on an account's list.
// 3. conferenceOf(meetroom) is the configured GUID of a meetroom's conference;
// meetroomOf(configured)
//    the meetroom that owns a conference (null for others).
// 4. callChanged(configured) when a meetroom's call started or ended: while it runs, the entry
//    of the meetroom's conference carries the call's instance, as the service lists a running
//    call, so that a member who is not in it sees it and can join it.
// Every list that changes is published whole on the account's conference list node. follow()
// and callChanged() may run on the server's thread (they then only send); add() is not for the
// server's thread.
#pragma once

#include "common/zv_random/zv_guid.h"
#include "protocols/zv_management_client_messages/conference_messages.h"
#include "tools/test_server/conference_list_publisher.h"
#include "tools/test_server/contact_meetroom_handlers.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace ZvTestServer {

class ConferenceService;
class TestConferencingServer;

class MeetroomConferences
{
public:
    MeetroomConferences(TestConferencingServer& server, ConferenceService& conferences,
                        const std::string& management,
                        const std::string& pubsub = "pubsub.localhost");

    // Publishes the account's list with the entry added (or replaced, by configured GUID);
    // false when the publication was refused.
    bool add(const std::string& account,
             const ZvManagementClientMessages::ConferenceListEntry& entry);
    // The meetrooms as they are now: new ones get their conference; the lists of members who
    // came or went, and of every member of a renamed meetroom, are published again.
    void follow(const std::vector<StoredMeetroom>& meetrooms);
    // Publishes the lists of the members of the meetroom that owns the conference again.
    void callChanged(const ZvGuid& configured);
    ZvGuid conferenceOf(const ZvGuid& meetroom) const;
    ZvGuid meetroomOf(const ZvGuid& configured) const;

private:
    struct Owned
    {
        ZvGuid m_configured;
        std::string m_name;
        std::vector<std::string> m_accounts; // the members who are accounts of the server
    };
    // The account's whole list: its meetrooms' conferences first (under m_mutex).
    std::vector<ZvManagementClientMessages::ConferenceListEntry>
    listOf(const std::string& account) const;
    bool publish(const std::string& account,
                 const std::vector<ZvManagementClientMessages::ConferenceListEntry>& list);

    TestConferencingServer& m_server;
    ConferenceService& m_conferences;
    std::string m_management;
    std::string m_pubsub;
    ConferencePublisher m_publisher;
    mutable std::mutex m_mutex;
    std::map<std::string, Owned> m_owned; // by the meetroom GUID's text
    std::map<std::string, std::vector<ZvManagementClientMessages::ConferenceListEntry>>
        m_others; // by account
};

} // namespace ZvTestServer
