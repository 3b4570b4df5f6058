#include "tools/test_server/conference_request_handlers.h"

#include "common/text_utils/text_writer.h"
#include "common/text_utils/zv_printf.h"
#include "protocols/xmpp/xmpp_jid.h"
#include "protocols/zv_control_messages/resource_messages.h"
#include "protocols/zv_management_client_messages/conference_messages.h"
#include "protocols/zv_management_client_messages/media_block_messages.h"
#include "protocols/zv_management_client_messages/resource_connection_messages.h"
#include "protocols/zv_namespace.h"
#include "protocols/zv_whiteboard_messages/whiteboard_messages.h"
#include "tools/test_server/guid_order.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>

namespace ZvTestServer {

using namespace ZvManagementClientMessages;

namespace {

const char MC[] = ZV_NAMESPACE_MANAGEMENT_CLIENT;

std::string text(const ZvGuid& guid)
{
    char out[ZV_GUID_STRING_SIZE];
    zv_sprintf(out, sizeof(out), "%G", &guid);
    return out;
}

ZvGuid fresh()
{
    ZvGuid guid;
    zv_guid_generate(&guid);
    return guid;
}

// Reads the payload with a message-set reader, as the real server would; false when refused.
template <typename Reader, typename Record> bool readPayload(const XmlElement& payload, Record* out)
{
    Reader reader;
    payload.replay(&reader);
    reader.payloadComplete();
    return reader.getRequest(out);
}

// A GUID attribute of a message the set has no reader for.
bool guidAttribute(const XmlElement& payload, const char* name, ZvGuid* out)
{
    const std::string value = payload.attribute(name);
    return zv_guid_from_string(out, value.c_str(), unsigned(value.size()));
}

// The account a request came from: the local part of its JID.
std::string userOf(const std::string& jid)
{
    return jid.substr(0, jid.find('@'));
}

// What a request led to: an answer (payload) or an error condition, and perhaps a recent call
// to publish once the answer is out.
struct Outcome
{
    Xmpp::ERROR_CONDITION m_condition = Xmpp::ERROR_CONDITION_NONE;
    std::string m_payload;
    std::string m_event;
    std::string m_recentUser, m_recentId, m_recentItem;

    static Outcome fail(Xmpp::ERROR_CONDITION condition, const std::string& event)
    {
        Outcome o;
        o.m_condition = condition;
        o.m_event = event;
        return o;
    }
    static Outcome answer(const std::string& payload, const std::string& event)
    {
        Outcome o;
        o.m_payload = payload;
        o.m_event = event;
        return o;
    }
};

template <typename Writer, typename Record>
std::string writtenRecord(Writer writer, const Record& record)
{
    char space[4096];
    TextBuffer<char> buffer(space, sizeof(space));
    writer(&buffer, &record);
    return buffer.getBuffer();
}

} // namespace

// A participant of a conference: its address and how it was invited.
struct ConferenceParticipant
{
    std::string m_uri;
    INVITATION_TYPE m_type;
};

// A conference of the service, with its participants by participation GUID.
struct ConfiguredConference
{
    std::string m_name;
    std::string m_owner;
    ZvGuid m_instance = {}; // null while not running
    std::map<ZvGuid, ConferenceParticipant, GuidLess> m_participants;
    bool m_recording = false;
    ZvGuid m_presented = {};
};

struct ConferenceService::State
{
    using Handler = std::function<Outcome(State&, RequestContext&)>;

    std::mutex m_mutex;
    std::map<std::string, Reply> m_scripts;
    std::set<std::string> m_withoutGuid;
    std::vector<std::string> m_events;
    std::map<ZvGuid, ConfiguredConference, GuidLess> m_conferences;     // by configured GUID
    std::map<ZvGuid, std::set<ZvGuid, GuidLess>, GuidLess> m_schedules; // -> its participants
    std::set<ZvGuid, GuidLess> m_whiteboards;
    std::deque<ZvGuid> m_nextParticipants; // scripted answers of addConferenceParticipant

