// The events of server objects (codes 0 to 21; 18 is not used). Each is queued with the events
// mutex held and taken off by ServerObject::processEvent on the UI thread; an event that names
// another model references it while it lives.
#pragma once

#include "client_core/models/server_object.h"
#include "client_core/zv_control/shared_client_state.h"
#include "protocols/zv_control_messages/control_connection_parameters.h"
#include "protocols/zv_management_client_messages/configured_resource_messages.h"
#include "protocols/zv_management_client_messages/management_common_records.h"

#include <string>

namespace ClientCore {
namespace Models {

class MeetRoom;

enum SERVER_OBJECT_EVENT {
    SERVER_OBJECT_EVENT_MEDIA_STREAMS_CHANGED = 0,
    SERVER_OBJECT_EVENT_INFO_CHANGED = 1,
    SERVER_OBJECT_EVENT_MEETROOM_ASSOCIATION_CHANGED = 2,
    SERVER_OBJECT_EVENT_CONFERENCE_PARAMETERS_CHANGED = 3,
    SERVER_OBJECT_EVENT_CONFERENCE_INFO_CHANGED = 4,
    SERVER_OBJECT_EVENT_STATE_CHANGED = 5,
    SERVER_OBJECT_EVENT_CALL_PARTICIPATION_ADDED = 6,
    SERVER_OBJECT_EVENT_CALL_PARTICIPATION_REMOVED = 7,
    SERVER_OBJECT_EVENT_CALL_PARTICIPATION_MODIFIED = 8,
    SERVER_OBJECT_EVENT_SESSION_CONNECTED = 9,
    SERVER_OBJECT_EVENT_SESSION_FAILED = 10,
    SERVER_OBJECT_EVENT_MEDIA_FAILED = 11,
    SERVER_OBJECT_EVENT_RESOURCE_CREATION_STATUS = 12,
    SERVER_OBJECT_EVENT_RESOURCE_CONNECTION_STATUS = 13,
    SERVER_OBJECT_EVENT_ACTIVATE_FAILED = 14,
    SERVER_OBJECT_EVENT_OUTGOING_CALL_STATE_CHANGED = 15,
    SERVER_OBJECT_EVENT_CONFERENCE_LOOKUP_ALREADY_KNOWN = 16,
    SERVER_OBJECT_EVENT_AUTHENTICATION_FAILURE = 17,
    SERVER_OBJECT_EVENT_CUSTOM_INVITE_TEXT_CHANGED = 19,
    SERVER_OBJECT_EVENT_CUSTOM_INVITE_FAILURE = 20,
    SERVER_OBJECT_EVENT_BACKCHANNEL_REQUEST = 21,
};

class ServerObjectEventMediaStreamsChanged : public ServerObjectEvent
{
public:
    explicit ServerObjectEventMediaStreamsChanged(const ZvGuid* advertisingGuid)
        : ServerObjectEvent(SERVER_OBJECT_EVENT_MEDIA_STREAMS_CHANGED), m_advertisement()
    {
        if (advertisingGuid)
            m_advertisement.m_call = *advertisingGuid;
    }
    explicit ServerObjectEventMediaStreamsChanged(
        const ZvMediaMessagesV2::StreamAdvertisement& advertisement)
        : ServerObjectEvent(SERVER_OBJECT_EVENT_MEDIA_STREAMS_CHANGED),
          m_advertisement(advertisement)
    {
        if (m_advertisement.m_count > ZvMediaMessagesV2::StreamAdvertisement::MAX_STREAMS)
            m_advertisement.m_count = ZvMediaMessagesV2::StreamAdvertisement::MAX_STREAMS;
    }
    ZvMediaMessagesV2::StreamAdvertisement m_advertisement;
};

class ServerObjectEventInfoChanged : public ServerObjectEvent
{
public:
    // No name.
    ServerObjectEventInfoChanged();
    explicit ServerObjectEventInfoChanged(const char* name);
    bool m_hasName;
    char m_name[256];
    bool m_hasSipParameters;
    ZvManagementClientMessages::SipConnectionParameters m_sip;
};

class ServerObjectEventMeetRoomAssociationChanged : public ServerObjectEvent
{
public:
    explicit ServerObjectEventMeetRoomAssociationChanged(MeetRoom* meetroom);
    ~ServerObjectEventMeetRoomAssociationChanged() override;
    MeetRoom* m_meetRoom;
};

class ServerObjectEventConferenceParametersChanged : public ServerObjectEvent
{
public:
    // Null: all zero.
    explicit ServerObjectEventConferenceParametersChanged(
        const ZvControlMessages::ConferenceParticipationParameters* parameters);
    ZvControlMessages::ConferenceParticipationParameters m_parameters;
};

class ServerObjectEventConferenceInfoChanged : public ServerObjectEvent
{
public:
    explicit ServerObjectEventConferenceInfoChanged(
        const ZvManagementClientMessages::ConferenceInfo& info)
        : ServerObjectEvent(SERVER_OBJECT_EVENT_CONFERENCE_INFO_CHANGED), m_info(info)
    {
    }
    ZvManagementClientMessages::ConferenceInfo m_info;
};

// New and old value, filled in when applied (states, and outgoing call states).
class ServerObjectEventValueChanged : public ServerObjectEvent
{
public:
    explicit ServerObjectEventValueChanged(int32_t type)
        : ServerObjectEvent(type), m_newValue(0), m_oldValue(0)
    {
    }
    uint32_t m_newValue;
    uint32_t m_oldValue;
};

class ServerObjectEventStateChanged : public ServerObjectEventValueChanged
{
public:
    ServerObjectEventStateChanged()
        : ServerObjectEventValueChanged(SERVER_OBJECT_EVENT_STATE_CHANGED)
    {
    }
};

class ServerObjectEventOutgoingCallStateChanged : public ServerObjectEventValueChanged
{
public:
    ServerObjectEventOutgoingCallStateChanged()
        : ServerObjectEventValueChanged(SERVER_OBJECT_EVENT_OUTGOING_CALL_STATE_CHANGED)
    {
    }
};

// Codes 6, 7 and 8.
class ServerObjectEventCallParticipation : public ServerObjectEvent
{
public:
    ServerObjectEventCallParticipation(int32_t type, const ClientCore::Xmpp::ParticipationState& p)
        : ServerObjectEvent(type), m_participation(p)
    {
    }
    ClientCore::Xmpp::ParticipationState m_participation;
};

// Codes 9, 14 and 17: nothing carried.
class ServerObjectEventSimple : public ServerObjectEvent
{
public:
    explicit ServerObjectEventSimple(int32_t type) : ServerObjectEvent(type) {}
};

// Codes 10 and 20.
class ServerObjectEventCondition : public ServerObjectEvent
{
public:
    ServerObjectEventCondition(int32_t type, ::Xmpp::ERROR_CONDITION condition)
        : ServerObjectEvent(type), m_condition(condition)
    {
    }
    ::Xmpp::ERROR_CONDITION m_condition;
};

class ServerObjectEventMediaFailed : public ServerObjectEvent
{
public:
    explicit ServerObjectEventMediaFailed(bool fatal)
        : ServerObjectEvent(SERVER_OBJECT_EVENT_MEDIA_FAILED), m_fatal(fatal)
    {
    }
    bool m_fatal;
};

class ServerObjectEventConferenceLookupAlreadyKnown : public ServerObjectEvent
{
public:
    explicit ServerObjectEventConferenceLookupAlreadyKnown(ServerObject* other);
    ~ServerObjectEventConferenceLookupAlreadyKnown() override;
    ServerObject* m_object;
};

class ServerObjectEventCustomInviteTextChanged : public ServerObjectEvent
{
public:
    ServerObjectEventCustomInviteTextChanged(const std::string& text, uint64_t validity)
        : ServerObjectEvent(SERVER_OBJECT_EVENT_CUSTOM_INVITE_TEXT_CHANGED), m_text(text),
          m_validitySeconds(validity)
    {
    }
    std::string m_text;
    uint64_t m_validitySeconds;
};

class ServerObjectEventBackchannelRequest : public ServerObjectEvent
{
public:
    ServerObjectEventBackchannelRequest(const ZvGuid& stream, bool first, bool second)
        : ServerObjectEvent(SERVER_OBJECT_EVENT_BACKCHANNEL_REQUEST), m_streamGuid(stream),
          m_first(first), m_second(second), m_stream(nullptr)
    {
    }
    ZvGuid m_streamGuid;
    bool m_first;
    bool m_second;
    MediaStream* m_stream; // filled in when applied
};

} // namespace Models
} // namespace ClientCore
