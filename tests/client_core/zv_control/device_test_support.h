// What the device list's tests share: the client-core models' side of the list (every report as
// one line, "added RDP Room av", "removed SIP Desk ", "modified ...", "server mgmt.example.com",
// marked with "!" when it came without the device list's lock held by the reporting thread, and
// the devices announced and not removed; thread-safe, as reports come on the XMPP receive
// thread), and builders of resources, query answers and connections.
#pragma once

#include "client_core/zv_control/device_list_interface.h"
#include "common/text_utils/zv_string.h"
#include "common/zv_environment/zv_mutex.h"
#include "common/zv_environment/zv_thread.h"
#include "protocols/zv_control_messages/resource_messages.h"
#include "protocols/zv_control_messages/resource_query_messages.h"
#include "protocols/zv_management_client_messages/resource_connection_messages.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace devicetest {

// Test GUIDs: n in the last byte.
inline ZvGuid guidOf(unsigned n)
{
    ZvGuid g = {};
    g.bytes[0] = 0x10;
    g.bytes[15] = static_cast<unsigned char>(n);
    return g;
}
inline std::string textOf(const ZvGuid& g)
{
    char text[ZV_GUID_STRING_SIZE];
    zv_guid_to_string(text, &g);
    return text;
}

// Resources R1.., media descriptions M1.., connections C1.., the conference and meetroom of
// a conference participation.
const ZvGuid R1 = guidOf(1), R2 = guidOf(2), R3 = guidOf(3);
const ZvGuid M1 = guidOf(0x21), M2 = guidOf(0x22), M3 = guidOf(0x23);
const ZvGuid C1 = guidOf(0x31), C2 = guidOf(0x32), C3 = guidOf(0x33);
const ZvGuid CONFERENCE = guidOf(0x41), MEETROOM = guidOf(0x42);

inline ZvControlMessages::ResourceListEntry resource(uint32_t type, const ZvGuid& guid,
                                                     const char* name, const ZvGuid& media,
                                                     bool connected = false)
{
    ZvControlMessages::ResourceListEntry r = {};
    r.m_type = type;
    r.m_guid = guid;
    r.m_mediaDescriptionGuid = media;
    zv_string_copy(r.m_name, sizeof(r.m_name), name);
    if (type == ZvControlMessages::RESOURCE_TYPE_RDP) {
        zv_string_copy(r.m_parameters.m_rdp.m_hostName, 64, "room.example.com");
        r.m_parameters.m_rdp.m_connected = connected;
    } else if (type == ZvControlMessages::RESOURCE_TYPE_SIP) {
        zv_string_copy(r.m_parameters.m_sip.m_uri, 256, "sip:desk@example.com");
        r.m_parameters.m_sip.m_connected = connected;
    } else {
        r.m_parameters.m_conferenceParticipation.m_conferenceGuid = CONFERENCE;
    }
    return r;
}
inline ZvControlMessages::ResourceListEntry rdp(const ZvGuid& g, const ZvGuid& media,
                                                bool connected = false)
{
    return resource(ZvControlMessages::RESOURCE_TYPE_RDP, g, "Room", media, connected);
}
inline ZvControlMessages::ResourceListEntry sip(const ZvGuid& g, const ZvGuid& media,
                                                bool connected = false)
{
    return resource(ZvControlMessages::RESOURCE_TYPE_SIP, g, "Desk", media, connected);
}

// A query answer with the streams named by letters: a main audio, v main video, e extended;
// stream GUIDs 0x50 upwards.
inline ZvControlMessages::ResourceQueryResponse info(const ZvGuid& version,
                                                     const std::string& streams)
{
    ZvControlMessages::ResourceQueryResponse r = {};
    r.m_version = version;
    unsigned n = 0x50;
    for (char c : streams) {
        ZvMessages::MediaStreamDetails& slot = c == 'a'   ? r.m_mainAudio
                                               : c == 'v' ? r.m_mainVideo
                                                          : r.m_extendedVideo;
        slot.m_streamGuid = guidOf(n++);
    }
    return r;
}

inline ZvManagementClientMessages::ConnectionListEntry
connection(const ZvGuid& id, const ZvGuid& source, const ZvGuid& sink)
{
    ZvManagementClientMessages::ConnectionListEntry c = {};
    c.m_connectionGuid = id;
    c.m_sourceActiveGuid = source;
    c.m_sinkActiveGuid = sink;
    return c;
}

// Whether the calling thread holds a mutex of that name (mutex debugging is on in the tests).
inline bool lockHeldHere(const char* name)
{
    struct Query
    {
        const char* name;
        unsigned long thread;
        bool held;
    } query{name, static_cast<unsigned long>(zv_native_thread_get_self()), false};
    zv_mutex_lock_enumerate(
        [](void* user, void*, const char* lockName, const char*, unsigned, const char*, unsigned,
           unsigned, unsigned long thread, bool granted, uint64_t, const char*, unsigned) {
            Query* q = static_cast<Query*>(user);
            if (granted && thread == q->thread && std::strcmp(lockName, q->name) == 0)
                q->held = true;
        },
        &query);
    return query.held;
}

class FakeDeviceModels : public ClientCore::ZvControl::DeviceListEventHandler
{
public:
    void deviceListServerChanged(const char* serverName) override
    {
        add(std::string("server ") + serverName);
    }
    void deviceAdded(ClientCore::ZvControl::DeviceListEntryInterface* entry) override
    {
        add("added " + entry->getStatusText(), entry, true);
    }
    void deviceRemoved(ClientCore::ZvControl::DeviceListEntryInterface* entry) override
    {
        add("removed " + entry->getStatusText(), entry, false);
    }
    void deviceModified(ClientCore::ZvControl::DeviceListEntryInterface* entry) override
    {
        add("modified " + entry->getStatusText());
    }

    // The reports since the last call, joined by " | ".
    std::string take()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::string all;
        for (const std::string& e : m_events)
            all += (all.empty() ? "" : " | ") + e;
        m_events.clear();
        return all;
    }
    // Waits until `count` reports are waiting to be taken.
    bool waitForEvents(size_t count, unsigned timeoutMs = 5000)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                  [&] { return m_events.size() >= count; });
    }
    // Waits until exactly `count` devices are announced.
    bool waitForDevices(size_t count, unsigned timeoutMs = 5000)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                  [&] { return m_devices.size() == count; });
    }
    size_t devices()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_devices.size();
    }

private:
    void add(const std::string& event,
             ClientCore::ZvControl::DeviceListEntryInterface* entry = nullptr, bool added = false)
    {
        const bool locked = lockHeldHere("m_deviceListMutex");
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(locked ? event : "!" + event);
        if (entry) {
            const ZvGuid guid = entry->getActiveGuid();
            const std::string key(reinterpret_cast<const char*>(guid.bytes), sizeof(guid.bytes));
            if (added)
                m_devices.insert(key);
            else
                m_devices.erase(key);
        }
        m_changed.notify_all();
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_events;
    std::set<std::string> m_devices;
};

} // namespace devicetest