    // The running conference of an instance GUID; null when none runs under it.
    ConfiguredConference* running(const ZvGuid& instance)
    {
        if (zv_guid_null(&instance))
            return nullptr;
        for (auto& c : m_conferences)
            if (zv_guids_equal(&c.second.m_instance, &instance))
                return &c.second;
        return nullptr;
    }

    void handle(RequestContext& context, const Handler& handler)
    {
        const std::string kind = context.request().m_kind;
        Reply reply = Reply::answer();
        Outcome outcome;
        bool withoutGuid;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            auto script = m_scripts.find(kind);
            if (script != m_scripts.end())
                reply = script->second;
            withoutGuid = m_withoutGuid.count(kind) != 0;
            if (reply.m_mode != REPLY_MODE_ANSWER) {
                m_events.push_back(kind + " scripted");
            } else {
                outcome = handler(*this, context);
                m_events.push_back(outcome.m_event);
            }
        }
        if (reply.m_mode != REPLY_MODE_ANSWER) {
            context.reply(reply);
            return;
        }
        if (outcome.m_condition != Xmpp::ERROR_CONDITION_NONE) {
            context.reply(Reply::error(outcome.m_condition, reply.m_delayMs));
            return;
        }
        context.reply(reply, withoutGuid ? std::string() : outcome.m_payload);
        if (!outcome.m_recentItem.empty())
            context.server().startPublishToUser(outcome.m_recentUser, recentCallsNode(),
                                                outcome.m_recentId, outcome.m_recentItem);
    }
};

