// ZvManagementClientMessages: directory search and its pushed result pages, joining a conference
// (call conference), looking a conference up by URI or meeting id and its pushed result, and
// asking why a call was disconnected.
//
// How to use (the pattern of protocols/zv_messages_common/message_set.h):
// 1. Write a request with writeXxxRequest; read its answer with the response handler
//    (directory_response_handlers.h).
// 2. Pushed pages of directory results are read by a class derived from
//    DirectoryServiceSetResultsRequestReader, which receives the page header and each record
//    while the page is parsed; pushed URI-lookup results by ConferenceUriLookupResultRequestReader.
#pragma once

#include "common/xml/xml_parser_client.h"
#include "common/zv_random/zv_guid.h"
#include "protocols/zv_messages_common/message_reader.h"
#include "protocols/zv_namespace.h"

#include <cstdint>

template <typename T> class TextBuffer;

namespace ZvManagementClientMessages {

// The disconnect reasons, indexed by DisconnectedCallInfoResponse::m_reason.
enum { DISCONNECT_REASON_COUNT = 12 };
extern const char* const disconnectReasonText[DISCONNECT_REASON_COUNT];

// Records.

struct DirectoryServiceSearchRequest
{
    char m_term[100];
};

struct DirectoryServiceLookupRequest
{
    char m_term[100];
};

struct DirectoryServiceSearchResponse
{
    ZvGuid m_sessionId;
};

struct DirectoryServiceLookupResponse
{
    ZvGuid m_sessionId;
};

// The header of one page of results.
struct DirectoryServiceSetResultsRequest
{
    ZvGuid m_sessionId;
    bool m_sessionComplete;
    bool m_moreRecords;
    bool m_failure;
};

enum DIRECTORY_TYPE {
    DIRECTORY_TYPE_NONE = 0,
    DIRECTORY_TYPE_ORVIK = 1,
    DIRECTORY_TYPE_LDAP = 2,
};

struct DirectoryServiceConference
{
    char m_name[100];
    ZvGuid m_guid;
    char m_uri[100];
    char m_number[100];
};

// One directory entry.
struct DirectoryServiceRecord
{
    enum { MAX_CONFERENCES = 4 };
    char m_name[100];
    char m_key[100];
    char m_jid[100];
    char m_firstName[100];
    char m_lastName[100];
    char m_displayName[100];
    char m_jobTitle[100];
    char m_organisation[100];
    char m_phone[100];
    char m_mobile[100];
    char m_email[100];
    char m_sip[100];
    char m_dirId[101];
    char m_dirName[101];
    DIRECTORY_TYPE m_dirType;
    DirectoryServiceConference m_conferences[MAX_CONFERENCES];
    uint32_t m_conferenceCount;
};

struct CallConferenceRequest
{
    ZvGuid m_configuredGuid;
    char m_passcode[200];
    char m_uri[200];
    char m_numericId[200];
};

struct CallConferenceResponse
{
    ZvGuid m_participantGuid;
};

struct ConferenceUriLookupRequest
{
    enum LOOKUP_TYPE {
        LOOKUP_TYPE_ALL = 0,
        LOOKUP_TYPE_URI = 1,
        LOOKUP_TYPE_MEETING_ID = 2,
    };
    char m_term[100];
    LOOKUP_TYPE m_lookupType;
};

struct ConferenceUriLookupResponse
{
    ZvGuid m_sessionId;
};

struct ConferenceUriLookupResultRequest
{
    ZvGuid m_sessionId;
    bool m_failed;
    char m_name[100];
    ZvGuid m_configuredGuid;
};

struct DisconnectedCallInfoRequest
{
    ZvGuid m_callGuid;
};

struct DisconnectedCallInfoResponse
{
    uint32_t m_reason; // an index of disconnectReasonText
};

// Writers.

void writeDirectoryServiceSearchRequest(TextBuffer<char>* out,
                                        const DirectoryServiceSearchRequest* request);
void writeDirectoryServiceLookupRequest(TextBuffer<char>* out,
                                        const DirectoryServiceLookupRequest* request);
void writeDirectoryServiceSearchResponse(TextBuffer<char>* out,
                                         const DirectoryServiceSearchResponse* response);
void writeDirectoryServiceLookupResponse(TextBuffer<char>* out,
                                         const DirectoryServiceLookupResponse* response);
// A page of results: the header, one record writer call per record, the footer.
void writeDirectoryServiceSetResultsRequestHeader(TextBuffer<char>* out,
                                                  const DirectoryServiceSetResultsRequest* header);
void writeDirectoryServiceSetResultsRequestRecord(TextBuffer<char>* out,
                                                  const DirectoryServiceRecord* record);
void writeDirectoryServiceSetResultsRequestFooter(TextBuffer<char>* out);
void writeCallConferenceRequest(TextBuffer<char>* out, const CallConferenceRequest* request);
void writeCallConferenceResponse(TextBuffer<char>* out, const CallConferenceResponse* response);
void writeConferenceUriLookupRequest(TextBuffer<char>* out,
                                     const ConferenceUriLookupRequest* request);
void writeConferenceUriLookupResponse(TextBuffer<char>* out,
                                      const ConferenceUriLookupResponse* response);
void writeConferenceUriLookupResultRequest(TextBuffer<char>* out,
                                           const ConferenceUriLookupResultRequest* request);
// The answer is an empty IQ result: writes nothing.
void writeConferenceUriLookupResultResponse(TextBuffer<char>* out);
void writeDisconnectedCallInfoRequest(TextBuffer<char>* out,
                                      const DisconnectedCallInfoRequest* request);
void writeDisconnectedCallInfoResponse(TextBuffer<char>* out,
                                       const DisconnectedCallInfoResponse* response);

// Readers (the pattern of protocols/zv_messages_common/message_reader.h). Each reads one
// message at a time and may be reused; only the root element is a message, and elements inside
// it are ignored unless the message has children.

// The element-text form of a directory search. A reader yields one request: getRequest fails
// while the element is open, and after it has once answered.
class DirectoryServiceSearchRequestReader
    : public ZvMessageSet::MessageReader<DirectoryServiceSearchRequestReader,
                                         DirectoryServiceSearchRequest>
{
public:
    static constexpr const char* MESSAGE_NAMESPACE = ZV_NAMESPACE_MANAGEMENT_CLIENT;
    static constexpr const char* MESSAGE_NAME = "directorySearch";
    static constexpr const char* FOREIGN_ROOT_TEXT =
        "unexpected element when parsing DirectoryServiceSearchRequest\n";

    void bodyData(const char* text, unsigned long length) override;
    void elementEnd(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                    unsigned long nameLength) override;
    // Hides the base's: false while the element is open, and after it has once answered.
    bool getRequest(DirectoryServiceSearchRequest* request);

private:
    void readRoot(const ElementAttribute* attributes, unsigned attributeCount) override;
    void readText(unsigned depth, const char* text, unsigned long length) override;
};

// The attribute form of a directory search.
class DirectoryServiceLookupRequestReader
    : public ZvMessageSet::MessageReader<DirectoryServiceLookupRequestReader,
                                         DirectoryServiceLookupRequest>
{
public:
    static constexpr const char* MESSAGE_NAMESPACE = ZV_NAMESPACE_MANAGEMENT_CLIENT;
    static constexpr const char* MESSAGE_NAME = "directorySearch";
    static constexpr const char* FOREIGN_ROOT_TEXT =
        "unexpected element when parsing DirectoryServiceLookupRequest\n";

private:
    void readRoot(const ElementAttribute* attributes, unsigned attributeCount) override;
};

// Delivers one page of directory results while it is parsed: headerReceived at the start of the
// page, recordReceived at the end of each record. A deriving class implements the callbacks and
// payloadComplete / payloadAborted, which call resetParser.
class DirectoryServiceSetResultsRequestReader : public Xml::XmlParserClient
{
public:
    DirectoryServiceSetResultsRequestReader();
    void elementStart(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                      unsigned long nameLength, const ElementAttribute* attributes,
                      unsigned int attributeCount) override;
    void bodyData(const char* text, unsigned long length) override;
    void elementEnd(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                    unsigned long nameLength) override;
    void payloadComplete() override = 0;
    void payloadAborted() override = 0;
    virtual void headerReceived(const DirectoryServiceSetResultsRequest* header) = 0;
    virtual void recordReceived(const DirectoryServiceRecord* record) = 0;

