// Recent-call records as the hub receives them: the test conferencing server builds the item it
// would publish on the user's recent-calls node, and the item is read back with the receiver's
// reader, so the models see exactly what the wire carries.
#pragma once

#include "protocols/zv_management_client_messages/schedule_messages.h"
#include "tests/protocols/zv_messages_common/message_test_support.h"
#include "tools/test_server/conference_request_handlers.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

namespace modeltest {

struct RecentParticipant
{
    std::string uri;
    std::string name;
    ZvManagementClientMessages::INVITATION_TYPE type;
};

// name may be empty; configured may be null; endTime is the leave time; serverCount replaces
// the server's participant count (the listed participants and the user) when not negative.
inline ZvManagementClientMessages::RecentInvitationListEntry
recentRecord(const std::string& name, const ZvGuid& configured,
             const std::vector<RecentParticipant>& participants, long endTime = 0,
             int serverCount = -1)
{
    std::vector<std::string> uris;
    for (const RecentParticipant& p : participants)
        uris.push_back(p.uri);
    ZvManagementClientMessages::RecentInvitationListEntry built =
        ZvTestServer::ConferenceService::recentCall(name, configured, configured, uris);
    for (size_t i = 0; i < participants.size(); ++i) {
        zv_string_copy(built.m_participants[i].m_name, sizeof(built.m_participants[i].m_name),
                       participants[i].name.c_str());
        built.m_participants[i].m_uriType = participants[i].type;
    }
    if (endTime) {
        const time_t leave = endTime;
        tm broken;
        gmtime_r(&leave, &broken);
        built.m_leaveTime.set(&broken, endTime);
    }
    if (serverCount >= 0)
        built.m_numParticipants = static_cast<uint32_t>(serverCount);
    const std::string xml = ZvTestServer::ConferenceService::recentCallXml(built);
    ZvManagementClientMessages::RecentInvitationListEntryReader reader;
    ZvManagementClientMessages::RecentInvitationListEntry entry = {};
    EXPECT_TRUE(zvmsgtest::parse(&reader, xml)) << xml;
    EXPECT_TRUE(reader.getEntry(&entry)) << xml;
    return entry;
}

} // namespace modeltest