namespace {

using State = ConferenceService::State;

Outcome badRequest(RequestContext& context)
{
    return Outcome::fail(Xmpp::ERROR_CONDITION_BAD_REQUEST,
                         context.request().m_kind + " unreadable");
}

Outcome create(State& s, RequestContext& context)
{
    ConferenceCreateRequest request;
    if (!readPayload<ConferenceCreateRequestReader>(context.payload(), &request))
        return badRequest(context);
    const ZvGuid configured = fresh();
    ConfiguredConference& conference = s.m_conferences[configured];
    conference.m_name = request.m_parameters.m_name;
    conference.m_owner = userOf(context.client());
    ConferenceCreateResponse response = {configured};
    return Outcome::answer(writtenRecord(writeConferenceCreateResponse, response),
                           "created " + text(configured) + " " + conference.m_name);
}

Outcome instantiate(State& s, RequestContext& context)
{
    InstantiateConferenceRequest request;
    if (!readPayload<InstantiateConferenceRequestReader>(context.payload(), &request))
        return badRequest(context);
    auto conference = s.m_conferences.find(request.m_configuredGuid);
    if (conference == s.m_conferences.end())
        return Outcome::fail(Xmpp::ERROR_CONDITION_ITEM_NOT_FOUND,
                             "instantiate unknown " + text(request.m_configuredGuid));
    // A running conference answers with the instance it has.
    if (zv_guid_null(&conference->second.m_instance))
        conference->second.m_instance = fresh();
    InstantiateConferenceResponse response = {conference->second.m_instance};
    return Outcome::answer(writtenRecord(writeInstantiateConferenceResponse, response),
                           "instantiated " + text(response.m_instanceGuid));
}

Outcome deinstantiate(State& s, RequestContext& context)
{
    DeinstantiateConferenceRequest request;
    if (!readPayload<DeinstantiateConferenceRequestReader>(context.payload(), &request))
        return badRequest(context);
    ConfiguredConference* conference = s.running(request.m_instanceGuid);
    if (!conference)
        return Outcome::fail(Xmpp::ERROR_CONDITION_ITEM_NOT_FOUND,
                             "deinstantiate unknown " + text(request.m_instanceGuid));
    ZvGuid configured = {};
    for (const auto& c : s.m_conferences)
        if (&c.second == conference)
            configured = c.first;
    std::vector<std::string> uris;
    for (const auto& p : conference->m_participants)
        uris.push_back(p.second.m_uri);
    Outcome outcome = Outcome::answer("", "ended " + text(request.m_instanceGuid));
    outcome.m_recentUser = conference->m_owner;
    outcome.m_recentId = text(request.m_instanceGuid);
    outcome.m_recentItem = ConferenceService::recentCallXml(ConferenceService::recentCall(
        conference->m_name, configured, request.m_instanceGuid, uris));
    conference->m_instance = ZvGuid();
    conference->m_participants.clear();
    conference->m_recording = false;
    conference->m_presented = ZvGuid();
    return outcome;
}

Outcome destroy(State& s, RequestContext& context)
{
    ConferenceDestroyRequest request;
    if (!readPayload<ConferenceDestroyRequestReader>(context.payload(), &request))
        return badRequest(context);
    if (s.m_conferences.erase(request.m_configuredGuid) == 0)
        return Outcome::fail(Xmpp::ERROR_CONDITION_ITEM_NOT_FOUND,
                             "destroy unknown " + text(request.m_configuredGuid));
    return Outcome::answer("", "destroyed " + text(request.m_configuredGuid));
}

Outcome inviteText(State& s, RequestContext& context)
{
    ConferenceInviteRequest request;
    if (!readPayload<ConferenceInviteRequestReader>(context.payload(), &request))
        return badRequest(context);
    auto conference = s.m_conferences.find(request.m_configuredGuid);
    if (conference == s.m_conferences.end())
        return Outcome::fail(Xmpp::ERROR_CONDITION_ITEM_NOT_FOUND,
                             "invite text unknown " + text(request.m_configuredGuid));
    ConferenceInviteResponse response;
    zv_sprintf(response.m_language, sizeof(response.m_language), "%s",
               request.m_preferredLanguage[0] ? request.m_preferredLanguage : "en");
    response.m_text = "Join " + conference->second.m_name + " at " +
                      text(request.m_configuredGuid) + "@conference.localhost";
    response.m_lifetime = 3600;
    return Outcome::answer(writtenRecord(writeConferenceInviteResponse, response),
                           std::string("invite text ") + response.m_language);
}

// An address the client typed without a scheme comes as type "unknown": the server decides
// by its form, as a user would read it: a bare JID is an XMPP user, a dialable number a phone.
// Anything else cannot be invited.
INVITATION_TYPE resolvedType(const char* uri, INVITATION_TYPE type)
{
    if (type != INVITATION_TYPE_UNKNOWN)
        return type;
    if (Xmpp::validateJid(uri, true) == Xmpp::JID_VALIDITY_BARE)
        return INVITATION_TYPE_XMPP;
    bool digit = false;
    for (const char* c = uri; *c; ++c) {
        if (std::isdigit(static_cast<unsigned char>(*c)))
            digit = true;
        else if (!std::strchr("+#*-() ", *c))
            return INVITATION_TYPE_UNKNOWN;
    }
    return digit ? INVITATION_TYPE_PHONE : INVITATION_TYPE_UNKNOWN;
}

Outcome addParticipant(State& s, RequestContext& context)
{
    AddConferenceParticipantRequest request;
    if (!readPayload<AddConferenceParticipantRequestReader>(context.payload(), &request) ||
        request.m_uri[0] == '\0')
        return badRequest(context);
    request.m_type = resolvedType(request.m_uri, request.m_type);
    if (request.m_type == INVITATION_TYPE_UNKNOWN)
        return Outcome::fail(Xmpp::ERROR_CONDITION_BAD_REQUEST,
                             "address of no known type " + std::string(request.m_uri));
    ConfiguredConference* conference = s.running(request.m_instanceGuid);
    if (!conference)
        return Outcome::fail(Xmpp::ERROR_CONDITION_ITEM_NOT_FOUND,
                             "add to unknown " + text(request.m_instanceGuid));
    ZvGuid participant = fresh();
    if (!s.m_nextParticipants.empty()) {
        participant = s.m_nextParticipants.front();
        s.m_nextParticipants.pop_front();
    }
    conference->m_participants[participant] = {request.m_uri, request.m_type};
    AddConferenceParticipantResponse response = {participant};
    return Outcome::answer(writtenRecord(writeAddConferenceParticipantResponse, response),
                           "added " + std::string(request.m_uri));
}

// The conference that holds a participation, or null.
ConfiguredConference* holding(State& s, const ZvGuid& participation)
{
    for (auto& c : s.m_conferences)
        if (c.second.m_participants.count(participation))
            return &c.second;
    return nullptr;
}

Outcome removeParticipant(State& s, RequestContext& context)
{
    RemoveConferenceParticipantRequest request;
    if (!readPayload<RemoveConferenceParticipantRequestReader>(context.payload(), &request))
        return badRequest(context);
    ConfiguredConference* conference = holding(s, request.m_participationGuid);
    if (!conference)
        return Outcome::fail(Xmpp::ERROR_CONDITION_ITEM_NOT_FOUND,
                             "remove unknown " + text(request.m_participationGuid));
    const std::string uri = conference->m_participants[request.m_participationGuid].m_uri;
    conference->m_participants.erase(request.m_participationGuid);
    return Outcome::answer("", "removed " + uri);
}

std::string actions(const ParticipantMediaBlockRequest& r)
{
    return std::string("audio=") + ParticipantMediaBlockRequest::action_to_string(r.m_audio) +
           " video=" + ParticipantMediaBlockRequest::action_to_string(r.m_video);
}

// The three media blocks: the conference must run (and hold the participant, for one).
template <typename Reader, typename Request>
Outcome block(State& s, RequestContext& context, const char* whom,
              const ZvGuid* (*participantOf)(const Request&))
{
    Request request;
    if (!readPayload<Reader>(context.payload(), &request))
        return badRequest(context);
    ConfiguredConference* conference = s.running(request.m_conferenceGuid);
    if (!conference)
        return Outcome::fail(Xmpp::ERROR_CONDITION_ITEM_NOT_FOUND,
                             "block in unknown " + text(request.m_conferenceGuid));
    std::string target = whom;
    if (const ZvGuid* participant = participantOf(request)) {
        if (!conference->m_participants.count(*participant))
            return Outcome::fail(Xmpp::ERROR_CONDITION_ITEM_NOT_FOUND,
                                 "block unknown " + text(*participant));
        target = conference->m_participants[*participant].m_uri;
    }
    return Outcome::answer("", "blocked " + target + " " + actions(request));
}

const ZvGuid* otherParticipant(const ParticipantRxMediaBlockOtherRequest& r)
{
    return &r.m_participantGuid;
}
template <typename Request> const ZvGuid* noParticipant(const Request&)
{
    return nullptr;
}

Outcome focus(State& s, RequestContext& context)
{
    ZvControlMessages::ResourceSetFocus request;
    if (!readPayload<ZvControlMessages::ResourceSetFocusReader>(context.payload(), &request))
        return badRequest(context);
    ConfiguredConference* conference = s.running(request.m_guid);
    if (!conference)
        return Outcome::fail(Xmpp::ERROR_CONDITION_ITEM_NOT_FOUND,
                             "focus in unknown " + text(request.m_guid));
    if (request.m_unsetFocus && !request.m_setFocusParticipantPresent)
        return Outcome::answer("", "focus cleared");
    if (!request.m_setFocusParticipantPresent ||
        !conference->m_participants.count(request.m_setFocusParticipantGuid))
        return Outcome::fail(Xmpp::ERROR_CONDITION_ITEM_NOT_FOUND, "focus on unknown");
    return Outcome::answer(
        "", "focus " + conference->m_participants[request.m_setFocusParticipantGuid].m_uri);
}

Outcome recording(State& s, RequestContext& context, bool start)
{
    ZvGuid instance;
    if (start) {
        StartRecordingRequest request;
        if (!readPayload<StartRecordingRequestReader>(context.payload(), &request))
            return badRequest(context);
        instance = request.m_instanceGuid;
    } else {
        StopRecordingRequest request;
        if (!readPayload<StopRecordingRequestReader>(context.payload(), &request))
            return badRequest(context);
        instance = request.m_instanceGuid;
    }
    ConfiguredConference* conference = s.running(instance);
    if (!conference)
        return Outcome::fail(Xmpp::ERROR_CONDITION_ITEM_NOT_FOUND,
                             "recording in unknown " + text(instance));
    if (conference->m_recording == start)
        return Outcome::fail(start ? Xmpp::ERROR_CONDITION_CONFLICT
                                   : Xmpp::ERROR_CONDITION_UNEXPECTED_REQUEST,
                             start ? "already recording" : "not recording");
    conference->m_recording = start;
    return Outcome::answer("", start ? "recording started" : "recording stopped");
}

template <typename Reader, typename Request>
Outcome presenting(State& s, RequestContext& context, bool present)
{
    Request request;
    if (!readPayload<Reader>(context.payload(), &request))
        return badRequest(context);
    ConfiguredConference* conference = s.running(request.m_instanceGuid);
    if (!conference || !s.m_whiteboards.count(request.m_whiteboardGuid))
        return Outcome::fail(Xmpp::ERROR_CONDITION_ITEM_NOT_FOUND, "present unknown");
    const bool presented = zv_guids_equal(&conference->m_presented, &request.m_whiteboardGuid);
    if (!present && !presented)
        return Outcome::fail(Xmpp::ERROR_CONDITION_UNEXPECTED_REQUEST, "not presented");
    conference->m_presented = present ? request.m_whiteboardGuid : ZvGuid();
    return Outcome::answer("", (present ? "presenting " : "stopped presenting ") +
                                   text(request.m_whiteboardGuid));
}

Outcome schedule(State& s, RequestContext& context)
{
    const XmlElement& payload = context.payload();
    const unsigned long start = std::strtoul(payload.attribute("startTime").c_str(), nullptr, 10);
    const unsigned long end = std::strtoul(payload.attribute("endTime").c_str(), nullptr, 10);
    const XmlElement* name = payload.child("name");
    if (end <= start || !name)
        return badRequest(context);
    const ZvGuid guid = fresh();
    s.m_schedules[guid];
    return Outcome::answer("<scheduling xmlns=\"" + std::string(MC) + "\" guid=\"" + text(guid) +
                               "\"/>",
                           "scheduled " + name->m_text);
}

Outcome cancel(State& s, RequestContext& context)
{
    ZvGuid guid;
    if (!guidAttribute(context.payload(), "guid", &guid))
        return badRequest(context);
    if (s.m_schedules.erase(guid) == 0)
        return Outcome::fail(Xmpp::ERROR_CONDITION_ITEM_NOT_FOUND, "cancel unknown");
    return Outcome::answer("", "cancelled " + text(guid));
}

Outcome addScheduled(State& s, RequestContext& context)
{
    ZvGuid guid;
    const std::string uri = context.payload().attribute("uri");
    if (!guidAttribute(context.payload(), "scheduledGuid", &guid) || uri.empty())
        return badRequest(context);
    auto schedule = s.m_schedules.find(guid);
    if (schedule == s.m_schedules.end())
        return Outcome::fail(Xmpp::ERROR_CONDITION_ITEM_NOT_FOUND, "invite to unknown schedule");
    const ZvGuid participant = fresh();
    schedule->second.insert(participant);
    return Outcome::answer("<inviting xmlns=\"" + std::string(MC) + "\" participantGuid=\"" +
                               text(participant) + "\"/>",
                           "scheduled invite " + uri);
}

Outcome removeScheduled(State& s, RequestContext& context)
{
    ZvGuid guid;
    if (!guidAttribute(context.payload(), "guid", &guid))
        return badRequest(context);
    for (auto& schedule : s.m_schedules)
        if (schedule.second.erase(guid))
            return Outcome::answer("", "scheduled remove " + text(guid));
    return Outcome::fail(Xmpp::ERROR_CONDITION_ITEM_NOT_FOUND, "scheduled remove unknown");
}

Outcome whiteboard(State& s, RequestContext& context)
{
    ZvWhiteboardMessages::WhiteboardCreateRequest request;
    if (!readPayload<ZvWhiteboardMessages::WhiteboardCreateRequestReader>(context.payload(),
                                                                          &request) ||
        zv_guid_null(&request.m_meetroomGuid))
        return badRequest(context);
    ZvWhiteboardMessages::WhiteboardCreateResponse response = {fresh()};
    s.m_whiteboards.insert(response.m_whiteboardGuid);
    char space[512];
    TextBuffer<char> buffer(space, sizeof(space));
    ZvWhiteboardMessages::writeWhiteboardCreateResponse(&buffer, &response);
    return Outcome::answer(buffer.getBuffer(), "whiteboard for " + text(request.m_meetroomGuid));
}

// Every request the service answers, by its payload element.
const std::vector<std::pair<const char*, State::Handler>>& handlers()
{
    static const std::vector<std::pair<const char*, State::Handler>> table = {
        {"conferenceCreate", create},
        {"instantiate", instantiate},
        {"deinstantiate", deinstantiate},
        {"conferenceDestroy", destroy},
        {"conferenceInvite", inviteText},
        {"addConferenceParticipant", addParticipant},
        {"removeConferenceParticipant", removeParticipant},
        {"participantRxMediaBlockOther",
         [](State& s, RequestContext& c) {
             return block<ParticipantRxMediaBlockOtherRequestReader,
                          ParticipantRxMediaBlockOtherRequest>(s, c, "", otherParticipant);
         }},
        {"participantRxMediaBlockSelf",
         [](State& s, RequestContext& c) {
             return block<ParticipantRxMediaBlockSelfRequestReader,
                          ParticipantRxMediaBlockSelfRequest>(
                 s, c, "self", noParticipant<ParticipantRxMediaBlockSelfRequest>);
         }},
        {"participantRxMediaBlockAllExceptSelf",
         [](State& s, RequestContext& c) {
             return block<ParticipantRxMediaBlockAllExceptSelfRequestReader,
                          ParticipantRxMediaBlockAllExceptSelfRequest>(
                 s, c, "all", noParticipant<ParticipantRxMediaBlockAllExceptSelfRequest>);
         }},
        {"resourceSetFocus", focus},
        {"startRecording", [](State& s, RequestContext& c) { return recording(s, c, true); }},
        {"stopRecording", [](State& s, RequestContext& c) { return recording(s, c, false); }},
        {"presentWhiteboard",
         [](State& s, RequestContext& c) {
             return presenting<PresentWhiteboardRequestReader, PresentWhiteboardRequest>(s, c,
                                                                                         true);
         }},
        {"stopPresentingWhiteboard",
         [](State& s, RequestContext& c) {
             return presenting<StopPresentingWhiteboardRequestReader,
                               StopPresentingWhiteboardRequest>(s, c, false);
         }},
        {"conferenceSchedule", schedule},
        {"destroySchedule", cancel},
        {"addScheduledParticipant", addScheduled},
        {"removeScheduledParticipant", removeScheduled},
        {"whiteboardCreate", whiteboard},
    };
    return table;
}

} // namespace

