#include "protocols/zv_management_client_messages/directory_messages.h"

#include "common/text_utils/text_writer.h"
#include "common/text_utils/zv_printf.h"
#include "protocols/zv_messages_common/message_set.h"

#include <cstddef>
#include <cstring>

namespace ZvManagementClientMessages {

using namespace ZvMessageSet;

const char* const disconnectReasonText[DISCONNECT_REASON_COUNT] = {
    "none",           "remote teardown", "remote error",  "busy",
    "rejected",       "not found",       "timeout",       "empty sdp late media ack",
    "client request", "conference end",  "incorrect pin", "unknown conference",
};

namespace {

const char* const lookupTypeWords[] = {"all", "uri", "meetingId"};
const char* const directoryTypeWords[] = {"", "orvik", "ldap"};

// The text children of a directory record, in the order they are written.
struct RecordTextField
{
    const char* name;
    size_t offset;
    unsigned capacity;
};

#define RECORD_FIELD(element, member)                                                              \
    {                                                                                              \
        element, offsetof(DirectoryServiceRecord, member), sizeof(DirectoryServiceRecord::member)  \
    }

const RecordTextField recordTextFields[] = {
    RECORD_FIELD("dirName", m_dirName),   RECORD_FIELD("dirId", m_dirId),
    RECORD_FIELD("name", m_name),         RECORD_FIELD("key", m_key),
    RECORD_FIELD("jid", m_jid),           RECORD_FIELD("first", m_firstName),
    RECORD_FIELD("last", m_lastName),     RECORD_FIELD("display", m_displayName),
    RECORD_FIELD("jobTitle", m_jobTitle), RECORD_FIELD("organisation", m_organisation),
    RECORD_FIELD("phone", m_phone),       RECORD_FIELD("mobile", m_mobile),
    RECORD_FIELD("email", m_email),       RECORD_FIELD("sip", m_sip),
};

#undef RECORD_FIELD

#define CONFERENCE_FIELD(element, member)                                                          \
    {                                                                                              \
        element, offsetof(DirectoryServiceConference, member),                                     \
            sizeof(DirectoryServiceConference::member)                                             \
    }

const RecordTextField conferenceTextFields[] = {
    CONFERENCE_FIELD("name", m_name),
    CONFERENCE_FIELD("uri", m_uri),
    CONFERENCE_FIELD("number", m_number),
};

#undef CONFERENCE_FIELD

template <size_t N>
const RecordTextField* findField(const RecordTextField (&fields)[N], const char* name,
                                 unsigned long nameLength)
{
    for (const RecordTextField& field : fields) {
        if (textIs(name, nameLength, field.name)) {
            return &field;
        }
    }
    return nullptr;
}

} // namespace

// Writers.

void writeDirectoryServiceSearchRequest(TextBuffer<char>* out,
                                        const DirectoryServiceSearchRequest* request)
{
    out->printf("<directorySearch xmlns=\"%s\">", ZV_NAMESPACE_MANAGEMENT_CLIENT);
    writeEscaped(out, request->m_term);
    out->printf("</directorySearch>");
}

void writeDirectoryServiceLookupRequest(TextBuffer<char>* out,
                                        const DirectoryServiceLookupRequest* request)
{
    out->printf("<directorySearch xmlns=\"%s\"", ZV_NAMESPACE_MANAGEMENT_CLIENT);
    writeAttribute(out, "term", request->m_term);
    out->printf("/>");
}

static void writeSearching(TextBuffer<char>* out, const ZvGuid* sessionId)
{
    out->printf("<searching xmlns=\"%s\" sessionId=\"%G\"/>", ZV_NAMESPACE_MANAGEMENT_CLIENT,
                sessionId);
}

void writeDirectoryServiceSearchResponse(TextBuffer<char>* out,
                                         const DirectoryServiceSearchResponse* response)
{
    writeSearching(out, &response->m_sessionId);
}

void writeDirectoryServiceLookupResponse(TextBuffer<char>* out,
                                         const DirectoryServiceLookupResponse* response)
{
    writeSearching(out, &response->m_sessionId);
}

void writeDirectoryServiceSetResultsRequestHeader(TextBuffer<char>* out,
                                                  const DirectoryServiceSetResultsRequest* header)
{
    out->printf("<directoryResults xmlns=\"%s\" sessionId=\"%G\"", ZV_NAMESPACE_MANAGEMENT_CLIENT,
                &header->m_sessionId);
    if (header->m_failure) {
        out->printf(" failure=\"true\"");
    } else if (header->m_moreRecords) {
        out->printf(" moreRecords=\"true\"");
    }
    if (header->m_sessionComplete || header->m_failure) {
        out->printf(" sessionComplete=\"true\"");
    }
    out->write('>');
}

void writeDirectoryServiceSetResultsRequestRecord(TextBuffer<char>* out,
                                                  const DirectoryServiceRecord* record)
{
    out->printf("<record>");
    unsigned type = unsigned(record->m_dirType);
    if (type < sizeof(directoryTypeWords) / sizeof(directoryTypeWords[0])) {
        writeOptionalTextElement(out, "dirType", directoryTypeWords[type]);
    }
    const char* base = reinterpret_cast<const char*>(record);
    for (const RecordTextField& field : recordTextFields) {
        writeOptionalTextElement(out, field.name, base + field.offset);
    }
    unsigned count = record->m_conferenceCount;
    if (count > unsigned(DirectoryServiceRecord::MAX_CONFERENCES)) {
        count = DirectoryServiceRecord::MAX_CONFERENCES;
    }
    if (count > 0) {
        out->printf("<conferences>");
        for (unsigned i = 0; i < count; ++i) {
            const DirectoryServiceConference& conference = record->m_conferences[i];
            out->printf("<conference guid=\"%G\">", &conference.m_guid);
            writeOptionalTextElement(out, "name", conference.m_name);
            writeOptionalTextElement(out, "uri", conference.m_uri);
            writeOptionalTextElement(out, "number", conference.m_number);
            out->printf("</conference>");
        }
        out->printf("</conferences>");
    }
    out->printf("</record>");
}

void writeDirectoryServiceSetResultsRequestFooter(TextBuffer<char>* out)
{
    out->printf("</directoryResults>");
}

void writeCallConferenceRequest(TextBuffer<char>* out, const CallConferenceRequest* request)
{
    out->printf("<callConference xmlns=\"%s\"", ZV_NAMESPACE_MANAGEMENT_CLIENT);
    writeGuidAttribute(out, "configuredGuid", &request->m_configuredGuid);
    writeOptionalAttribute(out, "passcode", request->m_passcode);
    writeOptionalAttribute(out, "uri", request->m_uri);
    writeOptionalAttribute(out, "numericId", request->m_numericId);
    out->printf("/>");
}

void writeCallConferenceResponse(TextBuffer<char>* out, const CallConferenceResponse* response)
{
    out->printf("<calling xmlns=\"%s\" participantGuid=\"%G\"/>", ZV_NAMESPACE_MANAGEMENT_CLIENT,
                &response->m_participantGuid);
}

void writeConferenceUriLookupRequest(TextBuffer<char>* out,
                                     const ConferenceUriLookupRequest* request)
{
    unsigned type = unsigned(request->m_lookupType);
    out->printf("<uriLookup xmlns=\"%s\"", ZV_NAMESPACE_MANAGEMENT_CLIENT);
    writeAttribute(out, "term", request->m_term);
    writeAttribute(out, "type", type < 3 ? lookupTypeWords[type] : lookupTypeWords[0]);
    out->printf("/>");
}

void writeConferenceUriLookupResponse(TextBuffer<char>* out,
                                      const ConferenceUriLookupResponse* response)
{
    out->printf("<lookingUp xmlns=\"%s\" sessionId=\"%G\"/>", ZV_NAMESPACE_MANAGEMENT_CLIENT,
                &response->m_sessionId);
}

void writeConferenceUriLookupResultRequest(TextBuffer<char>* out,
                                           const ConferenceUriLookupResultRequest* request)
{
    out->printf("<uriLookupResult xmlns=\"%s\" sessionId=\"%G\"", ZV_NAMESPACE_MANAGEMENT_CLIENT,
                &request->m_sessionId);
    if (request->m_failed) {
        out->printf(" failed=\"true\"");
    } else if (!zv_guid_null(&request->m_configuredGuid)) {
        writeGuidAttribute(out, "configuredGuid", &request->m_configuredGuid);
        writeAttribute(out, "name", request->m_name);
    }
    out->printf("/>");
}

void writeConferenceUriLookupResultResponse(TextBuffer<char>* out) {}

void writeDisconnectedCallInfoRequest(TextBuffer<char>* out,
                                      const DisconnectedCallInfoRequest* request)
{
    out->printf("<disconnectedCallInfo xmlns=\"%s\" callGuid=\"%G\"/>",
                ZV_NAMESPACE_MANAGEMENT_CLIENT, &request->m_callGuid);
}

void writeDisconnectedCallInfoResponse(TextBuffer<char>* out,
                                       const DisconnectedCallInfoResponse* response)
{
    // A reason outside the table would write an unreadable answer: it goes out as "none".
    unsigned reason = response->m_reason < DISCONNECT_REASON_COUNT ? response->m_reason : 0;
    out->printf("<disconnectedCallInfo xmlns=\"%s\"><reason>%s</reason></disconnectedCallInfo>",
                ZV_NAMESPACE_MANAGEMENT_CLIENT, disconnectReasonText[reason]);
}

// DirectoryServiceSearchRequestReader.

void DirectoryServiceSearchRequestReader::readRoot(const ElementAttribute* attributes,
                                                   unsigned attributeCount)
{
    for (unsigned i = 0; i < attributeCount; ++i) {
        if (attributeIs(attributes[i], "term")) {
            copyText(m_record.m_term, sizeof(m_record.m_term), attributes[i].m_value,
                     attributes[i].m_valueLength);
        }
    }
}

void DirectoryServiceSearchRequestReader::bodyData(const char* text, unsigned long length)
{
    if (m_depth == 0) {
        refuse("directory service search request: unexpected body data");
        return;
    }
    MessageReader::bodyData(text, length);
}

void DirectoryServiceSearchRequestReader::readText(unsigned depth, const char* text,
                                                   unsigned long length)
{
    if (std::strlen(m_record.m_term) + length > sizeof(m_record.m_term) - 1) {
        refuse("directory service search term too long");
        return;
    }
    appendText(m_record.m_term, sizeof(m_record.m_term), text, length);
}

void DirectoryServiceSearchRequestReader::elementEnd(const char* nameSpace,
                                                     unsigned long nameSpaceLength,
                                                     const char* name, unsigned long nameLength)
{
    if (m_depth == 0) {
        refuse();
        printNamed("unexpected element end %*.*s", name, nameLength);
        return;
    }
    MessageReader::elementEnd(nameSpace, nameSpaceLength, name, nameLength);
}

bool DirectoryServiceSearchRequestReader::getRequest(DirectoryServiceSearchRequest* request)
{
    if (m_depth > 0 || !copyRecord(request)) {
        return false;
    }
    m_error = true;
    return true;
}

// DirectoryServiceLookupRequestReader.

void DirectoryServiceLookupRequestReader::readRoot(const ElementAttribute* attributes,
                                                   unsigned attributeCount)
{
    for (unsigned i = 0; i < attributeCount; ++i) {
        const ElementAttribute& a = attributes[i];
        if (attributeIs(a, "term")) {
            copyText(m_record.m_term, sizeof(m_record.m_term), a.m_value, a.m_valueLength);
        } else {
            printNamed("Unknown attribute %*.*s in search request\n", a.m_name, a.m_nameLength);
        }
    }
    if (m_record.m_term[0] == '\0') {
        refuse("missing search term\n");
    }
}

// DirectoryServiceSetResultsRequestReader.

DirectoryServiceSetResultsRequestReader::DirectoryServiceSetResultsRequestReader()
    : m_state(PARSE_STATE_IDLE), m_skipDepth(0), m_textField(nullptr), m_textCapacity(0),
      m_inDirType(false), m_dirType(), m_header(), m_record()
{
}

bool DirectoryServiceSetResultsRequestReader::canHandleMessage(const char* nameSpace,
                                                               unsigned long nameSpaceLength,
                                                               const char* name,
                                                               unsigned long nameLength)
{
    return elementIs(nameSpace, nameSpaceLength, name, nameLength, ZV_NAMESPACE_MANAGEMENT_CLIENT,
                     "directoryResults");
}

void DirectoryServiceSetResultsRequestReader::resetParser()
{
    m_state = PARSE_STATE_IDLE;
    m_skipDepth = 0;
    m_textField = nullptr;
    m_inDirType = false;
}

void DirectoryServiceSetResultsRequestReader::elementStart(
    const char* nameSpace, unsigned long nameSpaceLength, const char* name,
    unsigned long nameLength, const ElementAttribute* attributes, unsigned int attributeCount)
{
    if (m_skipDepth > 0) {
        ++m_skipDepth;
        return;
    }
    switch (m_state) {
    case PARSE_STATE_IDLE:
        if (!canHandleMessage(nameSpace, nameSpaceLength, name, nameLength)) {
            break;
        }
        m_header = DirectoryServiceSetResultsRequest();
        for (unsigned i = 0; i < attributeCount; ++i) {
            const ElementAttribute& a = attributes[i];
            if (attributeIs(a, "sessionId")) {
                parseGuid(&m_header.m_sessionId, a.m_value, a.m_valueLength);
            } else if (attributeIs(a, "failure")) {
                m_header.m_failure = true;
            } else if (attributeIs(a, "moreRecords")) {
                m_header.m_moreRecords = true;
            } else if (attributeIs(a, "sessionComplete")) {
                m_header.m_sessionComplete = true;
            }
        }
        headerReceived(&m_header);
        m_state = PARSE_STATE_RESULTS;
        return;
    case PARSE_STATE_RESULTS:
        if (!textIs(name, nameLength, "record")) {
            break;
        }
        m_record = DirectoryServiceRecord();
        m_state = PARSE_STATE_RECORD;
        return;
    case PARSE_STATE_RECORD: {
        if (textIs(name, nameLength, "conferences")) {
            m_state = PARSE_STATE_CONFERENCES;
            return;
        }
        if (textIs(name, nameLength, "dirType")) {
            m_dirType[0] = '\0';
            m_textField = m_dirType;
            m_textCapacity = sizeof(m_dirType);
            m_inDirType = true;
            m_state = PARSE_STATE_RECORD_TEXT;
            return;
        }
        const RecordTextField* field = findField(recordTextFields, name, nameLength);
        if (field == nullptr) {
            break;
        }
        m_textField = reinterpret_cast<char*>(&m_record) + field->offset;
        m_textCapacity = field->capacity;
        m_state = PARSE_STATE_RECORD_TEXT;
        return;
    }
    case PARSE_STATE_CONFERENCES:
        if (!textIs(name, nameLength, "conference") ||
            m_record.m_conferenceCount >= DirectoryServiceRecord::MAX_CONFERENCES) {
            break;
        }
        {
            DirectoryServiceConference& conference =
                m_record.m_conferences[m_record.m_conferenceCount];
            conference = DirectoryServiceConference();
            for (unsigned i = 0; i < attributeCount; ++i) {
                if (attributeIs(attributes[i], "guid")) {
                    parseGuid(&conference.m_guid, attributes[i].m_value,
                              attributes[i].m_valueLength);
                }
            }
        }
        m_state = PARSE_STATE_CONFERENCE;
        return;
    case PARSE_STATE_CONFERENCE: {
        const RecordTextField* field = findField(conferenceTextFields, name, nameLength);
        if (field == nullptr) {
            break;
        }
        m_textField = reinterpret_cast<char*>(&m_record.m_conferences[m_record.m_conferenceCount]) +
                      field->offset;
        m_textCapacity = field->capacity;
        m_state = PARSE_STATE_CONFERENCE_TEXT;
        return;
    }
    case PARSE_STATE_RECORD_TEXT:
    case PARSE_STATE_CONFERENCE_TEXT:
        break;
    }
    // Anything outside the catalogue is ignored together with its children.
    m_skipDepth = 1;
}

void DirectoryServiceSetResultsRequestReader::bodyData(const char* text, unsigned long length)
{
    if (m_skipDepth == 0 && m_textField != nullptr &&
        (m_state == PARSE_STATE_RECORD_TEXT || m_state == PARSE_STATE_CONFERENCE_TEXT)) {
        appendText(m_textField, m_textCapacity, text, length);
    }
}

void DirectoryServiceSetResultsRequestReader::elementEnd(const char* nameSpace,
                                                         unsigned long nameSpaceLength,
                                                         const char* name, unsigned long nameLength)
{
    if (m_skipDepth > 0) {
        --m_skipDepth;
        return;
    }
    switch (m_state) {
    case PARSE_STATE_IDLE:
        break;
    case PARSE_STATE_RESULTS:
        m_state = PARSE_STATE_IDLE;
        break;
    case PARSE_STATE_RECORD:
        recordReceived(&m_record);
        m_state = PARSE_STATE_RESULTS;
        break;
    case PARSE_STATE_RECORD_TEXT:
        if (m_inDirType) {
            int type = wordIndex(directoryTypeWords, 3, m_dirType, std::strlen(m_dirType));
            m_record.m_dirType = type > 0 ? DIRECTORY_TYPE(type) : DIRECTORY_TYPE_NONE;
            m_inDirType = false;
        }
        m_textField = nullptr;
        m_state = PARSE_STATE_RECORD;
        break;
    case PARSE_STATE_CONFERENCES:
        m_state = PARSE_STATE_RECORD;
        break;
    case PARSE_STATE_CONFERENCE:
        ++m_record.m_conferenceCount;
        m_state = PARSE_STATE_CONFERENCES;
        break;
    case PARSE_STATE_CONFERENCE_TEXT:
        m_textField = nullptr;
        m_state = PARSE_STATE_CONFERENCE;
        break;
    }
}

// CallConferenceRequestReader.

void CallConferenceRequestReader::readRoot(const ElementAttribute* attributes,
                                           unsigned attributeCount)
{
    bool haveGuid = false;
    for (unsigned i = 0; i < attributeCount; ++i) {
        const ElementAttribute& a = attributes[i];
        if (attributeIs(a, "uri")) {
            copyText(m_record.m_uri, sizeof(m_record.m_uri), a.m_value, a.m_valueLength);
        } else if (attributeIs(a, "passcode")) {
            copyText(m_record.m_passcode, sizeof(m_record.m_passcode), a.m_value, a.m_valueLength);
        } else if (attributeIs(a, "numericId")) {
            copyText(m_record.m_numericId, sizeof(m_record.m_numericId), a.m_value,
                     a.m_valueLength);
        } else if (attributeIs(a, "configuredGuid")) {
            haveGuid = parseGuid(&m_record.m_configuredGuid, a.m_value, a.m_valueLength);
        } else {
            printNamed("Unknown attribute %*.*s in call conference request\n", a.m_name,
                       a.m_nameLength);
        }
    }
    if (!haveGuid) {
        refuse();
    }
}

// ConferenceUriLookupRequestReader.

void ConferenceUriLookupRequestReader::readRoot(const ElementAttribute* attributes,
                                                unsigned attributeCount)
{
    for (unsigned i = 0; i < attributeCount; ++i) {
        const ElementAttribute& a = attributes[i];
        if (attributeIs(a, "term")) {
            copyText(m_record.m_term, sizeof(m_record.m_term), a.m_value, a.m_valueLength);
        } else if (attributeIs(a, "type")) {
            int type = wordIndex(lookupTypeWords, 3, a.m_value, a.m_valueLength);
            if (type < 0) {
                printNamed("Unknown lookup type %*.*s in uri lookup request\n", a.m_value,
                           a.m_valueLength);
            } else {
                m_record.m_lookupType = ConferenceUriLookupRequest::LOOKUP_TYPE(type);
            }
        } else {
            printNamed("Unknown attribute %*.*s in uri lookup request\n", a.m_name, a.m_nameLength);
        }
    }
    if (m_record.m_term[0] == '\0') {
        refuse("uri lookup -- missing search term\n");
    }
}

// ConferenceUriLookupResultRequestReader.

void ConferenceUriLookupResultRequestReader::readRoot(const ElementAttribute* attributes,
                                                      unsigned attributeCount)
{
    bool haveSession = false;
    for (unsigned i = 0; i < attributeCount; ++i) {
        const ElementAttribute& a = attributes[i];
        if (attributeIs(a, "sessionId")) {
            haveSession = parseGuid(&m_record.m_sessionId, a.m_value, a.m_valueLength);
        } else if (attributeIs(a, "failed")) {
            m_record.m_failed = textIsIgnoringCase(a.m_value, a.m_valueLength, "true");
        } else if (attributeIs(a, "name")) {
            copyText(m_record.m_name, sizeof(m_record.m_name), a.m_value, a.m_valueLength);
        } else if (attributeIs(a, "configuredGuid")) {
            if (!parseGuid(&m_record.m_configuredGuid, a.m_value, a.m_valueLength)) {
                refuse();
            }
        } else if (attributeIs(a, "passcodeProtected")) {
            // Accepted; the client has no use for it.
        } else {
            printNamed("Unknown attribute %*.*s in uri lookup request\n", a.m_name, a.m_nameLength);
        }
    }
    if (!haveSession) {
        refuse("uri lookup -- no session ID\n");
    }
}

// DisconnectedCallInfoRequestReader.

void DisconnectedCallInfoRequestReader::readRoot(const ElementAttribute* attributes,
                                                 unsigned attributeCount)
{
    bool haveGuid = false;
    for (unsigned i = 0; i < attributeCount; ++i) {
        const ElementAttribute& a = attributes[i];
        if (attributeIs(a, "callGuid")) {
            haveGuid = parseGuid(&m_record.m_callGuid, a.m_value, a.m_valueLength);
        } else {
            printNamed("Unknown attribute %*.*s in disconnected call info request\n", a.m_name,
                       a.m_nameLength);
        }
    }
    if (!haveGuid) {
        refuse();
    }
}

} // namespace ZvManagementClientMessages
