#include "client_core/models/server_object_events.h"

#include "client_core/models/meetroom.h"
#include "common/text_utils/zv_string.h"

#include <cstring>

namespace ClientCore {
namespace Models {

ServerObjectEventInfoChanged::ServerObjectEventInfoChanged()
    : ServerObjectEvent(SERVER_OBJECT_EVENT_INFO_CHANGED), m_hasName(false),
      m_hasSipParameters(false), m_sip()
{
    m_name[0] = 0;
}

ServerObjectEventInfoChanged::ServerObjectEventInfoChanged(const char* name)
    : ServerObjectEventInfoChanged()
{
    m_hasName = true;
    zv_string_copy(m_name, sizeof(m_name), name ? name : "");
}

ServerObjectEventConferenceParametersChanged::ServerObjectEventConferenceParametersChanged(
    const ZvControlMessages::ConferenceParticipationParameters* parameters)
    : ServerObjectEvent(SERVER_OBJECT_EVENT_CONFERENCE_PARAMETERS_CHANGED)
{
    if (parameters)
        m_parameters = *parameters;
    else
        std::memset(&m_parameters, 0, sizeof(m_parameters));
}

ServerObjectEventConferenceLookupAlreadyKnown::ServerObjectEventConferenceLookupAlreadyKnown(
    ServerObject* other)
    : ServerObjectEvent(SERVER_OBJECT_EVENT_CONFERENCE_LOOKUP_ALREADY_KNOWN), m_object(other)
{
    referenceModelImpl(m_object, __FILE__, __LINE__);
}

ServerObjectEventConferenceLookupAlreadyKnown::~ServerObjectEventConferenceLookupAlreadyKnown()
{
    releaseModelImpl(m_object, __FILE__, __LINE__);
}

// The meetroom-association event of server objects: it holds a reference on the meetroom it names.
ServerObjectEventMeetRoomAssociationChanged::ServerObjectEventMeetRoomAssociationChanged(
    MeetRoom* meetroom)
    : ServerObjectEvent(SERVER_OBJECT_EVENT_MEETROOM_ASSOCIATION_CHANGED), m_meetRoom(meetroom)
{
    referenceModelImpl(m_meetRoom, __FILE__, __LINE__);
}

ServerObjectEventMeetRoomAssociationChanged::~ServerObjectEventMeetRoomAssociationChanged()
{
    releaseModelImpl(m_meetRoom, __FILE__, __LINE__);
}

} // namespace Models
} // namespace ClientCore
