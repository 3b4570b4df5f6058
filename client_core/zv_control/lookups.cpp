#include "client_core/zv_control/lookups.h"

#include "client_core/zv_control/list_support.h"

#include "client_core/zv_control/control_request.h"
#include "common/text_utils/text_writer.h"
#include "common/text_utils/zv_printf.h"
#include "common/text_utils/zv_string.h"
#include "common/zv_environment/zv_mutex.h"
#include "protocols/xmpp/xmpp_common_interface.h"

#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <type_traits>

namespace ClientCore {
namespace ZvControl {

using namespace ZvManagementClientMessages;

namespace {

// The process-wide state of one kind of lookup: the lookups whose IQ is in flight, and those
// waiting for their pushed result by session id.
template <typename Lookup> struct LookupTable
{
    ZvMutex* m_mutex = nullptr;
    std::set<Lookup*> m_inFlight;
    std::map<ZvGuid, Lookup*, GuidLess> m_waiting;

    void lock() { zv_mutex_lock(m_mutex, __FILE__, __LINE__); }
    void unlock() { zv_mutex_unlock(m_mutex, __FILE__, __LINE__); }

    // Takes a waiting lookup out of the map; only pointers are compared, so a handle whose
    // lookup already ended is never touched.
    bool removeWaiting(Lookup* lookup)
    {
        for (auto it = m_waiting.begin(); it != m_waiting.end(); ++it) {
            if (it->second == lookup) {
                m_waiting.erase(it);
                return true;
            }
        }
        return false;
    }

    // Under the lock: the lookup waiting for the session id, when it was sent to `from`.
    // *foreign (when given) tells whether the session waits for another server.
    Lookup* findWaiting(const ZvGuid& session, const char* from, unsigned long fromLength,
                        const char* what, bool* foreign = nullptr)
    {
        if (foreign)
            *foreign = false;
        auto it = m_waiting.find(session);
        if (it == m_waiting.end())
            return nullptr;
        Lookup* lookup = it->second;
        if (!from || zv_string_compare_case_insensitive(from, fromLength, lookup->m_server.c_str(),
                                                        lookup->m_server.size()) != 0) {
            zv_printf("%s result for session %G from %.*s ignored: the lookup was sent to %s\n",
                      what, &session, int(from ? fromLength : 0), from ? from : "",
                      lookup->m_server.c_str());
            if (foreign)
                *foreign = true;
            return nullptr;
        }
        return lookup;
    }

    // The answer to the first step, under the lock. False: the lookup must be deleted.
    bool answered(Lookup* lookup, ::Xmpp::ERROR_CONDITION condition, const ZvGuid& session)
    {
        m_inFlight.erase(lookup);
        if (condition != ::Xmpp::ERROR_CONDITION_NONE)
            return false;
        lookup->m_sessionId = session;
        if (!m_waiting.emplace(session, lookup).second) {
            // A session id the server already gave another waiting lookup: this one can never
            // be told apart from it.
            zv_printf("Lookup session %G given twice; the second lookup fails\n", &session);
            return false;
        }
        return true;
    }

    void cancel(Lookup* lookup)
    {
        lock();
        bool deleteNow = false;
        if (m_inFlight.erase(lookup) != 0) {
            lookup->m_abandoned = true; // its answer deletes it
        } else if (removeWaiting(lookup)) {
            deleteNow = true;
            if constexpr (std::is_same<Lookup, CorporateDirectoryLookup>::value) {
                if (lookup->m_inPage) { // the end of the page being read deletes it
                    lookup->m_abandoned = true;
                    deleteNow = false;
                }
            }
        }
        unlock();
        if (deleteNow)
            delete lookup;
    }
};

LookupTable<ConferenceUriLookup>& uriLookups()
{
    static LookupTable<ConferenceUriLookup> table;
    static std::once_flag once;
    std::call_once(once,
                   [] { table.m_mutex = zv_mutex_create("uriLookupMutex", __FILE__, __LINE__); });
    return table;
}

LookupTable<CorporateDirectoryLookup>& directoryLookups()
{
    static LookupTable<CorporateDirectoryLookup> table;
    static std::once_flag once;
    std::call_once(
        once, [] { table.m_mutex = zv_mutex_create("directoryLookupMutex", __FILE__, __LINE__); });
    return table;
}

LookupTable<BrandingUriLookup>& brandingLookups()
{
    static LookupTable<BrandingUriLookup> table;
    static std::once_flag once;
    // A separate lock that carries the same name as the URI lookups' one.
    std::call_once(once,
                   [] { table.m_mutex = zv_mutex_create("uriLookupMutex", __FILE__, __LINE__); });
    return table;
}

// Enters the lookup into the in-flight set and sends the request; null (lookup deleted) when
// nothing was sent.
template <typename Lookup>
Lookup* startLookup(LookupTable<Lookup>& table, Lookup* lookup, ::Xmpp::CommonInterface* client,
                    const char* server, const TextBuffer<char>& buffer)
{
    table.lock();
    table.m_inFlight.insert(lookup);
    table.unlock();
    if (sendControlRequest(client, server, ::Xmpp::IQ_TYPE_GET, buffer, lookup))
        return lookup;
    table.lock();
    table.m_inFlight.erase(lookup);
    table.unlock();
    delete lookup;
    return nullptr;
}

} // namespace

void conferenceLookupInit()
{
    uriLookups();
    directoryLookups();
}

void brandingLookupInit()
{
    brandingLookups();
}

// Conference URI lookups.

ConferenceUriLookup::ConferenceUriLookup(
    ClientCore::ZvControl::ConferenceUriLookupResponseHandler* handler, const char* server)
    : m_abandoned(false), m_sessionId(), m_handler(handler), m_server(server ? server : "")
{
}

void ConferenceUriLookup::gotResponse()
{
    LookupTable<ConferenceUriLookup>& table = uriLookups();
    ConferenceUriLookupResponse response = ConferenceUriLookupResponse();
    const ::Xmpp::ERROR_CONDITION condition = getResponse(&response);
    table.lock();
    bool keep = false;
    if (!m_abandoned) {
        keep = table.answered(this, condition, response.m_sessionId);
        if (!keep)
            m_handler->failure();
    }
    table.unlock();
    if (!keep)
        delete this;
}

ConferenceUriLookup*
lookupConferenceUri(const char* term, ConferenceUriLookupRequest::LOOKUP_TYPE type,
                    ClientCore::ZvControl::ConferenceUriLookupResponseHandler* handler,
                    ::Xmpp::CommonInterface* client, const char* server)
{
    ConferenceUriLookupRequest request = ConferenceUriLookupRequest();
    if (term)
        zv_string_copy(request.m_term, sizeof(request.m_term), term);
    request.m_lookupType = type;
    char space[512];
    TextBuffer<char> buffer(space, sizeof(space));
    writeConferenceUriLookupRequest(&buffer, &request);
    return startLookup(uriLookups(), new ConferenceUriLookup(handler, server), client, server,
                       buffer);
}

void cancelConferenceUriLookup(ConferenceUriLookup* lookup)
{
    uriLookups().cancel(lookup);
}

bool conferenceLookupResult(const ConferenceUriLookupResultRequest* result, const char* from,
                            unsigned long fromLength)
{
    LookupTable<ConferenceUriLookup>& table = uriLookups();
    table.lock();
    ConferenceUriLookup* lookup =
        table.findWaiting(result->m_sessionId, from, fromLength, "Conference URI lookup");
    if (lookup) {
        if (result->m_failed || zv_guid_null(&result->m_configuredGuid))
            lookup->m_handler->failure();
        else
            lookup->m_handler->success(result);
        table.m_waiting.erase(result->m_sessionId);
    }
    table.unlock();
    const bool taken = lookup != nullptr;
    delete lookup;
    return taken;
}

// Corporate directory lookups.

CorporateDirectoryLookup::CorporateDirectoryLookup(unsigned lookupNumber,
                                                   CorporateDirectoryLookupResponseHandler* handler,
                                                   const char* server)
    : m_abandoned(false), m_inPage(false), m_sessionId(), m_lookupNumber(lookupNumber),
      m_handler(handler), m_server(server ? server : "")
{
}

void CorporateDirectoryLookup::gotResponse()
{
    LookupTable<CorporateDirectoryLookup>& table = directoryLookups();
    DirectoryServiceSearchResponse response = DirectoryServiceSearchResponse();
    const ::Xmpp::ERROR_CONDITION condition = getResponse(&response);
    table.lock();
    bool keep = false;
    if (!m_abandoned) {
        keep = table.answered(this, condition, response.m_sessionId);
        if (!keep)
            m_handler->sessionComplete(m_lookupNumber, false);
    }
    table.unlock();
    if (!keep)
        delete this;
}

CorporateDirectoryLookup* lookupCorporateDirectory(const char* term, unsigned lookupNumber,
                                                   CorporateDirectoryLookupResponseHandler* handler,
                                                   ::Xmpp::CommonInterface* client,
                                                   const char* server)
{
    DirectoryServiceSearchRequest request = DirectoryServiceSearchRequest();
    if (term)
        zv_string_copy(request.m_term, sizeof(request.m_term), term);
    char space[512];
    TextBuffer<char> buffer(space, sizeof(space));
    writeDirectoryServiceSearchRequest(&buffer, &request);
    return startLookup(directoryLookups(),
                       new CorporateDirectoryLookup(lookupNumber, handler, server), client, server,
                       buffer);
}

void cancelCorporateDirectoryLookup(CorporateDirectoryLookup* lookup)
{
    directoryLookups().cancel(lookup);
}

DirectoryResultReader::DirectoryResultReader(::Xmpp::CommonInterface* client)
    : m_client(client), m_sessionComplete(false), m_moreRecords(false), m_matched(false),
      m_refused(false), m_current(nullptr)
{
}

DirectoryResultReader::~DirectoryResultReader()
{
    endPage(false);
}

// The directory lock is taken for each callback of a page rather than held from the header to
// the end of the page: the XMPP stack takes its m_currentMutex between the callbacks of one
// payload and holds it while it hands answers over (which take the directory lock), so holding
// the directory lock across a page would order the two locks both ways. The lookup of the page
// is marked as in a page instead: cancelling it then leaves its deletion to the page's end, and
// no callback of it runs after cancel() has returned.
void DirectoryResultReader::headerReceived(const DirectoryServiceSetResultsRequest* header)
{
    LookupTable<CorporateDirectoryLookup>& table = directoryLookups();
    endPage(false); // a second header inside one payload ends the first page as aborted
    m_sessionComplete = header->m_sessionComplete;
    m_moreRecords = header->m_moreRecords;
    const char* from = nullptr;
    unsigned long fromLength = 0;
    m_client->getCurrentIq(&from, &fromLength, nullptr, nullptr, nullptr, nullptr, nullptr);
    table.lock();
    CorporateDirectoryLookup* lookup =
        table.findWaiting(header->m_sessionId, from, fromLength, "Directory", &m_refused);
    m_matched = lookup != nullptr;
    if (lookup && header->m_failure) {
        lookup->m_handler->sessionComplete(lookup->m_lookupNumber, false);
        table.m_waiting.erase(header->m_sessionId);
        table.unlock();
        delete lookup;
        return;
    }
    if (lookup) {
        lookup->m_inPage = true;
        m_current = lookup;
    }
    table.unlock();
}

void DirectoryResultReader::recordReceived(const DirectoryServiceRecord* record)
{
    if (!m_current)
        return;
    LookupTable<CorporateDirectoryLookup>& table = directoryLookups();
    table.lock();
    if (!m_current->m_abandoned)
        m_current->m_handler->record(m_current->m_lookupNumber, record);
    table.unlock();
}

void DirectoryResultReader::endPage(bool completed)
{
    if (!m_current)
        return;
    LookupTable<CorporateDirectoryLookup>& table = directoryLookups();
    CorporateDirectoryLookup* finished = nullptr;
    table.lock();
    m_current->m_inPage = false;
    if (m_current->m_abandoned) {
        finished = m_current; // cancelled during the page: already out of the map
    } else if (completed && !m_sessionComplete) {
        m_current->m_handler->flightComplete(m_current->m_lookupNumber);
    } else {
        m_current->m_handler->sessionComplete(m_current->m_lookupNumber,
                                              completed && m_moreRecords);
        table.m_waiting.erase(m_current->m_sessionId);
        finished = m_current;
    }
    m_current = nullptr;
    table.unlock();
    delete finished;
}

void DirectoryResultReader::payloadComplete()
{
    endPage(true);
    resetParser();
}

void DirectoryResultReader::payloadAborted()
{
    endPage(false);
    resetParser();
}

// Branding lookups.

BrandingUriLookup::BrandingUriLookup(BrandingUriRequestResponseHandler* handler, const char* server)
    : m_abandoned(false), m_sessionId(), m_handler(handler), m_server(server ? server : "")
{
}

void BrandingUriLookup::gotResponse()
{
    LookupTable<BrandingUriLookup>& table = brandingLookups();
    BrandingResourceLocationLookupResponse response = BrandingResourceLocationLookupResponse();
    const ::Xmpp::ERROR_CONDITION condition = getResponse(&response);
    table.lock();
    bool keep = false;
    if (!m_abandoned) {
        keep = table.answered(this, condition, response.m_session);
        if (!keep)
            m_handler->failure();
    }
    table.unlock();
    if (!keep)
        delete this;
}

BrandingUriLookup* lookupBrandingUri(const ZvGuid* meetroomId,
                                     BrandingUriRequestResponseHandler* handler,
                                     ::Xmpp::CommonInterface* client, const char* server)
{
    BrandingResourceLocationLookupRequest request = BrandingResourceLocationLookupRequest();
    request.m_id = *meetroomId;
    request.m_type = BRANDING_RESOURCE_TYPE_MEETROOM;
    char space[1024];
    TextBuffer<char> buffer(space, sizeof(space));
    writeBrandingResourceLocationLookupRequest(&buffer, &request);
    return startLookup(brandingLookups(), new BrandingUriLookup(handler, server), client, server,
                       buffer);
}

bool brandingLookupResult(const BrandingResourceLocationLookupResultRequest* result,
                          const char* from, unsigned long fromLength)
{
    LookupTable<BrandingUriLookup>& table = brandingLookups();
    table.lock();
    BrandingUriLookup* lookup =
        table.findWaiting(result->m_session, from, fromLength, "Branding lookup");
    if (lookup) {
        if (result->m_found)
            lookup->m_handler->success(std::string(result->m_url));
        else
            lookup->m_handler->failure();
        table.m_waiting.erase(result->m_session);
    }
    table.unlock();
    const bool taken = lookup != nullptr;
    delete lookup;
    return taken;
}

} // namespace ZvControl
} // namespace ClientCore
