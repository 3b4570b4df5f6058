// The handler of the requests that the server sends in the management-client namespace: the
// pushed results of the two-step lookups (a conference by URI, a meetroom's branding resource)
// and the pages of corporate directory results (lookups.h). Each request is handed to the
// lookup it belongs to and answered: an empty result when it was taken, bad-request when it
// could not be read, item-not-found when no lookup of its sender waited for it,
// feature-not-implemented for an element no reader knows.
//
// How to use: configureControlOnClient (control_setup.h) creates one per connection and
// registers it for the namespace; deleteControlHandlers deregisters and deletes it. Everything
// here runs on the XMPP receive thread.
#pragma once

#include "client_core/zv_control/lookups.h"
#include "client_core/zv_control/server_request_handler.h"

namespace ClientCore {
namespace ZvControl {

class ManagementMessageHandler : public ServerRequestHandler
{
public:
    explicit ManagementMessageHandler(::Xmpp::CommonInterface* client);
    void payloadComplete() override;

private:
    Xml::XmlParserClient* chooseReader(const char* nameSpace, unsigned long nameSpaceLength,
                                       const char* name, unsigned long nameLength) override;

    ZvManagementClientMessages::ConferenceUriLookupResultRequestReader m_uriLookupResultReader;
    ZvManagementClientMessages::BrandingResourceLocationLookupResultRequestReader
        m_brandingLookupResultReader;
    DirectoryResultReader m_directoryResultReader;
};

} // namespace ZvControl
} // namespace ClientCore
