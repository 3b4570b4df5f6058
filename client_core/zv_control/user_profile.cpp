#include "client_core/zv_control/user_profile.h"

#include "protocols/xmpp/xmpp_common_interface.h"
#include "protocols/zv_messages_common/message_set_reader.h"
#include "protocols/zv_namespace.h"

#include <cassert>

namespace ClientCore {
namespace ZvControl {

namespace {

const char* const USER_PROFILE_NODE = ZV_SERVER_NAMESPACE_BASE "/management/user_profile";
const char* const USER_PROFILE_NOTIFY =
    ZV_SERVER_NAMESPACE_BASE "/management/user_profile+notify";

} // namespace

ZvUserProfileReceiver::ZvUserProfileReceiver(UserProfileEventHandler* handler,
                                             Xmpp::CommonInterface* client)
    : m_depth(0), m_sawProfile(false), m_suspended(false), m_handler(handler), m_client(client), m_pubsubRegistration(nullptr),
      m_providerRegistration(nullptr)
{
    registerForNode();
    m_providerRegistration = m_client->addServiceDiscoveryFeatureProvider(this, true);
}

ZvUserProfileReceiver::~ZvUserProfileReceiver()
{
    assert(!m_pubsubRegistration);
    if (m_providerRegistration)
        m_client->removeServiceDiscoveryFeatureProvider(m_providerRegistration, true);
}

void ZvUserProfileReceiver::registerForNode()
{
    // No service: the user's own personal node.
    m_pubsubRegistration =
        m_client->addPubSubReceiveImpl(this, USER_PROFILE_NODE, nullptr, 0, __FILE__, __LINE__);
}

void ZvUserProfileReceiver::suspend(bool suspended)
{
    m_suspended = suspended;
    if (suspended && m_pubsubRegistration) {
        m_client->removePubSubReceive(m_pubsubRegistration, false);
        m_pubsubRegistration = nullptr;
    } else if (!suspended && !m_pubsubRegistration) {
        registerForNode();
    }
}

void ZvUserProfileReceiver::getFeatures(const Xmpp::ServiceDiscoveryInterface* discovery,
                                        void* context) const
{
    if (!m_suspended)
        discovery->node(USER_PROFILE_NOTIFY, context);
}

void ZvUserProfileReceiver::elementStart(const char* nameSpace, unsigned long nameSpaceLength,
                                         const char* name, unsigned long nameLength,
                                         const ElementAttribute* attributes,
                                         unsigned int attributeCount)
{
    if (m_depth++ == 0)
        m_sawProfile = ZvMessageSet::elementIs(nameSpace, nameSpaceLength, name, nameLength,
                                               ZV_NAMESPACE_MANAGEMENT_CLIENT, "userProfile");
    m_reader.elementStart(nameSpace, nameSpaceLength, name, nameLength, attributes,
                          attributeCount);
}

void ZvUserProfileReceiver::bodyData(const char* text, unsigned long length)
{
    m_reader.bodyData(text, length);
}

void ZvUserProfileReceiver::elementEnd(const char* nameSpace, unsigned long nameSpaceLength,
                                       const char* name, unsigned long nameLength)
{
    if (m_depth > 0)
        --m_depth;
    m_reader.elementEnd(nameSpace, nameSpaceLength, name, nameLength);
}

void ZvUserProfileReceiver::payloadComplete()
{
    m_reader.payloadComplete();
    // Only a whole userProfile item is a profile: anything else leaves the models' profile
    // as it was (the reader alone would hand over an all-allowed default).
    const bool whole = m_sawProfile && m_depth == 0;
    m_sawProfile = false;
    m_depth = 0;
    ZvManagementClientMessages::UserProfile profile;
    if (whole && m_reader.getEntry(&profile)) {
        profile.fillDefaultsForUnknown();
        m_handler->userProfileReceived(&profile);
    }
}

void ZvUserProfileReceiver::payloadAborted()
{
    m_reader.payloadAborted();
    m_sawProfile = false;
    m_depth = 0;
}

UserProfileInterface* createUserProfile(UserProfileEventHandler* handler,
                                        Xmpp::CommonInterface* client)
{
    return new ZvUserProfileReceiver(handler, client);
}

} // namespace ZvControl
} // namespace ClientCore
