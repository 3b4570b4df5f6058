// Feeds arbitrary bytes as one payload to every reader and answer handler of ZvMeetroomMessages
// (meetrooms, their lists and their message boards); whatever a reader accepts is written again,
// and the writer's output must be well-formed XML.
#include "fuzz/message_fuzz_support.h"
#include "protocols/zv_meetroom_messages/meetroom_messages.h"
#include "protocols/zv_meetroom_messages/meetroom_response_handlers.h"
#include "protocols/zv_meetroom_messages/meetroom_wall_messages.h"
#include "protocols/zv_meetroom_messages/meetroom_wall_response_handlers.h"

#include <cstdint>
#include <string>

using namespace ZvMeetroomMessages;
using namespace zvfuzz;

namespace {

// Hands every child of the root to the entry reader, as the list objects do.
template <typename Reader, typename Entry> class List : public Xml::XmlParserClient
{
public:
    explicit List(void (*writer)(TextBuffer<char>*, const Entry*)) : m_writer(writer) {}
    void elementStart(const char* ns, unsigned long nsLength, const char* name,
                      unsigned long nameLength, const ElementAttribute* attributes,
                      unsigned int count) override
    {
        if (m_depth++ > 0) {
            m_reader.elementStart(ns, nsLength, name, nameLength, attributes, count);
        }
    }
    void bodyData(const char* text, unsigned long length) override
    {
        if (m_depth > 1) {
            m_reader.bodyData(text, length);
        }
    }
    void elementEnd(const char* ns, unsigned long nsLength, const char* name,
                    unsigned long nameLength) override
    {
        if (m_depth == 0 || --m_depth == 0) {
            return;
        }
        m_reader.elementEnd(ns, nsLength, name, nameLength);
        if (m_depth == 1) {
            m_reader.payloadComplete();
            Entry entry{};
            if (m_reader.getEntry(&entry)) {
                rewrite(m_writer, entry);
            }
        }
    }
    void payloadComplete() override { m_reader.payloadComplete(); }
    void payloadAborted() override { m_reader.payloadAborted(); }

private:
    Reader m_reader;
    void (*m_writer)(TextBuffer<char>*, const Entry*);
    unsigned m_depth = 0;
};

void writeListEntry(TextBuffer<char>* out, const MeetroomListEntry* entry)
{
    writeMeetroomListEntryHeader(out, "server");
    writeMeetroomListEntry(out, entry);
    writeMeetroomListEntryFooter(out);
}

void writeMemberEntry(TextBuffer<char>* out, const MeetroomMemberListEntry* entry)
{
    writeMeetroomMemberListHeader(out);
    writeMeetroomMemberListEntry(out, entry);
    writeMeetroomMemberListFooter(out);
}

class Page : public MeetroomMessageGetResponseReader
{
public:
    void headerReceived(const MeetroomMessageGetResponseHeader* header) override
    {
        checkWritten([&](TextBuffer<char>* out) {
            writeMeetroomMessageGetResponseHeader(out, header);
            writeMeetroomMessageGetResponseFooter(out);
        });
    }
    void messageHeaderReceived(const MeetroomMessageHeader* header) override
    {
        m_header = *header;
        m_text.clear();
    }
    void messageBodyReceived(const char* text, unsigned long length) override
    {
        m_text.append(text, length);
    }
    void messageEnd() override
    {
        checkWritten([&](TextBuffer<char>* out) {
            writeMeetroomMessageHeader(out, &m_header);
            writeMeetroomMessageText(out, m_text.c_str());
            writeMeetroomMessageFooter(out);
        });
    }
    MeetroomMessageHeader m_header{};
    std::string m_text;
};

class Post : public MeetroomMessagePostRequestReader
{
public:
    void postStarted(const MeetroomMessagePostRequestHeader* header) override
    {
        m_header = *header;
        m_text.clear();
    }
    void postData(const char* text, unsigned long length) override { m_text.append(text, length); }
    void postEnd(bool) override
    {
        checkWritten([&](TextBuffer<char>* out) {
            writeMeetroomMessagePostRequestHeader(out, &m_header);
            writeMeetroomMessageText(out, m_text.c_str());
            writeMeetroomMessagePostRequestFooter(out);
        });
    }
    MeetroomMessagePostRequestHeader m_header{};
    std::string m_text;
};

template <typename Handler, typename Record>
void tryAnswer(const uint8_t* data, size_t size, void (*writer)(TextBuffer<char>*, const Record*))
{
    EndedHandler<Handler> handler;
    handler.resultReceived(nullptr);
    feed(&handler, data, size);
    Record record{};
    if (handler.getResponse(&record) == Xmpp::ERROR_CONDITION_NONE) {
        rewrite(writer, record);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    tryRequest<MeetroomCreateRequestReader>(data, size, writeMeetroomCreateRequest);
    tryRequest<MeetroomEditRequestReader>(data, size, writeMeetroomEditRequest);
    tryRequest<MeetroomDestroyRequestReader>(data, size, writeMeetroomDestroyRequest);
    tryRequest<AddMeetroomMemberRequestReader>(data, size, writeAddMeetroomMemberRequest);
    tryRequest<RemoveMeetroomMemberRequestReader>(data, size, writeRemoveMeetroomMemberRequest);
    tryRequest<UriQueryRequestReader>(data, size, writeUriQueryRequest);
    tryRequest<MeetroomMessageDeleteRequestReader>(data, size, writeMeetroomMessageDeleteRequest);
    tryRequest<MeetroomMessageGetRequestReader>(data, size, writeMeetroomMessageGetRequest);
    {
        List<MeetroomListEntryReader, MeetroomListEntry> list(writeListEntry);
        feed(&list, data, size);
        List<MeetroomMemberListEntryReader, MeetroomMemberListEntry> members(writeMemberEntry);
        feed(&members, data, size);
    }
    {
        MeetroomListEntryReader reader;
        feed(&reader, data, size);
        MeetroomListEntry entry{};
        if (reader.getEntry(&entry)) {
            rewrite(writeListEntry, entry);
        }
    }
    {
        Page page;
        feed(&page, data, size);
        Post post;
        feed(&post, data, size);
    }
    tryAnswer<MeetroomCreateResponseHandler>(data, size, writeMeetroomCreateResponse);
    tryAnswer<UriQueryResponseHandler>(data, size, writeUriQueryResponse);
    tryAnswer<MeetroomMessageGetRequestResponseHandler>(data, size,
                                                        writeMeetroomMessageGetRequestResponse);
    tryAnswer<MeetroomMessagePostResponseHandler>(data, size, writeMeetroomMessagePostResponse);
    return 0;
}
