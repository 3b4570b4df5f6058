#include "client_core/zv_control/management_message_handler.h"
namespace ClientCore {
namespace ZvControl {

using namespace ZvManagementClientMessages;

ManagementMessageHandler::ManagementMessageHandler(::Xmpp::CommonInterface* client)
    : ServerRequestHandler(client), m_directoryResultReader(client)
{
}

Xml::XmlParserClient* ManagementMessageHandler::chooseReader(const char* nameSpace,
                                                             unsigned long nameSpaceLength,
                                                             const char* name,
                                                             unsigned long nameLength)
{
    if (ConferenceUriLookupResultRequestReader::canHandleMessage(nameSpace, nameSpaceLength, name,
                                                                 nameLength))
        return &m_uriLookupResultReader;
    if (BrandingResourceLocationLookupResultRequestReader::canHandleMessage(
            nameSpace, nameSpaceLength, name, nameLength))
        return &m_brandingLookupResultReader;
    if (DirectoryResultReader::canHandleMessage(nameSpace, nameSpaceLength, name, nameLength))
        return &m_directoryResultReader;
    return nullptr;
}

void ManagementMessageHandler::payloadComplete()
{
    const ServerRequest request(m_client);
    Xml::XmlParserClient* reader = takeReader();
    if (!reader) {
        request.fail(::Xmpp::ERROR_CONDITION_FEATURE_NOT_IMPLEMENTED);
        return;
    }
    reader->payloadComplete();
    ::Xmpp::ERROR_CONDITION outcome = ::Xmpp::ERROR_CONDITION_NONE;
    if (reader == &m_uriLookupResultReader) {
        ConferenceUriLookupResultRequest result = ConferenceUriLookupResultRequest();
        if (!m_uriLookupResultReader.getRequest(&result))
            outcome = ::Xmpp::ERROR_CONDITION_BAD_REQUEST;
        else if (!conferenceLookupResult(&result, request.from().data(), request.from().size()))
            outcome = ::Xmpp::ERROR_CONDITION_ITEM_NOT_FOUND;
    } else if (reader == &m_brandingLookupResultReader) {
        BrandingResourceLocationLookupResultRequest result =
            BrandingResourceLocationLookupResultRequest();
        if (!m_brandingLookupResultReader.getRequest(&result))
            outcome = ::Xmpp::ERROR_CONDITION_BAD_REQUEST;
        else if (!brandingLookupResult(&result, request.from().data(), request.from().size()))
            outcome = ::Xmpp::ERROR_CONDITION_ITEM_NOT_FOUND;
    } else if (m_directoryResultReader.lastPageRefused()) {
        // The records were delivered while the page was read; a page of a lookup that was sent
        // to another server was not taken.
        outcome = ::Xmpp::ERROR_CONDITION_ITEM_NOT_FOUND;
    }
    if (outcome == ::Xmpp::ERROR_CONDITION_NONE)
        request.succeed();
    else
        request.fail(outcome);
}

} // namespace ZvControl
} // namespace ClientCore
