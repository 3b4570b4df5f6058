#include "client_core/zv_control/user_profile.h"

#include "protocols/zv_messages_common/message_set_reader.h"
#include "protocols/zv_namespace.h"

namespace ClientCore {
namespace ZvControl {

namespace {

const char* const USER_PROFILE_NODE = ZV_SERVER_NAMESPACE_BASE "/management/user_profile";

} // namespace

ZvUserProfileReceiver::ZvUserProfileReceiver(UserProfileEventHandler* handler,
                                             ::Xmpp::CommonInterface* client)
    : OwnNodeReceiver(client, USER_PROFILE_NODE), m_depth(0), m_sawProfile(false),
      m_handler(handler)
{
    start();
}

void ZvUserProfileReceiver::elementStart(const char* nameSpace, unsigned long nameSpaceLength,
                                         const char* name, unsigned long nameLength,
                                         const ElementAttribute* attributes,
                                         unsigned int attributeCount)
{
    if (m_depth++ == 0)
        m_sawProfile = ZvMessageSet::elementIs(nameSpace, nameSpaceLength, name, nameLength,
                                               ZV_NAMESPACE_MANAGEMENT_CLIENT, "userProfile");
    m_reader.elementStart(nameSpace, nameSpaceLength, name, nameLength, attributes, attributeCount);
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
                                        ::Xmpp::CommonInterface* client)
{
    return new ZvUserProfileReceiver(handler, client);
}

} // namespace ZvControl
} // namespace ClientCore
