#include "tools/test_server/room_devices.h"

#include "common/text_utils/zv_string.h"
#include "tools/test_server/account_dispatch.h"

#include <algorithm>
#include <cstring>

namespace ZvTestServer {

namespace {

using ConfiguredResource = ZvManagementClientMessages::ResourceListEntry;

// Every active GUID of the account's SIP devices, with the device it belongs to.
std::vector<std::pair<ZvGuid, ConfiguredResource>>
activeDevices(const std::vector<ConfiguredResource>& entries)
{
    std::vector<std::pair<ZvGuid, ConfiguredResource>> out;
    for (const ConfiguredResource& entry : entries)
        if (entry.m_type == ZvManagementClientMessages::RESOURCE_TYPE_SIP)
            for (uint32_t i = 0; i < entry.m_activeGuidCount; ++i)
                out.emplace_back(entry.m_activeGuids[i], entry);
    return out;
}

bool holds(const std::vector<std::pair<ZvGuid, ConfiguredResource>>& devices, const ZvGuid& guid)
{
    return std::any_of(devices.begin(), devices.end(),
                       [&](const auto& device) { return zv_guids_equal(&device.first, &guid); });
}

// The device list's entry of an answered device.
ZvControlMessages::ResourceListEntry connectedEntry(const ZvGuid& active,
                                                    const ConfiguredResource& device)
{
    ZvControlMessages::ResourceListEntry entry;
    std::memset(&entry, 0, sizeof(entry));
    entry.m_type = ZvControlMessages::RESOURCE_TYPE_SIP;
    entry.m_guid = active;
    zv_string_copy(entry.m_name, sizeof(entry.m_name), device.m_name);
    zv_string_copy(entry.m_parameters.m_sip.m_uri, sizeof(entry.m_parameters.m_sip.m_uri),
                   device.m_parameters.m_sip.m_uri);
    entry.m_parameters.m_sip.m_connected = true;
    return entry;
}

} // namespace

RoomDevices::RoomDevices(TestConferencingServer& server, CallRouting& calls,
                         const std::string& management, const std::vector<std::string>& accounts)
    : m_server(server), m_calls(calls)
{
    for (const std::string& account : accounts)
        m_resources[account] = std::make_unique<ResourceService>(server, account, management);
}

void RoomDevices::install(ServerBehaviour& behaviour)
{
    AccountHandlers byAccount;
    for (auto& resources : m_resources) {
        ServerBehaviour own;
        resources.second->install(own);
        // The calls answer cancels, declines and ringing: those stay theirs.
        for (const char* kind : {"resourceCancel", "resourceIgnore", "resourceRinging"})
            own.m_handlers.erase(kind);
        const std::string account = resources.first;
        for (const char* kind : {"activate", "deactivate", "resourceDestroy"}) {
            const RequestHandler handler = own.m_handlers[kind];
            own.m_handlers[kind] = [this, account, handler](RequestContext& context) {
                changeConnections(account, handler, context);
            };
        }
        byAccount[account] = own.m_handlers;
    }
    installByAccount(behaviour, byAccount);
}

void RoomDevices::changeConnections(const std::string& account, const RequestHandler& handler,
                                    RequestContext& context)
{
    ResourceService& resources = *m_resources.at(account);
    const auto before = activeDevices(resources.entries());
    handler(context);
    const auto after = activeDevices(resources.entries());
    ParticipationService* devices = m_calls.serviceOf(account);
    if (!devices)
        return;
    bool changed = false;
    for (const auto& device : after)
        if (!holds(before, device.first)) {
            devices->putResource(connectedEntry(device.first, device.second));
            changed = true;
        }
    for (const auto& device : before)
        if (!holds(after, device.first))
            changed = devices->removeResource(device.first) || changed;
    // After the answer and the resource list that the handler sent: the client knows the
    // device's active GUID by then.
    if (changed)
        m_server.schedule(0, [devices] { devices->publish(); });
}

} // namespace ZvTestServer