ConferenceService::ConferenceService() : m_state(std::make_shared<State>()) {}

void ConferenceService::install(ServerBehaviour& behaviour) const
{
    std::shared_ptr<State> state = m_state;
    for (const auto& entry : handlers()) {
        State::Handler handler = entry.second;
        behaviour.m_handlers[entry.first] = [state, handler](RequestContext& context) {
            state->handle(context, handler);
        };
    }
}

void ConferenceService::script(const std::string& kind, const Reply& reply)
{
    std::lock_guard<std::mutex> lock(m_state->m_mutex);
    m_state->m_scripts[kind] = reply;
}

ZvGuid ConferenceService::runConference(const std::string& name, const std::string& owner,
                                        const ZvGuid& instance)
{
    std::lock_guard<std::mutex> lock(m_state->m_mutex);
    const ZvGuid configured = fresh();
    ConfiguredConference& conference = m_state->m_conferences[configured];
    conference.m_name = name;
    conference.m_owner = owner;
    conference.m_instance = instance;
    return configured;
}

ZvGuid ConferenceService::instanceOf(const ZvGuid& configured) const
{
    std::lock_guard<std::mutex> lock(m_state->m_mutex);
    auto found = m_state->m_conferences.find(configured);
    return found == m_state->m_conferences.end() ? ZvGuid() : found->second.m_instance;
}

