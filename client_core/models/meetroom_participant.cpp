#include "client_core/models/meetroom_participant.h"

#include "client_core/models/contact.h"
#include "client_core/models/events_lock.h"
#include "client_core/models/meetroom.h"
#include "client_core/models/model_hub.h"
#include "client_core/zv_control/meetroom_requests.h"
#include "common/text_utils/text_writer.h"
#include "common/text_utils/zv_string.h"
#include "protocols/xmpp/xmpp_client.h"

#include <cstring>

namespace ClientCore {
namespace Models {

MeetRoomParticipantEventInfoChanged::MeetRoomParticipantEventInfoChanged(bool member,
                                                                         bool administrator,
                                                                         const char* name)
    : MeetRoomParticipantEvent(EVENT_TYPE_INFO_CHANGED), m_member(member),
      m_administrator(administrator)
{
    zv_string_copy(m_name, sizeof(m_name), name ? name : "");
}

const std::string& MeetRoomParticipant::getModelName() const
{
    static const std::string name("MeetRoomParticipant");
    return name;
}

void MeetRoomParticipant::writeDebug(TextWriter* writer) const
{
    Model::writeDebug(writer);
    char name[256];
    getDisplayName(name, sizeof(name));
    writer->printf("  Contact %p\n", static_cast<const void*>(m_contact));
    writer->printf("  MeetRoom %p\n", static_cast<const void*>(m_meetRoom));
    writer->printf("  Name: %s\n", name);
}

void MeetRoomParticipant::getDisplayName(char* out, unsigned long size) const
{
    if (!size)
        return;
    if (m_name[0])
        zv_string_copy(out, size, m_name);
    else
        m_contact->getDisplayName(out, size);
}

bool MeetRoomParticipant::isLocal() const
{
    return m_contact->isLocal();
}

void MeetRoomParticipant::setInitialInfo(const char* name, bool member, bool administrator)
{
    zv_string_copy(m_name, sizeof(m_name), name ? name : "");
    m_member = member;
    m_administrator = administrator;
}

void MeetRoomParticipant::pushInfoChanged(bool member, bool administrator, const char* name)
{
    iMustHaveEventsMutexLocked();
    pushEventImpl(new MeetRoomParticipantEventInfoChanged(member, administrator, name), __FILE__,
                  __LINE__);
}

MeetRoomParticipantEvent* MeetRoomParticipant::processEvent()
{
    ModelHub* user = getModelHub();
    for (;;) {
        MeetRoomParticipantEvent* event;
        {
            EventsLock lock(user->eventsMutex());
            event = popEvent<MeetRoomParticipantEvent>();
        }
        if (!event)
            return nullptr;
        bool changed = false;
        if (event->getType() == MeetRoomParticipantEvent::EVENT_TYPE_INFO_CHANGED) {
            auto* info = static_cast<MeetRoomParticipantEventInfoChanged*>(event);
            if (info->m_member != m_member) {
                m_member = info->m_member;
                changed = true;
            }
            if (info->m_administrator != m_administrator) {
                m_administrator = info->m_administrator;
                changed = true;
            }
            char name[256];
            zv_string_copy(name, sizeof(name), info->m_name);
            if (std::strcmp(name, m_name) != 0) {
                zv_string_copy(m_name, sizeof(m_name), name);
                changed = true;
            }
        }
        if (changed)
            return event;
        EventsLock lock(user->eventsMutex());
        delete event;
    }
}

// A meetroom participant's place in its meetroom: it enters the room's member set when made and
// leaves it when it goes; removing the participant from the room is a request to the server.
MeetRoomParticipant::MeetRoomParticipant(ModelHub* user, const CreateAttributes* attributes)
    : Model(user, false), m_contact(attributes->contact), m_member(false), m_administrator(false),
      m_invited(false), m_meetRoom(attributes->meetroom)
{
    m_name[0] = 0;
    m_contact->signalReference(this, __FILE__, __LINE__);
    m_meetRoom->signalReference(this, __FILE__, __LINE__);
    m_meetRoom->enterMember(this);
    m_contact->addedToMeetroom(this);
}

MeetRoomParticipant::~MeetRoomParticipant()
{
    iMustHaveEventsMutexLocked();
    m_meetRoom->leaveMember(this);
    m_contact->removedFromMeetroom(this);
    m_contact->signalRelease(this, __FILE__, __LINE__);
    m_meetRoom->signalRelease(this, __FILE__, __LINE__);
}

void MeetRoomParticipant::removeFromMeetRoom()
{
    ModelHub* user = getModelHub();
    std::string address;
    ZvGuid guid;
    {
        EventsLock lock(user->eventsMutex());
        ContactMethod* method = m_contact->getContactMethod(CONTACT_METHOD_TYPE_XMPP);
        if (!method)
            return;
        address = method->getAddress();
        guid = *m_meetRoom->getGuid();
    }
    const std::string server = user->managementServer();
    ZvControl::removeMeetroomMember(&guid, address.c_str(), nullptr, user->getXmppClient(),
                                    server.c_str());
}

} // namespace Models
} // namespace ClientCore
