// ZvManagementClientMessages: the user's contacts (favourites). Adding, modifying and removing a
// contact, and the contact items that the server publishes on the user's own contacts node
// (read by ContactListReceiver, contact_list_receiver.h).
//
// How to use (the pattern of protocols/zv_messages_common/message_set.h):
// 1. Fill an AddContactRequest (or ModifyContactRequest / RemoveContactRequest) and write it;
//    the add answer goes to AddContactResponseHandler (contact_response_handlers.h).
// 2. The request readers serve the server side of the same set; writeContact writes the item.
// Every text a writer emits is escaped, method labels included.
#pragma once

#include "common/xml/xml_parser_client.h"
#include "common/zv_random/zv_guid.h"
#include "protocols/zv_management_client_messages/management_common_records.h"

#include <cstdint>

template <typename T> class TextBuffer;

namespace ZvManagementClientMessages {

// One way to reach a contact.
struct ContactMethod
{
    INVITATION_TYPE m_type;
    char m_label[32];
    char m_value[128]; // the address: a JID, SIP URI, number or e-mail address
};

enum { CONTACT_MAX_METHODS = 8 };

struct AddContactRequest
{
    char m_first[128];
    char m_last[128];
    char m_display[256];
    char m_jobTitle[128];
    char m_organisation[128];
    ContactMethod m_methods[CONTACT_MAX_METHODS];
    uint32_t m_methodCount;
};

// A published contact: its id (equal to its item id) and the fields of AddContactRequest.
struct Contact
{
    ZvGuid m_guid;
    char m_first[128];
    char m_last[128];
    char m_display[256];
    char m_jobTitle[128];
    char m_organisation[128];
    ContactMethod m_methods[CONTACT_MAX_METHODS];
    uint32_t m_methodCount;
};

struct ModifyContactRequest
{
    ZvGuid m_guid;
    AddContactRequest m_contact; // the whole new content
};

struct RemoveContactRequest
{
    ZvGuid m_guid;
};

struct AddContactResponse
{
    ZvGuid m_guid;
};
struct ModifyContactResponse
{
};
struct RemoveContactResponse
{
};

// Writers: they never fail (overflow shows in the buffer's counts); a method count above the
// array's size is written as the size.

// nested: the body goes in a `contact` element (the form inside a modify request) instead of
// `addContact`.
void writeAddContactRequest(TextBuffer<char>* out, const AddContactRequest* request, bool nested);
void writeModifyContactRequest(TextBuffer<char>* out, const ModifyContactRequest* request);
void writeRemoveContactRequest(TextBuffer<char>* out, const RemoveContactRequest* request);
void writeAddContactResponse(TextBuffer<char>* out, const AddContactResponse* response);
// The modify and remove answers are empty results: these write nothing.
void writeModifyContactResponse(TextBuffer<char>* out, const ModifyContactResponse* response);
void writeRemoveContactResponse(TextBuffer<char>* out, const RemoveContactResponse* response);
// A contact item.
void writeContact(TextBuffer<char>* out, const Contact* contact);

// Reads the body of a contact (name, organisation, job title, methods) into a record. Used by
// the add request reader and the contact list receiver; elements are given relative to the
// contact element. Unknown elements are skipped with their children; methods beyond the eighth
// are reported and skipped; with keepFirstXmppOnly a second xmpp method of a contact is dropped.
template <typename Record> class ContactBodyParser
{
public:
    explicit ContactBodyParser(bool keepFirstXmppOnly);
    // A new contact element begins: the record (not owned) is filled from here on.
    void begin(Record* record);
    void elementStart(const char* name, unsigned long nameLength,
                      const Xml::XmlParserClient::ElementAttribute* attributes,
                      unsigned int attributeCount);
    void bodyData(const char* text, unsigned long length);
    void elementEnd(const char* name, unsigned long nameLength);

private:
    enum STATE {
        STATE_CONTACT,
        STATE_NAME,
        STATE_FIRST,
        STATE_LAST,
        STATE_DISPLAY,
        STATE_ORGANISATION,
        STATE_JOB_TITLE,
        STATE_METHOD,
    };
    Record* m_record;
    STATE m_state;
    unsigned m_skipDepth; // elements open inside one that is skipped
    bool m_keepFirstXmppOnly;
    bool m_xmppSeen;
};

// Request readers (server side).

// Root addContact in the namespace, or a contact element in any namespace (the nested form).
class AddContactRequestReader : public Xml::XmlParserClient
{
public:
    AddContactRequestReader();
    void elementStart(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                      unsigned long nameLength, const ElementAttribute* attributes,
                      unsigned int attributeCount) override;
    void bodyData(const char* text, unsigned long length) override;
    void elementEnd(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                    unsigned long nameLength) override;
    void payloadComplete() override { m_depth = 0; }
    void payloadAborted() override { m_depth = 0; }

    static bool canHandleMessage(const char* nameSpace, unsigned long nameSpaceLength,
                                 const char* name, unsigned long nameLength);
    // False only for a foreign root element.
    bool getRequest(AddContactRequest* request) const;

private:
    AddContactRequest m_request;
    ContactBodyParser<AddContactRequest> m_body;
    unsigned m_depth;
    bool m_error;
};

// Passes the nested contact element to the add reader it is given (not owned).
class ModifyContactRequestReader : public Xml::XmlParserClient
{
public:
    explicit ModifyContactRequestReader(AddContactRequestReader* contactReader);
    void elementStart(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                      unsigned long nameLength, const ElementAttribute* attributes,
                      unsigned int attributeCount) override;
    void bodyData(const char* text, unsigned long length) override;
    void elementEnd(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                    unsigned long nameLength) override;
    void payloadComplete() override { m_depth = 0; }
    void payloadAborted() override { m_depth = 0; }

    static bool canHandleMessage(const char* nameSpace, unsigned long nameSpaceLength,
                                 const char* name, unsigned long nameLength);
    // False for a foreign root or a guid that is missing or does not parse.
    bool getRequest(ModifyContactRequest* request) const;

private:
    AddContactRequestReader* m_contactReader;
    ModifyContactRequest m_request;
    unsigned m_depth;
    bool m_inContact;
    bool m_error;
};

class RemoveContactRequestReader : public Xml::XmlParserClient
{
public:
    RemoveContactRequestReader();
    void elementStart(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                      unsigned long nameLength, const ElementAttribute* attributes,
                      unsigned int attributeCount) override;
    void elementEnd(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                    unsigned long nameLength) override;
    void payloadComplete() override { m_depth = 0; }
    void payloadAborted() override { m_depth = 0; }

    static bool canHandleMessage(const char* nameSpace, unsigned long nameSpaceLength,
                                 const char* name, unsigned long nameLength);
    // False for a foreign root or a guid that is missing or does not parse.
    bool getRequest(RemoveContactRequest* request) const;

private:
    RemoveContactRequest m_request;
    unsigned m_depth;
    bool m_error;
};

} // namespace ZvManagementClientMessages
