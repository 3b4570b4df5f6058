#include "tools/test_server/call_routing.h"

#include "common/text_utils/text_writer.h"
#include "common/text_utils/zv_printf.h"
#include "common/text_utils/zv_string.h"
#include "protocols/xmpp/xmpp_jid.h"
#include "protocols/zv_control_messages/resource_messages.h"
#include "protocols/zv_management_client_messages/conference_messages.h"
#include "protocols/zv_management_client_messages/directory_messages.h"
#include "protocols/zv_media_messages/media_stream_messages.h"
#include "tools/test_server/account_directory.h"
#include "tools/test_server/account_dispatch.h"
#include "tools/test_server/conference_request_handlers.h"
#include "tools/test_server/server_text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace ZvTestServer {

namespace {

template <typename Reader, typename Request>
bool readCallRequest(const XmlElement& payload, Request* out)
{
    Reader reader;
    payload.replay(&reader);
    return reader.getRequest(out);
}

// Disconnect reasons (indexes of the reason texts).
const uint32_t kReasonRejected = 4;
const uint32_t kReasonTimeout = 6;
const uint32_t kReasonClientRequest = 8;
// How many calls an account's recent-calls node keeps (the node keeps one without it).
const unsigned kRecentCallsKept = 50;

// Whether an invitation is of a user (an XMPP address, given as one or typed as a bare JID),
// as opposed to a phone number or a SIP address.
bool namesAUser(const ZvManagementClientMessages::AddConferenceParticipantRequest& request)
{
    using namespace ZvManagementClientMessages;
    if (request.m_type != INVITATION_TYPE_UNKNOWN && request.m_type != INVITATION_TYPE_XMPP)
        return false;
    const char* address = request.m_uri;
    if (std::strncmp(address, "xmpp:", 5) == 0)
        address += 5;
    return Xmpp::validateJid(address, true) == Xmpp::JID_VALIDITY_BARE;
}

} // namespace

CallRouting::CallRouting(TestConferencingServer& server, ConferenceService& conferences,
                         const std::string& management, const std::string& pubsub,
                         const std::vector<std::string>& accounts)
    : m_server(server), m_conferences(conferences), m_pubsub(pubsub),
      m_publisher(server, management), m_management(management)
{
    for (const std::string& account : accounts)
        m_services[account] =
            std::make_unique<ParticipationService>(server, m_publisher, account, management);
}

ParticipationService* CallRouting::serviceOf(const std::string& jid)
{
    auto found = m_services.find(accountOfUri(jid));
    return found == m_services.end() ? nullptr : found->second.get();
}

std::string CallRouting::conferenceOf(const std::string& participation) const
{
    ZvGuid active;
    if (!zv_guid_from_string(&active, participation.c_str()))
        return std::string();
    for (const auto& service : m_services)
        for (const auto& entry : service.second->entries())
            if (std::memcmp(entry.m_guid.bytes, active.bytes, sizeof(ZvGuid)) == 0) {
                char text[40];
                zv_guid_to_string(text,
                                  &entry.m_parameters.m_conferenceParticipation.m_conferenceGuid);
                return text;
            }
    return std::string();
}

void CallRouting::addConference(const ZvGuid& configured, const ZvGuid& instance)
{
    const ZvGuid meetroom = m_meetroomOf ? m_meetroomOf(configured) : ZvGuid();
    for (auto& service : m_services)
        service.second->addConference(configured, instance, meetroom, m_pubsub);
}

