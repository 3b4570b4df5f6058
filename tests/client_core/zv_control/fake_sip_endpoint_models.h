// The client-core models' side of the SIP endpoint list and the resource actions, for tests:
// every call becomes one line of an EventLines ("added sip:a@x a0 t5", "server mgmt",
// "activated <guid>", "deactivate failed 9"), which a test takes or waits for.
#pragma once

#include "client_core/zv_control/resource_actions.h"
#include "client_core/zv_control/sip_endpoint_list.h"
#include "tests/client_core/zv_control/event_lines.h"

#include <string>
#include <vector>

namespace controltest {

// "sip:<uri> a<active count> t<last used>" or "rdp:<host>/<user> a<n> t<last used>"; every
// accessor is used, so a deleted entry shows under the address sanitizer.
inline std::string describeResource(const ClientCore::ZvControl::SipEndpointListEntryInterface* e)
{
    std::string out;
    ZvManagementClientMessages::SipConnectionParameters sip;
    ZvManagementClientMessages::RdpConnectionParameters rdp;
    const bool isSip = e->getSipParameters(&sip);
    const bool isRdp = e->getRdpParameters(&rdp);
    if (isSip == isRdp || (isSip ? 0u : 1u) != e->getType())
        out += "?kind ";
    if (isSip)
        out += std::string("sip:") + sip.m_uri;
    if (isRdp)
        out += std::string("rdp:") + rdp.m_hostName + "/" + rdp.m_userName;
    std::vector<ZvGuid> active;
    const unsigned count = e->getActiveGuids(&active);
    if (count != active.size())
        out += " ?count";
    out += " a" + std::to_string(count) + " t" + std::to_string(e->getLastUsed());
    return out;
}

class FakeSipEndpointModels : public ClientCore::ZvControl::SipEndpointListEventHandler
{
public:
    explicit FakeSipEndpointModels(EventLines* log) : m_log(log) {}
    void resourceListServerChanged(const char* serverName) override
    {
        m_log->add(std::string("server ") + serverName);
    }
    void resourceAdded(ClientCore::ZvControl::SipEndpointListEntryInterface* entry) override
    {
        m_log->add("added " + describeResource(entry));
    }
    void resourceRemoved(ClientCore::ZvControl::SipEndpointListEntryInterface* entry) override
    {
        m_log->add("removed " + describeResource(entry));
    }
    void resourceModified(ClientCore::ZvControl::SipEndpointListEntryInterface* entry) override
    {
        m_log->add("modified " + describeResource(entry));
    }

private:
    EventLines* m_log;
};

inline std::string guidWord(const ZvGuid* guid)
{
    char text[ZV_GUID_STRING_SIZE];
    zv_guid_to_string(text, guid);
    return text;
}

class FakeActivateHandler : public ClientCore::ZvControl::ActivateSipEndpointResponseHandler
{
public:
    explicit FakeActivateHandler(EventLines* log) : m_log(log) {}
    void success(const ZvManagementClientMessages::ActivateResourceResponse* response) override
    {
        m_log->add("activated " + guidWord(&response->m_activeGuid));
    }
    void failure(Xmpp::ERROR_CONDITION condition) override
    {
        m_log->add("activate failed " + std::to_string(condition));
    }

private:
    EventLines* m_log;
};

class FakeDeactivateHandler : public ClientCore::ZvControl::DeactivateSipEndpointResponseHandler
{
public:
    explicit FakeDeactivateHandler(EventLines* log) : m_log(log) {}
    void success() override { m_log->add("deactivated"); }
    void failure(Xmpp::ERROR_CONDITION condition) override
    {
        m_log->add("deactivate failed " + std::to_string(condition));
    }

private:
    EventLines* m_log;
};

} // namespace controltest
