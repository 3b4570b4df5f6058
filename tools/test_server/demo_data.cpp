#include "tools/test_server/demo_data.h"

#include "common/text_utils/zv_string.h"
#include "tools/test_server/account_directory.h"
#include "tools/test_server/conference_list_publisher.h"
#include "tools/test_server/conference_request_handlers.h"
#include "tools/test_server/contact_meetroom_handlers.h"
#include "tools/test_server/meetroom_conferences.h"
#include "tools/test_server/test_conferencing_server.h"

#include <cctype>

namespace ZvTestServer {

using namespace ZvManagementClientMessages;

bool seedDemoData(TestConferencingServer& server, ContactMeetroomStore& store,
                  ConferenceService& conferences, MeetroomConferences& lists,
                  const std::string& management, const std::vector<std::string>& accounts,
                  std::string* error)
{
    const std::string domain = TestConferencingServer::domain();
    const std::string account = accounts.at(0);
    const std::string jid = account + "@" + domain;

    // The first account has other as a contact; every other account has the first: each knows
    // the other by the name the other says hello with.
    const auto contactOf = [&](const std::string& who) {
        const std::string name = accountDisplayName(who);
        Contact contact = Contact();
        const size_t space = name.find(' ');
        zv_string_copy(contact.m_first, sizeof(contact.m_first), name.substr(0, space).c_str());
        if (space != std::string::npos)
            zv_string_copy(contact.m_last, sizeof(contact.m_last), name.substr(space + 1).c_str());
        zv_string_copy(contact.m_display, sizeof(contact.m_display), name.c_str());
        contact.m_methods[0].m_type = INVITATION_TYPE_XMPP;
        zv_string_copy(contact.m_methods[0].m_value, sizeof(contact.m_methods[0].m_value),
                       (who + "@" + domain).c_str());
        contact.m_methodCount = 1;
        return contact;
    };
    bool seeded = store.seedContact(account, contactOf("other"));
    for (size_t i = 1; i < accounts.size(); ++i)
        seeded = store.seedContact(accounts[i], contactOf(account)) && seeded;
    if (!seeded) {
        *error = "the demo contacts were not published";
        return false;
    }
    // Every other account is a member of the meetroom, so that they share its board and call.
    std::vector<std::string> members;
    for (size_t i = 1; i < accounts.size(); ++i)
        members.push_back(accounts[i] + "@" + domain);
    const char* const room = "Demo meetroom";
    if (!store.seedMeetroom(management, jid, room, "demo", members)) {
        *error = "the demo meetroom was not published";
        return false;
    }

    const char* const name = "Demo conference";
    const ZvGuid configured = conferences.runConference(name, jid, ZvGuid());
    ConferencePublisher publisher(server, management);
    ConferenceInfo info;
    info.clear();
    zv_string_copy(info.m_name, sizeof(info.m_name), name);
    zv_string_copy(info.m_ownerJid, sizeof(info.m_ownerJid), jid.c_str());
    zv_string_copy(info.m_ownerName, sizeof(info.m_ownerName), account.c_str());
    ConferenceListEntry entry = ConferenceListEntry();
    zv_string_copy(entry.m_name, sizeof(entry.m_name), name);
    entry.m_configuredGuid = configured;
    entry.m_type = CONFERENCE_TYPE_CONFIGURED;
    zv_string_copy(entry.m_pubsub, sizeof(entry.m_pubsub), "pubsub.localhost");
    entry.m_canAddRemove = true;
    entry.m_canStartEnd = true;
    entry.m_canDestroy = true;
    if (!publisher.createConferenceNodes(configured, true) ||
        !publisher.publishInfo(configured, true, info, management) || !lists.add(account, entry)) {
        *error = "the demo conference was not published";
        return false;
    }
    // The meetroom's own conference is found by the meetroom's address too: a meeting link
    // "orvik://join?url=demo" (or demo@localhost) joins it. The demo conference has the address
    // "conference" (or conference@localhost), which New call finds.
    ZvGuid roomConference = ZvGuid();
    for (const StoredMeetroom& meetroom : store.meetrooms())
        if (meetroom.m_uri == "demo")
            roomConference = lists.conferenceOf(meetroom.m_guid);
    if (zv_guid_null(&roomConference)) {
        *error = "the demo meetroom has no conference";
        return false;
    }
    server.update(management, [roomConference, room, configured, name, domain](ServerBehaviour& b) {
        b.m_resolveUriLookup = [roomConference, room, configured, name,
                                domain](const std::string& term) {
            ConferenceUriLookupResultRequest result = ConferenceUriLookupResultRequest();
            std::string uri = term;
            const size_t at = uri.find('@');
            if (at != std::string::npos && uri.substr(at + 1) == domain)
                uri.erase(at);
            for (char& c : uri)
                c = char(std::tolower(static_cast<unsigned char>(c)));
            if (uri == "demo") {
                zv_string_copy(result.m_name, sizeof(result.m_name), room);
                result.m_configuredGuid = roomConference;
            } else if (uri == "conference") {
                zv_string_copy(result.m_name, sizeof(result.m_name), name);
                result.m_configuredGuid = configured;
            } else {
                result.m_failed = true;
            }
            return result;
        };
    });
    return true;
}

} // namespace ZvTestServer