bool ConferenceService::describe(const ZvGuid& configured, std::string* name,
                                 std::string* owner) const
{
    std::lock_guard<std::mutex> lock(m_state->m_mutex);
    auto found = m_state->m_conferences.find(configured);
    if (found == m_state->m_conferences.end())
        return false;
    *name = found->second.m_name;
    *owner = found->second.m_owner;
    return true;
}

ZvGuid ConferenceService::run(const ZvGuid& configured)
{
    std::lock_guard<std::mutex> lock(m_state->m_mutex);
    auto found = m_state->m_conferences.find(configured);
    if (found == m_state->m_conferences.end())
        return ZvGuid();
    if (zv_guid_null(&found->second.m_instance))
        found->second.m_instance = fresh();
    return found->second.m_instance;
}

bool ConferenceService::end(const ZvGuid& configured)
{
    std::lock_guard<std::mutex> lock(m_state->m_mutex);
    auto found = m_state->m_conferences.find(configured);
    if (found == m_state->m_conferences.end() || zv_guid_null(&found->second.m_instance))
        return false;
    m_state->m_events.push_back("ended " + text(found->second.m_instance));
    found->second.m_instance = ZvGuid();
    found->second.m_participants.clear();
    found->second.m_recording = false;
    found->second.m_presented = ZvGuid();
    return true;
}

