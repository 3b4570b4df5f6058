// Feeds arbitrary bytes as one payload to every reader and answer handler of the contact
// messages of ZvManagementClientMessages; whatever a reader accepts is written again, and the
// writer's output must be well-formed XML.
#include "fuzz/message_fuzz_support.h"
#include "protocols/zv_management_client_messages/contact_messages.h"
#include "protocols/zv_management_client_messages/contact_response_handlers.h"

#include <cstdint>

using namespace ZvManagementClientMessages;
using namespace zvfuzz;

namespace {

void writeAddRequest(TextBuffer<char>* out, const AddContactRequest* request)
{
    writeAddContactRequest(out, request, false);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    {
        AddContactRequestReader reader;
        feed(&reader, data, size);
        AddContactRequest request{};
        if (reader.getRequest(&request)) {
            rewrite(writeAddRequest, request);
        }
    }
    {
        AddContactRequestReader contactReader;
        ModifyContactRequestReader reader(&contactReader);
        feed(&reader, data, size);
        ModifyContactRequest request{};
        if (reader.getRequest(&request)) {
            rewrite(writeModifyContactRequest, request);
        }
    }
    {
        RemoveContactRequestReader reader;
        feed(&reader, data, size);
        RemoveContactRequest request{};
        if (reader.getRequest(&request)) {
            rewrite(writeRemoveContactRequest, request);
        }
    }
    {
        EndedHandler<AddContactResponseHandler> handler;
        handler.resultReceived(nullptr);
        feed(&handler, data, size);
        AddContactResponse response{};
        if (handler.getResponse(&response) == Xmpp::ERROR_CONDITION_NONE) {
            rewrite(writeAddContactResponse, response);
        }
    }
    {
        // A contact item as the receiver reads it: the same body parser, first xmpp method only.
        class Item : public Xml::XmlParserClient
        {
        public:
            Item() : m_body(true) {}
            void elementStart(const char*, unsigned long, const char* name,
                              unsigned long nameLength, const ElementAttribute* attributes,
                              unsigned int count) override
            {
                if (m_depth++ == 0) {
                    m_contact = Contact();
                    m_body.begin(&m_contact);
                } else {
                    m_body.elementStart(name, nameLength, attributes, count);
                }
            }
            void bodyData(const char* text, unsigned long length) override
            {
                m_body.bodyData(text, length);
            }
            void elementEnd(const char*, unsigned long, const char* name,
                            unsigned long nameLength) override
            {
                if (m_depth > 0 && --m_depth > 0) {
                    m_body.elementEnd(name, nameLength);
                }
            }
            void payloadComplete() override { rewrite(writeContact, m_contact); }
            void payloadAborted() override {}
            Contact m_contact{};
            ContactBodyParser<Contact> m_body;
            unsigned m_depth = 0;
        } item;
        feed(&item, data, size);
    }
    return 0;
}
