// The handler of the requests that the server sends in the meetroom namespace: pages of older
// wall messages. Each page names the session that the server gave a wall's get-messages request;
// the page is delivered to that wall (once: the session is forgotten with the first page that
// names it) and answered with an empty result; a page whose session waits for another server
// than its sender is answered item-not-found, and anything else feature-not-implemented.
//
// How to use: configureControlOnClient (control_setup.h) creates one per connection and
// registers it for the meetroom namespace; deleteControlHandlers deregisters and deletes it.
// Everything here runs on the XMPP receive thread.
#pragma once

#include "client_core/zv_control/meetroom_wall.h"
#include "client_core/zv_control/server_request_handler.h"

namespace ClientCore {
namespace ZvControl {

class MeetroomMessageHandler : public ServerRequestHandler
{
public:
    explicit MeetroomMessageHandler(::Xmpp::CommonInterface* client);
    void payloadComplete() override;

private:
    Xml::XmlParserClient* chooseReader(const char* nameSpace, unsigned long nameSpaceLength,
                                       const char* name, unsigned long nameLength) override;

    MeetroomMessageResultReader m_resultReader;
};

} // namespace ZvControl
} // namespace ClientCore