void ConferenceService::nextParticipantGuids(const std::vector<ZvGuid>& guids)
{
    std::lock_guard<std::mutex> lock(m_state->m_mutex);
    m_state->m_nextParticipants.assign(guids.begin(), guids.end());
}

void ConferenceService::leaveOutGuid(const std::string& kind)
{
    std::lock_guard<std::mutex> lock(m_state->m_mutex);
    m_state->m_withoutGuid.insert(kind);
}

void ConferenceService::reset()
{
    std::lock_guard<std::mutex> lock(m_state->m_mutex);
    m_state->m_scripts.clear();
    m_state->m_withoutGuid.clear();
    m_state->m_events.clear();
    m_state->m_conferences.clear();
    m_state->m_schedules.clear();
    m_state->m_whiteboards.clear();
    m_state->m_nextParticipants.clear();
}

std::vector<std::string> ConferenceService::events() const
{
    std::lock_guard<std::mutex> lock(m_state->m_mutex);
    return m_state->m_events;
}

const char* ConferenceService::recentCallsNode()
{
    return ZV_SERVER_NAMESPACE_BASE "/management/recent_calls";
}

RecentInvitationListEntry ConferenceService::recentCall(const std::string& name,
                                                        const ZvGuid& configured,
                                                        const ZvGuid& instance,
                                                        const std::vector<std::string>& uris)
{
    RecentInvitationListEntry entry = RecentInvitationListEntry();
    zv_sprintf(entry.m_name, sizeof(entry.m_name), "%s", name.c_str());
    entry.m_accepted = true;
    entry.m_direction = RecentInvitationListEntry::DIRECTION_OUTGOING;
    entry.m_inviteTime = recentCallTime(time(nullptr));
    entry.m_acceptTime = entry.m_inviteTime;
    entry.m_leaveTime = entry.m_inviteTime;
    entry.m_configuredGuid = configured;
    entry.m_instanceGuid = instance;
    for (const std::string& uri : uris) {
        if (entry.m_participantCount == RecentInvitationListEntry::MAX_PARTICIPANTS)
            break;
        RecentInvitationParticipant& p = entry.m_participants[entry.m_participantCount++];
        zv_sprintf(p.m_uri, sizeof(p.m_uri), "%s", uri.c_str());
        p.m_uriType = INVITATION_TYPE_SIP;
        p.m_everConnected = true;
    }
    entry.m_numParticipants = uint32_t(uris.size() + 1);
    return entry;
}

DateTime ConferenceService::recentCallTime(time_t at)
{
    tm broken;
    gmtime_r(&at, &broken);
    DateTime date;
    date.set(&broken, long(at));
    return date;
}

std::string ConferenceService::recentCallXml(const RecentInvitationListEntry& entry)
{
    return writtenRecord(writeRecentInvitationListEntry, entry);
}

} // namespace ZvTestServer
