// Who was connected in the conferences the accounts joined, for their call history: the service
// keeps each participant's stay in a conference (a configured conference or a meetroom's) and,
// when the stay ends, puts it on the participant's recent-calls node as a call of its own,
// named as the conference and carrying its configured GUID and the address it was dialled by,
// so that the participant's client lists it and can join it again.
//
// How to use:
// 1. joined(participation, stay) when a join of a conference made the participation.
// 2. left(participation, &account, &entry) when it ends (its leave, its client gone, the
//    conference's end): the recent call for that account, outgoing and taken, timed from the
//    join to now, with the others who were connected at some time of the stay as its
//    participants. False for a participation no join made (or one that ended already).
// 3. participationsIn(instance) lists the stays still open in an instance, for its end.
// Any thread.
#pragma once

#include "common/zv_random/zv_guid.h"
#include "protocols/zv_management_client_messages/schedule_messages.h"
#include "tools/test_server/guid_order.h"

#include <ctime>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace ZvTestServer {

class ConferenceAttendance
{
public:
    // A stay in a conference, as its join names it.
    struct Stay
    {
        std::string m_account;
        std::string m_name; // the conference's
        ZvGuid m_configured;
        ZvGuid m_instance;
        std::string m_uri; // the address the join dialled; may be empty
    };

    void joined(const ZvGuid& participation, const Stay& stay);
    bool left(const ZvGuid& participation, std::string* account,
              ZvManagementClientMessages::RecentInvitationListEntry* entry);
    std::vector<ZvGuid> participationsIn(const ZvGuid& instance) const;

private:
    struct Span
    {
        Stay m_stay;
        time_t m_joinedAt = 0;
        // Order of joins and leaves, finer than the clock's seconds; 0 while the stay lasts.
        unsigned long m_from = 0, m_to = 0;
    };
    // The other accounts whose stays in the instance overlapped this one (each once).
    std::vector<std::string> companions(const Span& span) const;
    // Forgets the ended stays of an instance nobody stays in any more.
    void forgetIfOver(const ZvGuid& instance);

    mutable std::mutex m_mutex;
    unsigned long m_clock = 0;
    std::map<ZvGuid, Span, GuidLess> m_spans; // by participation, open and ended
};

} // namespace ZvTestServer
