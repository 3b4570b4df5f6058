// A participation's place on its call's participant list: made, it takes its contact and call and
// enters the list's set; gone, it leaves them; and the list says whether it is in the call.
#include "client_core/models/call_participation.h"

#include "client_core/models/call.h"
#include "client_core/models/contact.h"
#include "client_core/models/participant_list.h"

namespace ClientCore {
namespace Models {

CallParticipation::CallParticipation(ModelHub* user, const CreateAttributes* attributes)
    : Model(user, false), m_contact(attributes->contact),
      m_contactMethod(attributes->contactMethod), m_call(attributes->call),
      m_participantList(attributes->participantList)
{
    if (attributes->guid)
        m_guid = *attributes->guid;
    else
        zv_guid_clear(&m_guid);
    m_uid = zv_guid_to_numeric(&m_guid);
    if (m_contact) {
        m_contact->signalReference(this, __FILE__, __LINE__);
        m_contact->addedToCallParticipation(this);
    }
    if (m_call)
        m_call->signalReference(this, __FILE__, __LINE__);
    if (m_participantList)
        m_participantList->m_participants.insert(this);
}

CallParticipation::~CallParticipation()
{
    if (m_contact) {
        m_contact->removedFromCallParticipation(this);
        m_contact->signalRelease(this, __FILE__, __LINE__);
    }
    if (m_call)
        m_call->signalRelease(this, __FILE__, __LINE__);
    if (m_participantList)
        m_participantList->m_participants.erase(this);
}

bool CallParticipation::isInCall() const
{
    if (!m_call || !m_participantList)
        return false;
    return m_participantList->isInCall(this);
}

} // namespace Models
} // namespace ClientCore