void CallRouting::install(ServerBehaviour& behaviour)
{
    // Each service's handlers, installed apart and run for the account that sent the request.
    AccountHandlers byAccount;
    for (auto& service : m_services) {
        ServerBehaviour own;
        service.second->install(own);
        byAccount[service.first] = own.m_handlers;
    }
    installByAccount(behaviour, byAccount);

    // A join starts the conference and makes it joinable by every account.
    const RequestHandler join = behaviour.m_handlers["callConference"];
    behaviour.m_handlers["callConference"] = [this, join](RequestContext& context) {
        ZvManagementClientMessages::CallConferenceRequest request;
        std::memset(&request, 0, sizeof(request));
        bool meetroomCallStarted = false;
        if (readCallRequest<ZvManagementClientMessages::CallConferenceRequestReader>(
                context.payload(), &request)) {
            const ZvGuid instance = m_conferences.run(request.m_configuredGuid);
            if (!zv_guid_null(&instance)) {
                addConference(request.m_configuredGuid, instance);
                // Nodes that exist already are fine.
                m_publisher.createConferenceNodes(instance);
                const ZvGuid meetroom =
                    m_meetroomOf ? m_meetroomOf(request.m_configuredGuid) : ZvGuid();
                if (!zv_guid_null(&meetroom)) {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    meetroomCallStarted =
                        m_meetroomCalls.emplace(instance, request.m_configuredGuid).second;
                } else {
                    describeCall(request.m_configuredGuid, instance);
                }
            }
        }
        // The participation the join makes belongs to the client that sent it: it ends with
        // that client's session.
        ParticipationService* service = serviceOf(context.client());
        const auto before =
            service ? service->entries() : std::vector<ZvControlMessages::ResourceListEntry>();
        join(context);
        if (service)
            for (const auto& entry : service->entries())
                if (std::none_of(before.begin(), before.end(), [&](const auto& known) {
                        return zv_guids_equal(&known.m_guid, &entry.m_guid);
                    })) {
                    {
                        std::lock_guard<std::mutex> lock(m_mutex);
                        m_clients[entry.m_guid] = context.client();
                    }
                    ConferenceAttendance::Stay stay;
                    stay.m_account = accountOfUri(context.client());
                    stay.m_configured = request.m_configuredGuid;
                    stay.m_instance = entry.m_parameters.m_conferenceParticipation.m_conferenceGuid;
                    stay.m_uri = request.m_uri;
                    std::string owner;
                    m_conferences.describe(request.m_configuredGuid, &stay.m_name, &owner);
                    m_attendance.joined(entry.m_guid, stay);
                }
        if (meetroomCallStarted && m_meetroomCallChanged)
            m_meetroomCallChanged(request.m_configuredGuid);
    };
    // A started conference is joinable by every account.
    const RequestHandler instantiate = behaviour.m_handlers["instantiate"];
    behaviour.m_handlers["instantiate"] = [this, instantiate](RequestContext& context) {
        ZvManagementClientMessages::InstantiateConferenceRequest request;
        std::memset(&request, 0, sizeof(request));
        const bool read =
            readCallRequest<ZvManagementClientMessages::InstantiateConferenceRequestReader>(
                context.payload(), &request);
        instantiate(context);
        if (!read)
            return;
        const ZvGuid instance = m_conferences.instanceOf(request.m_configuredGuid);
        if (!zv_guid_null(&instance))
            addConference(request.m_configuredGuid, instance);
    };
    // Adding one of the server's accounts rings it.
    const RequestHandler add = behaviour.m_handlers["addConferenceParticipant"];
    behaviour.m_handlers["addConferenceParticipant"] = [this, add](RequestContext& context) {
        ZvManagementClientMessages::AddConferenceParticipantRequest request;
        std::memset(&request, 0, sizeof(request));
        const bool read =
            readCallRequest<ZvManagementClientMessages::AddConferenceParticipantRequestReader>(
                context.payload(), &request);
        ParticipationService* invitee = read ? serviceOf(request.m_uri) : nullptr;
        // A user's address that names none of the accounts reaches nobody: the service refuses
        // it at once instead of adding a participant who never answers.
        if (read && !invitee && namesAUser(request)) {
            std::printf("Call routing: %s is no account; the invitation is refused\n",
                        request.m_uri);
            std::fflush(stdout);
            context.fail(Xmpp::ERROR_CONDITION_ITEM_NOT_FOUND);
            return;
        }
        // An account signed in nowhere has no client to ring: the service says so at once, as
        // it does for an address it cannot reach.
        if (invitee && !online(accountOfUri(request.m_uri))) {
            std::printf("Call routing: %s is not signed in; the invitation is refused\n",
                        accountOfUri(request.m_uri).c_str());
            std::fflush(stdout);
            context.fail(Xmpp::ERROR_CONDITION_RECIPIENT_UNAVAILABLE);
            return;
        }
        // The invitee's participation has the GUID the inviter is answered with.
        ZvGuid active;
        zv_guid_generate(&active);
        if (invitee)
            m_conferences.nextParticipantGuids({active});
        add(context);
        if (!invitee)
            return;
        const std::string inviter = context.client().substr(0, context.client().find('/'));
        const std::string inviterName = accountDisplayName(inviter);
        invitee->ring(request.m_instanceGuid, ZvGuid(), m_pubsub, inviter, inviterName, &active);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_ringing[accountOfUri(request.m_uri)].push_back(active);
            m_calls.push_back(request.m_instanceGuid);
            m_invitations[active] = {accountOfUri(request.m_uri), inviter, inviterName,
                                     request.m_instanceGuid};
            Record& record = m_records[request.m_instanceGuid];
            if (record.m_inviter.empty()) {
                record.m_inviter = accountOfUri(inviter);
                record.m_invited = time(nullptr);
            }
            record.m_invitees.push_back(accountOfUri(request.m_uri));
        }
        // Nobody answered in time: the invitation is taken back.
        context.server().schedule(m_ringTimeoutMs.load(),
                                  [this, active] { endInvitation(active, kReasonTimeout); });
    };
    // The invitee's client rings: the inviter sees it ringing.
    const RequestHandler ringing = behaviour.m_handlers["resourceRinging"];
    behaviour.m_handlers["resourceRinging"] = [this, ringing](RequestContext& context) {
        ZvControlMessages::ResourceRinging request;
        std::memset(&request, 0, sizeof(request));
        const bool read =
            readCallRequest<ZvControlMessages::ResourceRingingReader>(context.payload(), &request);
        if (ringing)
            ringing(context);
        else
            context.answer();
        ParticipationService* service = serviceOf(context.client());
        const bool shown = read && service && service->ringingShown(request.m_guid);
        std::printf("Call routing: %s rings%s\n", context.client().c_str(),
                    shown ? "" : " for no invitation of its own");
        std::fflush(stdout);
    };
    // The invitee declines.
    const RequestHandler ignore = behaviour.m_handlers["resourceIgnore"];
    behaviour.m_handlers["resourceIgnore"] = [this, ignore](RequestContext& context) {
        ZvControlMessages::ResourceIgnore request;
        std::memset(&request, 0, sizeof(request));
        const bool read =
            readCallRequest<ZvControlMessages::ResourceIgnoreReader>(context.payload(), &request);
        if (ignore)
            ignore(context);
        else
            context.answer();
        bool own = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            auto found = m_invitations.find(request.m_guid);
            own = read && found != m_invitations.end() &&
                  found->second.m_invitee == accountOfUri(context.client());
        }
        const bool ended = own && endInvitation(request.m_guid, kReasonRejected);
        std::printf("Call routing: %s declines%s\n", context.client().c_str(),
                    ended ? "" : " no invitation of its own");
        std::fflush(stdout);
    };
    // Why a participant of a call went: what ended its invitation.
    const RequestHandler why = behaviour.m_handlers["disconnectedCallInfo"];
    behaviour.m_handlers["disconnectedCallInfo"] = [this, why](RequestContext& context) {
        ZvManagementClientMessages::DisconnectedCallInfoRequest request;
        std::memset(&request, 0, sizeof(request));
        ZvManagementClientMessages::DisconnectedCallInfoResponse response = {0};
        bool known = false;
        if (readCallRequest<ZvManagementClientMessages::DisconnectedCallInfoRequestReader>(
                context.payload(), &request)) {
            std::lock_guard<std::mutex> lock(m_mutex);
            auto found = m_disconnectReasons.find(request.m_callGuid);
            known = found != m_disconnectReasons.end();
            if (known)
                response.m_reason = found->second;
        }
        if (!known && why) {
            why(context);
            return;
        }
        char payload[256];
        TextBuffer<char> buffer(payload, sizeof(payload));
        ZvManagementClientMessages::writeDisconnectedCallInfoResponse(&buffer, &response);
        context.answer(std::string(buffer.getBuffer(), buffer.getLength()));
    };
    // The call's end ends it for everyone, a ringing invitation too.
    const RequestHandler deinstantiate = behaviour.m_handlers["deinstantiate"];
    behaviour.m_handlers["deinstantiate"] = [this, deinstantiate](RequestContext& context) {
        ZvManagementClientMessages::DeinstantiateConferenceRequest request;
        std::memset(&request, 0, sizeof(request));
        const bool read =
            readCallRequest<ZvManagementClientMessages::DeinstantiateConferenceRequestReader>(
                context.payload(), &request);
        if (deinstantiate)
            deinstantiate(context);
        else
            context.fail(Xmpp::ERROR_CONDITION_ITEM_NOT_FOUND);
        if (read && isCall(request.m_instanceGuid))
            endCall(request.m_instanceGuid);
        if (read)
            endMeetroomCall(request.m_instanceGuid);
    };
    // Leaving a call ends it for everyone once fewer than two take part in it (a call of three
    // goes on without the one who left).
    const RequestHandler cancel = behaviour.m_handlers["resourceCancel"];
    behaviour.m_handlers["resourceCancel"] = [this, cancel](RequestContext& context) {
        ZvControlMessages::ResourceCancelRequest request;
        std::memset(&request, 0, sizeof(request));
        const bool read = readCallRequest<ZvControlMessages::ResourceCancelRequestReader>(
            context.payload(), &request);
        ZvGuid instance = ZvGuid();
        ParticipationService* service = serviceOf(context.client());
        if (read && service)
            for (const auto& entry : service->entries())
                if (std::memcmp(entry.m_guid.bytes, request.m_guid.bytes, sizeof(ZvGuid)) == 0)
                    instance = entry.m_parameters.m_conferenceParticipation.m_conferenceGuid;
        cancel(context);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_clients.erase(request.m_guid);
        }
        if (!zv_guid_null(&instance)) {
            recordStay(request.m_guid);
            participantLeft(instance);
        }
    };
    // A client whose session ended takes part no more: its participations end as its leave
    // would end them, and the others are told.
    const auto requestFrom = behaviour.m_requestFrom;
    behaviour.m_requestFrom = [this, requestFrom](const std::string& client) {
        if (requestFrom)
            requestFrom(client);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_online.insert(client);
    };
    const auto sessionEnded = behaviour.m_sessionEnded;
    behaviour.m_sessionEnded = [this, sessionEnded](const std::string& client) {
        if (sessionEnded)
            sessionEnded(client);
        std::vector<ZvGuid> gone;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_online.erase(client);
            for (auto it = m_clients.begin(); it != m_clients.end();)
                if (it->second == client) {
                    gone.push_back(it->first);
                    it = m_clients.erase(it);
                } else {
                    ++it;
                }
        }
        for (const ZvGuid& active : gone)
            endParticipation(active, client + "'s session ended");
    };
    // A participant's microphone muted or not shows to the others.
    const RequestHandler status = behaviour.m_handlers["sessionStatus"];
    behaviour.m_handlers["sessionStatus"] = [this, status](RequestContext& context) {
        ZvMediaMessages::MediaSessionStatusRequest request;
        std::memset(&request, 0, sizeof(request));
        ZvMediaMessages::MediaSessionStatusReader reader;
        context.payload().replay(&reader);
        const bool read = reader.getStatus(&request);
        if (status)
            status(context);
        else
            context.answer();
        ParticipationService* service = serviceOf(context.client());
        if (read && service)
            service->audioMuted(request.m_guid, request.m_audioMuted);
    };
    // A media session offer of a rung account answers its calls.
    const RequestHandler offer = behaviour.m_handlers["sessionOffer"];
    behaviour.m_handlers["sessionOffer"] = [this, offer](RequestContext& context) {
        if (offer)
            offer(context);
        else
            context.fail(Xmpp::ERROR_CONDITION_ITEM_NOT_FOUND);
        const std::string account = accountOfUri(context.client());
        std::vector<ZvGuid> answered;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            answered.swap(m_ringing[account]);
        }
        ParticipationService* service = serviceOf(account);
        for (const ZvGuid& active : answered)
            if (service && service->answered(active)) {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_clients[active] = context.client();
                auto invitation = m_invitations.find(active);
                if (invitation != m_invitations.end()) {
                    auto record = m_records.find(invitation->second.m_instance);
                    if (record != m_records.end()) {
                        record->second.m_answered.push_back(account);
                        if (!record->second.m_accepted)
                            record->second.m_accepted = time(nullptr);
                    }
                }
                m_invitations.erase(active);
            }
    };
}

