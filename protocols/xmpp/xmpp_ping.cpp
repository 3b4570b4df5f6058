#include "protocols/xmpp/xmpp_ping.h"

#include "protocols/xmpp/xmpp_common_interface.h"

#include <cstring>

namespace Xmpp {

const char PING_NAMESPACE[] = "urn:xmpp:ping";

Ping::Ping(CommonInterface* common) : m_common(common)
{
    m_registration = XMPP_REGISTER_IQ_HANDLER(common, this, PING_NAMESPACE);
    common->addServiceDiscoveryFeature(PING_NAMESPACE, true);
}

Ping::~Ping()
{
    if (m_registration)
        m_common->deregisterIqHandler(m_registration);
}

bool Ping::sendPing(const char* to, IqResponseHandler* handler)
{
    static const char kPayload[] = "<ping xmlns=\"urn:xmpp:ping\"/>";
    char id[CommonInterface::IQ_ID_LENGTH];
    CommonInterface::generateId(id, sizeof(id));
    return m_common->sendIq(to, to ? std::strlen(to) : 0, id, sizeof(id), IQ_TYPE_GET, kPayload,
                            sizeof(kPayload) - 1, handler, nullptr);
}

void Ping::requestReceived()
{
    const char* from = nullptr;
    const char* id = nullptr;
    unsigned long fromLength = 0, idLength = 0;
    m_common->getCurrentIq(&from, &fromLength, nullptr, nullptr, nullptr, &id, &idLength);
    m_common->sendIq(from, fromLength, id, idLength, IQ_TYPE_RESULT, nullptr, 0, nullptr, nullptr);
}

} // namespace Xmpp
