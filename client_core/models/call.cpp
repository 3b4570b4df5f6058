// What the server's lists tell the call, its queries and its debug text; its construction, its
// parts and the events that change them are in call_parts.cpp, its requests in call_requests.cpp.
#include "client_core/models/call.h"

#include "client_core/models/call_text.h"
#include "client_core/models/events_lock.h"
#include "client_core/models/model_hub.h"
#include "client_core/models/server_object_events.h"
#include "client_core/zv_control/conference_list.h"
#include "client_core/zv_control/device_list_interface.h"
#include "common/text_utils/text_writer.h"
#include "common/zv_timer/zv_timer.h"

#include <cstring>

namespace ClientCore {
namespace Models {

namespace {
const char* stateText(Call::CALL_STATE state)
{
    static const char* const texts[] = {
        "  Creating\n", "  Failed to create\n", "  Inactive\n", "  Active\n",
        "  Invited\n",  "  In call\n",          "  On hold\n",  "  Ended\n"};
    return static_cast<unsigned>(state) < 8 ? texts[state] : "";
}
} // namespace

const std::string& Call::getModelName() const
{
    static const std::string name("Call");
    return name;
}

void Call::writeDebug(TextWriter* writer) const
{
    char name[256];
    getDisplayName(name, sizeof(name));
    writer->printf("  %s\n", name);
    if (getModelHub()->m_activeCall == this)
        writer->printf("  Active call\n");
    else if (m_shouldBeActiveCall)
        writer->printf("  Should be active call\n");
    else if (m_maintainingOnHold)
        writer->printf("  Maintaining on hold\n");
    if (m_creating)
        writer->printf("  Attempting to create\n");
    if (m_joiningConference)
        writer->printf("  Attempting to join\n");
    writer->printf("%s", stateText(m_state));
    writer->printf("  Server call\n");
    if (m_meetRoom)
        writer->printf("  Part of meetroom %p\n", static_cast<void*>(m_meetRoom));
    else
        writer->printf("  MeetRoom GUID %G\n", &m_meetroomGuid);
    writer->printf("  Instance guid:   %G\n", &m_instanceGuid);
    ServerObject::writeDebug(writer);
    if (leaveWillEndConference())
        writer->printf("  Leaving will end conference\n");
    else
        writer->printf("  Conference will continue after leaving\n");
    if (shouldAlertUser())
        writer->printf("  Alerting the user!\n");
    writeMediaDebug(writer);
}

bool Call::getDisplayName(char* out, unsigned long size) const
{
    if (m_name[0]) {
        copyText(out, size, m_name);
        return true;
    }
    writeDisplayNameFromParticipantList(out, size);
    return false;
}

void Call::writeDisplayNameFromNames(const std::vector<std::string>& names, const char* inviterName,
                                     char* out, unsigned long size)
{
    if (size == 0)
        return;
    out[0] = 0;
    unsigned long written = 0;
    // Appends as much of text as fits, always terminated.
    auto append = [&](const char* text) {
        const unsigned long room = size - 1 - written;
        const unsigned long length = std::min<unsigned long>(std::strlen(text), room);
        std::memcpy(out + written, text, length);
        written += length;
        out[written] = 0;
    };
    for (const std::string& name : names) {
        if (name.empty())
            continue;
        const unsigned long spaceLeft = size - written;
        if (name.size() < spaceLeft + 2) {
            if (written > 0)
                append(", ");
            append(name.c_str());
        } else {
            append("...");
        }
    }
    if (written > 0)
        return;
    if (inviterName && inviterName[0]) {
        const std::string text = std::string("Invitation from ") + inviterName;
        append(text.c_str());
    } else {
        append("Empty call");
    }
}

const CallPictureParameters* Call::getPictureParameters() const
{
    return m_meetRoom ? nullptr : &m_pictureParameters;
}

void Call::updatePictureParameters(Contact* a, Contact* b, Contact* c)
{
    if (m_pictureParameters.isMeetroomCall)
        return;
    m_pictureParameters.contacts[0] = a;
    m_pictureParameters.contacts[1] = b;
    m_pictureParameters.contacts[2] = c;
}

void Call::updateMeetroomPictureParameters()
{
    if (!m_pictureParameters.isMeetroomCall)
        return;
    m_pictureParameters.meetroom = meetRoomPictureParameters(m_name);
}

void Call::getInviterName(char* out, unsigned long size) const
{
    copyText(out, size, m_participation.m_inviterName);
}

Contact* Call::getInviter() const
{
    ModelHub* user = getModelHub();
    EventsLock lock(user->m_eventsMutex);
    if (!m_participation.m_inviterJid[0])
        return nullptr;
    return user->findContact(CONTACT_METHOD_TYPE_XMPP, m_participation.m_inviterJid, 0, nullptr);
}

bool Call::canEndConference() const
{
    return m_state >= CALL_STATE_IN_CALL && m_participation.m_canEndConference;
}

bool Call::isAudioRemotelyBlocked(unsigned long long* since) const
{
    if (since)
        *since = m_audioBlockedSince;
    return m_participation.m_mutedAudioRx;
}

bool Call::isVideoRemotelyBlocked(unsigned long long* since) const
{
    if (since)
        *since = m_videoBlockedSince;
    return m_participation.m_mutedVideoRx;
}

// What the server's lists say.

void Call::update(const ZvControl::ConferenceListEntryInterface* entry)
{
    iMustHaveEventsMutexLocked();
    ZvGuid guid;
    if (entry->getConfiguredGuid(&guid))
        setConfiguredGuid(&guid);
    if (!entry->getInstanceGuid(&m_instanceGuid))
        zv_guid_clear(&m_instanceGuid);
    setState();
    char name[256];
    name[0] = 0;
    entry->getName(name, sizeof(name));
    entry->getPubsubServerAddress(m_pubsubServer, sizeof(m_pubsubServer));
    ZvGuid meetroomGuid;
    if (entry->getMeetRoomGuid(&meetroomGuid)) {
        m_meetroomGuid = meetroomGuid;
        m_pictureParameters.isMeetroomCall = true;
        MeetRoom* meetroom = getModelHub()->findMeetroomByGuid(&meetroomGuid);
        if (meetroom != m_meetRoom)
            setMeetRoom(meetroom);
        updateMeetroomPictureParameters();
    } else {
        m_pictureParameters.isMeetroomCall = false;
        setMeetRoom(nullptr);
    }
    pushEvent(new ServerObjectEventInfoChanged(name), __FILE__, __LINE__);
}

void Call::setConferenceInstanceGuid(const ZvGuid* guid)
{
    iMustHaveEventsMutexLocked();
    if (guid)
        m_instanceGuid = *guid;
    else
        zv_guid_clear(&m_instanceGuid);
    setState();
}

void Call::updateDeviceList(const ZvControl::DeviceListEntryInterface* entry, bool isUpdate)
{
    iMustHaveEventsMutexLocked();
    ServerObject::updateDeviceList(entry, isUpdate);
    m_meetroomGuid = entry->getMeetRoomGuid();
    m_pictureParameters.isMeetroomCall = !zv_guid_null(&m_meetroomGuid);
    entry->getPubsubServerAddress(m_pubsubServer, sizeof(m_pubsubServer));
    m_pubsubServer[sizeof(m_pubsubServer) - 1] = 0;
    ZvGuid instance;
    if (entry->getInstanceGuid(&instance) && !zv_guid_null(&instance) &&
        !sameGuid(&instance, &m_instanceGuid))
        m_instanceGuid = instance;
    ZvControlMessages::ConferenceParticipationParameters parameters;
    std::memset(&parameters, 0, sizeof(parameters));
    entry->getConferenceParameters(&parameters);
    if (isUpdate) {
        pushEvent(new ServerObjectEventConferenceParametersChanged(&parameters), __FILE__,
                  __LINE__);
        setState();
    } else {
        m_participation = parameters;
        const unsigned long long now = zv_timer_now();
        m_audioBlockedSince = parameters.m_mutedAudioRx ? now : 0;
        m_videoBlockedSince = parameters.m_mutedVideoRx ? now : 0;
        updateMeetroomPictureParameters();
    }
}

void Call::removeDeviceList(const ZvControl::DeviceListEntryInterface* entry)
{
    iMustHaveEventsMutexLocked();
    ServerObject::removeDeviceList(entry);
    if (!findActiveGuid(nullptr, false) && zv_guid_null(&m_configuredGuid)) {
        zv_guid_clear(&m_instanceGuid);
        setState();
    }
    pushEvent(new ServerObjectEventConferenceParametersChanged(nullptr), __FILE__, __LINE__);
}

void Call::setMeetRoom(MeetRoom* meetroom)
{
    iMustHaveEventsMutexLocked();
    pushEvent(new ServerObjectEventMeetRoomAssociationChanged(meetroom), __FILE__, __LINE__);
}

void Call::infoReceived(const ZvManagementClientMessages::ConferenceInfo* info)
{
    EventsLock lock(getModelHub()->m_eventsMutex);
    pushEvent(new ServerObjectEventConferenceInfoChanged(*info), __FILE__, __LINE__);
}

void Call::sessionEnded()
{
    iMustHaveEventsMutexLocked();
    clearConferenceJoinActiveGuids();
    if (m_createdHere && !m_onConferenceList) {
        zv_guid_clear(&m_configuredGuid);
        zv_guid_clear(&m_instanceGuid);
        m_shouldBeActiveCall = false;
        m_sessionEnded = true;
    }
    setState();
}

void Call::publishActiveCall(const ZvGuid* guid)
{
    iMustNotHaveEventsMutexLocked();
    if (ClientCore::Xmpp::ClientStateInterface* state = getModelHub()->m_clientState)
        state->setActiveCall(guid);
}

} // namespace Models
} // namespace ClientCore
