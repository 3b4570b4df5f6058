#include "tools/test_server/meetroom_conferences.h"

#include "common/text_utils/zv_string.h"
#include "tools/test_server/conference_request_handlers.h"
#include "tools/test_server/server_text.h"
#include "tools/test_server/test_conferencing_server.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <set>

namespace ZvTestServer {

using namespace ZvManagementClientMessages;

namespace {

// The server's account of a JID ("name@localhost" or with a resource), or "".
std::string lowerCaseAccountOf(const std::string& jid)
{
    std::string bare = jid.substr(0, jid.find('/'));
    for (char& c : bare)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    const size_t at = bare.find('@');
    if (at == std::string::npos || bare.substr(at + 1) != TestConferencingServer::domain())
        return std::string();
    return bare.substr(0, at);
}

bool sameGuid(const ZvGuid& a, const ZvGuid& b)
{
    return std::memcmp(a.bytes, b.bytes, sizeof(a.bytes)) == 0;
}

} // namespace

MeetroomConferences::MeetroomConferences(TestConferencingServer& server,
                                         ConferenceService& conferences,
                                         const std::string& management, const std::string& pubsub)
    : m_server(server), m_conferences(conferences), m_management(management), m_pubsub(pubsub),
      m_publisher(server, management)
{
}

bool MeetroomConferences::add(const std::string& account, const ConferenceListEntry& entry)
{
    std::vector<ConferenceListEntry> list;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<ConferenceListEntry>& others = m_others[account];
        auto same = std::find_if(others.begin(), others.end(), [&](const ConferenceListEntry& e) {
            return sameGuid(e.m_configuredGuid, entry.m_configuredGuid);
        });
        if (same == others.end())
            others.push_back(entry);
        else
            *same = entry;
        list = listOf(account);
    }
    return publish(account, list);
}

void MeetroomConferences::follow(const std::vector<StoredMeetroom>& meetrooms)
{
    std::set<std::string> touched;
    std::vector<std::pair<ZvGuid, ConferenceInfo>> fresh;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::set<std::string> seen;
        for (const StoredMeetroom& room : meetrooms) {
            const std::string key = guidText(room.m_guid);
            seen.insert(key);
            std::vector<std::string> accounts;
            std::string owner;
            for (const StoredMember& member : room.m_members) {
                const std::string account = lowerCaseAccountOf(member.m_jid);
                if (!account.empty())
                    accounts.push_back(account);
                if (member.m_administrator && owner.empty())
                    owner = member.m_jid;
            }
            auto known = m_owned.find(key);
            if (known == m_owned.end()) {
                Owned owned;
                owned.m_configured = m_conferences.runConference(room.m_name, owner, ZvGuid());
                owned.m_name = room.m_name;
                owned.m_accounts = accounts;
                ConferenceInfo info;
                info.clear();
                zv_string_copy(info.m_name, sizeof(info.m_name), room.m_name.c_str());
                zv_string_copy(info.m_ownerJid, sizeof(info.m_ownerJid), owner.c_str());
                zv_string_copy(info.m_ownerName, sizeof(info.m_ownerName),
                               lowerCaseAccountOf(owner).c_str());
                // The address its members give out: the meetroom's.
                const std::string uri = room.m_uri + "@" + TestConferencingServer::domain();
                zv_string_copy(info.m_uri, sizeof(info.m_uri), uri.c_str());
                fresh.push_back({owned.m_configured, info});
                touched.insert(accounts.begin(), accounts.end());
                m_owned[key] = owned;
                continue;
            }
            Owned& owned = known->second;
            // A new name goes to every member; otherwise only those who came or went.
            for (const std::string& account : owned.m_accounts)
                if (owned.m_name != room.m_name ||
                    std::find(accounts.begin(), accounts.end(), account) == accounts.end())
                    touched.insert(account);
            for (const std::string& account : accounts)
                if (owned.m_name != room.m_name ||
                    std::find(owned.m_accounts.begin(), owned.m_accounts.end(), account) ==
                        owned.m_accounts.end())
                    touched.insert(account);
            owned.m_name = room.m_name;
            owned.m_accounts = accounts;
        }
        for (auto owned = m_owned.begin(); owned != m_owned.end();) {
            if (seen.count(owned->first)) {
                ++owned;
                continue;
            }
            touched.insert(owned->second.m_accounts.begin(), owned->second.m_accounts.end());
            owned = m_owned.erase(owned);
        }
    }
    // The conference's nodes exist before a list names it: the client subscribes to them.
    for (const auto& conference : fresh) {
        m_publisher.createConferenceNodes(conference.first, true);
        m_publisher.publishInfo(conference.first, true, conference.second, m_management);
    }
    for (const std::string& account : touched) {
        std::vector<ConferenceListEntry> list;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            list = listOf(account);
        }
        publish(account, list);
    }
}

void MeetroomConferences::callChanged(const ZvGuid& configured)
{
    std::vector<std::string> accounts;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto& owned : m_owned)
            if (sameGuid(owned.second.m_configured, configured))
                accounts = owned.second.m_accounts;
    }
    for (const std::string& account : accounts) {
        std::vector<ConferenceListEntry> list;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            list = listOf(account);
        }
        publish(account, list);
    }
}

ZvGuid MeetroomConferences::conferenceOf(const ZvGuid& meetroom) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto owned = m_owned.find(guidText(meetroom));
    return owned == m_owned.end() ? ZvGuid() : owned->second.m_configured;
}

ZvGuid MeetroomConferences::meetroomOf(const ZvGuid& configured) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ZvGuid meetroom = ZvGuid();
    for (const auto& owned : m_owned)
        if (sameGuid(owned.second.m_configured, configured))
            zv_guid_from_string(&meetroom, owned.first.c_str());
    return meetroom;
}

std::vector<ConferenceListEntry> MeetroomConferences::listOf(const std::string& account) const
{
    std::vector<ConferenceListEntry> list;
    for (const auto& owned : m_owned) {
        const std::vector<std::string>& accounts = owned.second.m_accounts;
        if (std::find(accounts.begin(), accounts.end(), account) == accounts.end())
            continue;
        ConferenceListEntry entry = ConferenceListEntry();
        zv_string_copy(entry.m_name, sizeof(entry.m_name), owned.second.m_name.c_str());
        entry.m_configuredGuid = owned.second.m_configured;
        // Its call, while one runs.
        entry.m_instanceGuid = m_conferences.instanceOf(owned.second.m_configured);
        entry.m_type = CONFERENCE_TYPE_MEETME;
        zv_guid_from_string(&entry.m_meetroomGuid, owned.first.c_str());
        zv_string_copy(entry.m_pubsub, sizeof(entry.m_pubsub), m_pubsub.c_str());
        entry.m_canAddRemove = true;
        entry.m_canStartEnd = true;
        list.push_back(entry);
    }
    auto others = m_others.find(account);
    if (others != m_others.end())
        list.insert(list.end(), others->second.begin(), others->second.end());
    return list;
}

bool MeetroomConferences::publish(const std::string& account,
                                  const std::vector<ConferenceListEntry>& list)
{
    return m_publisher.publishConferenceList(account, list, m_management);
}

} // namespace ZvTestServer