bool CallRouting::online(const std::string& account)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const std::string& client : m_online)
        if (accountOfUri(client) == account)
            return true;
    return false;
}

void CallRouting::participantLeft(const ZvGuid& instance)
{
    if (isCall(instance) && takingPart(instance) < 2)
        endCall(instance);
    // A meetroom's call goes on while anyone takes part.
    if (takingPart(instance) == 0)
        endMeetroomCall(instance);
}

void CallRouting::endParticipation(const ZvGuid& active, const std::string& why)
{
    ZvGuid instance;
    for (auto& each : m_services)
        if (each.second->left(active, &instance)) {
            std::printf("Call routing: %s: participation %s ends\n", why.c_str(),
                        guidText(active).c_str());
            std::fflush(stdout);
            recordStay(active);
            participantLeft(instance);
            return;
        }
}

void CallRouting::mediaSilent(const std::string& callGuid)
{
    ZvGuid active;
    if (!zv_guid_from_string(&active, callGuid.c_str()))
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_clients.erase(active);
    }
    endParticipation(active, "the media of leg " + callGuid + " went silent");
}

void CallRouting::describeCall(const ZvGuid& configured, const ZvGuid& instance)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_described.insert(instance).second)
            return;
    }
    std::string name, owner;
    if (!m_conferences.describe(configured, &name, &owner))
        return;
    ZvManagementClientMessages::ConferenceInfo info;
    info.clear();
    const std::string ownerName = accountDisplayName(owner);
    zv_string_copy(info.m_name, sizeof(info.m_name),
                   (name.empty() ? "Call of " + ownerName : name).c_str());
    zv_string_copy(info.m_ownerName, sizeof(info.m_ownerName), ownerName.c_str());
    const std::string ownerJid = owner + "@" + TestConferencingServer::domain();
    zv_string_copy(info.m_ownerJid, sizeof(info.m_ownerJid), ownerJid.c_str());
    info.m_startTimePresent = true;
    const time_t now = time(nullptr);
    tm utc{};
    gmtime_r(&now, &utc);
    info.m_startTime.set(&utc, long(now));
    // Both nodes: the caller follows the configured conference, a callee its instance.
    m_publisher.createInfoNode(configured, true);
    m_publisher.publishInfo(configured, true, info, m_management);
    m_publisher.publishInfo(instance, false, info, m_management);
}

