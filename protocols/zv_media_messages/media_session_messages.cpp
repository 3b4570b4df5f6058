#include "protocols/zv_media_messages/media_session_messages.h"

#include "common/session_description/session_description.h"
#include "common/text_utils/text_writer.h"
#include "common/text_utils/zv_printf.h"
#include "protocols/jingle/jingle_session_description.h"
#include "protocols/jingle/jingle_session_description_reader.h"
#include "protocols/zv_media_messages/media_message_values.h"
#include "protocols/zv_messages_common/message_set.h"

namespace ZvMediaMessages {

using namespace ZvMessageSet;

namespace {

const char* const OFFER = "session offer";
const char* const ANSWER = "session answer";
const char* const FAILURE = "session media failure";

void writeDescription(TextBuffer<char>* out, const SessionDescription* description)
{
    if (description != nullptr) {
        out->printf("<sessionDescription>");
        Xmpp::Jingle::writeSessionDescription(out, description);
        out->printf("</sessionDescription>");
    }
}

} // namespace

// Writers.

void writeSessionOffer(TextBuffer<char>* out, const SessionOffer* offer, const char* nameSpace)
{
    out->printf("<sessionOffer xmlns=\"%s\"", nameSpace ? nameSpace : ZV_NAMESPACE_MEDIA);
    writeGuidAttribute(out, "resource", &offer->m_resource);
    out->printf("><client");
    writeAttribute(out, "name", offer->m_clientName);
    writeAttribute(out, "version", offer->m_clientVersion);
    if (offer->m_latchVideoStreams) {
        out->printf(" latchVideoStreams=\"true\"");
    }
    if (offer->m_disableDtlsAes) {
        out->printf(" disableDtlsAes=\"true\"");
    }
    out->printf("/><turn");
    if (!zv_guid_null(&offer->m_turnServerId)) {
        writeGuidAttribute(out, "id", &offer->m_turnServerId);
    }
    if (offer->m_turnServerAddress.type != IpAddress::IP_ADDRESS_INVALID) {
        out->printf(" ip=\"%I\"", &offer->m_turnServerAddress);
    }
    out->printf("/>");
    writeDescription(out, offer->m_sessionDescription);
    out->printf("</sessionOffer>");
}

void writeSessionAnswer(TextBuffer<char>* out, const SessionAnswer* answer, const char* nameSpace)
{
    out->printf("<sessionAnswer xmlns=\"%s\"", nameSpace ? nameSpace : ZV_NAMESPACE_MEDIA);
    writeGuidAttribute(out, "resource", &answer->m_resource);
    out->write('>');
    writeDescription(out, answer->m_sessionDescription);
    out->printf("</sessionAnswer>");
}

void writeSessionMediaFailure(TextBuffer<char>* out, const SessionMediaFailure* failure)
{
    out->printf("<sessionMediaFailure xmlns=\"%s\"", ZV_NAMESPACE_MEDIA);
    writeGuidAttribute(out, "guid", &failure->m_guid);
    out->printf("/>");
}

void writeSessionOfferResponse(TextBuffer<char>* out, const SessionOfferResponse* response,
                               const char* nameSpace)
{
}
void writeSessionAnswerResponse(TextBuffer<char>* out, const SessionAnswerResponse* response,
                                const char* nameSpace)
{
}
void writeSessionMediaFailureResponse(TextBuffer<char>* out,
                                      const SessionMediaFailureResponse* response)
{
}

// SessionDescriptionCarrier.

SessionDescriptionCarrier::SessionDescriptionCarrier(Xmpp::Jingle::SessionDescriptionReader* reader)
    : m_reader(reader), m_descriptionDepth(0)
{
}

SessionDescriptionCarrier::~SessionDescriptionCarrier() = default;

void SessionDescriptionCarrier::startMessage(SessionDescription** held)
{
    SessionDescription::free(*held);
    *held = nullptr;
    endPayload();
}

bool SessionDescriptionCarrier::forwardStart(
    unsigned depth, const char* nameSpace, unsigned long nameSpaceLength, const char* name,
    unsigned long nameLength, const Xml::XmlParserClient::ElementAttribute* attributes,
    unsigned attributeCount, SessionDescription* const* held, bool* refused)
{
    if (m_descriptionDepth == 0) {
        if (!textIs(name, nameLength, "sessionDescription")) {
            return false;
        }
        if (*held != nullptr) {
            *refused = true;
            return false;
        }
        m_descriptionDepth = depth;
    }
    m_reader->elementStart(nameSpace, nameSpaceLength, name, nameLength, attributes,
                           attributeCount);
    return true;
}

bool SessionDescriptionCarrier::forwardText(const char* text, unsigned long length)
{
    if (m_descriptionDepth == 0) {
        return false;
    }
    m_reader->bodyData(text, length);
    return true;
}

bool SessionDescriptionCarrier::forwardEnd(unsigned depth, const char* name,
                                           unsigned long nameLength, SessionDescription** held)
{
    if (m_descriptionDepth == 0) {
        return false;
    }
    m_reader->elementEnd(nullptr, 0, name, nameLength);
    if (depth == m_descriptionDepth) {
        m_descriptionDepth = 0;
        m_reader->payloadComplete();
        *held = m_reader->getSessionDescription();
    }
    return true;
}

bool SessionDescriptionCarrier::handOver(bool copied, SessionDescription** held)
{
    if (!copied) {
        SessionDescription::free(*held);
    }
    *held = nullptr;
    return copied;
}

void SessionDescriptionCarrier::release(SessionDescription* description)
{
    SessionDescription::free(description);
}

void SessionDescriptionCarrier::endPayload()
{
    if (m_descriptionDepth != 0) {
        m_reader->payloadAborted();
        m_descriptionDepth = 0;
    }
    SessionDescription::free(m_reader->getSessionDescription());
}

// SessionOfferReader.

bool SessionOfferReader::getSessionOffer(SessionOffer* offer)
{
    return takeRecord(offer);
}

void SessionOfferReader::readRoot(const ElementAttribute* attributes, unsigned attributeCount)
{
    ipAddressMakeInvalid(&m_record.m_turnServerAddress);
    if (!readRequiredGuid(attributes, attributeCount, "resource", &m_record.m_resource, OFFER)) {
        refuse();
    }
}

void SessionOfferReader::readChild(unsigned depth, const char* nameSpace,
                                   unsigned long nameSpaceLength, const char* name,
                                   unsigned long nameLength, const ElementAttribute* attributes,
                                   unsigned attributeCount)
{
    if (forwardStart(depth, nameSpace, nameSpaceLength, name, nameLength, attributes,
                     attributeCount, "Second session description in session offer\n")) {
        return;
    }
    if (textIs(name, nameLength, "client")) {
        readClient(attributes, attributeCount);
    } else if (textIs(name, nameLength, "turn")) {
        readTurn(attributes, attributeCount);
    }
}

void SessionOfferReader::readClient(const ElementAttribute* attributes, unsigned attributeCount)
{
    for (unsigned i = 0; i < attributeCount; ++i) {
        const Attribute& a = attributes[i];
        if (attributeIs(a, "name")) {
            copyText(m_record.m_clientName, sizeof(m_record.m_clientName), a.m_value,
                     a.m_valueLength);
        } else if (attributeIs(a, "version")) {
            copyText(m_record.m_clientVersion, sizeof(m_record.m_clientVersion), a.m_value,
                     a.m_valueLength);
        } else if (attributeIs(a, "latchVideoStreams")) {
            m_record.m_latchVideoStreams = textIsIgnoringCase(a.m_value, a.m_valueLength, "true");
        } else if (attributeIs(a, "disableDtlsAes")) {
            m_record.m_disableDtlsAes = isTrue(a.m_value, a.m_valueLength);
        }
    }
}

void SessionOfferReader::readTurn(const ElementAttribute* attributes, unsigned attributeCount)
{
    for (unsigned i = 0; i < attributeCount; ++i) {
        const Attribute& a = attributes[i];
        if (attributeIs(a, "id")) {
            if (!readGuidValue(a, &m_record.m_turnServerId, OFFER)) {
                refuse();
            }
        } else if (attributeIs(a, "ip")) {
            if (!parseIpAddress(&m_record.m_turnServerAddress, a.m_value, a.m_valueLength)) {
                printNamed("Invalid address %*.*s in session offer\n", a.m_value, a.m_valueLength);
                refuse();
            }
        }
    }
}

// SessionAnswerReader.

bool SessionAnswerReader::getSessionAnswer(SessionAnswer* answer)
{
    return takeRecord(answer);
}

void SessionAnswerReader::readRoot(const ElementAttribute* attributes, unsigned attributeCount)
{
    if (!readRequiredGuid(attributes, attributeCount, "resource", &m_record.m_resource, ANSWER)) {
        refuse();
    }
}

void SessionAnswerReader::readChild(unsigned depth, const char* nameSpace,
                                    unsigned long nameSpaceLength, const char* name,
                                    unsigned long nameLength, const ElementAttribute* attributes,
                                    unsigned attributeCount)
{
    forwardStart(depth, nameSpace, nameSpaceLength, name, nameLength, attributes, attributeCount,
                 "Second session description in session answer\n");
}

// SessionMediaFailureReader.

void SessionMediaFailureReader::readRoot(const ElementAttribute* attributes,
                                         unsigned attributeCount)
{
    if (!readRequiredGuid(attributes, attributeCount, "guid", &m_record.m_guid, FAILURE)) {
        refuse();
    }
}

} // namespace ZvMediaMessages
