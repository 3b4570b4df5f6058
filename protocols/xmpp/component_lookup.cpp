#include "protocols/xmpp/component_lookup.h"

#include "common/zv_environment/zv_assert.h"
#include "protocols/xmpp/xmpp_common_interface.h"
#include "protocols/xmpp/xmpp_xml.h"

#include <cstring>

namespace Xmpp {

namespace {

void copyOrEmpty(char* out, unsigned long size, const char* text)
{
    copyText(out, size, text ? text : "", text ? std::strlen(text) : 0);
}

} // namespace

ComponentLookup::ComponentLookup(CommonInterface* common, ComponentLookupResponseHandler* handler,
                                 const char* category, const char* type, const char* feature,
                                 const char* domain)
    : m_handler(handler), m_common(common), m_requestsAwaiting(0)
{
    copyOrEmpty(m_category, sizeof(m_category), category);
    copyOrEmpty(m_type, sizeof(m_type), type);
    copyOrEmpty(m_feature, sizeof(m_feature), feature);
    copyOrEmpty(m_domain, sizeof(m_domain), domain);
}

ComponentLookup::~ComponentLookup()
{
    ZV_ASSERT(m_requestsAwaiting == 0);
}

bool ComponentLookup::startLookup()
{
    char server[257];
    const char* target = m_domain;
    unsigned long targetLength = std::strlen(m_domain);
    if (targetLength == 0) {
        targetLength = m_common->getServerName(server, sizeof(server));
        target = server;
    }
    ++m_requestsAwaiting;
    if (!m_common->requestServices(target, targetLength, nullptr, 0, this)) {
        --m_requestsAwaiting;
        return false;
    }
    return true;
}

void ComponentLookup::infoReceived(const char* from, unsigned long fromLength, const char* node,
                                   unsigned long nodeLength,
                                   const ServiceDiscoveryIdentity* identities,
                                   unsigned identityCount, const ServiceDiscoveryFeature* features,
                                   unsigned featureCount)
{
    bool wantCategory = m_category[0] != '\0';
    bool wantType = m_type[0] != '\0';
    bool wantFeature = m_feature[0] != '\0';
    bool matches = !wantCategory && !wantType;
    bool imServer = false;
    for (unsigned i = 0; i < identityCount; ++i) {
        const ServiceDiscoveryIdentity& identity = identities[i];
        if ((!wantCategory || std::strcmp(identity.category, m_category) == 0) &&
            (!wantType || std::strcmp(identity.type, m_type) == 0))
            matches = true;
        if (std::strcmp(identity.category, "server") == 0 && std::strcmp(identity.type, "im") == 0)
            imServer = true;
    }
    if (matches && !wantFeature)
        m_handler->result(from, fromLength);
    for (unsigned i = 0; i < featureCount; ++i) {
        if (imServer && std::strcmp(features[i].name, DISCO_ITEMS_NAMESPACE) == 0) {
            ++m_requestsAwaiting;
            if (!m_common->requestServiceItems(from, fromLength, node, nodeLength, this)) {
                --m_requestsAwaiting;
                m_handler->searchError();
            }
        } else if (matches && wantFeature && std::strcmp(features[i].name, m_feature) == 0) {
            m_handler->result(from, fromLength);
        }
    }
    queryAnswered();
}

void ComponentLookup::itemReceived(const char* from, unsigned long fromLength, const char* node,
                                   unsigned long nodeLength, const char* itemJid,
                                   unsigned long itemJidLength, const char* itemName,
                                   unsigned long itemNameLength, const char* itemNode,
                                   unsigned long itemNodeLength)
{
    if (!itemJid)
        return;
    if (m_type[0] == '\0' && m_feature[0] == '\0') {
        m_handler->result(itemJid, itemJidLength);
        return;
    }
    ++m_requestsAwaiting;
    if (!m_common->requestServices(itemJid, itemJidLength, itemNode, itemNodeLength, this)) {
        --m_requestsAwaiting;
        m_handler->searchError();
    }
}

void ComponentLookup::queryAnswered()
{
    if (m_requestsAwaiting == 0)
        return;
    if (--m_requestsAwaiting == 0)
        m_handler->searchComplete();
}

} // namespace Xmpp
