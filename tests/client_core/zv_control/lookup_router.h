// A test stand-in for the management handler's part in lookups: it takes the server's pushed
// lookup results and directory pages on a connection, hands them to the control client
// (conferenceLookupResult, brandingLookupResult, DirectoryResultReader) and answers as the
// management handler does: an empty result, or item-not-found for a result nobody waited for.
#pragma once

#include "client_core/zv_control/lookups.h"
#include "protocols/xmpp/iq_handler.h"
#include "protocols/xmpp/xmpp_common_interface.h"
#include "protocols/zv_namespace.h"

#include <atomic>
#include <string>

namespace controltest {

class LookupRouter : public Xmpp::IqRequestHandler
{
public:
    explicit LookupRouter(Xmpp::CommonInterface* client)
        : m_client(client), m_directory(client),
          m_registration(XMPP_REGISTER_IQ_HANDLER(client, this, ZV_NAMESPACE_MANAGEMENT_CLIENT))
    {
    }
    ~LookupRouter() override { m_client->deregisterIqHandler(m_registration); }

    void requestReceived() override
    {
        const char* from = nullptr;
        unsigned long fromLength = 0;
        const char* id = nullptr;
        unsigned long idLength = 0;
        m_client->getCurrentIq(&from, &fromLength, nullptr, nullptr, nullptr, &id, &idLength);
        m_from.assign(from ? from : "", from ? fromLength : 0);
        m_id.assign(id ? id : "", id ? idLength : 0);
        m_kind = KIND_NONE;
        m_depth = 0;
    }
    void elementStart(const char* ns, unsigned long nsLength, const char* name,
                      unsigned long nameLength, const ElementAttribute* attributes,
                      unsigned int count) override
    {
        using namespace ZvManagementClientMessages;
        if (m_depth++ == 0) {
            if (ConferenceUriLookupResultRequestReader::canHandleMessage(ns, nsLength, name,
                                                                         nameLength))
                m_kind = KIND_URI;
            else if (DirectoryServiceSetResultsRequestReader::canHandleMessage(ns, nsLength, name,
                                                                               nameLength))
                m_kind = KIND_DIRECTORY;
            else if (BrandingResourceLocationLookupResultRequestReader::canHandleMessage(
                         ns, nsLength, name, nameLength))
                m_kind = KIND_BRANDING;
        }
        if (Xml::XmlParserClient* reader = current())
            reader->elementStart(ns, nsLength, name, nameLength, attributes, count);
    }
    void bodyData(const char* text, unsigned long length) override
    {
        if (Xml::XmlParserClient* reader = current())
            reader->bodyData(text, length);
    }
    void elementEnd(const char* ns, unsigned long nsLength, const char* name,
                    unsigned long nameLength) override
    {
        --m_depth;
        if (Xml::XmlParserClient* reader = current())
            reader->elementEnd(ns, nsLength, name, nameLength);
    }
    void payloadComplete() override
    {
        bool taken = true;
        if (m_kind == KIND_URI) {
            m_uri.payloadComplete();
            ZvManagementClientMessages::ConferenceUriLookupResultRequest request;
            taken = m_uri.getRequest(&request) && ClientCore::ZvControl::conferenceLookupResult(
                                                      &request, m_from.c_str(), m_from.size());
        } else if (m_kind == KIND_BRANDING) {
            m_branding.payloadComplete();
            ZvManagementClientMessages::BrandingResourceLocationLookupResultRequest request;
            taken = m_branding.getRequest(&request) && ClientCore::ZvControl::brandingLookupResult(
                                                           &request, m_from.c_str(), m_from.size());
        } else if (m_kind == KIND_DIRECTORY) {
            m_directory.payloadComplete();
        } else {
            taken = false;
        }
        m_kind = KIND_NONE;
        if (taken)
            m_client->sendIq(m_from.data(), m_from.size(), m_id.data(), m_id.size(),
                             Xmpp::IQ_TYPE_RESULT, "", 0, nullptr, nullptr);
        else
            m_client->sendIqError(nullptr, 0, m_from.data(), m_from.size(), m_id.data(),
                                  m_id.size(), Xmpp::ERROR_CONDITION_ITEM_NOT_FOUND);
        ++m_handled;
    }
    void payloadAborted() override
    {
        if (m_kind == KIND_DIRECTORY)
            m_directory.payloadAborted();
        m_kind = KIND_NONE;
    }

    std::atomic<int> m_handled{0};

private:
    enum KIND { KIND_NONE, KIND_URI, KIND_DIRECTORY, KIND_BRANDING };
    Xml::XmlParserClient* current()
    {
        switch (m_kind) {
        case KIND_URI:
            return &m_uri;
        case KIND_DIRECTORY:
            return &m_directory;
        case KIND_BRANDING:
            return &m_branding;
        default:
            return nullptr;
        }
    }

    Xmpp::CommonInterface* m_client;
    ZvManagementClientMessages::ConferenceUriLookupResultRequestReader m_uri;
    ZvManagementClientMessages::BrandingResourceLocationLookupResultRequestReader m_branding;
    ClientCore::ZvControl::DirectoryResultReader m_directory;
    Xmpp::IqHandlerRegistration* m_registration;
    KIND m_kind = KIND_NONE;
    unsigned m_depth = 0;
    std::string m_from;
    std::string m_id;
};

} // namespace controltest
