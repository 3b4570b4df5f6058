// ZvMediaMessagesV2 (namespace base + "/mediav2"): the session offer and answer of the second
// media message set: the media set's offer and answer, written and read under this namespace.
//
// How to use: as the media set's offer and answer (media_session_messages.h); the records wrap
// the media set's records, and the readers take the Jingle reader to use (not owned).
#pragma once

#include "protocols/zv_media_messages/media_session_messages.h"

namespace ZvMediaMessagesV2 {

struct SessionOffer
{
    ZvMediaMessages::SessionOffer m_offer;
};

struct SessionAnswer
{
    ZvMediaMessages::SessionAnswer m_answer;
};

struct SessionOfferResponse
{
};
struct SessionAnswerResponse
{
};

void writeSessionOffer(TextBuffer<char>* out, const SessionOffer* offer);
void writeSessionAnswer(TextBuffer<char>* out, const SessionAnswer* answer);
// The answers are empty IQ results: these write nothing.
void writeSessionOfferResponse(TextBuffer<char>* out, const SessionOfferResponse* response);
void writeSessionAnswerResponse(TextBuffer<char>* out, const SessionAnswerResponse* response);

// Passes every event of a payload to the media set's reader, with this set's namespace (exactly)
// given as /media, so that the media set's reader takes the root for its own; a root in any other
// namespace reaches it as a foreign element.
class MediaNamespaceTranslator : public Xml::XmlParserClient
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
    // The reader is a member of the derived class: only its address is kept here.
    explicit MediaNamespaceTranslator(Xml::XmlParserClient* reader);

private:
    Xml::XmlParserClient* m_reader;
    unsigned m_depth;
};

class SessionOfferReader : public MediaNamespaceTranslator
{
public:
    explicit SessionOfferReader(Xmpp::Jingle::SessionDescriptionReader* reader);

    static bool canHandleMessage(const char* nameSpace, unsigned long nameSpaceLength,
                                 const char* name, unsigned long nameLength);
    // As ZvMediaMessages::SessionOfferReader::getSessionOffer.
    bool getSessionOffer(SessionOffer* offer);

private:
    ZvMediaMessages::SessionOfferReader m_reader;
};

class SessionAnswerReader : public MediaNamespaceTranslator
{
public:
    explicit SessionAnswerReader(Xmpp::Jingle::SessionDescriptionReader* reader);

    static bool canHandleMessage(const char* nameSpace, unsigned long nameSpaceLength,
                                 const char* name, unsigned long nameLength);
    // As ZvMediaMessages::SessionAnswerReader::getSessionAnswer.
    bool getSessionAnswer(SessionAnswer* answer);

private:
    ZvMediaMessages::SessionAnswerReader m_reader;
};

} // namespace ZvMediaMessagesV2
