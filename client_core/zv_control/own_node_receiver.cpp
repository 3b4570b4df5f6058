#include "client_core/zv_control/own_node_receiver.h"

#include "client_core/zv_control/list_support.h"
#include "protocols/xmpp/xmpp_common_interface.h"
#include "protocols/zv_messages_common/message_set_reader.h"

#include <cassert>

namespace ClientCore {
namespace ZvControl {

OwnNodeReceiver::OwnNodeReceiver(::Xmpp::CommonInterface* client, const char* node,
                                 unsigned pastItems)
    : m_client(client), m_node(node), m_pastItems(pastItems),
      m_notify(std::string(node) + "+notify"), m_suspended(false), m_pubsubRegistration(nullptr),
      m_notifyFeature(this), m_providerRegistration(nullptr)
{
}

OwnNodeReceiver::~OwnNodeReceiver()
{
    assert(!m_pubsubRegistration);
    if (m_providerRegistration)
        m_client->removeServiceDiscoveryFeatureProvider(m_providerRegistration, true);
}

void OwnNodeReceiver::start()
{
    registerForNode();
    m_providerRegistration = m_client->addServiceDiscoveryFeatureProvider(&m_notifyFeature, true);
}

void OwnNodeReceiver::registerForNode()
{
    // No service: the user's own personal node.
    m_pubsubRegistration =
        m_client->addPubSubReceiveImpl(this, m_node, nullptr, m_pastItems, __FILE__, __LINE__);
}

void OwnNodeReceiver::suspendReceiving(bool suspended)
{
    m_suspended = suspended;
    if (suspended && m_pubsubRegistration) {
        m_client->removePubSubReceive(m_pubsubRegistration, false);
        m_pubsubRegistration = nullptr;
    } else if (!suspended && !m_pubsubRegistration) {
        registerForNode();
    }
}

void OwnNodeReceiver::setAdvertising(bool advertising)
{
    m_suspended = !advertising;
}

bool OwnNodeReceiver::fromOwnAccount(const char* from, unsigned long fromLength,
                                     const char* strangerFormat) const
{
    if (isOwnAccount(m_client, from, fromLength))
        return true;
    ZvMessageSet::printNamed(strangerFormat, from, fromLength);
    return false;
}

void OwnNodeReceiver::getFeatures(const ::Xmpp::ServiceDiscoveryInterface* discovery,
                                  void* context) const
{
    if (!m_suspended)
        discovery->node(m_notify.c_str(), context);
}

} // namespace ZvControl
} // namespace ClientCore
