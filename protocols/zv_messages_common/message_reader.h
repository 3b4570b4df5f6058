// ZvMessageSet::MessageReader: the base of every message-set reader that reads one message
// (one root element) into a record. It holds the record, the error flag and the nesting depth,
// matches the root by exact name and namespace, and copies the record out only when the message
// was not refused, so a reader writes only what its message reads.
//
// How to use (copy this shape):
//
//     class CallConferenceRequestReader
//         : public ZvMessageSet::MessageReader<CallConferenceRequestReader, CallConferenceRequest>
//     {
//     public:
//         static constexpr const char* MESSAGE_NAMESPACE = ZV_NAMESPACE_MANAGEMENT_CLIENT;
//         static constexpr const char* MESSAGE_NAME = "callConference";
//         // Printed when the root is another element (nullptr: refused silently).
//         static constexpr const char* FOREIGN_ROOT_TEXT =
//             "Unexpected element when parsing callConferenceRequest\n";
//
//     private:
//         void readRoot(const ElementAttribute* attributes, unsigned attributeCount) override;
//     };
//
// 1. readRoot reads the root's attributes into m_record, which the base has just cleared (and
//    the error flag with it: the reader is reusable, each root starting afresh). A value that
//    does not parse prints its line and calls refuse().
// 2. Messages with children override readChild / readText / childEnd; they are called only
//    inside an accepted root, with the element's depth (0 the root, 1 its children).
// 3. Callers use the static canHandleMessage and getRequest(Record*), which copies the record and
//    returns true unless the message was refused. Item readers name their copy getEntry or
//    getInfo and implement it with copyRecord.
//
// Fixed rules (the same in every reader): a foreign root refuses the message (override
// foreignRoot where a message says otherwise); elements inside a foreign root are ignored; a
// payload that ends or is aborted while the root is still open refuses the message (a cut
// message is never taken for a whole one). Server input never reaches an assertion here.
// Runs on the thread that feeds the parser; one message at a time.
#pragma once

#include "common/xml/xml_parser_client.h"
#include "protocols/zv_messages_common/message_set_reader.h"

namespace ZvMessageSet {

// The part of the reader that does not depend on the record.
class RootElementReader : public Xml::XmlParserClient
{
public:
    void elementStart(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                      unsigned long nameLength, const ElementAttribute* attributes,
                      unsigned int attributeCount) override;
    void bodyData(const char* text, unsigned long length) override;
    void elementEnd(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                    unsigned long nameLength) override;
    void payloadComplete() override;
    void payloadAborted() override;

protected:
    RootElementReader();
    ~RootElementReader() override = default;

    // Hooks, called only inside an accepted root.
    virtual void readRoot(const ElementAttribute* attributes, unsigned attributeCount) {}
    virtual void readChild(unsigned depth, const char* nameSpace, unsigned long nameSpaceLength,
                           const char* name, unsigned long nameLength,
                           const ElementAttribute* attributes, unsigned attributeCount)
    {
    }
    // Text of the element at depth (0: the root itself); one text may come in several pieces.
    virtual void readText(unsigned depth, const char* text, unsigned long length) {}
    virtual void childEnd(unsigned depth, const char* name, unsigned long nameLength) {}
    // A root element that is not the message. The default refuses it with the reader's text.
    virtual void foreignRoot(const char* name, unsigned long nameLength);

    // Refuses the message; with a text, prints it first (a plain line, no conversions).
    void refuse(const char* text = nullptr);
    // True between the start and the end of an accepted root.
    bool inMessage() const { return m_inMessage; }

    bool m_error;
    unsigned m_depth; // elements open, the root included

private:
    virtual bool isMessage(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                           unsigned long nameLength) const = 0;
    virtual void clearRecord() = 0;
    virtual const char* foreignRootText() const = 0;
    // Ends the payload: a root still open refuses the message; depth and state start afresh.
    void endPayload();

    bool m_inMessage;
};

template <typename Reader, typename Record> class MessageReader : public RootElementReader
{
public:
    // True only for exactly the message's name in exactly its namespace.
    static bool canHandleMessage(const char* nameSpace, unsigned long nameSpaceLength,
                                 const char* name, unsigned long nameLength)
    {
        return elementIs(nameSpace, nameSpaceLength, name, nameLength, Reader::MESSAGE_NAMESPACE,
                         Reader::MESSAGE_NAME);
    }

    // Copies the record and returns true unless the message was refused (nothing is copied
    // then).
    bool getRequest(Record* request) const { return copyRecord(request); }

protected:
    MessageReader() : m_record() {}

    bool copyRecord(Record* out) const
    {
        if (m_error) {
            return false;
        }
        *out = m_record;
        return true;
    }

    Record m_record;

private:
    bool isMessage(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                   unsigned long nameLength) const override
    {
        return canHandleMessage(nameSpace, nameSpaceLength, name, nameLength);
    }
    void clearRecord() override { m_record = Record(); }
    const char* foreignRootText() const override { return Reader::FOREIGN_ROOT_TEXT; }
};

} // namespace ZvMessageSet
