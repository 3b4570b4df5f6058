#include "tools/test_server/participation_handlers.h"

#include "common/text_utils/text_writer.h"
#include "protocols/zv_management_client_messages/directory_messages.h"
#include "tools/test_server/account_directory.h"
#include "tools/test_server/device_handlers.h"
#include "tools/test_server/guid_order.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

namespace ZvTestServer {

namespace {

template <typename Reader, typename Request>
bool readParticipationRequest(const XmlElement& payload, Request* out)
{
    Reader reader;
    payload.replay(&reader);
    return reader.getRequest(out);
}

} // namespace

// A conference the user's participation resource names.
struct JoinedConference
{
    ZvGuid m_instance;
    ZvGuid m_meetroom;
    std::string m_pubsubServer;
};

struct ParticipationService::State
{
    State(TestConferencingServer& server, const ConferencePublisher& publisher,
          const std::string& user, const std::string& serverJid)
        : m_server(server), m_publisher(publisher), m_user(user), m_serverJid(serverJid)
    {
    }

    ZvControlMessages::ResourceListEntry participation(const ZvGuid& active,
                                                       const JoinedConference& conference)
    {
        ZvControlMessages::ResourceListEntry entry;
        std::memset(&entry, 0, sizeof(entry));
        entry.m_type = ZvControlMessages::RESOURCE_TYPE_CONFERENCE_PARTICIPATION;
        entry.m_guid = active;
        ZvControlMessages::ConferenceParticipationParameters& p =
            entry.m_parameters.m_conferenceParticipation;
        p.m_conferenceGuid = conference.m_instance;
        p.m_meetroomGuid = conference.m_meetroom;
        std::strncpy(p.m_pubSubServer, conference.m_pubsubServer.c_str(),
                     sizeof(p.m_pubSubServer) - 1);
        p.m_canAddRemoveParticipants = true;
        return entry;
    }
    // Takes the lock; publishes the list and the participant (only sends on the server's own
    // thread).
    // The list is taken as it is when sent: the test and the request handlers publish it from
    // two threads, and the later publication must carry the later list.
    bool publishList()
    {
        return DeviceScript::publishCurrentResources(m_server, m_user, [this] {
            std::lock_guard<std::mutex> lock(m_mutex);
            return DeviceScript::resourceListItem(m_serverJid, m_entries);
        });
    }
    void publishParticipant(const ZvGuid& active, const ZvGuid& instance,
                            ZvManagementClientMessages::PARTICIPANT_STATE state =
                                ZvManagementClientMessages::PARTICIPANT_STATE_CONNECTED,
                            bool audioMuted = false)
    {
        ZvManagementClientMessages::ConferenceParticipantListEntry participant;
        const std::string jid = m_user + "@" + TestConferencingServer::domain();
        std::strncpy(participant.m_jid, jid.c_str(), sizeof(participant.m_jid) - 1);
        const std::string name = accountDisplayName(m_user);
        std::strncpy(participant.m_name, name.c_str(), sizeof(participant.m_name) - 1);
        participant.m_activeGuid = active;
        participant.m_state = state;
        participant.m_audioMuted = audioMuted;
        m_publisher.publishParticipant(instance, participant);
    }

    // The conference of a ringing participation (locked); false when none rings.
    bool ringingIn(const ZvGuid& active, ZvGuid* instance)
    {
        for (const auto& entry : m_entries) {
            const ZvControlMessages::ConferenceParticipationParameters& p =
                entry.m_parameters.m_conferenceParticipation;
            if (std::memcmp(entry.m_guid.bytes, active.bytes, sizeof(active)) == 0 && p.m_ringing) {
                *instance = p.m_conferenceGuid;
                return true;
            }
        }
        return false;
    }

    // Every entry is announced once its resource query is answered: each gets a description
    // version and the query's answer with it.
    void describe(ZvControlMessages::ResourceListEntry* entry)
    {
        zv_guid_generate(&entry->m_mediaDescriptionGuid);
        ZvControlMessages::ResourceQueryResponse answer;
        std::memset(&answer, 0, sizeof(answer));
        answer.m_version = entry->m_mediaDescriptionGuid;
        m_devices.setAnswers(entry->m_guid, {answer});
    }

    // The participation leaves the device list and its participant the conference's node; false
    // when there is no such participation.
    bool leave(const ZvGuid& active, ZvGuid* instance)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            auto it = std::find_if(m_entries.begin(), m_entries.end(),
                                   [&](const ZvControlMessages::ResourceListEntry& e) {
                                       return zv_guids_equal(&e.m_guid, &active);
                                   });
            if (it == m_entries.end())
                return false;
            *instance = it->m_parameters.m_conferenceParticipation.m_conferenceGuid;
            m_entries.erase(it);
        }
        publishList();
        m_publisher.retractParticipant(*instance, active);
        return true;
    }

    TestConferencingServer& m_server;
    DeviceScript m_devices;
    ConferencePublisher m_publisher;
    std::string m_user;
    std::string m_serverJid;
    std::mutex m_mutex;
    std::map<ZvGuid, JoinedConference, GuidLess> m_conferences; // by configured GUID
    std::vector<ZvControlMessages::ResourceListEntry> m_entries;
};

