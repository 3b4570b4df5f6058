// The hub's own events (ModelEvent codes 1 to 20). Each is queued with the events mutex held
// and taken off by UserModels::processEvent on the UI thread. Events that point at models
// reference them while they live.
#pragma once

#include "client_core/models/model.h"
#include "common/zv_random/zv_guid.h"
#include "protocols/zv_management_client_messages/hello_messages.h"
#include "protocols/zv_management_client_messages/resource_connection_parameters.h"

#include <string>

namespace ClientCore {
namespace Models {

class Call;
class LocalVideoSource;
class PairingSession;
class ServerObject;
class SipEndpoint;

enum USER_MODELS_EVENT {
    USER_MODELS_EVENT_ACTIVE_ENDPOINT_CHANGED = 1,
    USER_MODELS_EVENT_ACTIVE_CALL_CHANGED = 2,
    USER_MODELS_EVENT_ACTIVE_PAIRING_SESSION_CHANGED = 3,
    USER_MODELS_EVENT_LOCAL_SOURCE_PRESENTED = 4,
    USER_MODELS_EVENT_AUDIO_MUTE_CHANGED = 5,
    USER_MODELS_EVENT_AUDIO_VOLUME_CHANGED = 6,
    USER_MODELS_EVENT_AUDIO_ECHO_STATUS_CHANGED = 7,
    USER_MODELS_EVENT_VIDEO_MUTE_CHANGED = 8,
    USER_MODELS_EVENT_CONNECTION_CREATED = 9,
    USER_MODELS_EVENT_CONNECTION_DESTROYED = 10,
    USER_MODELS_EVENT_NO_MANAGEMENT_SERVER = 11,
    USER_MODELS_EVENT_PRE_HELLO_TIMED_OUT = 12,
    USER_MODELS_EVENT_MANAGEMENT_SERVER_DISCOVERED = 13,
    USER_MODELS_EVENT_CONTROL_SERVER_DISCOVERED = 14,
    USER_MODELS_EVENT_USER_PROFILE_RECEIVED = 15,
    USER_MODELS_EVENT_KEEPALIVE_FAILURE = 16,
    USER_MODELS_EVENT_SERVER_STATUS = 17,
    USER_MODELS_EVENT_NO_MORE_MODELS = 18,
    USER_MODELS_EVENT_DESTROYED = 19,
    USER_MODELS_EVENT_MEETROOM_SERVER_CHANGED = 20,
};

// An event that holds a reference on one or two models for as long as it lives.
class ModelHoldingEvent : public ModelEvent
{
public:
    ModelHoldingEvent(int32_t type, Model* first, Model* second = nullptr)
        : ModelEvent(type), m_first(first), m_second(second)
    {
        referenceModelImpl(m_first, __FILE__, __LINE__);
        referenceModelImpl(m_second, __FILE__, __LINE__);
    }
    ~ModelHoldingEvent() override
    {
        releaseModelImpl(m_second, __FILE__, __LINE__);
        releaseModelImpl(m_first, __FILE__, __LINE__);
    }

protected:
    Model* m_first;
    Model* m_second;
};

class ActiveEndpointChangedEvent : public ModelHoldingEvent
{
public:
    ActiveEndpointChangedEvent(SipEndpoint* endpoint, bool endpointLost, bool setByThisClient);
    SipEndpoint* getEndpoint() const { return m_endpoint; }
    bool endpointLost() const { return m_endpointLost; }
    bool setByThisClient() const { return m_setByThisClient; }

private:
    SipEndpoint* m_endpoint;
    bool m_endpointLost;
    bool m_setByThisClient;
};

class ActiveCallChangedEvent : public ModelHoldingEvent
{
public:
    ActiveCallChangedEvent(Call* call, bool setByThisClient);
    Call* getCall() const { return m_call; }
    bool setByThisClient() const { return m_setByThisClient; }

private:
    Call* m_call;
    bool m_setByThisClient;
};

class ActivePairingSessionChangedEvent : public ModelHoldingEvent
{
public:
    ActivePairingSessionChangedEvent(PairingSession* session, bool set);
    PairingSession* getPairingSession() const { return m_session; }
    bool isSet() const { return m_set; }

private:
    PairingSession* m_session;
    bool m_set;
};

class LocalSourcePresentedEvent : public ModelHoldingEvent
{
public:
    explicit LocalSourcePresentedEvent(LocalVideoSource* source);
    LocalVideoSource* getSource() const { return m_source; }

private:
    LocalVideoSource* m_source;
};

class AudioMuteChangedEvent : public ModelEvent
{
public:
    explicit AudioMuteChangedEvent(int32_t status)
        : ModelEvent(USER_MODELS_EVENT_AUDIO_MUTE_CHANGED), m_status(status)
    {
    }
    int32_t getStatus() const { return m_status; }

private:
    int32_t m_status;
};

class VideoMuteChangedEvent : public ModelEvent
{
public:
    explicit VideoMuteChangedEvent(int32_t status)
        : ModelEvent(USER_MODELS_EVENT_VIDEO_MUTE_CHANGED), m_status(status)
    {
    }
    int32_t getStatus() const { return m_status; }

private:
    int32_t m_status;
};

class AudioVolumeChangedEvent : public ModelEvent
{
public:
    explicit AudioVolumeChangedEvent(uint8_t volume)
        : ModelEvent(USER_MODELS_EVENT_AUDIO_VOLUME_CHANGED), m_volume(volume)
    {
    }
    uint8_t getVolume() const { return m_volume; }

private:
    uint8_t m_volume;
};

class AudioEchoStatusChangedEvent : public ModelEvent
{
public:
    explicit AudioEchoStatusChangedEvent(bool echo)
        : ModelEvent(USER_MODELS_EVENT_AUDIO_ECHO_STATUS_CHANGED), m_echo(echo)
    {
    }
    bool getEcho() const { return m_echo; }

private:
    bool m_echo;
};

// A media connection between two server objects, created or destroyed.
class ConnectionEvent : public ModelHoldingEvent
{
public:
    ConnectionEvent(int32_t type, const ZvGuid& connection, ServerObject* source,
                    ServerObject* sink,
                    const ZvManagementClientMessages::ResourceConnectionParameters* parameters);
    const ZvGuid& getConnectionGuid() const { return m_connection; }
    ServerObject* getSource() const { return m_source; }
    ServerObject* getSink() const { return m_sink; }
    const ZvManagementClientMessages::ResourceConnectionParameters& getParameters() const
    {
        return m_parameters;
    }
    // True when the object is a resource.
    bool isConnectionSourceResource() const;
    bool isConnectionSinkResource() const;

private:
    ZvGuid m_connection;
    ServerObject* m_source;
    ServerObject* m_sink;
    ZvManagementClientMessages::ResourceConnectionParameters m_parameters;
};

class ConnectionCreatedEvent : public ConnectionEvent
{
public:
    ConnectionCreatedEvent(const ZvGuid& connection, ServerObject* source, ServerObject* sink,
                           const ZvManagementClientMessages::ResourceConnectionParameters* p)
        : ConnectionEvent(USER_MODELS_EVENT_CONNECTION_CREATED, connection, source, sink, p)
    {
    }
};

class ConnectionDestroyedEvent : public ConnectionEvent
{
public:
    ConnectionDestroyedEvent(const ZvGuid& connection, ServerObject* source, ServerObject* sink)
        : ConnectionEvent(USER_MODELS_EVENT_CONNECTION_DESTROYED, connection, source, sink, nullptr)
    {
    }
};

class NoManagementServerEvent : public ModelEvent
{
public:
    explicit NoManagementServerEvent(int32_t reason)
        : ModelEvent(USER_MODELS_EVENT_NO_MANAGEMENT_SERVER), m_reason(reason)
    {
    }
    int32_t getReason() const { return m_reason; }

private:
    int32_t m_reason;
};

class PreHelloTimedOutEvent : public ModelEvent
{
public:
    explicit PreHelloTimedOutEvent(int32_t reason)
        : ModelEvent(USER_MODELS_EVENT_PRE_HELLO_TIMED_OUT), m_reason(reason)
    {
    }
    int32_t getReason() const { return m_reason; }

private:
    int32_t m_reason;
};

class ManagementServerDiscoveredEvent : public ModelEvent
{
public:
    ManagementServerDiscoveredEvent(bool statusNodeChanged, uint32_t lastHelloTime,
                                    const std::string& lastHelloJid, uint32_t failedCount)
        : ModelEvent(USER_MODELS_EVENT_MANAGEMENT_SERVER_DISCOVERED),
          m_statusNodeChanged(statusNodeChanged), m_lastHelloTime(lastHelloTime),
          m_lastHelloJid(lastHelloJid), m_failedCount(failedCount)
    {
    }
    bool statusNodeChanged() const { return m_statusNodeChanged; }
    uint32_t getLastHelloTime() const { return m_lastHelloTime; }
    const std::string& getLastHelloJid() const { return m_lastHelloJid; }
    uint32_t getFailedCount() const { return m_failedCount; }

private:
    bool m_statusNodeChanged;
    uint32_t m_lastHelloTime;
    std::string m_lastHelloJid;
    uint32_t m_failedCount;
};

class ControlServerDiscoveredEvent : public ModelEvent
{
public:
    ControlServerDiscoveredEvent() : ModelEvent(USER_MODELS_EVENT_CONTROL_SERVER_DISCOVERED) {}
};

class UserProfileReceivedEvent : public ModelEvent
{
public:
    explicit UserProfileReceivedEvent(const ZvManagementClientMessages::UserProfile& profile)
        : ModelEvent(USER_MODELS_EVENT_USER_PROFILE_RECEIVED), m_profile(profile)
    {
    }
    const ZvManagementClientMessages::UserProfile& getProfile() const { return m_profile; }

private:
    ZvManagementClientMessages::UserProfile m_profile;
};

class KeepaliveFailureEvent : public ModelEvent
{
public:
    KeepaliveFailureEvent() : ModelEvent(USER_MODELS_EVENT_KEEPALIVE_FAILURE) {}
};

class ServerStatusEvent : public ModelEvent
{
public:
    explicit ServerStatusEvent(bool up) : ModelEvent(USER_MODELS_EVENT_SERVER_STATUS), m_up(up) {}
    bool isUp() const { return m_up; }

private:
    bool m_up;
};

class NoMoreModelsEvent : public ModelEvent
{
public:
    NoMoreModelsEvent() : ModelEvent(USER_MODELS_EVENT_NO_MORE_MODELS) {}
};

class DestroyedEvent : public ModelEvent
{
public:
    DestroyedEvent() : ModelEvent(USER_MODELS_EVENT_DESTROYED) {}
};

class MeetroomServerChangedEvent : public ModelEvent
{
public:
    MeetroomServerChangedEvent() : ModelEvent(USER_MODELS_EVENT_MEETROOM_SERVER_CHANGED) {}
};

} // namespace Models
} // namespace ClientCore
