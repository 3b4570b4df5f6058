// Calls between the server's own accounts: every account gets a participation service of its
// own (a join, its device list and its cancels answered for the account that sent them), a
// conference started by instantiate can be joined by every account, and adding an account of the
// server as a participant rings that account's clients with an invitation from the adder.
//
// How to use (with the ConferenceService installed on the behaviour already):
// 1. CallRouting calls(server, conferences, "mgmt.localhost", "pubsub.localhost", accounts);
//    calls.install(behaviour) before addServer, after the media handlers (an account's media
//    session offer answers the calls that ring it).
// A participant leaving such a call ends it for the others once fewer than two take part (as a
// call between two people ends; a call of three goes on), and so does the call's end
// (deinstantiate): an invitation still ringing goes with it.
// The invitee's client ringing (resourceRinging) shows the invitee as ringing to the inviter;
// its decline (resourceIgnore), or no answer within the ring time-out, takes the invitation
// back and tells the inviter why (disconnectedCallInfo: rejected, timeout). A participant's
// session status shows its muted microphone to the others (its participant entry). Every
// invitation that was not answered leaves a missed call in the invitee's recent calls; when the
// call ends the inviter finds it in its recent calls (outgoing, each invitee connected or not),
// and so does each invitee who answered (incoming, taken). One who joined a conference (a
// configured one or a meetroom's) that rang nobody finds the stay in its recent calls when it
// leaves or the conference ends: outgoing, named as the conference, with its configured GUID,
// the address the join dialled and the others who were connected meanwhile.
// 2. addConference(configured, instance) makes a conference that runs already (a meetroom's)
//    joinable by every account.
// 3. setRingTimeout(ms) before calls ring: how long an invitation rings (30 s by default);
//    timeOutRinging ends the ringing ones at once, as their time-out does.
// 4. setMeetrooms(lookup) before calls are joined: the meetroom that owns a configured conference
//    (null for none); a participation in a meetroom's conference names the meetroom, as the
//    service's do, so that the client shows the call as the meetroom's. A meetroom's call runs
//    from its first join until its last participant leaves (or it is ended), however many take
//    part; setMeetroomCallChanged(observer) hears of each start and end (the configured
//    conference), on the server's thread, so that the members' conference lists can show the
//    running call.
// An account signed in nowhere (no client of it has asked anything since its session last
// ended) is not rung: adding it is refused at once (recipient-unavailable).
// A client whose session ends (its connection closed or its presence unavailable) takes part no
// more: each participation it joined or answered ends as its leave would end it, and so does
// the participation whose media leg went silent (mediaSilent, from the hall's consent check).
// Handlers run on the server's thread; addConference may be called from any thread.
#pragma once

#include "tools/test_server/conference_attendance.h"
#include "tools/test_server/conference_list_publisher.h"
#include "tools/test_server/guid_order.h"
#include "tools/test_server/participation_handlers.h"
#include "tools/test_server/test_conferencing_server.h"

#include <atomic>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace ZvTestServer {

class ConferenceService;

class CallRouting
{
public:
    CallRouting(TestConferencingServer& server, ConferenceService& conferences,
                const std::string& management, const std::string& pubsub,
                const std::vector<std::string>& accounts);

    void install(ServerBehaviour& behaviour);
    void addConference(const ZvGuid& configured, const ZvGuid& instance);
    void setRingTimeout(unsigned ms) { m_ringTimeoutMs = ms; }
    // Every invitation that rings now ends unanswered, as when its ring time passes; then runs
    // done (on the server's thread) with how many did. Any thread.
    void timeOutRinging(std::function<void(size_t ended)> done);
    void setMeetrooms(std::function<ZvGuid(const ZvGuid& configured)> lookup)
    {
        m_meetroomOf = std::move(lookup);
    }
    void setMeetroomCallChanged(std::function<void(const ZvGuid& configured)> observer)
    {
        m_meetroomCallChanged = std::move(observer);
    }
    // A call's media leg (its participation's GUID as text) failed and went silent:
    // its participation ends as a leave would end it. On the server's thread.
    void mediaSilent(const std::string& callGuid);
    // The participation service of an account (a JID or URI of it); null for strangers. Its
    // device list is the account's.
    ParticipationService* serviceOf(const std::string& jid);
    // The conference instance (GUID text) that a participation (its GUID as text, as a media
    // session offer names its call) takes part in; "" for one that no account has.
    std::string conferenceOf(const std::string& participation) const;

private:
    // An invitation that rings an account.
    struct Invitation
    {
        std::string m_invitee; // account
        std::string m_inviterJid;
        std::string m_inviterName;
        ZvGuid m_instance;
    };

