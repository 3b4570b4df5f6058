// ZvMediaMessages (namespace base + "/media"): the offer and answer that carry a call's session
// descriptions, and the server's report that a session's media failed. The media v2 set writes
// and reads the same offer and answer under its own namespace.
//
// How to use:
// 1. Client: fill a SessionOffer (the description stays the caller's) and write it with
//    writeSessionOffer(buffer, &offer, nullptr) for the /media namespace.
// 2. Server messages: own one Xmpp::Jingle::SessionDescriptionReader and a SessionAnswerReader
//    made with it; feed the payload; getSessionAnswer copies the record and hands over the
//    description it holds (the caller frees it with SessionDescription::free). A refused message
//    yields false, copies nothing and frees the description read.
// Readers are reused for every message; one thread at a time.
#pragma once

#include "common/ip_address/ip_address.h"
#include "common/zv_random/zv_guid.h"
#include "protocols/zv_messages_common/message_reader.h"
#include "protocols/zv_namespace.h"

class SessionDescription;
template <typename T> class TextBuffer;

namespace Xmpp {
namespace Jingle {
class SessionDescriptionReader;
}
} // namespace Xmpp

namespace ZvMediaMessages {

// Records.

struct SessionOffer
{
    ZvGuid m_resource; // the media session (call)
    char m_clientName[256];
    char m_clientVersion[256];
    ZvGuid m_turnServerId;         // null: none
    IpAddress m_turnServerAddress; // IP_ADDRESS_INVALID: none
    bool m_latchVideoStreams;
    bool m_disableDtlsAes;
    // Null: none. Not owned by the record: whoever takes the record from a reader owns it.
    SessionDescription* m_sessionDescription;
};

struct SessionAnswer
{
    ZvGuid m_resource;
    SessionDescription* m_sessionDescription; // as in SessionOffer
};

struct SessionMediaFailure
{
    ZvGuid m_guid; // the media session whose media failed
};

// The answers carry no payload.
struct SessionOfferResponse
{
};
struct SessionAnswerResponse
{
};
struct SessionMediaFailureResponse
{
};

// Writers. nameSpace null means the /media namespace. The client texts are escaped; the
// description goes inside <sessionDescription> in its Jingle form.
void writeSessionOffer(TextBuffer<char>* out, const SessionOffer* offer, const char* nameSpace);
void writeSessionAnswer(TextBuffer<char>* out, const SessionAnswer* answer, const char* nameSpace);
void writeSessionMediaFailure(TextBuffer<char>* out, const SessionMediaFailure* failure);
// The answers are empty IQ results: these write nothing.
void writeSessionOfferResponse(TextBuffer<char>* out, const SessionOfferResponse* response,
                               const char* nameSpace);
void writeSessionAnswerResponse(TextBuffer<char>* out, const SessionAnswerResponse* response,
                                const char* nameSpace);
void writeSessionMediaFailureResponse(TextBuffer<char>* out,
                                      const SessionMediaFailureResponse* response);

// The part shared by the offer and answer readers: the record's description and the
// forwarding of one <sessionDescription> element, with everything inside it, to the Jingle
// reader. A second <sessionDescription> refuses the message.
class SessionDescriptionCarrier
{
protected:
    explicit SessionDescriptionCarrier(Xmpp::Jingle::SessionDescriptionReader* reader);
    ~SessionDescriptionCarrier();
    SessionDescriptionCarrier(const SessionDescriptionCarrier&) = delete;
    SessionDescriptionCarrier& operator=(const SessionDescriptionCarrier&) = delete;