namespace {
typedef std::shared_ptr<ParticipationService::State> ParticipationStatePointer;

void join(const ParticipationStatePointer& state, RequestContext& context)
{
    ZvManagementClientMessages::CallConferenceRequest request;
    std::memset(&request, 0, sizeof(request));
    readParticipationRequest<ZvManagementClientMessages::CallConferenceRequestReader>(
        context.payload(), &request);
    ZvManagementClientMessages::CallConferenceResponse response;
    zv_guid_generate(&response.m_participantGuid);
    const ZvGuid active = response.m_participantGuid;
    JoinedConference conference;
    bool known;
    {
        std::lock_guard<std::mutex> lock(state->m_mutex);
        auto found = state->m_conferences.find(request.m_configuredGuid);
        known = found != state->m_conferences.end();
        if (known) {
            conference = found->second;
            state->m_entries.push_back(state->participation(active, conference));
            state->describe(&state->m_entries.back());
        }
    }
    if (!known) {
        context.fail(Xmpp::ERROR_CONDITION_ITEM_NOT_FOUND);
        return;
    }
    char payload[512];
    TextBuffer<char> buffer(payload, sizeof(payload));
    ZvManagementClientMessages::writeCallConferenceResponse(&buffer, &response);
    context.answer(std::string(buffer.getBuffer(), buffer.getLength()),
                   [state, active, conference] {
                       state->publishList();
                       state->publishParticipant(active, conference.m_instance);
                   });
}

void cancel(const ParticipationStatePointer& state, const RequestHandler& previous,
            RequestContext& context)
{
    if (previous)
        previous(context);
    ZvControlMessages::ResourceCancelRequest request;
    std::memset(&request, 0, sizeof(request));
    readParticipationRequest<ZvControlMessages::ResourceCancelRequestReader>(context.payload(),
                                                                             &request);
    if (!previous)
        context.answer();
    ZvGuid instance;
    state->leave(request.m_guid, &instance);
}
} // namespace

ParticipationService::ParticipationService(TestConferencingServer& server,
                                           const ConferencePublisher& publisher,
                                           const std::string& user, const std::string& serverJid)
    : m_state(std::make_shared<State>(server, publisher, user, serverJid))
{
}

void ParticipationService::addConference(const ZvGuid& configured, const ZvGuid& instance,
                                         const ZvGuid& meetroom, const std::string& pubsubServer)
{
    std::lock_guard<std::mutex> lock(m_state->m_mutex);
    m_state->m_conferences[configured] = {instance, meetroom, pubsubServer};
}

void ParticipationService::install(ServerBehaviour& behaviour) const
{
    ParticipationStatePointer state = m_state;
    state->m_devices.install(behaviour);
    behaviour.m_handlers["callConference"] = [state](RequestContext& c) { join(state, c); };
    RequestHandler previous = behaviour.m_handlers["resourceCancel"];
    behaviour.m_handlers["resourceCancel"] = [state, previous](RequestContext& c) {
        cancel(state, previous, c);
    };
}

ZvGuid ParticipationService::ring(const ZvGuid& instance, const ZvGuid& meetroom,
                                  const std::string& pubsubServer, const std::string& inviterJid,
                                  const std::string& inviterName, const ZvGuid* given)
{
    ZvGuid active;
    if (given)
        active = *given;
    else
        zv_guid_generate(&active);
    {
        std::lock_guard<std::mutex> lock(m_state->m_mutex);
        ZvControlMessages::ResourceListEntry entry =
            m_state->participation(active, {instance, meetroom, pubsubServer});
        ZvControlMessages::ConferenceParticipationParameters& p =
            entry.m_parameters.m_conferenceParticipation;
        p.m_ringing = true;
        m_state->describe(&entry);
        std::strncpy(p.m_inviterJid, inviterJid.c_str(), sizeof(p.m_inviterJid) - 1);
        std::strncpy(p.m_inviterName, inviterName.c_str(), sizeof(p.m_inviterName) - 1);
        m_state->m_entries.push_back(entry);
    }
    m_state->publishList();
    return active;
}

