// ZvManagementClientMessages: the conference requests (create a configured conference,
// instantiate and de-instantiate it, destroy it, fetch its invitation text, add a participant to
// a running instance) and the entries of the user's conference list item.
//
// A configured GUID names the persistent conference (a meetroom or a configured call), an
// instance GUID one running instance of it, a participant GUID one participation in an instance.
//
// How to use (the pattern of protocols/zv_messages_common/message_set.h):
// 1. Fill a request record and write it with writeXxxRequest into the request's TextBuffer; send
//    it as an IQ set.
// 2. Hand the answer's payload to the matching handler (conference_response_handlers.h).
// 3. A conference list item is writeConferenceListEntryHeader, one writeConferenceListEntry per
//    conference, writeConferenceListEntryFooter; ConferenceListEntryReader reads one entry.
#pragma once

#include "common/zv_random/zv_guid.h"
#include "protocols/zv_management_client_messages/management_common_records.h"
#include "protocols/zv_messages_common/required_message_reader.h"
#include "protocols/zv_namespace.h"

#include <cstdint>
#include <string>

template <typename T> class TextBuffer;

namespace ZvManagementClientMessages {

enum CONFERENCE_TYPE : int32_t {
    CONFERENCE_TYPE_NONE = 0, // written as an empty word, refused when read
    CONFERENCE_TYPE_MEETME = 1,
    CONFERENCE_TYPE_GROUP_MEETME = 2,
    CONFERENCE_TYPE_SCHEDULED = 3,
    CONFERENCE_TYPE_CONFIGURED = 4,
    CONFERENCE_TYPE_AD_HOC = 5,
};

// The word of the type; "" for CONFERENCE_TYPE_NONE and values outside the enumeration.
const char* conferenceTypeToString(CONFERENCE_TYPE type);

// Records.

struct ConferenceCreateRequest
{
    ConferenceParameters m_parameters;
};

struct ConferenceCreateResponse
{
    ZvGuid m_configuredGuid;
};

struct InstantiateConferenceRequest
{
    ZvGuid m_configuredGuid;
};

struct InstantiateConferenceResponse
{
    ZvGuid m_instanceGuid;
};

struct DeinstantiateConferenceRequest
{
    ZvGuid m_instanceGuid;
};

struct DeinstantiateConferenceResponse
{
};

struct ConferenceDestroyRequest
{
    ZvGuid m_configuredGuid;
};

struct ConferenceDestroyResponse
{
};

struct ConferenceInviteRequest
{
    ZvGuid m_configuredGuid;
    char m_preferredLanguage[16];
};

struct ConferenceInviteResponse
{
    char m_language[16];
    std::string m_text;  // never cut
    uint64_t m_lifetime; // 0 when absent
};

struct AddConferenceParticipantRequest
{
    ZvGuid m_instanceGuid;
    char m_uri[256];
    INVITATION_TYPE m_type;
};

struct AddConferenceParticipantResponse
{
    ZvGuid m_participantGuid;
};

struct ConferenceListEntry
{
    char m_name[256];
    ZvGuid m_configuredGuid;
    ZvGuid m_instanceGuid; // all zero when the conference is not running
    CONFERENCE_TYPE m_type;
    ZvGuid m_meetroomGuid; // all zero when it is no meetroom's
    char m_pubsub[256];    // the publish-subscribe server of the conference's nodes
    bool m_canAddRemove;
    bool m_canStartEnd;
    bool m_canDestroy;
};

// Writers: they never fail (overflow shows in the buffer's counts); every text is escaped.

void writeConferenceCreateRequest(TextBuffer<char>* out, const ConferenceCreateRequest* request);
void writeConferenceCreateResponse(TextBuffer<char>* out, const ConferenceCreateResponse* response);
void writeInstantiateConferenceRequest(TextBuffer<char>* out,
                                       const InstantiateConferenceRequest* request);
void writeInstantiateConferenceResponse(TextBuffer<char>* out,
                                        const InstantiateConferenceResponse* response);
void writeDeinstantiateConferenceRequest(TextBuffer<char>* out,
                                         const DeinstantiateConferenceRequest* request);
// The answer is an empty IQ result: writes nothing.
void writeDeinstantiateConferenceResponse(TextBuffer<char>* out,
                                          const DeinstantiateConferenceResponse* response);
void writeConferenceDestroyRequest(TextBuffer<char>* out, const ConferenceDestroyRequest* request);
// The answer is an empty IQ result: writes nothing.
void writeConferenceDestroyResponse(TextBuffer<char>* out,
                                    const ConferenceDestroyResponse* response);
void writeConferenceInviteRequest(TextBuffer<char>* out, const ConferenceInviteRequest* request);
// The answer is its header, the invitation text as element text, and its footer;
// writeConferenceInviteResponse writes all three.
void writeConferenceInviteResponseHeader(TextBuffer<char>* out,
                                         const ConferenceInviteResponse* response);
void writeConferenceInviteResponseFooter(TextBuffer<char>* out);
void writeConferenceInviteResponse(TextBuffer<char>* out, const ConferenceInviteResponse* response);
void writeAddConferenceParticipantRequest(TextBuffer<char>* out,
                                          const AddConferenceParticipantRequest* request);
void writeAddConferenceParticipantResponse(TextBuffer<char>* out,
                                           const AddConferenceParticipantResponse* response);
void writeConferenceListEntryHeader(TextBuffer<char>* out, const char* serverName);
void writeConferenceListEntry(TextBuffer<char>* out, const ConferenceListEntry* entry);
void writeConferenceListEntryFooter(TextBuffer<char>* out);

// Readers of the requests (the server side of the conversation, built with the set). The
// pattern of every reader is in protocols/zv_messages_common/message_reader.h.

// The conference element inside goes to the common parameters parser; any other element (or a
// malformed meetroom GUID) refuses the request.
class ConferenceCreateRequestReader
    : public ZvMessageSet::RequiredMessageReader<ConferenceCreateRequestReader,
                                                 ConferenceCreateRequest>
{
public:
    static constexpr const char* MESSAGE_NAMESPACE = ZV_NAMESPACE_MANAGEMENT_CLIENT;
    static constexpr const char* MESSAGE_NAME = "conferenceCreate";
    static constexpr const char* FOREIGN_ROOT_TEXT =
        "Unexpected element when parsing ConferenceCreateRequest\n";

    ConferenceCreateRequestReader();

private:
    void readChild(unsigned depth, const char* nameSpace, unsigned long nameSpaceLength,
                   const char* name, unsigned long nameLength, const ElementAttribute* attributes,
                   unsigned attributeCount) override;
    void readText(unsigned depth, const char* text, unsigned long length) override;
    void childEnd(unsigned depth, const char* name, unsigned long nameLength) override;

    ConferenceParametersParser m_parametersParser;
    bool m_inParameters; // a conference element is open
};

class InstantiateConferenceRequestReader
    : public ZvMessageSet::RequiredMessageReader<InstantiateConferenceRequestReader,
                                                 InstantiateConferenceRequest>
{
public:
    static constexpr const char* MESSAGE_NAMESPACE = ZV_NAMESPACE_MANAGEMENT_CLIENT;
    static constexpr const char* MESSAGE_NAME = "instantiate";
    static constexpr const char* FOREIGN_ROOT_TEXT =
        "Unexpected element when parsing InstantiateConferenceRequest\n";

private:
    void readRoot(const ElementAttribute* attributes, unsigned attributeCount) override;
};

class DeinstantiateConferenceRequestReader
    : public ZvMessageSet::RequiredMessageReader<DeinstantiateConferenceRequestReader,
                                                 DeinstantiateConferenceRequest>
{
public:
    static constexpr const char* MESSAGE_NAMESPACE = ZV_NAMESPACE_MANAGEMENT_CLIENT;
    static constexpr const char* MESSAGE_NAME = "deinstantiate";
    static constexpr const char* FOREIGN_ROOT_TEXT =
        "Unexpected element when parsing DeinstantiateConferenceRequest\n";

private:
    void readRoot(const ElementAttribute* attributes, unsigned attributeCount) override;
};

class ConferenceDestroyRequestReader
    : public ZvMessageSet::RequiredMessageReader<ConferenceDestroyRequestReader,
                                                 ConferenceDestroyRequest>
{
public:
    static constexpr const char* MESSAGE_NAMESPACE = ZV_NAMESPACE_MANAGEMENT_CLIENT;
    static constexpr const char* MESSAGE_NAME = "conferenceDestroy";
    static constexpr const char* FOREIGN_ROOT_TEXT =
        "Unexpected element when parsing conference destroy request\n";

private:
    void readRoot(const ElementAttribute* attributes, unsigned attributeCount) override;
};

class ConferenceInviteRequestReader
    : public ZvMessageSet::RequiredMessageReader<ConferenceInviteRequestReader,
                                                 ConferenceInviteRequest>
{
public:
    static constexpr const char* MESSAGE_NAMESPACE = ZV_NAMESPACE_MANAGEMENT_CLIENT;
    static constexpr const char* MESSAGE_NAME = "conferenceInvite";
    static constexpr const char* FOREIGN_ROOT_TEXT =
        "Unexpected element when parsing conference invite request\n";

private:
    void readRoot(const ElementAttribute* attributes, unsigned attributeCount) override;
};

// The invitation type word is matched ignoring case; an unknown word reads as 0.
class AddConferenceParticipantRequestReader
    : public ZvMessageSet::RequiredMessageReader<AddConferenceParticipantRequestReader,
                                                 AddConferenceParticipantRequest>
{
public:
    static constexpr const char* MESSAGE_NAMESPACE = ZV_NAMESPACE_MANAGEMENT_CLIENT;
    static constexpr const char* MESSAGE_NAME = "addConferenceParticipant";
    static constexpr const char* FOREIGN_ROOT_TEXT =
        "Unexpected element when parsing AddConferenceParticipantRequest\n";

private:
    void readRoot(const ElementAttribute* attributes, unsigned attributeCount) override;
};

// Reads one conferenceListEntry element (and its meetroom child) of a conference list item.
// The entry is refused unless its configured GUID parses and its type is one of the five words
// (matched with case); a meetroom child must carry a GUID; any other element refuses it.
class ConferenceListEntryReader
    : public ZvMessageSet::RequiredMessageReader<ConferenceListEntryReader, ConferenceListEntry>
{
public:
    static constexpr const char* MESSAGE_NAMESPACE = ZV_NAMESPACE_MANAGEMENT_CLIENT;
    static constexpr const char* MESSAGE_NAME = "conferenceListEntry";
    static constexpr const char* FOREIGN_ROOT_TEXT =
        "Unexpected element when parsing ConferenceListEntry\n";

    bool getEntry(ConferenceListEntry* entry) const { return copyRecord(entry); }

private:
    void readRoot(const ElementAttribute* attributes, unsigned attributeCount) override;
    void readChild(unsigned depth, const char* nameSpace, unsigned long nameSpaceLength,
                   const char* name, unsigned long nameLength, const ElementAttribute* attributes,
                   unsigned attributeCount) override;
};

} // namespace ZvManagementClientMessages
