#include "protocols/xmpp/xmpp_xml.h"

#include <cstring>

namespace Xmpp {

bool textIs(const char* text, unsigned long length, const char* word)
{
    unsigned long wordLength = std::strlen(word);
    return length == wordLength && (length == 0 || std::memcmp(text, word, length) == 0);
}

const XmlAttribute* findAttribute(const XmlAttribute* attributes, unsigned count, const char* name)
{
    for (unsigned i = 0; i < count; ++i) {
        if (attributes[i].m_namespaceLength == 0 &&
            textIs(attributes[i].m_name, attributes[i].m_nameLength, name))
            return &attributes[i];
    }
    return nullptr;
}

unsigned long copyText(char* out, unsigned long size, const char* text, unsigned long length)
{
    if (size == 0)
        return 0;
    unsigned long n = length < size - 1 ? length : size - 1;
    if (n)
        std::memcpy(out, text, n);
    out[n] = '\0';
    return n;
}

unsigned long copyAttribute(char* out, unsigned long size, const XmlAttribute* attributes,
                            unsigned count, const char* name)
{
    const XmlAttribute* attribute = findAttribute(attributes, count, name);
    if (!attribute)
        return copyText(out, size, "", 0);
    return copyText(out, size, attribute->m_value, attribute->m_valueLength);
}

} // namespace Xmpp