bool CallRouting::isCall(const ZvGuid& instance)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const ZvGuid& known : m_calls)
        if (std::memcmp(known.bytes, instance.bytes, sizeof(ZvGuid)) == 0)
            return true;
    return false;
}

void CallRouting::endMeetroomCall(const ZvGuid& instance)
{
    ZvGuid configured = ZvGuid();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto found = m_meetroomCalls.find(instance);
        if (found == m_meetroomCalls.end())
            return;
        configured = found->second;
        m_meetroomCalls.erase(found);
    }
    for (const ZvGuid& active : m_attendance.participationsIn(instance))
        recordStay(active);
    for (auto& each : m_services)
        each.second->ended(instance);
    m_conferences.end(configured);
    if (m_meetroomCallChanged)
        m_meetroomCallChanged(configured);
}

unsigned CallRouting::takingPart(const ZvGuid& instance)
{
    unsigned count = 0;
    for (auto& each : m_services)
        for (const auto& entry : each.second->entries()) {
            const ZvGuid& conference =
                entry.m_parameters.m_conferenceParticipation.m_conferenceGuid;
            if (std::memcmp(conference.bytes, instance.bytes, sizeof(ZvGuid)) != 0)
                continue;
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_invitations.find(entry.m_guid) == m_invitations.end())
                ++count;
        }
    return count;
}

