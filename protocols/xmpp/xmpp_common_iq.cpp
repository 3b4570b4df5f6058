// The IQ machinery of the stanza core: sending requests and answers, the request pool,
// matching answers by id and sender, stanza errors, time-outs and losses, and the routing of
// incoming requests to registered handlers.
#include "common/memory_allocator/memory_allocator.h"
#include "common/text_utils/text_writer.h"
#include "common/text_utils/zv_printf.h"
#include "common/zv_environment/zv_assert.h"
#include "common/zv_random/zv_random.h"
#include "protocols/xmpp/xmpp_common.h"
#include "protocols/xmpp/xmpp_jid.h"
#include "protocols/xmpp/xmpp_lock.h"
#include "protocols/xmpp/xmpp_network.h"
#include "protocols/xmpp/xmpp_network_logger.h"
#include "protocols/xmpp/xmpp_xml.h"

#include <cstring>
#include <pthread.h>

namespace Xmpp {

namespace {

const char kIdAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const char* const kIqTypes[] = {"type=\"get\"", "type=\"set\"", "type=\"result\"",
                                "type=\"error\""};

// The thread that is reporting a time-out or a lost connection, so that getCurrentIq describes
// the reported request to that thread only (the receive thread may be handling an IQ of its
// own at the same moment).
thread_local const Common::IqRequest* t_reportingRequest = nullptr;
thread_local const Common* t_reportingOwner = nullptr;

IQ_TYPE parseIqType(const XmlAttribute* attribute)
{
    if (!attribute)
        return IQ_TYPE_GET;
    for (unsigned i = 0; i < 4; ++i) {
        // "type=\"get\"" without its prefix and quotes
        const char* word = kIqTypes[i] + 6;
        unsigned long length = std::strlen(word) - 1;
        if (attribute->m_valueLength == length &&
            std::memcmp(attribute->m_value, word, length) == 0)
            return static_cast<IQ_TYPE>(i);
    }
    return IQ_TYPE_GET;
}

void writeAttribute(TextWriter* writer, const char* name, const char* value, unsigned long length)
{
    writer->stringCopyTerminated(name);
    writer->stringCopyTerminated("=\"");
    writer->writeAsEscapedXml(value, length);
    writer->stringCopyTerminated("\" ");
}

unsigned long safeLength(const char* text, unsigned long length)
{
    return text ? length : 0;
}

} // namespace

void CommonInterface::generateId(char* out, unsigned long n)
{
    for (unsigned long i = 0; i < n; ++i)
        out[i] = kIdAlphabet[ZvRandom::generateU8() & 0x3F];
}

// ---- Sending ---------------------------------------------------------------------------------

bool Common::sendIq(const char* from, unsigned long fromLength, const char* to,
                    unsigned long toLength, const char* id, unsigned long idLength, IQ_TYPE type,
                    const char* payload, unsigned long payloadLength, IqResponseHandler* handler,
                    void* userData)
{
    return sendIqInternal(from, fromLength, to, toLength, id, idLength, type, payload,
                          payloadLength, handler, userData, true, false) != 0;
}

bool Common::sendIq(const char* to, unsigned long toLength, const char* id, unsigned long idLength,
                    IQ_TYPE type, const char* payload, unsigned long payloadLength,
                    IqResponseHandler* handler, void* userData)
{
    return sendIqInternal(nullptr, 0, to, toLength, id, idLength, type, payload, payloadLength,
                          handler, userData, true, false) != 0;
}

bool Common::sendIq(const char* id, unsigned long idLength, IQ_TYPE type, const char* payload,
                    unsigned long payloadLength, IqResponseHandler* handler, void* userData)
{
    return sendIqInternal(nullptr, 0, nullptr, 0, id, idLength, type, payload, payloadLength,
                          handler, userData, true, false) != 0;
}

unsigned Common::sendIqHeader(const char* from, unsigned long fromLength, const char* to,
                              unsigned long toLength, const char* id, unsigned long idLength,
                              IQ_TYPE type, IqResponseHandler* handler, void* userData)
{
    return sendIqInternal(from, fromLength, to, toLength, id, idLength, type, nullptr, 0, handler,
                          userData, false, false);
}

unsigned Common::sendIqHeader(const char* to, unsigned long toLength, const char* id,
                              unsigned long idLength, IQ_TYPE type, IqResponseHandler* handler,
                              void* userData)
{
    return sendIqInternal(nullptr, 0, to, toLength, id, idLength, type, nullptr, 0, handler,
                          userData, false, false);
}

unsigned Common::sendIqHeader(const char* id, unsigned long idLength, IQ_TYPE type,
                              IqResponseHandler* handler, void* userData)
{
    return sendIqInternal(nullptr, 0, nullptr, 0, id, idLength, type, nullptr, 0, handler, userData,
                          false, false);
}

unsigned Common::sendIqForced(const char* id, unsigned long idLength, IQ_TYPE type,
                              IqResponseHandler* handler, void* userData)
{
    return sendIqInternal(nullptr, 0, nullptr, 0, id, idLength, type, nullptr, 0, handler, userData,
                          false, true);
}

bool Common::sendIqData(unsigned handle, const char* data, unsigned long length)
{
    return m_network && handle != 0 && m_network->sendPart(handle, data, length);
}

bool Common::sendIqFooter(unsigned handle)
{
    static const char kFooter[] = "</iq>";
    if (!m_network || handle == 0)
        return false;
    bool queued = m_network->sendEnd(handle, kFooter, sizeof(kFooter) - 1);
    // The deadline starts even when the footer could not be queued, so the request still ends
    // with exactly one answer to its handler (a time-out) instead of staying open for ever.
    activateResponsePointer(handle);
    return queued;
}

unsigned Common::sendIqInternal(const char* from, unsigned long fromLength, const char* to,
                                unsigned long toLength, const char* id, unsigned long idLength,
                                IQ_TYPE type, const char* payload, unsigned long payloadLength,
                                IqResponseHandler* handler, void* userData, bool complete,
                                bool force)
{
    fromLength = safeLength(from, fromLength);
    toLength = safeLength(to, toLength);
    idLength = safeLength(id, idLength);
    payloadLength = safeLength(payload, payloadLength);
    if (!m_network || static_cast<unsigned>(type) > IQ_TYPE_ERROR)
        return 0;
    if (!force && !xmppConnected())
        return 0;
    // An answer echoes the id, and an answer whose id does not fit STANZA_ID_SIZE is refused
    // (refuseOverlongId): such a request could only ever time out.
    if ((type == IQ_TYPE_GET || type == IQ_TYPE_SET) && idLength >= STANZA_ID_SIZE) {
        logMessage("IQ request refused: its id of %L64u characters is longer than %u",
                   static_cast<uint64_t>(idLength), STANZA_ID_SIZE - 1);
        return 0;
    }

    IqRequest* request = nullptr;
    if ((type == IQ_TYPE_GET || type == IQ_TYPE_SET) && (handler || m_networkLogger)) {
        request = takeRequest(id, idLength, to, toLength, handler, userData);
        if (!request)
            return 0;
    }

    // Every value is escaped, also those echoed from an incoming stanza (RFC 6120 section 4.9.3
    // makes a broken stanza a stream error).
    bool whole = complete && payloadLength == 0;
    auto writeHeader = [&](TextWriter* writer) {
        writer->stringCopyTerminated("<iq ");
        if (fromLength)
            writeAttribute(writer, "from", from, fromLength);
        if (toLength)
            writeAttribute(writer, "to", to, toLength);
        writeAttribute(writer, "id", id, idLength);
        writer->stringCopyTerminated(kIqTypes[type]);
        writer->stringCopyTerminated(whole ? "/>" : ">");
    };
    char data[1024];
    TextBuffer<char> shortHeader(data, sizeof(data));
    writeHeader(&shortHeader);
    const char* headerText = shortHeader.getBuffer();
    unsigned long headerLength = shortHeader.getLength();
    // A peer's long id echoed in an answer (or long addresses) takes a header of its own size:
    // a cut one would not be well-formed.
    StringTextWriter longHeader;
    if (shortHeader.getRequestedLength() != shortHeader.getLength()) {
        writeHeader(&longHeader);
        headerText = longHeader.text().data();
        headerLength = longHeader.text().size();
    }

    if (whole) {
        if (!m_network->send(headerText, headerLength, Network::MESSAGE_TYPE_ORDINARY, false)) {
            returnRequest(request);
            return 0;
        }
        if (request) {
            XMPP_LOCK(lock, m_responseMutex);
            for (IqRequest* r = m_outstandingRequests; r; r = r->nextRequest) {
                if (r == request) {
                    r->started = now();
                    r->deadline = r->started + m_iqTimeout;
                    break;
                }
            }
        }
        return 1;
    }

    unsigned handle =
        m_network->sendStart(headerText, headerLength, Network::MESSAGE_TYPE_ORDINARY, false);
    if (!handle) {
        returnRequest(request);
        return 0;
    }
    if (request) {
        XMPP_LOCK(lock, m_responseMutex);
        for (IqRequest* r = m_outstandingRequests; r; r = r->nextRequest) {
            if (r == request) {
                r->sendHandle = handle;
                break;
            }
        }
    }
    if (!complete)
        return handle;

    bool sent = m_network->sendPart(handle, payload, payloadLength);
    // The footer goes out in any case: an open stanza would hold up all later traffic.
    sent = sendIqFooter(handle) && sent;
    if (!sent) {
        returnRequest(request);
        return 0;
    }
    return handle;
}

bool Common::sendIqError(const char* from, unsigned long fromLength, const char* to,
                         unsigned long toLength, const char* id, unsigned long idLength,
                         ERROR_CONDITION condition)
{
    const char* name = errorConditionName(condition);
    ERROR_TYPE type = errorTypeForCondition(condition);
    if (!name || type == ERROR_TYPE_NONE) {
        zv_printf("Unimplemented error %u\n", static_cast<unsigned>(condition));
        ZV_ASSERT(!"sendIqError condition");
        return false;
    }
    char data[256];
    TextBuffer<char> payload(data, sizeof(data));
    payload.printf("<error type=\"%s\"><%s xmlns=\"%s\"/></error>", errorTypeName(type), name,
                   STANZA_ERROR_NAMESPACE);
    return sendIq(from, fromLength, to, toLength, id, idLength, IQ_TYPE_ERROR, payload.getBuffer(),
                  payload.getLength(), nullptr, nullptr);
}

// ---- The request pool ------------------------------------------------------------------------

Common::IqRequest* Common::takeRequest(const char* id, unsigned long idLength, const char* to,
                                       unsigned long toLength, IqResponseHandler* handler,
                                       void* userData)
{
    // A long id is kept whole, or the answer that echoes it would match nothing.
    char* longId = nullptr;
    if (idLength >= sizeof(IqRequest::id)) {
        longId = static_cast<char*>(m_allocator->allocateDynamic(idLength + 1, "XMPP IQ id"));
        if (!longId)
            return nullptr;
        copyText(longId, idLength + 1, id, idLength);
    }
    XMPP_LOCK(lock, m_responseMutex);
    if (!m_freeRequests) {
        logMessage("No free IQ requests to store response pointer for message to %*.*s",
                   static_cast<int>(toLength), static_cast<int>(toLength), to ? to : "");
        dumpPoolLocked();
        if (longId)
            m_allocator->releaseDynamic(longId);
        return nullptr;
    }
    if (m_responseLimitActive && m_requestsTaken - m_requestsReturned >= m_responseLimit) {
        if (!m_responseLimitReported) {
            logMessage("Xmpp resource pointer limit (%u) reached - failing allocation",
                       m_responseLimit);
            m_responseLimitReported = true;
        }
        if (longId)
            m_allocator->releaseDynamic(longId);
        return nullptr;
    }
    ++m_requestsTaken;
    if (m_requestsTaken - m_requestsReturned > m_requestsPeak)
        m_requestsPeak = m_requestsTaken - m_requestsReturned;
    IqRequest* request = m_freeRequests;
    m_freeRequests = request->nextRequest;
    if (!longId)
        copyText(request->id, sizeof(request->id), id, idLength);
    request->longId = longId;
    copyText(request->jid, sizeof(request->jid), to, toLength);
    request->handler = handler;
    request->userData = userData;
    request->sendHandle = 0;
    request->deadline = 0;
    request->started = 0;
    ZV_ASSERT(request != m_outstandingRequests);
    request->nextRequest = m_outstandingRequests;
    m_outstandingRequests = request;
    return request;
}

// Unlinks a request from the outstanding list; false when it is not there (already answered,
// timed out or failed by another thread).
bool Common::unlinkOutstandingLocked(IqRequest* request)
{
    IqRequest** link = &m_outstandingRequests;
    while (*link && *link != request)
        link = &(*link)->nextRequest;
    if (!*link)
        return false;
    *link = request->nextRequest;
    request->nextRequest = nullptr;
    return true;
}

void Common::forgetRequest(const char* id, unsigned long idLength)
{
    XMPP_LOCK(lock, m_responseMutex);
    for (IqRequest* request = m_outstandingRequests; request; request = request->nextRequest) {
        const char* known = request->idText();
        if (std::strlen(known) == idLength && std::memcmp(known, id, idLength) == 0) {
            unlinkOutstandingLocked(request);
            returnRequestLocked(request);
            return;
        }
    }
}

void Common::returnRequestLocked(IqRequest* request)
{
    if (request->longId)
        m_allocator->releaseDynamic(request->longId);
    std::memset(request, 0, sizeof(*request));
    request->nextRequest = m_freeRequests;
    m_freeRequests = request;
    ++m_requestsReturned;
}

void Common::returnRequest(IqRequest* request)
{
    if (!request)
        return;
    XMPP_LOCK(lock, m_responseMutex);
    if (unlinkOutstandingLocked(request))
        returnRequestLocked(request);
}

void Common::dumpPoolLocked()
{
    uint64_t current = now();
    unsigned inUse = 0;
    for (IqRequest* r = m_outstandingRequests; r; r = r->nextRequest) {
        ZV_ASSERT(r >= m_iqPool && r < m_iqPool + m_numIqRequests);
        zv_printf("%u IQ %s to %s timeout in %L64dms\n", static_cast<unsigned>(r - m_iqPool),
                  r->idText(), r->jid, static_cast<long long>(r->deadline - current));
        ++inUse;
    }
    unsigned free = 0;
    for (IqRequest* r = m_freeRequests; r; r = r->nextRequest) {
        ZV_ASSERT(r >= m_iqPool && r < m_iqPool + m_numIqRequests);
        ++free;
    }
    zv_printf("%u requests in use, %u free, %u total\n", inUse, free, m_numIqRequests);
    ZV_ASSERT(inUse + free == m_numIqRequests);
}

void Common::activateResponsePointer(unsigned handle)
{
    ZV_ASSERT(handle != 0);
    XMPP_LOCK(lock, m_responseMutex);
    for (IqRequest* r = m_outstandingRequests; r; r = r->nextRequest) {
        if (r->sendHandle == handle) {
            r->started = now();
            r->deadline = r->started + m_iqTimeout;
            return;
        }
    }
}

void Common::getIqRequestsStats(IqRequestsStats* stats)
{
    XMPP_LOCK(lock, m_responseMutex);
    stats->requestsTaken = m_requestsTaken;
    stats->requestsReturned = m_requestsReturned;
    stats->highestOutstanding = m_requestsPeak;
}

void Common::setResponsePointerLimit(unsigned limit)
{
    XMPP_LOCK(lock, m_responseMutex);
    m_responseLimitActive = true;
    m_responseLimit = limit;
    m_responseLimitReported = false;
}

void Common::clearResponsePointerLimit()
{
    XMPP_LOCK(lock, m_responseMutex);
    m_responseLimitActive = false;
    m_responseLimit = 0;
    m_responseLimitReported = false;
}

// ---- Answers -------------------------------------------------------------------------------

// An answer must come from the entity the request went to (RFC 6120 section 8.1.2.1); one sent
// without "to" went to the user's own account, which answers from its bare or full JID, from
// the server's domain, or without "from".
bool Common::answerFromExpectedSender(const IqRequest* request) const
{
    const char* from = m_current.from;
    char own[322];
    unsigned long length = getBareJid(own, sizeof(own));
    own[length < sizeof(own) ? length : sizeof(own) - 1] = '\0';
    if (request->jid[0]) {
        if (compareJids(from, request->jid) == 0)
            return true;
        // A stanza without "from" comes from the user's own account (RFC 6120 section
        // 8.1.2.1): it answers a request sent to the own bare JID.
        return from[0] == '\0' && length && compareJids(request->jid, own) == 0;
    }
    if (from[0] == '\0')
        return true;
    if (length && compareJids(from, own) == 0)
        return true;
    length = getFullJid(own, sizeof(own));
    own[length < sizeof(own) ? length : sizeof(own) - 1] = '\0';
    if (length && compareJids(from, own) == 0)
        return true;
    length = getServerName(own, sizeof(own) - 1);
    own[length] = '\0';
    return length && compareJids(from, own) == 0;
}

bool Common::matchResponse(IqResponseHandler** handler, void** userData)
{
    XMPP_LOCK(lock, m_responseMutex);
    IqRequest* request = m_outstandingRequests;
    while (request && std::strcmp(request->idText(), m_current.id) != 0)
        request = request->nextRequest;
    if (!request)
        return false;
    if (!answerFromExpectedSender(request)) {
        if (NetworkLogger* wireLog = m_networkLogger.load())
            wireLog->logMessage("Unexpected response to %s from wrong JID %s instead of %s",
                                m_current.id, m_current.from,
                                request->jid[0] ? request->jid : "own account");
        else
            zv_printf("Unexpected response to %s from wrong JID %s instead of %s\n", m_current.id,
                      m_current.from, request->jid[0] ? request->jid : "own account");
        return false;
    }
    unlinkOutstandingLocked(request);
    *handler = request->handler;
    *userData = request->userData;
    if (NetworkLogger* wireLog = m_networkLogger.load())
        wireLog->logMessage("Got response to %s after %L64dms", request->idText(),
                            static_cast<long long>(now() - request->started));
    returnRequestLocked(request);
    return true;
}

void Common::beginIq(const ElementAttribute* attributes, unsigned int attributeCount)
{
    m_threadState = THREAD_STATE_IQ;
    XMPP_LOCK(lock, m_currentMutex);
    std::memset(&m_current, 0, sizeof(m_current));
    copyAttribute(m_current.from, sizeof(m_current.from), attributes, attributeCount, "from");
    copyAttribute(m_current.to, sizeof(m_current.to), attributes, attributeCount, "to");
    copyAttribute(m_current.id, sizeof(m_current.id), attributes, attributeCount, "id");
    m_current.type = parseIqType(findAttribute(attributes, attributeCount, "type"));
    if (m_current.type != IQ_TYPE_RESULT && m_current.type != IQ_TYPE_ERROR)
        return;

    IqResponseHandler* handler = nullptr;
    void* userData = nullptr;
    if (!matchResponse(&handler, &userData)) {
        if (NetworkLogger* wireLog = m_networkLogger.load())
            wireLog->logMessage("Unexpected response %s from %s", m_current.id, m_current.from);
        return;
    }
    m_current.responseHandler = handler;
    m_current.userData = userData;
    m_current.target = handler;
    if (m_current.type == IQ_TYPE_RESULT && handler)
        handler->resultReceived(userData);
}

void Common::iqElementStart(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                            unsigned long nameLength, const ElementAttribute* attributes,
                            unsigned int attributeCount)
{
    THREAD_STATE state = m_threadState.load();
    if (state == THREAD_STATE_IQ_ERROR_TEXT)
        return;
    if (state == THREAD_STATE_IQ_ERROR) {
        if (m_depth != 4 || !textIs(nameSpace, nameSpaceLength, STANZA_ERROR_NAMESPACE))
            return;
        XMPP_LOCK(lock, m_currentMutex);
        if (textIs(name, nameLength, "text"))
            m_threadState = THREAD_STATE_IQ_ERROR_TEXT;
        else
            m_current.errorCondition = errorConditionFromName(name, nameLength);
        return;
    }

    if (m_depth == 3) {
        if (m_current.type == IQ_TYPE_ERROR && textIs(name, nameLength, "error")) {
            m_threadState = THREAD_STATE_IQ_ERROR;
            XMPP_LOCK(lock, m_currentMutex);
            const XmlAttribute* type = findAttribute(attributes, attributeCount, "type");
            m_current.errorType =
                type ? errorTypeFromName(type->m_value, type->m_valueLength) : ERROR_TYPE_NONE;
            return;
        }
        if (m_current.type == IQ_TYPE_GET || m_current.type == IQ_TYPE_SET) {
            XMPP_LOCK(handlerLock, m_handlerMutex);
            XMPP_LOCK(lock, m_currentMutex);
            copyText(m_current.xmlns, sizeof(m_current.xmlns), nameSpace ? nameSpace : "",
                     nameSpaceLength);
            IqHandlerRegistration* found = nullptr;
            for (IqHandlerRegistration* r = m_iqHandlers; r && !found; r = r->next) {
                if (textIs(nameSpace, nameSpaceLength, r->xmlns))
                    found = r;
            }
            m_current.registration = found;
            m_current.target = found ? found->handler : nullptr;
            if (found) {
                found->handler->requestReceived();
            } else {
                sendIqError(m_current.to, std::strlen(m_current.to), m_current.from,
                            std::strlen(m_current.from), m_current.id, std::strlen(m_current.id),
                            ERROR_CONDITION_SERVICE_UNAVAILABLE);
            }
            if (m_current.target)
                m_current.target->elementStart(nameSpace, nameSpaceLength, name, nameLength,
                                               attributes, attributeCount);
            return;
        }
        XMPP_LOCK(lock, m_currentMutex);
        copyText(m_current.xmlns, sizeof(m_current.xmlns), nameSpace ? nameSpace : "",
                 nameSpaceLength);
    }

    XMPP_LOCK(lock, m_currentMutex);
    if (m_current.target)
        m_current.target->elementStart(nameSpace, nameSpaceLength, name, nameLength, attributes,
                                       attributeCount);
}

void Common::deliverErrorLocked()
{
    m_current.errorDelivered = true;
    if (!m_current.responseHandler)
        return;
    // An error answer must never look like success: a condition this stack does not know, or
    // none at all, is reported as undefined-condition.
    ERROR_CONDITION condition = m_current.errorCondition;
    if (condition == ERROR_CONDITION_NONE)
        condition = ERROR_CONDITION_UNDEFINED_CONDITION;
    m_current.responseHandler->errorReceived(m_current.userData, m_current.errorType, condition,
                                             m_current.errorText);
}

void Common::iqElementEnd(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                          unsigned long nameLength)
{
    THREAD_STATE state = m_threadState.load();
    if (state == THREAD_STATE_IQ_ERROR_TEXT) {
        if (m_depth == 4)
            m_threadState = THREAD_STATE_IQ_ERROR;
        return;
    }
    if (state == THREAD_STATE_IQ_ERROR) {
        if (m_depth == 3) {
            XMPP_LOCK(lock, m_currentMutex);
            deliverErrorLocked();
            m_threadState = THREAD_STATE_IQ;
        }
        return;
    }
    XMPP_LOCK(lock, m_currentMutex);
    if (m_depth > 2) {
        if (m_current.target)
            m_current.target->elementEnd(nameSpace, nameSpaceLength, name, nameLength);
        return;
    }
    if (m_current.type == IQ_TYPE_ERROR && !m_current.errorDelivered)
        deliverErrorLocked();
    Xml::XmlParserClient* target = m_current.target;
    m_current.target = nullptr;
    // The handler may delete itself here: nothing of it is touched afterwards.
    if (target)
        target->payloadComplete();
    m_current.responseHandler = nullptr;
    m_current.registration = nullptr;
    m_threadState = THREAD_STATE_READY;
}

void Common::abortCurrentPayloadLocked()
{
    THREAD_STATE state = m_threadState.load();
    if (state < THREAD_STATE_IQ || state > THREAD_STATE_IQ_ERROR_TEXT || !m_current.target)
        return;
    Xml::XmlParserClient* target = m_current.target;
    m_current.target = nullptr;
    m_current.responseHandler = nullptr;
    m_current.registration = nullptr;
    target->payloadAborted();
}

void Common::getCurrentIq(const char** from, unsigned long* fromLength, const char** to,
                          unsigned long* toLength, IQ_TYPE* type, const char** id,
                          unsigned long* idLength)
{
    if (t_reportingRequest && t_reportingOwner == this) {
        const IqRequest* request = t_reportingRequest;
        if (from)
            *from = request->jid;
        if (fromLength)
            *fromLength = std::strlen(request->jid);
        if (to)
            *to = "";
        if (toLength)
            *toLength = 0;
        if (type)
            *type = IQ_TYPE_ERROR;
        if (id)
            *id = request->idText();
        if (idLength)
            *idLength = std::strlen(request->idText());
        return;
    }
    ZV_ASSERT(currentIqValid());
    if (from)
        *from = m_current.from;
    if (fromLength)
        *fromLength = std::strlen(m_current.from);
    if (to)
        *to = m_current.to;
    if (toLength)
        *toLength = std::strlen(m_current.to);
    if (type)
        *type = m_current.type;
    if (id)
        *id = m_current.id;
    if (idLength)
        *idLength = std::strlen(m_current.id);
}

// ---- Time-outs and losses --------------------------------------------------------------------

void Common::performIqCleanup(uint64_t current)
{
    XMPP_LOCK(lock, m_responseMutex);
    for (;;) {
        IqRequest* request = m_outstandingRequests;
        while (request && !(request->deadline != 0 && request->deadline < current))
            request = request->nextRequest;
        if (!request)
            return;
        unlinkOutstandingLocked(request);
        if (NetworkLogger* wireLog = m_networkLogger.load())
            wireLog->logMessage("Request %s to %s timed out", request->idText(), request->jid);
        t_reportingRequest = request;
        t_reportingOwner = this;
        lock.unlock();
        if (request->handler)
            request->handler->noResponse(request->userData);
        lock.relock();
        t_reportingRequest = nullptr;
        t_reportingOwner = nullptr;
        returnRequestLocked(request);
    }
}

void Common::failAllRequests()
{
    XMPP_LOCK(lock, m_responseMutex);
    while (IqRequest* request = m_outstandingRequests) {
        m_outstandingRequests = request->nextRequest;
        request->nextRequest = nullptr;
        if (NetworkLogger* wireLog = m_networkLogger.load())
            wireLog->logMessage("Request %s to %s no response because connection dropped",
                                request->idText(), request->jid);
        t_reportingRequest = request;
        t_reportingOwner = this;
        lock.unlock();
        if (request->handler)
            request->handler->noResponse(request->userData);
        lock.relock();
        t_reportingRequest = nullptr;
        t_reportingOwner = nullptr;
        returnRequestLocked(request);
    }
}

// ---- Request handler registrations -----------------------------------------------------------

IqHandlerRegistration* Common::registerIqHandlerImpl(IqRequestHandler* handler, const char* xmlns,
                                                     const char* file, unsigned line)
{
    IqHandlerRegistration* registration =
        static_cast<IqHandlerRegistration*>(m_allocator->allocateDynamic(
            sizeof(IqHandlerRegistration), "XMPP Iq handler registration"));
    if (!registration)
        return nullptr;
    registration->xmlns = xmlns;
    registration->handler = handler;
    registration->file = file;
    registration->line = line;
    registration->previous = nullptr;
    XMPP_LOCK(lock, m_handlerMutex);
    registration->next = m_iqHandlers;
    if (m_iqHandlers)
        m_iqHandlers->previous = registration;
    m_iqHandlers = registration;
    return registration;
}

void Common::deregisterIqHandler(IqHandlerRegistration* registration)
{
    if (!registration)
        return;
    {
        XMPP_LOCK(lock, m_handlerMutex);
        if (registration->previous)
            registration->previous->next = registration->next;
        else if (m_iqHandlers == registration)
            m_iqHandlers = registration->next;
        if (registration->next)
            registration->next->previous = registration->previous;
    }
    {
        XMPP_LOCK(lock, m_currentMutex);
        if (m_current.registration == registration)
            abortCurrentPayloadLocked();
    }
    m_allocator->releaseDynamic(registration);
}

} // namespace Xmpp
