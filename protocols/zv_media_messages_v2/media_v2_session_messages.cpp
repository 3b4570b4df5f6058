#include "protocols/zv_media_messages_v2/media_v2_session_messages.h"

#include "protocols/zv_messages_common/message_set.h"

#include <cstring>

namespace ZvMediaMessagesV2 {

void writeSessionOffer(TextBuffer<char>* out, const SessionOffer* offer)
{
    ZvMediaMessages::writeSessionOffer(out, &offer->m_offer, ZV_NAMESPACE_MEDIA_V2);
}

void writeSessionAnswer(TextBuffer<char>* out, const SessionAnswer* answer)
{
    ZvMediaMessages::writeSessionAnswer(out, &answer->m_answer, ZV_NAMESPACE_MEDIA_V2);
}

void writeSessionOfferResponse(TextBuffer<char>* out, const SessionOfferResponse* response) {}
void writeSessionAnswerResponse(TextBuffer<char>* out, const SessionAnswerResponse* response) {}

// MediaNamespaceTranslator.

MediaNamespaceTranslator::MediaNamespaceTranslator(Xml::XmlParserClient* reader)
    : m_reader(reader), m_depth(0)
{
}

void MediaNamespaceTranslator::elementStart(const char* nameSpace, unsigned long nameSpaceLength,
                                            const char* name, unsigned long nameLength,
                                            const ElementAttribute* attributes,
                                            unsigned int attributeCount)
{
    bool ours = nameSpace != nullptr &&
                ZvMessageSet::textIs(nameSpace, nameSpaceLength, ZV_NAMESPACE_MEDIA_V2);
    if (ours) {
        nameSpace = ZV_NAMESPACE_MEDIA;
        nameSpaceLength = std::strlen(ZV_NAMESPACE_MEDIA);
    } else if (m_depth == 0) {
        nameSpace = "";
        nameSpaceLength = 0;
    }
    ++m_depth;
    m_reader->elementStart(nameSpace, nameSpaceLength, name, nameLength, attributes,
                           attributeCount);
}

void MediaNamespaceTranslator::bodyData(const char* text, unsigned long length)
{
    m_reader->bodyData(text, length);
}

void MediaNamespaceTranslator::elementEnd(const char* nameSpace, unsigned long nameSpaceLength,
                                          const char* name, unsigned long nameLength)
{
    if (nameSpace != nullptr &&
        ZvMessageSet::textIs(nameSpace, nameSpaceLength, ZV_NAMESPACE_MEDIA_V2)) {
        nameSpace = ZV_NAMESPACE_MEDIA;
        nameSpaceLength = std::strlen(ZV_NAMESPACE_MEDIA);
    }
    m_depth = m_depth > 0 ? m_depth - 1 : 0;
    m_reader->elementEnd(nameSpace, nameSpaceLength, name, nameLength);
}

void MediaNamespaceTranslator::payloadComplete()
{
    m_depth = 0;
    m_reader->payloadComplete();
}

void MediaNamespaceTranslator::payloadAborted()
{
    m_depth = 0;
    m_reader->payloadAborted();
}

// SessionOfferReader.

SessionOfferReader::SessionOfferReader(Xmpp::Jingle::SessionDescriptionReader* reader)
    : MediaNamespaceTranslator(&m_reader), m_reader(reader)
{
}

bool SessionOfferReader::canHandleMessage(const char* nameSpace, unsigned long nameSpaceLength,
                                          const char* name, unsigned long nameLength)
{
    return ZvMessageSet::elementIs(nameSpace, nameSpaceLength, name, nameLength,
                                   ZV_NAMESPACE_MEDIA_V2, "sessionOffer");
}

bool SessionOfferReader::getSessionOffer(SessionOffer* offer)
{
    return m_reader.getSessionOffer(&offer->m_offer);
}

// SessionAnswerReader.

SessionAnswerReader::SessionAnswerReader(Xmpp::Jingle::SessionDescriptionReader* reader)
    : MediaNamespaceTranslator(&m_reader), m_reader(reader)
{
}

bool SessionAnswerReader::canHandleMessage(const char* nameSpace, unsigned long nameSpaceLength,
                                           const char* name, unsigned long nameLength)
{
    return ZvMessageSet::elementIs(nameSpace, nameSpaceLength, name, nameLength,
                                   ZV_NAMESPACE_MEDIA_V2, "sessionAnswer");
}

bool SessionAnswerReader::getSessionAnswer(SessionAnswer* answer)
{
    return m_reader.getSessionAnswer(&answer->m_answer);
}

} // namespace ZvMediaMessagesV2