    static bool canHandleMessage(const char* nameSpace, unsigned long nameSpaceLength,
                                 const char* name, unsigned long nameLength);

protected:
    // Makes the reader ready for the next page.
    void resetParser();

private:
    enum PARSE_STATE {
        PARSE_STATE_IDLE,
        PARSE_STATE_RESULTS,
        PARSE_STATE_RECORD,
        PARSE_STATE_RECORD_TEXT,
        PARSE_STATE_CONFERENCES,
        PARSE_STATE_CONFERENCE,
        PARSE_STATE_CONFERENCE_TEXT,
    };
    PARSE_STATE m_state;
    unsigned m_skipDepth; // > 0 inside an element that is ignored with its children
    char* m_textField;    // the field that the current text child fills
    unsigned m_textCapacity;
    bool m_inDirType;
    char m_dirType[16];
    DirectoryServiceSetResultsRequest m_header;
    DirectoryServiceRecord m_record;
};

class CallConferenceRequestReader
    : public ZvMessageSet::MessageReader<CallConferenceRequestReader, CallConferenceRequest>
{
public:
    static constexpr const char* MESSAGE_NAMESPACE = ZV_NAMESPACE_MANAGEMENT_CLIENT;
    static constexpr const char* MESSAGE_NAME = "callConference";
    static constexpr const char* FOREIGN_ROOT_TEXT =
        "Unexpected element when parsing callConferenceRequest\n";

private:
    void readRoot(const ElementAttribute* attributes, unsigned attributeCount) override;
};

class ConferenceUriLookupRequestReader
    : public ZvMessageSet::MessageReader<ConferenceUriLookupRequestReader,
                                         ConferenceUriLookupRequest>
{
public:
    static constexpr const char* MESSAGE_NAMESPACE = ZV_NAMESPACE_MANAGEMENT_CLIENT;
    static constexpr const char* MESSAGE_NAME = "uriLookup";
    static constexpr const char* FOREIGN_ROOT_TEXT =
        "unexpected element when parsing ConferenceUriLookupRequest\n";

private:
    void readRoot(const ElementAttribute* attributes, unsigned attributeCount) override;
};

class ConferenceUriLookupResultRequestReader
    : public ZvMessageSet::MessageReader<ConferenceUriLookupResultRequestReader,
                                         ConferenceUriLookupResultRequest>
{
public:
    static constexpr const char* MESSAGE_NAMESPACE = ZV_NAMESPACE_MANAGEMENT_CLIENT;
    static constexpr const char* MESSAGE_NAME = "uriLookupResult";
    static constexpr const char* FOREIGN_ROOT_TEXT =
        "unexpected element when parsing ConferenceUriLookupResultRequest\n";

private:
    void readRoot(const ElementAttribute* attributes, unsigned attributeCount) override;
};

class DisconnectedCallInfoRequestReader
    : public ZvMessageSet::MessageReader<DisconnectedCallInfoRequestReader,
                                         DisconnectedCallInfoRequest>
{
public:
    static constexpr const char* MESSAGE_NAMESPACE = ZV_NAMESPACE_MANAGEMENT_CLIENT;
    static constexpr const char* MESSAGE_NAME = "disconnectedCallInfo";
    static constexpr const char* FOREIGN_ROOT_TEXT =
        "Unexpected element when parsing DisconnectedCallInfoRequest\n";

private:
    void readRoot(const ElementAttribute* attributes, unsigned attributeCount) override;
};

} // namespace ZvManagementClientMessages