    // The invitation of that participation ends unanswered, for the reason given (an index of
    // the disconnect reasons): it rings no more, and the invitee gets a missed call. False when
    // it does not ring (answered, or ended already).
    bool endInvitation(const ZvGuid& active, uint32_t reason);
    // The call ends for everyone: every participation in it goes, and those who took part
    // find it in their recent calls.
    // The participations in the call that are not ringing invitations.
    unsigned takingPart(const ZvGuid& instance);
    void endCall(const ZvGuid& instance);
    // Publishes the ended call to the inviter and to each invitee who answered.
    void recordCall(const ZvGuid& instance);
    // A participation that a join made ended: its account finds its stay in the conference in
    // its recent calls (unless the call rang accounts, which recordCall records).
    void recordStay(const ZvGuid& active);
    bool isCall(const ZvGuid& instance);
    // A participant of the instance went: a call ends once fewer than two take part, a
    // meetroom's call once nobody does.
    // Whether a client of the account is signed in (has asked something since its session
    // last ended).
    bool online(const std::string& account);
    void participantLeft(const ZvGuid& instance);
    // The participation (of any account) ends as its leave would end it; `why` is printed.
    void endParticipation(const ZvGuid& active, const std::string& why);
    // A meetroom's call ends: its participations go, and the observer hears of it.
    void endMeetroomCall(const ZvGuid& instance);
    // The first join of a call publishes what the call's information panel shows: its name
    // (the conference's, else its owner's), its owner and when it started, on the info nodes
    // of the configured conference and of its instance.
    void describeCall(const ZvGuid& configured, const ZvGuid& instance);

    TestConferencingServer& m_server;
    ConferenceService& m_conferences;
    std::string m_pubsub;
    ConferencePublisher m_publisher;
    std::map<std::string, std::unique_ptr<ParticipationService>> m_services; // by account
    std::mutex m_mutex;
    std::map<std::string, std::vector<ZvGuid>> m_ringing; // by account: its ringing participations
    std::vector<ZvGuid> m_calls;                          // instances that rang an account
    std::map<ZvGuid, Invitation, GuidLess> m_invitations; // ringing, by participation
    std::map<ZvGuid, uint32_t, GuidLess> m_disconnectReasons; // by participation
    std::map<ZvGuid, std::string, GuidLess> m_clients; // taking part: participation -> client JID
    std::set<std::string> m_online;                    // the full JIDs of the clients signed in
    // A call that rang accounts: who invited, who was invited and who answered, and when.
    struct Record
    {
        std::string m_inviter; // account
        std::vector<std::string> m_invitees;
        std::vector<std::string> m_answered;
        time_t m_invited = 0;
        time_t m_accepted = 0; // the first answer
    };
    std::map<ZvGuid, Record, GuidLess> m_records; // by instance, until the call ends
    // Set from any thread (a test's own), read where invitations ring.
    std::atomic<unsigned> m_ringTimeoutMs{30000};
    std::function<ZvGuid(const ZvGuid&)> m_meetroomOf;
    std::function<void(const ZvGuid&)> m_meetroomCallChanged;
    std::map<ZvGuid, ZvGuid, GuidLess> m_meetroomCalls; // running: instance -> configured
    std::set<ZvGuid, GuidLess> m_described;             // instances whose info went out
    ConferenceAttendance m_attendance;                  // the stays that joins began
    std::string m_management;
};

} // namespace ZvTestServer
