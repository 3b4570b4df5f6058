// A meetroom participant's place in its meetroom: it enters the room's member set when made and
// leaves it when it goes; removing the participant from the room is a request to the server.
#include "client_core/models/meetroom_participant.h"

#include "client_core/models/contact.h"
#include "client_core/models/events_lock.h"
#include "client_core/models/meetroom.h"
#include "client_core/models/model_hub.h"
#include "client_core/zv_control/meetroom_requests.h"
#include "protocols/xmpp/xmpp_client.h"

namespace ClientCore {
namespace Models {

MeetRoomParticipant::MeetRoomParticipant(ModelHub* user, const CreateAttributes* attributes)
    : Model(user, false), m_contact(attributes->contact), m_member(false), m_administrator(false),
      m_invited(false), m_meetRoom(attributes->meetroom)
{
    m_name[0] = 0;
    m_contact->signalReference(this, __FILE__, __LINE__);
    m_meetRoom->signalReference(this, __FILE__, __LINE__);
    m_meetRoom->m_members.insert(this);
    m_contact->addedToMeetroom(this);
}

MeetRoomParticipant::~MeetRoomParticipant()
{
    iMustHaveEventsMutexLocked();
    m_meetRoom->m_members.erase(this);
    if (m_meetRoom->m_localMembership == this)
        m_meetRoom->m_localMembership = nullptr;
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
        EventsLock lock(user->m_eventsMutex);
        ContactMethod* method = m_contact->getContactMethod(CONTACT_METHOD_TYPE_XMPP);
        if (!method)
            return;
        address = method->getAddress();
        guid = *m_meetRoom->getGuid();
    }
    const std::string server = user->managementServer();
    ZvControl::removeMeetroomMember(&guid, address.c_str(), nullptr, user->m_xmppClient,
                                    server.c_str());
}

} // namespace Models
} // namespace ClientCore
