// The walk shared by the list receivers whose items are whole lists: one root element holding
// one child per entry, each entry read by the message set's entry reader. The reader skips
// foreign roots and foreign children with everything inside them, hands each entry the entry
// reader accepted to its sink, and reports the end of an item only when the item was whole.
//
// How to use (inside a PubSubReceiverHandler):
// 1. Implement ListItemSink<Record> (listStart, entry, complete).
// 2. itemReceived: begin(accepted) (false for an item to ignore); forward elementStart,
//    bodyData, elementEnd, payloadComplete and payloadAborted.
// Runs on the XMPP receive thread; one item at a time.
#pragma once

#include "common/text_utils/zv_string.h"
#include "common/xml/xml_parser_client.h"
#include "protocols/zv_messages_common/message_set_reader.h"

namespace ClientCore {
namespace ZvControl {

template <typename Record> class ListItemSink
{
public:
    // The root element of an accepted item, with its attributes.
    virtual void listStart(const Xml::XmlParserClient::ElementAttribute* attributes,
                           unsigned attributeCount) = 0;
    // An entry the entry reader accepted; the record lives during the call.
    virtual void entry(const Record& record) = 0;
    // The accepted item ended whole (its list, if any, closed).
    virtual void complete() = 0;

protected:
    ~ListItemSink() = default;
};

template <typename EntryReader, typename Record> class ListItemReader
{
public:
    typedef Xml::XmlParserClient::ElementAttribute ElementAttribute;

    ListItemReader(ListItemSink<Record>* sink, const char* nameSpace, const char* listName,
                   const char* entryName)
        : m_sink(sink), m_nameSpace(nameSpace), m_listName(listName), m_entryName(entryName)
    {
    }

    void begin(bool accepted)
    {
        payloadAborted();
        m_state = accepted ? STATE_ITEM : STATE_IDLE;
    }

    void elementStart(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                      unsigned long nameLength, const ElementAttribute* attributes,
                      unsigned int attributeCount)
    {
        const unsigned depth = m_depth++; // of this element: 0 is the item's root
        if (m_state == STATE_ENTRY) {
            ++m_entryDepth;
            m_entryReader.elementStart(nameSpace, nameSpaceLength, name, nameLength, attributes,
                                       attributeCount);
        } else if (m_state == STATE_ITEM && depth == 0 &&
                   is(nameSpace, nameSpaceLength, name, nameLength, m_listName)) {
            m_state = STATE_LIST;
            m_sink->listStart(attributes, attributeCount);
        } else if (m_state == STATE_LIST && depth == 1 &&
                   is(nameSpace, nameSpaceLength, name, nameLength, m_entryName)) {
            m_state = STATE_ENTRY;
            m_entryDepth = 1;
            m_entryReader.elementStart(nameSpace, nameSpaceLength, name, nameLength, attributes,
                                       attributeCount);
        }
    }

    void bodyData(const char* text, unsigned long length)
    {
        if (m_state == STATE_ENTRY)
            m_entryReader.bodyData(text, length);
    }

    void elementEnd(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                    unsigned long nameLength)
    {
        if (m_depth == 0)
            return;
        --m_depth;
        if (m_state == STATE_ENTRY) {
            m_entryReader.elementEnd(nameSpace, nameSpaceLength, name, nameLength);
            if (--m_entryDepth == 0) {
                m_entryReader.payloadComplete();
                m_state = STATE_LIST;
                Record record;
                if (m_entryReader.getEntry(&record))
                    m_sink->entry(record);
            }
        } else if (m_state == STATE_LIST && m_depth == 0) {
            m_state = STATE_ITEM;
        }
    }

    // Only a whole item is complete: one cut inside its list is not.
    void payloadComplete()
    {
        const bool whole = m_state == STATE_ITEM;
        payloadAborted();
        if (whole)
            m_sink->complete();
    }

    void payloadAborted()
    {
        if (m_state == STATE_ENTRY)
            m_entryReader.payloadAborted();
        m_state = STATE_IDLE;
        m_depth = 0;
        m_entryDepth = 0;
    }

private:
    enum STATE {
        STATE_IDLE,  // no item, or one to ignore
        STATE_ITEM,  // an accepted item, outside its list
        STATE_LIST,  // inside the list element
        STATE_ENTRY, // inside one of its entries
    };
    bool is(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
            unsigned long nameLength, const char* expected) const
    {
        return ZvMessageSet::elementIs(nameSpace, nameSpaceLength, name, nameLength, m_nameSpace,
                                       expected);
    }

    ListItemSink<Record>* m_sink;
    const char* m_nameSpace;
    const char* m_listName;
    const char* m_entryName;
    EntryReader m_entryReader;
    STATE m_state = STATE_IDLE;
    unsigned m_depth = 0;      // elements open inside the item
    unsigned m_entryDepth = 0; // elements open inside the entry, the entry included
};

// Copies an entry's text into the caller's buffer (terminated, cut to size); false when size
// is 0.
inline bool copyEntryText(char* out, unsigned long size, const char* text)
{
    if (size == 0)
        return false;
    zv_string_copy(out, unsigned(size < 0x10000 ? size : 0x10000), text);
    return true;
}

} // namespace ZvControl
} // namespace ClientCore