    // Drops what a previous message left: the description not taken and a half-read one.
    void startMessage(SessionDescription** held);
    // True when the element belongs to the description (and was passed on); *refused is set
    // for a second description.
    bool forwardStart(unsigned depth, const char* nameSpace, unsigned long nameSpaceLength,
                      const char* name, unsigned long nameLength,
                      const Xml::XmlParserClient::ElementAttribute* attributes,
                      unsigned attributeCount, SessionDescription* const* held, bool* refused);
    bool forwardText(const char* text, unsigned long length);
    // At the end of <sessionDescription> the description read is stored in *held.
    bool forwardEnd(unsigned depth, const char* name, unsigned long nameLength,
                    SessionDescription** held);
    // The payload ended: a description still open is abandoned.
    void endPayload();
    // A getter's end: the description goes to the caller's copy when copied, else is freed;
    // *held is left empty either way. Returns copied.
    static bool handOver(bool copied, SessionDescription** held);
    static void release(SessionDescription* description);

private:
    Xmpp::Jingle::SessionDescriptionReader* m_reader;
    unsigned m_descriptionDepth; // depth of the open <sessionDescription>; 0 when none
};

// What the offer and answer readers share: the record that carries a session description,
// the description's elements passed to the Jingle reader, and its hand-over to the caller.
template <typename Derived, typename Record>
class SessionMessageReader : public ZvMessageSet::MessageReader<Derived, Record>,
                             protected SessionDescriptionCarrier
{
    using Base = ZvMessageSet::MessageReader<Derived, Record>;

public:
    using typename Base::ElementAttribute;

    explicit SessionMessageReader(Xmpp::Jingle::SessionDescriptionReader* reader)
        : SessionDescriptionCarrier(reader)
    {
        // Nothing has been read: the getter refuses until a message is.
        this->m_error = true;
    }
    ~SessionMessageReader() override { release(this->m_record.m_sessionDescription); }

    void elementStart(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                      unsigned long nameLength, const ElementAttribute* attributes,
                      unsigned int attributeCount) override
    {
        if (this->m_depth == 0) {
            startMessage(&this->m_record.m_sessionDescription);
        }
        Base::elementStart(nameSpace, nameSpaceLength, name, nameLength, attributes,
                           attributeCount);
    }
    void payloadComplete() override
    {
        Base::payloadComplete();
        endPayload();
    }
    void payloadAborted() override
    {
        Base::payloadAborted();
        endPayload();
    }

protected:
    // Copies the record and hands over its description; false (nothing copied, the description
    // freed) when the message was refused.
    bool takeRecord(Record* out)
    {
        return handOver(this->copyRecord(out), &this->m_record.m_sessionDescription);
    }
    // A second <sessionDescription> refuses the message with the line given.
    bool forwardStart(unsigned depth, const char* nameSpace, unsigned long nameSpaceLength,
                      const char* name, unsigned long nameLength,
                      const ElementAttribute* attributes, unsigned attributeCount,
                      const char* secondText)
    {
        bool second = false;
        if (SessionDescriptionCarrier::forwardStart(
                depth, nameSpace, nameSpaceLength, name, nameLength, attributes, attributeCount,
                &this->m_record.m_sessionDescription, &second)) {
            return true;
        }
        if (second) {
            this->refuse(secondText);
            return true;
        }
        return false;
    }
    void readText(unsigned, const char* text, unsigned long length) override
    {
        forwardText(text, length);
    }
    void childEnd(unsigned depth, const char* name, unsigned long nameLength) override
    {
        forwardEnd(depth, name, nameLength, &this->m_record.m_sessionDescription);
    }
};

// Reads sessionOffer: resource (required); <client> name and version (cut at 255 characters),
// latchVideoStreams ("true" in any case), disableDtlsAes (exactly "true"); <turn> id and ip
// (each must convert when present); <sessionDescription> through the Jingle reader given (not
// owned).
class SessionOfferReader : public SessionMessageReader<SessionOfferReader, SessionOffer>
{
public:
    static constexpr const char* MESSAGE_NAMESPACE = ZV_NAMESPACE_MEDIA;
    static constexpr const char* MESSAGE_NAME = "sessionOffer";
    static constexpr const char* FOREIGN_ROOT_TEXT =
        "Unexpected element when parsing session offer\n";

    using SessionMessageReader::SessionMessageReader;

    // Copies the record and hands over its description; false (nothing copied, the description
    // freed) when the message was refused.
    bool getSessionOffer(SessionOffer* offer);

private:
    void readRoot(const ElementAttribute* attributes, unsigned attributeCount) override;
    void readChild(unsigned depth, const char* nameSpace, unsigned long nameSpaceLength,
                   const char* name, unsigned long nameLength, const ElementAttribute* attributes,
                   unsigned attributeCount) override;
    void readClient(const ElementAttribute* attributes, unsigned attributeCount);
    void readTurn(const ElementAttribute* attributes, unsigned attributeCount);
};

// Reads sessionAnswer: resource (required) and <sessionDescription> as the offer reader does.
class SessionAnswerReader : public SessionMessageReader<SessionAnswerReader, SessionAnswer>
{
public:
    static constexpr const char* MESSAGE_NAMESPACE = ZV_NAMESPACE_MEDIA;
    static constexpr const char* MESSAGE_NAME = "sessionAnswer";
    static constexpr const char* FOREIGN_ROOT_TEXT =
        "Unexpected element when parsing session answer\n";

    using SessionMessageReader::SessionMessageReader;

    // As SessionOfferReader::getSessionOffer.
    bool getSessionAnswer(SessionAnswer* answer);

private:
    void readRoot(const ElementAttribute* attributes, unsigned attributeCount) override;
    void readChild(unsigned depth, const char* nameSpace, unsigned long nameSpaceLength,
                   const char* name, unsigned long nameLength, const ElementAttribute* attributes,
                   unsigned attributeCount) override;
};

// Reads sessionMediaFailure: guid (required).
class SessionMediaFailureReader
    : public ZvMessageSet::MessageReader<SessionMediaFailureReader, SessionMediaFailure>
{
public:
    static constexpr const char* MESSAGE_NAMESPACE = ZV_NAMESPACE_MEDIA;
    static constexpr const char* MESSAGE_NAME = "sessionMediaFailure";
    static constexpr const char* FOREIGN_ROOT_TEXT =
        "Unexpected element when parsing session media failure\n";

    bool getMediaFailure(SessionMediaFailure* failure) const { return copyRecord(failure); }

private:
    void readRoot(const ElementAttribute* attributes, unsigned attributeCount) override;
};

} // namespace ZvMediaMessages
