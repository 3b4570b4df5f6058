#include "tools/test_server/conference_attendance.h"

#include "common/text_utils/zv_string.h"
#include "tools/test_server/account_directory.h"
#include "tools/test_server/conference_request_handlers.h"
#include "tools/test_server/test_conferencing_server.h"

#include <algorithm>

namespace ZvTestServer {

void ConferenceAttendance::joined(const ZvGuid& participation, const Stay& stay)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Span& span = m_spans[participation];
    span = Span();
    span.m_stay = stay;
    span.m_joinedAt = time(nullptr);
    span.m_from = ++m_clock;
}

bool ConferenceAttendance::left(const ZvGuid& participation, std::string* account,
                                ZvManagementClientMessages::RecentInvitationListEntry* entry)
{
    using ZvManagementClientMessages::RecentInvitationListEntry;
    std::lock_guard<std::mutex> lock(m_mutex);
    auto found = m_spans.find(participation);
    if (found == m_spans.end() || found->second.m_to != 0)
        return false;
    Span& span = found->second;
    span.m_to = ++m_clock;
    const Stay stay = span.m_stay;
    const std::vector<std::string> others = companions(span);
    std::vector<std::string> jids;
    for (const std::string& other : others)
        jids.push_back(other + "@" + TestConferencingServer::domain());
    *entry = ConferenceService::recentCall(stay.m_name, stay.m_configured, stay.m_instance, jids);
    // Each other participant's own name, as the conference's participant list showed it.
    for (uint32_t i = 0; i < entry->m_participantCount; ++i) {
        ZvManagementClientMessages::RecentInvitationParticipant& p = entry->m_participants[i];
        p.m_uriType = ZvManagementClientMessages::INVITATION_TYPE_XMPP;
        zv_string_copy(p.m_name, sizeof(p.m_name), accountDisplayName(others[i]).c_str());
    }
    // One who joined called the conference: outgoing, and taken at once.
    entry->m_direction = RecentInvitationListEntry::DIRECTION_OUTGOING;
    entry->m_accepted = true;
    entry->m_inviteTime = ConferenceService::recentCallTime(span.m_joinedAt);
    entry->m_acceptTime = entry->m_inviteTime;
    entry->m_leaveTime = ConferenceService::recentCallTime(time(nullptr));
    zv_string_copy(entry->m_conferenceUri, sizeof(entry->m_conferenceUri), stay.m_uri.c_str());
    *account = stay.m_account;
    forgetIfOver(stay.m_instance);
    return true;
}

std::vector<ZvGuid> ConferenceAttendance::participationsIn(const ZvGuid& instance) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<ZvGuid> open;
    for (const auto& each : m_spans)
        if (each.second.m_to == 0 && zv_guids_equal(&each.second.m_stay.m_instance, &instance))
            open.push_back(each.first);
    return open;
}

std::vector<std::string> ConferenceAttendance::companions(const Span& span) const
{
    std::vector<std::string> others;
    for (const auto& each : m_spans) {
        const Span& other = each.second;
        if (!zv_guids_equal(&other.m_stay.m_instance, &span.m_stay.m_instance) ||
            other.m_stay.m_account == span.m_stay.m_account)
            continue;
        // Overlapping: each began before the other ended.
        const bool overlaps =
            other.m_from < span.m_to && (other.m_to == 0 || span.m_from < other.m_to);
        if (overlaps &&
            std::find(others.begin(), others.end(), other.m_stay.m_account) == others.end())
            others.push_back(other.m_stay.m_account);
    }
    return others;
}

void ConferenceAttendance::forgetIfOver(const ZvGuid& instance)
{
    for (const auto& each : m_spans)
        if (each.second.m_to == 0 && zv_guids_equal(&each.second.m_stay.m_instance, &instance))
            return;
    for (auto it = m_spans.begin(); it != m_spans.end();)
        if (zv_guids_equal(&it->second.m_stay.m_instance, &instance))
            it = m_spans.erase(it);
        else
            ++it;
}

} // namespace ZvTestServer
