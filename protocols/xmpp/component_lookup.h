// A search for the components of an XMPP service, built on service discovery: asks the user's
// server (or a given domain) what it is and which items it has, and reports every entity that
// matches a wanted category, type and feature.
//
// How to use:
// 1. CommonInterface::lookupComponent(handler, category, type, feature, domain); empty or null
//    texts mean "any" (feature: none required; domain: the user's server).
// 2. startLookup(); false means nothing was sent and nothing will be reported.
// 3. The handler receives result() for every match, searchError() for a follow-up query that
//    could not be sent, and searchComplete() once no query is outstanding.
// 4. Delete the lookup (through the interface) only after searchComplete(), or after
//    startLookup() returned false.
#pragma once

#include "protocols/xmpp/service_discovery.h"

namespace Xmpp {

class CommonInterface;

class ComponentLookupResponseHandler
{
public:
    virtual ~ComponentLookupResponseHandler() = default;
    virtual void result(const char* jid, unsigned long jidLength) = 0;
    virtual void searchComplete() = 0;
    virtual void searchError() = 0;
};

class ComponentLookupInterface
{
public:
    virtual bool startLookup() = 0;
    virtual ~ComponentLookupInterface() = default;
};

class ComponentLookup : public ServiceDiscoveryResponseHandler, public ComponentLookupInterface
{
public:
    ComponentLookup(CommonInterface* common, ComponentLookupResponseHandler* handler,
                    const char* category, const char* type, const char* feature,
                    const char* domain);
    ~ComponentLookup() override;

    bool startLookup() override;

    void infoReceived(const char* from, unsigned long fromLength, const char* node,
                      unsigned long nodeLength, const ServiceDiscoveryIdentity* identities,
                      unsigned identityCount, const ServiceDiscoveryFeature* features,
                      unsigned featureCount) override;
    void itemReceived(const char* from, unsigned long fromLength, const char* node,
                      unsigned long nodeLength, const char* itemJid, unsigned long itemJidLength,
                      const char* itemName, unsigned long itemNameLength, const char* itemNode,
                      unsigned long itemNodeLength) override;
    void errorReceived() override { queryAnswered(); }
    void allItemsReceived(const char* from, unsigned long fromLength, const char* node,
                          unsigned long nodeLength) override
    {
        queryAnswered();
    }

private:
    void queryAnswered();

    ComponentLookupResponseHandler* m_handler;
    char m_category[32];
    char m_type[32];
    char m_feature[256];
    CommonInterface* m_common;
    unsigned m_requestsAwaiting;
    char m_domain[128];
};

} // namespace Xmpp
