#include "protocols/zv_messages_common/message_reader.h"

#include "common/text_utils/zv_printf.h"

namespace ZvMessageSet {

// Nothing read yet is nothing to hand out: a reader refuses until it has read a message.
RootElementReader::RootElementReader() : m_error(true), m_depth(0), m_inMessage(false) {}

void RootElementReader::elementStart(const char* nameSpace, unsigned long nameSpaceLength,
                                     const char* name, unsigned long nameLength,
                                     const ElementAttribute* attributes,
                                     unsigned int attributeCount)
{
    unsigned depth = m_depth++;
    if (depth > 0) {
        if (m_inMessage) {
            readChild(depth, nameSpace, nameSpaceLength, name, nameLength, attributes,
                      attributeCount);
        }
        return;
    }
    if (!isMessage(nameSpace, nameSpaceLength, name, nameLength)) {
        foreignRoot(name, nameLength);
        return;
    }
    clearRecord();
    m_error = false;
    m_inMessage = true;
    readRoot(attributes, attributeCount);
}

void RootElementReader::bodyData(const char* text, unsigned long length)
{
    if (m_inMessage) {
        readText(m_depth - 1, text, length);
    }
}

void RootElementReader::elementEnd(const char* nameSpace, unsigned long nameSpaceLength,
                                   const char* name, unsigned long nameLength)
{
    if (m_depth == 0) {
        return; // the parser pairs every end with a start; only a broken feeder gets here
    }
    --m_depth;
    if (m_depth == 0) {
        m_inMessage = false;
    } else if (m_inMessage) {
        childEnd(m_depth, name, nameLength);
    }
}

void RootElementReader::payloadComplete()
{
    endPayload();
}

void RootElementReader::payloadAborted()
{
    endPayload();
}

void RootElementReader::endPayload()
{
    if (m_inMessage) {
        refuse();
    }
    m_depth = 0;
    m_inMessage = false;
}

void RootElementReader::foreignRoot(const char* name, unsigned long nameLength)
{
    refuse(foreignRootText());
}

void RootElementReader::refuse(const char* text)
{
    m_error = true;
    if (text != nullptr) {
        zv_printf("%s", text);
    }
}

} // namespace ZvMessageSet
