// Lookups that complete in two steps: the client asks the management server, the IQ answer
// carries only a session id, and the result arrives later as a request of the server's own,
// which the management handler routes here. Three kinds: a conference by URI or meeting id,
// the corporate directory (results in pages), and the URL of a meetroom's branding resource.
//
// How to use:
// 1. conferenceLookupInit() and brandingLookupInit() once at set-up.
// 2. lookup = lookupConferenceUri(term, type, handler, client, server); null when nothing was
//    sent. The handle only serves cancelConferenceUriLookup(lookup); after cancelling, the
//    handler is never called for it. The same for directory lookups; branding lookups cannot
//    be cancelled.
// 3. The management handler hands pushed results to conferenceLookupResult /
//    brandingLookupResult and directory pages to a DirectoryResultReader; a result is taken only
//    from the server that the lookup was sent to (false otherwise: answer item-not-found).
// The handlers are called with the kind's lock held, on the XMPP receive thread (or the IQ
// clean-up thread for a time-out): they must not start or cancel lookups of the same kind.
#pragma once

#include "protocols/zv_management_client_messages/branding_response_handlers.h"
#include "protocols/zv_management_client_messages/directory_response_handlers.h"

#include <string>

namespace Xmpp {
class CommonInterface;
}

namespace ClientCore {
namespace ZvControl {

class ConferenceUriLookupResponseHandler
{
public:
    virtual ~ConferenceUriLookupResponseHandler() = default;
    virtual void success(const ZvManagementClientMessages::ConferenceUriLookupResultRequest*) = 0;
    virtual void failure() = 0;
};

class CorporateDirectoryLookupResponseHandler
{
public:
    virtual ~CorporateDirectoryLookupResponseHandler() = default;
    virtual void record(unsigned lookupNumber,
                        const ZvManagementClientMessages::DirectoryServiceRecord* record) = 0;
    // The end of a page; more pages follow.
    virtual void flightComplete(unsigned lookupNumber) = 0;
    // The end of the lookup (failed ones too, with moreRecords false).
    virtual void sessionComplete(unsigned lookupNumber, bool moreRecords) = 0;
};

class BrandingUriRequestResponseHandler
{
public:
    virtual ~BrandingUriRequestResponseHandler() = default;
    virtual void success(const std::string& url) = 0;
    virtual void failure() = 0;
};

class ConferenceUriLookup : public ZvManagementClientMessages::ConferenceUriLookupResponseHandler
{
public:
    ConferenceUriLookup(ClientCore::ZvControl::ConferenceUriLookupResponseHandler* handler,
                        const char* server);
    void gotResponse() override;

    bool m_abandoned;
    ZvGuid m_sessionId;
    ClientCore::ZvControl::ConferenceUriLookupResponseHandler* m_handler;
    std::string m_server;
};

class CorporateDirectoryLookup
    : public ZvManagementClientMessages::DirectoryServiceSearchResponseHandler
{
public:
    CorporateDirectoryLookup(unsigned lookupNumber,
                             CorporateDirectoryLookupResponseHandler* handler, const char* server);
    void gotResponse() override;

    bool m_abandoned;
    bool m_inPage; // a page of its results is being read
    ZvGuid m_sessionId;
    unsigned m_lookupNumber;
    CorporateDirectoryLookupResponseHandler* m_handler;
    std::string m_server;
};

class BrandingUriLookup
    : public ZvManagementClientMessages::BrandingResourceLocationLookupResponseHandler
{
public:
    BrandingUriLookup(BrandingUriRequestResponseHandler* handler, const char* server);
    void gotResponse() override;

    bool m_abandoned;
    ZvGuid m_sessionId;
    BrandingUriRequestResponseHandler* m_handler;
    std::string m_server;
};

// Reads pushed pages of directory results and hands them to the lookup they belong to. Owned
// by the management handler, which feeds it each page and answers the page with an empty
// result. A lookup cancelled while its page is read gets no further callback.
class DirectoryResultReader
    : public ZvManagementClientMessages::DirectoryServiceSetResultsRequestReader
{
public:
    // client: the connection the pages arrive on (its current IQ names the sender).
    explicit DirectoryResultReader(::Xmpp::CommonInterface* client);
    ~DirectoryResultReader() override;

    void
    headerReceived(const ZvManagementClientMessages::DirectoryServiceSetResultsRequest*) override;
    void recordReceived(const ZvManagementClientMessages::DirectoryServiceRecord*) override;
    void payloadComplete() override;
    void payloadAborted() override;
    // Whether the last page's header named a waiting lookup of its sender.
    bool lastPageMatched() const { return m_matched; }
    // Whether the last page named a waiting lookup of another server than its sender (such a
    // page is refused: its lookup keeps waiting).
    bool lastPageRefused() const { return m_refused; }

private:
    void endPage(bool completed);

    ::Xmpp::CommonInterface* m_client;
    bool m_sessionComplete;
    bool m_moreRecords;
    bool m_matched;
    bool m_refused;
    CorporateDirectoryLookup* m_current;
};

void conferenceLookupInit();
void brandingLookupInit();

ConferenceUriLookup*
lookupConferenceUri(const char* term,
                    ZvManagementClientMessages::ConferenceUriLookupRequest::LOOKUP_TYPE type,
                    ClientCore::ZvControl::ConferenceUriLookupResponseHandler* handler,
                    ::Xmpp::CommonInterface* client, const char* server);
void cancelConferenceUriLookup(ConferenceUriLookup* lookup);

CorporateDirectoryLookup* lookupCorporateDirectory(const char* term, unsigned lookupNumber,
                                                   CorporateDirectoryLookupResponseHandler* handler,
                                                   ::Xmpp::CommonInterface* client,
                                                   const char* server);
void cancelCorporateDirectoryLookup(CorporateDirectoryLookup* lookup);

BrandingUriLookup* lookupBrandingUri(const ZvGuid* meetroomId,
                                     BrandingUriRequestResponseHandler* handler,
                                     ::Xmpp::CommonInterface* client, const char* server);

// A pushed result from the server `from`: true when a lookup sent to that server was waiting
// for its session id and took it.
bool conferenceLookupResult(
    const ZvManagementClientMessages::ConferenceUriLookupResultRequest* result, const char* from,
    unsigned long fromLength);
bool brandingLookupResult(
    const ZvManagementClientMessages::BrandingResourceLocationLookupResultRequest* result,
    const char* from, unsigned long fromLength);

} // namespace ZvControl
} // namespace ClientCore