void CallRouting::endCall(const ZvGuid& instance)
{
    std::vector<ZvGuid> ringing;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto& invitation : m_invitations)
            if (std::memcmp(invitation.second.m_instance.bytes, instance.bytes, sizeof(ZvGuid)) ==
                0)
                ringing.push_back(invitation.first);
    }
    // The inviter called off: each invitation that still rang is a missed call.
    for (const ZvGuid& active : ringing)
        endInvitation(active, kReasonClientRequest);
    for (const ZvGuid& active : m_attendance.participationsIn(instance))
        recordStay(active);
    for (auto& each : m_services)
        each.second->ended(instance);
    recordCall(instance);
}

void CallRouting::recordStay(const ZvGuid& active)
{
    std::string account;
    ZvManagementClientMessages::RecentInvitationListEntry entry;
    if (!m_attendance.left(active, &account, &entry))
        return;
    // A call that rang accounts is recorded whole when it ends (recordCall).
    if (isCall(entry.m_instanceGuid))
        return;
    char id[ZV_GUID_STRING_SIZE];
    zv_sprintf(id, sizeof(id), "%G", &active);
    m_server.publishToUser(account, ConferenceService::recentCallsNode(), id,
                           ConferenceService::recentCallXml(entry), kRecentCallsKept);
}

