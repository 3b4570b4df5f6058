// XMPP ping (XEP-0199) for one connection: answers the pings that the server or a peer sends and
// sends pings on request (the connection's keepalive uses it).
//
// Use: the connection makes one with CommonInterface::createPing(); sendPing(to, handler) pings
// an entity (to null: the user's own server session) and the handler receives one gotResponse.
#pragma once

#include "protocols/xmpp/iq_handler.h"

namespace Xmpp {

class CommonInterface;
struct IqHandlerRegistration;

extern const char PING_NAMESPACE[];

class PingerInterface
{
public:
    virtual ~PingerInterface() = default;
    // Whether the ping was sent; handler may be null.
    virtual bool sendPing(const char* to, IqResponseHandler* handler) = 0;
};

class Ping : public PingerInterface, public IqRequestHandler
{
public:
    // Registers for ping requests and advertises the feature.
    explicit Ping(CommonInterface* common);
    ~Ping() override;

    bool sendPing(const char* to, IqResponseHandler* handler) override;

    // Any IQ in the ping namespace is answered with an empty result; its content is ignored.
    void requestReceived() override;
    void elementStart(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                      unsigned long nameLength, const ElementAttribute* attributes,
                      unsigned int attributeCount) override
    {
    }

private:
    CommonInterface* m_common;
    IqHandlerRegistration* m_registration;
};

} // namespace Xmpp
