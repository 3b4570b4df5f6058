#include "common/xml/xml_parser.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <expat.h>

namespace Xml {

namespace {

// Namespace-qualified names arrive from expat as "URI<separator>local".
const char NAMESPACE_SEPARATOR = ' ';

const XML_Memory_Handling_Suite s_memorySuite = {malloc, realloc, free};

struct SplitName
{
    const char* nameSpace;
    unsigned long nameSpaceLength;
    const char* name;
};

inline SplitName splitName(const char* qualified)
{
    const char* space = strchr(qualified, NAMESPACE_SEPARATOR);
    if (space == nullptr) {
        return {nullptr, 0, qualified};
    }
    return {qualified, static_cast<unsigned long>(space - qualified), space + 1};
}

} // namespace

XmlParser::XmlParser()
    : m_parser(XML_ParserCreate_MM(nullptr, &s_memorySuite, " ")), m_client(nullptr),
      m_resetPending(false), m_inParse(false), m_errorSeen(false), m_inCdata(false),
      m_refused(false), m_refusedAt(0), m_refusal(REFUSAL_NONE), m_restricted(false), m_byteCount(0)
{
    if (m_parser != nullptr) {
        installHandlers();
    }
}

XmlParser::~XmlParser()
{
    if (m_parser != nullptr) {
        XML_ParserFree(m_parser);
    }
}

void XmlParser::setClient(XmlParserClient* client)
{
    m_client = client;
}

void XmlParser::installHandlers()
{
    XML_SetUserData(m_parser, this);
    XML_SetElementHandler(m_parser, onElementStart, onElementEnd);
    XML_SetCharacterDataHandler(m_parser, onCharacterData);
    XML_SetCdataSectionHandler(m_parser, onCdataStart, onCdataEnd);
    // RFC 6120 section 11.1: no DTD, entity declaration, processing instruction or comment.
    XML_SetStartDoctypeDeclHandler(m_parser, m_restricted ? onDoctypeStart : nullptr);
    XML_SetEntityDeclHandler(m_parser, m_restricted ? onEntityDeclaration : nullptr);
    XML_SetProcessingInstructionHandler(m_parser, m_restricted ? onProcessingInstruction : nullptr);
    XML_SetCommentHandler(m_parser, m_restricted ? onComment : nullptr);
}

void XmlParser::setLimits(unsigned long maxMarkup, unsigned long maxAttributeValue)
{
    m_limits.setLimits(maxMarkup, maxAttributeValue);
}

void XmlParser::setRestrictedXml(bool restricted)
{
    m_restricted = restricted;
    if (m_parser != nullptr) {
        installHandlers();
    }
}

void XmlParser::refuse()
{
    if (m_inParse && !m_refused) {
        stopWith(REFUSAL_BY_CLIENT);
    }
}

void XmlParser::stopWith(REFUSAL why)
{
    m_refused = true;
    m_refusal = why;
    m_refusedAt = XML_GetCurrentByteIndex(m_parser);
    XML_StopParser(m_parser, XML_FALSE);
}

long long XmlParser::eventStart() const
{
    return m_parser != nullptr ? XML_GetCurrentByteIndex(m_parser) : -1;
}

long long XmlParser::eventEnd() const
{
    if (m_parser == nullptr) {
        return -1;
    }
    const XML_Index start = XML_GetCurrentByteIndex(m_parser);
    return start < 0 ? -1 : start + XML_GetCurrentByteCount(m_parser);
}

bool XmlParser::parse(const char* data, unsigned long length, bool isFinal, int* errorCode,
                      unsigned long* errorOffset)
{
    bool accepted = false;
    if (m_parser != nullptr && m_limits.violation() != MarkupLimits::VIOLATION_NONE) {
        // Refused at a bound earlier: expat never saw the rest and must not see more.
        if (errorCode != nullptr) {
            *errorCode = XML_ERROR_ABORTED;
        }
        if (errorOffset != nullptr) {
            *errorOffset = 0;
        }
    } else if (m_parser != nullptr) {
        m_inParse = true;
        // Only the bytes inside the markup bounds reach expat.
        const unsigned long allowed = m_limits.scan(data, length);
        // expat takes an int length: hand over larger pieces in slices, the last one carrying
        // the final flag.
        const char* rest = data;
        unsigned long left = allowed;
        XML_Status status;
        do {
            const int slice = left > INT_MAX ? INT_MAX : static_cast<int>(left);
            left -= static_cast<unsigned long>(slice);
            status = XML_Parse(m_parser, rest, slice, isFinal && left == 0);
            rest += slice;
        } while (status == XML_STATUS_OK && left > 0);
        accepted = status == XML_STATUS_OK;
        if (accepted && allowed < length) {
            accepted = false;
            m_refused = true;
            m_refusal = m_limits.violation() == MarkupLimits::VIOLATION_ATTRIBUTE_TOO_LONG
                            ? REFUSAL_ATTRIBUTE_TOO_LONG
                            : REFUSAL_MARKUP_TOO_LONG;
            if (errorCode != nullptr) {
                *errorCode = XML_ERROR_ABORTED;
            }
            if (errorOffset != nullptr) {
                *errorOffset = m_errorSeen ? 0 : allowed;
            }
            m_errorSeen = true;
        } else if (!accepted) {
            if (errorCode != nullptr) {
                *errorCode = XML_GetErrorCode(m_parser);
            }
            if (errorOffset != nullptr) {
                // A refused tag stops expat after the tag: report where the tag began.
                const XML_Index index = m_refused ? m_refusedAt : XML_GetCurrentByteIndex(m_parser);
                // The faulty token may have begun in an earlier piece: the offset is then 0
                // rather than a wrapped-around difference.
                const unsigned long absolute = index < 0 ? 0 : static_cast<unsigned long>(index);
                *errorOffset = (m_errorSeen || absolute < m_byteCount) ? 0 : absolute - m_byteCount;
            }
            m_errorSeen = true;
        }
        m_inParse = false;
    } else if (errorCode != nullptr) {
        *errorCode = XML_ERROR_NO_MEMORY;
    }
    if (isFinal && m_client != nullptr) {
        m_client->payloadComplete();
    }
    m_byteCount += length;
    if (m_resetPending) {
        m_resetPending = false;
        resetNow();
    }
    return accepted;
}

void XmlParser::reset()
{
    if (m_inParse) {
        m_resetPending = true;
        return;
    }
    resetNow();
}

void XmlParser::resetNow()
{
    if (m_parser == nullptr) {
        return;
    }
    XML_ParserReset(m_parser, nullptr);
    installHandlers();
    m_inCdata = false;
    m_refused = false;
    m_refusal = REFUSAL_NONE;
    m_limits.reset();
    m_errorSeen = false;
    m_byteCount = 0;
}

void XmlParser::onElementStart(void* user, const char* name, const char** attributes)
{
    XmlParser* self = static_cast<XmlParser*>(user);
    if (self->m_client == nullptr || self->m_refused) {
        return;
    }
    XmlParserClient::ElementAttribute array[MAX_ATTRIBUTES];
    unsigned int count = 0;
    for (const char** pair = attributes; pair[0] != nullptr; pair += 2) {
        if (count == MAX_ATTRIBUTES) {
            // Refuse the document rather than drop attributes a reader may depend on.
            self->stopWith(REFUSAL_TOO_MANY_ATTRIBUTES);
            return;
        }
        const SplitName split = splitName(pair[0]);
        XmlParserClient::ElementAttribute& entry = array[count++];
        entry.m_namespace = split.nameSpace;
        entry.m_namespaceLength = split.nameSpaceLength;
        entry.m_name = split.name;
        entry.m_nameLength = strlen(split.name);
        entry.m_value = pair[1];
        entry.m_valueLength = strlen(pair[1]);
    }
    const SplitName element = splitName(name);
    self->m_client->elementStart(element.nameSpace, element.nameSpaceLength, element.name,
                                 strlen(element.name), array, count);
}

void XmlParser::onElementEnd(void* user, const char* name)
{
    XmlParser* self = static_cast<XmlParser*>(user);
    if (self->m_client == nullptr || self->m_refused) {
        return;
    }
    const SplitName element = splitName(name);
    self->m_client->elementEnd(element.nameSpace, element.nameSpaceLength, element.name,
                               strlen(element.name));
}

void XmlParser::onCharacterData(void* user, const char* text, int length)
{
    XmlParser* self = static_cast<XmlParser*>(user);
    if (self->m_client == nullptr || self->m_refused) {
        return;
    }
    self->m_client->bodyData(text, static_cast<unsigned long>(length));
}

void XmlParser::onCdataStart(void* user)
{
    static_cast<XmlParser*>(user)->m_inCdata = true;
}

void XmlParser::onCdataEnd(void* user)
{
    static_cast<XmlParser*>(user)->m_inCdata = false;
}

void XmlParser::onRestricted(void* user)
{
    XmlParser* self = static_cast<XmlParser*>(user);
    if (!self->m_refused) {
        self->stopWith(REFUSAL_RESTRICTED_XML);
    }
}

void XmlParser::onDoctypeStart(void* user, const char*, const char*, const char*, int)
{
    onRestricted(user);
}

void XmlParser::onEntityDeclaration(void* user, const char*, int, const char*, int, const char*,
                                    const char*, const char*, const char*)
{
    onRestricted(user);
}

void XmlParser::onProcessingInstruction(void* user, const char*, const char*)
{
    onRestricted(user);
}

void XmlParser::onComment(void* user, const char*)
{
    onRestricted(user);
}

} // namespace Xml