void CallRouting::recordCall(const ZvGuid& instance)
{
    using ZvManagementClientMessages::RecentInvitationListEntry;
    Record record;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto found = m_records.find(instance);
        if (found == m_records.end())
            return;
        record = found->second;
        m_records.erase(found);
    }
    const auto answered = [&](const std::string& account) {
        return std::find(record.m_answered.begin(), record.m_answered.end(), account) !=
               record.m_answered.end();
    };
    const auto jidOf = [](const std::string& account) {
        return account + "@" + TestConferencingServer::domain();
    };
    std::vector<std::string> people = {record.m_inviter};
    people.insert(people.end(), record.m_invitees.begin(), record.m_invitees.end());
    const time_t ended = time(nullptr);
    char id[ZV_GUID_STRING_SIZE];
    zv_sprintf(id, sizeof(id), "%G", &instance);
    for (const std::string& account : people) {
        const bool outgoing = account == record.m_inviter;
        // An invitee who never answered has its missed call already.
        if (!outgoing && !answered(account))
            continue;
        std::vector<std::string> others;
        for (const std::string& other : people)
            if (other != account)
                others.push_back(jidOf(other));
        RecentInvitationListEntry entry =
            ConferenceService::recentCall("", ZvGuid(), instance, others);
        entry.m_direction = outgoing ? RecentInvitationListEntry::DIRECTION_OUTGOING
                                     : RecentInvitationListEntry::DIRECTION_INCOMING;
        entry.m_accepted = true;
        for (uint32_t i = 0; i < entry.m_participantCount; ++i) {
            ZvManagementClientMessages::RecentInvitationParticipant& p = entry.m_participants[i];
            const std::string other = accountOfUri(p.m_uri);
            p.m_uriType = ZvManagementClientMessages::INVITATION_TYPE_XMPP;
            p.m_everConnected = other == record.m_inviter || answered(other);
            zv_sprintf(p.m_name, sizeof(p.m_name), "%s", accountDisplayName(other).c_str());
        }
        zv_sprintf(entry.m_inviterUri, sizeof(entry.m_inviterUri), "%s",
                   jidOf(record.m_inviter).c_str());
        entry.m_inviterUriType = ZvManagementClientMessages::INVITATION_TYPE_XMPP;
        zv_sprintf(entry.m_inviterName, sizeof(entry.m_inviterName), "%s",
                   accountDisplayName(record.m_inviter).c_str());
        entry.m_inviteTime = ConferenceService::recentCallTime(record.m_invited);
        entry.m_acceptTime = ConferenceService::recentCallTime(
            record.m_accepted ? record.m_accepted : record.m_invited);
        entry.m_leaveTime = ConferenceService::recentCallTime(ended);
        // Sent from the server's thread without waiting; the node keeps the newest calls.
        m_server.publishToUser(account, ConferenceService::recentCallsNode(), id,
                               ConferenceService::recentCallXml(entry), kRecentCallsKept);
    }
}

