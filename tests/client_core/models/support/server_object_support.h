// What the server-object, call and media-stream tests share: a scope that holds the hub's events
// mutex (the desktop's deletion bracket takes it), a scripted device-list entry, a probe server
// object that counts its hook, and helpers that play the UI for one model's queue.
#pragma once

#include "client_core/models/call.h"
#include "client_core/models/server_object.h"
#include "client_core/models/server_object_events.h"
#include "client_core/models/user_models.h"
#include "client_core/zv_control/device_list_interface.h"
#include "protocols/zv_control_messages/control_connection_parameters.h"
#include "protocols/zv_management_client_messages/resource_connection_messages.h"
#include "tests/client_core/models/support/test_desktop.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace modeltest {

// Holds the events mutex, as the hub does around list updates.
class HubLock
{
public:
    explicit HubLock(ClientCore::Models::Retirement* user) : m_user(user)
    {
        m_user->deletingObject();
    }
    ~HubLock() { m_user->doneDeletingObject(); }
    HubLock(const HubLock&) = delete;
    HubLock& operator=(const HubLock&) = delete;

private:
    ClientCore::Models::Retirement* m_user;
};

inline ZvGuid guidOf(unsigned char first)
{
    ZvGuid guid;
    std::memset(&guid, 0, sizeof(guid));
    guid.bytes[0] = first;
    guid.bytes[15] = 0x5A;
    return guid;
}

// A device-list entry as the device list reports it.
class FakeDeviceEntry : public ClientCore::ZvControl::DeviceListEntryInterface
{
public:
    struct Medium
    {
        ZvGuid guid;
        bool audio;
    };

    bool matchesGuid(const ZvGuid* guid) const override
    {
        return std::memcmp(guid->bytes, m_active.bytes, sizeof(guid->bytes)) == 0;
    }
    void getName(char* buffer, unsigned long size) const override
    {
        std::strncpy(buffer, m_name.c_str(), size - 1);
        buffer[size - 1] = 0;
    }
    void getPubsubServerAddress(char* buffer, unsigned long size) const override
    {
        std::strncpy(buffer, m_pubsub.c_str(), size - 1);
        buffer[size - 1] = 0;
    }
    std::string getStatusText() const override { return "Conference participation"; }
    ClientCore::ZvControl::DEVICE_TYPE getType() const override
    {
        return ClientCore::ZvControl::DEVICE_TYPE_CONFERENCE_PARTICIPATION;
    }
    bool isConnected() const override { return true; }
    bool getInstanceGuid(ZvGuid* guid) const override
    {
        *guid = m_instance;
        return true;
    }
    ZvGuid getActiveGuid() const override { return m_active; }
    ZvGuid getMeetRoomGuid() const override { return m_meetroom; }
    unsigned
    enumerateAdvertisedMediaStreams(ClientCore::ZvControl::DeviceMediaEnumerator* e) const override
    {
        for (const Medium& medium : m_media)
            e->mediaStream(&medium.guid, medium.audio);
        return static_cast<unsigned>(m_media.size());
    }
    void enumerateOutgoingConnections(
        ClientCore::ZvControl::DeviceConnectionEnumerator* e) const override
    {
        for (const auto& connection : m_connections)
            e->connection(&connection);
    }
    bool getConferenceParameters(
        ZvControlMessages::ConferenceParticipationParameters* parameters) const override
    {
        *parameters = m_parameters;
        return true;
    }

    // One outgoing connection to the object with the sink GUID.
    void connect(const ZvGuid& connection, const ZvGuid& sink, bool presentation)
    {
        ZvManagementClientMessages::ConnectionListEntry entry;
        std::memset(&entry, 0, sizeof(entry));
        entry.m_connectionGuid = connection;
        entry.m_sourceActiveGuid = m_active;
        entry.m_sinkActiveGuid = sink;
        entry.m_parameters.m_mainVideo = true;
        entry.m_parameters.m_presentation = presentation;
        m_connections.push_back(entry);
    }

    ZvGuid m_active = {};
    ZvGuid m_instance = {};
    ZvGuid m_meetroom = {};
    std::string m_name;
    std::string m_pubsub;
    std::vector<Medium> m_media;
    std::vector<ZvManagementClientMessages::ConnectionListEntry> m_connections;
    ZvControlMessages::ConferenceParticipationParameters m_parameters = {};
};

// A server object whose subclass operations are the test's.
class ProbeCore : public ClientCore::Models::ServerObject
{
public:
    explicit ProbeCore(ClientCore::Models::UserModels* user)
        : ServerObject(user, OBJECT_TYPE_RESOURCE)
    {
    }
    const std::string& getModelName() const override
    {
        static const std::string name("Probe");
        return name;
    }
    bool canContribute(const ServerObject*) const override { return true; }
    void activeGuidRemovedWithoutEverAppearingOnDeviceList() override { ++m_hookCalls; }
    int m_hookCalls = 0;
};
using Probe = TestModel<ProbeCore>;

// Plays the UI for one server object: takes every event off, lets inspect see it, deletes it.
inline std::vector<int>
drainObject(ClientCore::Models::ServerObject* object,
            const std::function<void(ClientCore::Models::ServerObjectEvent*)>& inspect = nullptr)
{
    std::vector<int> types;
    while (ClientCore::Models::ServerObjectEvent* event = object->processEvent()) {
        types.push_back(event->getType());
        if (inspect)
            inspect(event);
        HubLock lock(object->getModelHub());
        delete event;
    }
    return types;
}

// The states a call's state-changed events reported, in order ("new<-old").
inline std::vector<std::string> drainStates(ClientCore::Models::Call* call)
{
    std::vector<std::string> states;
    drainObject(call, [&](ClientCore::Models::ServerObjectEvent* event) {
        if (event->getType() == ClientCore::Models::SERVER_OBJECT_EVENT_STATE_CHANGED) {
            auto* change = static_cast<ClientCore::Models::ServerObjectEventStateChanged*>(event);
            states.push_back(std::to_string(change->m_newValue) + "<-" +
                             std::to_string(change->m_oldValue));
        }
    });
    return states;
}

} // namespace modeltest
