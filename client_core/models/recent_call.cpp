// A recent call: built from one item of the user's recent-calls node; participants become
// contacts (the user's own entries are dropped), and the conference is found again through the
// configured GUID.
#include "client_core/models/recent_call.h"

#include "client_core/models/activity_list.h"
#include "client_core/models/contact.h"
#include "client_core/models/events_lock.h"
#include "client_core/models/meetroom.h"
#include "client_core/models/model_hub.h"
#include "common/text_utils/text_writer.h"
#include "common/text_utils/zv_printf.h"
#include "common/text_utils/zv_string.h"

#include <algorithm>
#include <cstring>

namespace ClientCore {
namespace Models {

namespace {
void copyRecentText(char* out, unsigned long size, const std::string& text)
{
    if (size == 0)
        return;
    const size_t n = std::min<size_t>(text.size(), size - 1);
    std::memcpy(out, text.data(), n);
    out[n] = 0;
}

std::string boundedText(const char* text, size_t capacity)
{
    return std::string(text, strnlen(text, capacity));
}
} // namespace

RecentCall::RecentCall(ModelHub* user, const CreateAttributes* attributes)
    : Model(user, false), m_accepted(false), m_direction(0), m_startTime(0), m_endTime(0),
      m_participantCount(0), m_anyParticipantsAccepted(false), m_oneToOne(false),
      m_addedToContacts(false)
{
    zv_guid_clear(&m_configuredGuid);
    std::memset(&m_pictureParameters, 0, sizeof(m_pictureParameters));
    if (!attributes || !attributes->entry)
        return;
    using Entry = ZvManagementClientMessages::RecentInvitationListEntry;
    const Entry* entry = attributes->entry;
    if (attributes->itemId)
        m_id = attributes->itemId;
    m_configuredGuid = entry->m_configuredGuid;
    m_conferenceUri = boundedText(entry->m_conferenceUri, sizeof(entry->m_conferenceUri));
    m_name = boundedText(entry->m_name, sizeof(entry->m_name));
    m_accepted = entry->m_accepted;
    m_direction = entry->m_direction;
    m_startTime = entry->m_inviteTime.m_time;
    m_endTime = entry->m_leaveTime.m_time;
    m_participantCount = entry->m_numParticipants;
    const uint32_t count = std::min<uint32_t>(entry->m_participantCount, Entry::MAX_PARTICIPANTS);
    const bool oneToOne = entry->m_numParticipants == 2;
    for (uint32_t i = 0; i < count; ++i) {
        const ZvManagementClientMessages::RecentInvitationParticipant& p = entry->m_participants[i];
        const int uriType = p.m_uriType;
        const CONTACT_METHOD_TYPE type = uriType >= 1 && uriType <= 4
                                             ? static_cast<CONTACT_METHOD_TYPE>(uriType)
                                             : CONTACT_METHOD_TYPE_UNKNOWN;
        // From the record: a participant left out below still took the call.
        m_anyParticipantsAccepted |= p.m_everConnected;
        const std::string name = boundedText(p.m_name, sizeof(p.m_name));
        const std::string uri = boundedText(p.m_uri, sizeof(p.m_uri));
        Contact* contact =
            user->findOrCreateContact({this, __FILE__, __LINE__}, type, uri.c_str(), 0,
                                      CONTACT_METHOD_SOURCE_PARTICIPANT, nullptr, name.c_str());
        // A URI that gives no contact (an invalid JID, say) leaves the participant out rather
        // than storing a null contact that the views and the activity list would dereference.
        if (!contact) {
            zv_printf("Recent call participant without a contact left out\n");
            continue;
        }
        if (contact->isLocal()) {
            contact->signalRelease(this, __FILE__, __LINE__);
            if (m_participantCount > 0)
                --m_participantCount;
            continue;
        }
        m_participants.push_back({contact, name, p.m_everConnected});
    }
    m_oneToOne = oneToOne;
    computePictureParameters();
}

void RecentCall::addToContacts()
{
    iMustHaveEventsMutexLocked();
    if (m_addedToContacts)
        return;
    m_addedToContacts = true;
    for (RecentCallParticipant& participant : m_participants)
        participant.contact->addedToRecents(this, m_oneToOne);
}

RecentCall::~RecentCall()
{
    ZV_ASSERT(m_activityListItems.empty());
    for (RecentCallParticipant& participant : m_participants) {
        if (m_addedToContacts)
            participant.contact->removedFromRecents(this);
        participant.contact->signalRelease(this, __FILE__, __LINE__);
    }
}

const std::string& RecentCall::getModelName() const
{
    static const std::string name("RecentCall");
    return name;
}

void RecentCall::computePictureParameters()
{
    // Slot order as a call's picture: first, then third, then second.
    static const int slots[3] = {0, 2, 1};
    int taken = 0;
    for (const RecentCallParticipant& participant : m_participants) {
        if (taken == 3)
            break;
        if (participant.contact->isLocal())
            continue;
        m_pictureParameters.contacts[slots[taken++]] = participant.contact;
    }
}

const CallPictureParameters* RecentCall::getPictureParameters() const
{
    return m_participants.empty() ? nullptr : &m_pictureParameters;
}

Contact* RecentCall::getContact() const
{
    return m_participants.size() == 1 ? m_participants.front().contact : nullptr;
}

Call* RecentCall::getCall() const
{
    if (zv_guid_null(&m_configuredGuid))
        return nullptr;
    ModelHub* user = getModelHub();
    ServerObject* object = user->findCallEntryByConfiguredGuid(&m_configuredGuid);
    if (!object || object->getObjectType() != ServerObject::OBJECT_TYPE_CALL)
        return nullptr;
    return static_cast<Call*>(object);
}

MeetRoom* RecentCall::getMeetRoom() const
{
    Call* call = getCall();
    return call ? call->getMeetRoom() : nullptr;
}

bool RecentCall::getConfiguredGuid(ZvGuid* out, char* uri, unsigned long size) const
{
    if (out)
        *out = m_configuredGuid;
    if (uri)
        copyRecentText(uri, size, m_conferenceUri);
    return !zv_guid_null(&m_configuredGuid);
}

bool RecentCall::getDisplayName(char* out, unsigned long size) const
{
    if (!m_name.empty()) {
        copyRecentText(out, size, m_name);
        return true;
    }
    if (m_participants.empty()) {
        copyRecentText(out, size, "Empty conference");
        return true;
    }
    std::string text = m_participants.front().name;
    if (m_participantCount >= 2)
        text += " + " + std::to_string(m_participantCount - 1);
    copyRecentText(out, size, text);
    return true;
}

unsigned RecentCall::enumerateParticipants(RecentCallEnumerator* enumerator) const
{
    if (enumerator)
        for (const RecentCallParticipant& participant : m_participants)
            enumerator->participant(&participant);
    return static_cast<unsigned>(m_participants.size());
}

bool RecentCall::matchesSearchString(const char* text) const
{
    if (Call* call = getCall())
        if (call->matchesSearchString(text))
            return true;
    for (const RecentCallParticipant& participant : m_participants)
        if (participant.contact->matchesSearchString(text))
            return true;
    return text && zv_string_compare_case_insensitive(m_name.c_str(), text) == 0;
}

bool RecentCall::isEqual(const RecentCall* other) const
{
    if (!zv_guid_null(&m_configuredGuid))
        return zv_guids_equal(&m_configuredGuid, &other->m_configuredGuid);
    if (m_participants.size() != other->m_participants.size())
        return false;
    for (const RecentCallParticipant& mine : m_participants) {
        auto found = std::find_if(
            other->m_participants.begin(), other->m_participants.end(),
            [&](const RecentCallParticipant& theirs) { return theirs.contact == mine.contact; });
        if (found == other->m_participants.end())
            return false;
    }
    return true;
}

void RecentCall::addedToActivityListItem(ActivityListItem* item)
{
    iMustHaveEventsMutexLocked();
    ZV_ASSERT(m_activityListItems.find(item) == m_activityListItems.end());
    m_activityListItems.insert(item);
}

void RecentCall::removedFromActivityListItem(ActivityListItem* item)
{
    iMustHaveEventsMutexLocked();
    ZV_ASSERT(m_activityListItems.erase(item) == 1);
}

void RecentCall::infoChanged()
{
    iMustHaveEventsMutexLocked();
    pushEventImpl(new RecentCallEvent(RecentCallEvent::RecentCallEventInfoChanged), __FILE__,
                  __LINE__);
}

void RecentCall::writeDebug(TextWriter* writer) const
{
    Model::writeDebug(writer);
    writer->printf("  Conference GUID %G\n", &m_configuredGuid);
    writer->printf("  Dialled URI: %s\n", m_conferenceUri.c_str());
    for (ActivityListItem* item : m_activityListItems)
        writer->printf("  ActivityListItem %p\n", static_cast<void*>(item));
    for (const RecentCallParticipant& participant : m_participants)
        writer->printf("  %s: %p %s\n", participant.name.c_str(),
                       static_cast<void*>(participant.contact),
                       participant.everConnected ? "connected" : "never connected");
    writer->printf("  Answered: %u\n", m_accepted ? 1u : 0u);
    writer->printf("  Direction: %u\n", m_direction);
    writer->printf("  Start time: %u\n", static_cast<unsigned>(m_startTime));
    writer->printf("  End time: %u\n", static_cast<unsigned>(m_endTime));
}

// The recent call's events as the UI thread takes them: a change of its info is told to the hub's
// activity list while the call is on one of the list's items.
RecentCallEvent* RecentCall::processEvent()
{
    ModelHub* user = getModelHub();
    EventsLock lock(user->eventsMutex());
    RecentCallEvent* event = popEvent<RecentCallEvent>();
    if (!event || event->getType() != RecentCallEvent::RecentCallEventInfoChanged)
        return event;
    if (!m_activityListItems.empty())
        if (ActivityList* activities = user->getActivityList())
            activities->recentCallInfoChanged(this);
    return event;
}

} // namespace Models
} // namespace ClientCore