void CallRouting::timeOutRinging(std::function<void(size_t ended)> done)
{
    m_server.schedule(0, [this, done] {
        std::vector<ZvGuid> ringing;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (const auto& invitation : m_invitations)
                ringing.push_back(invitation.first);
        }
        size_t ended = 0;
        for (const ZvGuid& active : ringing)
            ended += endInvitation(active, kReasonTimeout) ? 1 : 0;
        done(ended);
    });
}

bool CallRouting::endInvitation(const ZvGuid& active, uint32_t reason)
{
    Invitation invitation;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto found = m_invitations.find(active);
        if (found == m_invitations.end())
            return false;
        invitation = found->second;
        m_invitations.erase(found);
        m_disconnectReasons[active] = reason;
        std::vector<ZvGuid>& ringing = m_ringing[invitation.m_invitee];
        ringing.erase(std::remove_if(ringing.begin(), ringing.end(),
                                     [&](const ZvGuid& g) {
                                         return std::memcmp(g.bytes, active.bytes,
                                                            sizeof(ZvGuid)) == 0;
                                     }),
                      ringing.end());
    }
    ParticipationService* service = serviceOf(invitation.m_invitee);
    ZvGuid instance;
    if (!service || !service->ringEnded(active, &instance))
        return false;
    // A missed call in the invitee's recent calls: incoming, not taken, from the inviter.
    ZvManagementClientMessages::RecentInvitationListEntry missed = ConferenceService::recentCall(
        "", ZvGuid(), invitation.m_instance, {invitation.m_inviterJid});
    missed.m_accepted = false;
    missed.m_direction = ZvManagementClientMessages::RecentInvitationListEntry::DIRECTION_INCOMING;
    missed.m_participants[0].m_uriType = ZvManagementClientMessages::INVITATION_TYPE_XMPP;
    missed.m_participants[0].m_everConnected = false;
    zv_sprintf(missed.m_participants[0].m_name, sizeof(missed.m_participants[0].m_name), "%s",
               invitation.m_inviterName.c_str());
    zv_sprintf(missed.m_inviterUri, sizeof(missed.m_inviterUri), "%s",
               invitation.m_inviterJid.c_str());
    missed.m_inviterUriType = ZvManagementClientMessages::INVITATION_TYPE_XMPP;
    zv_sprintf(missed.m_inviterName, sizeof(missed.m_inviterName), "%s",
               invitation.m_inviterName.c_str());
    char id[ZV_GUID_STRING_SIZE];
    zv_sprintf(id, sizeof(id), "%G", &active);
    m_server.publishToUser(invitation.m_invitee, ConferenceService::recentCallsNode(), id,
                           ConferenceService::recentCallXml(missed), kRecentCallsKept);
    return true;
}

} // namespace ZvTestServer