bool ParticipationService::answered(const ZvGuid& active)
{
    ZvGuid instance;
    bool found = false;
    {
        std::lock_guard<std::mutex> lock(m_state->m_mutex);
        for (auto& entry : m_state->m_entries) {
            ZvControlMessages::ConferenceParticipationParameters& p =
                entry.m_parameters.m_conferenceParticipation;
            if (std::memcmp(entry.m_guid.bytes, active.bytes, sizeof(active)) == 0 && p.m_ringing) {
                p.m_ringing = false;
                m_state->describe(&entry);
                instance = p.m_conferenceGuid;
                found = true;
            }
        }
    }
    if (!found)
        return false;
    m_state->publishList();
    m_state->publishParticipant(active, instance);
    return true;
}

bool ParticipationService::left(const ZvGuid& active, ZvGuid* instance)
{
    return m_state->leave(active, instance);
}

bool ParticipationService::ringingShown(const ZvGuid& active)
{
    ZvGuid instance;
    {
        std::lock_guard<std::mutex> lock(m_state->m_mutex);
        if (!m_state->ringingIn(active, &instance))
            return false;
    }
    m_state->publishParticipant(active, instance,
                                ZvManagementClientMessages::PARTICIPANT_STATE_RINGING);
    return true;
}

bool ParticipationService::audioMuted(const ZvGuid& active, bool muted)
{
    ZvGuid instance;
    bool found = false;
    {
        std::lock_guard<std::mutex> lock(m_state->m_mutex);
        for (const auto& entry : m_state->m_entries) {
            const ZvControlMessages::ConferenceParticipationParameters& p =
                entry.m_parameters.m_conferenceParticipation;
            if (std::memcmp(entry.m_guid.bytes, active.bytes, sizeof(active)) == 0 &&
                !p.m_ringing &&
                entry.m_type == ZvControlMessages::RESOURCE_TYPE_CONFERENCE_PARTICIPATION) {
                instance = p.m_conferenceGuid;
                found = true;
            }
        }
    }
    if (found)
        m_state->publishParticipant(active, instance,
                                    ZvManagementClientMessages::PARTICIPANT_STATE_CONNECTED, muted);
    return found;
}

bool ParticipationService::ringEnded(const ZvGuid& active, ZvGuid* instance)
{
    {
        std::lock_guard<std::mutex> lock(m_state->m_mutex);
        if (!m_state->ringingIn(active, instance))
            return false;
        auto& entries = m_state->m_entries;
        entries.erase(std::remove_if(entries.begin(), entries.end(),
                                     [&](const ZvControlMessages::ResourceListEntry& e) {
                                         return std::memcmp(e.m_guid.bytes, active.bytes,
                                                            sizeof(active)) == 0;
                                     }),
                      entries.end());
    }
    m_state->publishList();
    m_state->m_publisher.retractParticipant(*instance, active);
    return true;
}

void ParticipationService::ended(const ZvGuid& instance)
{
    std::vector<ZvGuid> gone;
    {
        std::lock_guard<std::mutex> lock(m_state->m_mutex);
        auto& entries = m_state->m_entries;
        for (auto it = entries.begin(); it != entries.end();) {
            const ZvGuid& conference = it->m_parameters.m_conferenceParticipation.m_conferenceGuid;
            if (std::memcmp(conference.bytes, instance.bytes, sizeof(instance)) == 0) {
                gone.push_back(it->m_guid);
                it = entries.erase(it);
            } else {
                ++it;
            }
        }
    }
    if (gone.empty())
        return;
    m_state->publishList();
    for (const ZvGuid& active : gone)
        m_state->m_publisher.retractParticipant(instance, active);
}

void ParticipationService::putResource(const ZvControlMessages::ResourceListEntry& resource)
{
    ZvControlMessages::ResourceListEntry entry = resource;
    std::lock_guard<std::mutex> lock(m_state->m_mutex);
    m_state->describe(&entry);
    for (auto& known : m_state->m_entries)
        if (std::memcmp(known.m_guid.bytes, entry.m_guid.bytes, sizeof(entry.m_guid)) == 0) {
            known = entry;
            return;
        }
    m_state->m_entries.push_back(entry);
}

bool ParticipationService::removeResource(const ZvGuid& activeGuid)
{
    std::lock_guard<std::mutex> lock(m_state->m_mutex);
    for (auto it = m_state->m_entries.begin(); it != m_state->m_entries.end(); ++it)
        if (std::memcmp(it->m_guid.bytes, activeGuid.bytes, sizeof(activeGuid)) == 0) {
            m_state->m_entries.erase(it);
            return true;
        }
    return false;
}

bool ParticipationService::publish()
{
    return m_state->publishList();
}

std::vector<ZvControlMessages::ResourceListEntry> ParticipationService::entries() const
{
    std::lock_guard<std::mutex> lock(m_state->m_mutex);
    return m_state->m_entries;
}

} // namespace ZvTestServer
