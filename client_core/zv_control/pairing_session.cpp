#include "client_core/zv_control/pairing_session.h"

#include "common/zv_random/zv_guid.h"
#include "protocols/xmpp/xmpp_common_interface.h"
#include "protocols/zv_namespace.h"

#include <cassert>

namespace ClientCore {
namespace ZvControl {

namespace {

const char* const PAIRING_SESSION_NODE = ZV_NAMESPACE_TAVRIN "/pairing_session";
const char* const PAIRING_SESSION_NOTIFY = ZV_NAMESPACE_TAVRIN "/pairing_session+notify";

} // namespace

ZvPairingSessionReceiver::ZvPairingSessionReceiver(PairingSessionEventHandler* handler,
                                                   Xmpp::CommonInterface* client)
    : m_suspended(false), m_handler(handler), m_client(client), m_pubsubRegistration(nullptr),
      m_providerRegistration(nullptr)
{
    registerForNode();
    m_providerRegistration = m_client->addServiceDiscoveryFeatureProvider(this, true);
}

ZvPairingSessionReceiver::~ZvPairingSessionReceiver()
{
    assert(!m_pubsubRegistration);
    if (m_providerRegistration)
        m_client->removeServiceDiscoveryFeatureProvider(m_providerRegistration, true);
}

void ZvPairingSessionReceiver::registerForNode()
{
    // No service: the user's own personal node; no past items.
    m_pubsubRegistration =
        m_client->addPubSubReceiveImpl(this, PAIRING_SESSION_NODE, nullptr, 0, __FILE__, __LINE__);
}

void ZvPairingSessionReceiver::suspend(bool suspended)
{
    m_suspended = suspended;
    if (suspended && m_pubsubRegistration) {
        m_client->removePubSubReceive(m_pubsubRegistration, false);
        m_pubsubRegistration = nullptr;
    } else if (!suspended && !m_pubsubRegistration) {
        registerForNode();
    }
}

void ZvPairingSessionReceiver::getFeatures(const Xmpp::ServiceDiscoveryInterface* discovery,
                                           void* context) const
{
    if (!m_suspended)
        discovery->node(PAIRING_SESSION_NOTIFY, context);
}

void ZvPairingSessionReceiver::elementStart(const char* nameSpace, unsigned long nameSpaceLength,
                                            const char* name, unsigned long nameLength,
                                            const ElementAttribute* attributes,
                                            unsigned int attributeCount)
{
    m_reader.elementStart(nameSpace, nameSpaceLength, name, nameLength, attributes, attributeCount);
}

void ZvPairingSessionReceiver::bodyData(const char* text, unsigned long length)
{
    m_reader.bodyData(text, length);
}

void ZvPairingSessionReceiver::elementEnd(const char* nameSpace, unsigned long nameSpaceLength,
                                          const char* name, unsigned long nameLength)
{
    m_reader.elementEnd(nameSpace, nameSpaceLength, name, nameLength);
}

void ZvPairingSessionReceiver::payloadComplete()
{
    m_reader.payloadComplete();
    ZvTavrinMessages::PairingSession session;
    if (!m_reader.getEntry(&session))
        return;
    m_sessions.push_back(session);
    m_handler->pairingSessionAdded(&m_sessions.back());
}

void ZvPairingSessionReceiver::payloadAborted()
{
    m_reader.payloadAborted();
}

void ZvPairingSessionReceiver::retractReceived(Xmpp::PubSubReceiverRegistrationInterface*,
                                               const char* itemId, unsigned long itemIdLength)
{
    ZvGuid pairing;
    // The counted parse takes an unsigned length: a longer id is no GUID anyway.
    if (!itemId || itemIdLength > 64 ||
        !zv_guid_from_string(&pairing, itemId, static_cast<unsigned>(itemIdLength)))
        return;
    for (auto it = m_sessions.begin(); it != m_sessions.end(); ++it) {
        if (zv_guids_equal(&it->m_pairing, &pairing)) {
            m_handler->pairingSessionRemoved(&*it);
            m_sessions.erase(it);
            return;
        }
    }
}

PairingSessionInterface* createPairingSession(PairingSessionEventHandler* handler,
                                              Xmpp::CommonInterface* client)
{
    return new ZvPairingSessionReceiver(handler, client);
}

} // namespace ZvControl
} // namespace ClientCore
