// Builds a SessionDescription from the Jingle-style XML fragment written by
// jingle_session_description.h, as an Xml::XmlParserClient.
//
// How to use:
// 1. Own one reader per message reader; pass it the events of the element that holds the
//    fragment (sessionDescription, which is then at depth 1) and of everything inside it.
// 2. At that element's end call payloadComplete(), then getSessionDescription(): the caller owns
//    the result (null when nothing was read) and frees it with SessionDescription::free.
// The reader is tolerant: what it does not know it skips; what it cannot parse it reports with
// a line on standard output and skips; it never fails the parse. A crypto line without a key
// of the 30 bytes its suite needs is dropped. Runs on the parser's thread; holds no lock.
#pragma once

#include "common/session_description/session_description.h"
#include "common/xml/xml_parser_client.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Xmpp {
namespace Jingle {

class SessionDescriptionReader : public Xml::XmlParserClient
{
public:
    static const size_t SCRATCH_SIZE = 201;
    static const size_t PARAMETER_SIZE = 128;

    SessionDescriptionReader();
    // Frees a description that was built but never taken.
    ~SessionDescriptionReader() override;
    SessionDescriptionReader(const SessionDescriptionReader&) = delete;
    SessionDescriptionReader& operator=(const SessionDescriptionReader&) = delete;

    // The description built since the last call, or null; the caller owns it.
    SessionDescription* getSessionDescription();

    void elementStart(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                      unsigned long nameLength, const ElementAttribute* attributes,
                      unsigned int attributeCount) override;
    void bodyData(const char* text, unsigned long length) override;
    void elementEnd(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                    unsigned long nameLength) override;
    void payloadComplete() override;
    // Back to session level, ready for a new payload; what was built so far stays.
    void payloadAborted() override;

    // Appends when the total stays within SCRATCH_SIZE bytes; otherwise appends nothing.
    bool writeToScratchBuffer(const char* text, size_t length);
    void parseFingerprintFromData(const char* text, size_t length);

private:
    void ensureSessionDescription();
    void enterElement(const char* nameSpace, size_t nameSpaceLength, const char* name,
                      size_t nameLength, const ElementAttribute* attributes,
                      unsigned int attributeCount, bool* attributesConsumed);
    void readAttribute(const ElementAttribute& attribute);
    void readContentAttribute(const ElementAttribute& attribute);
    void readDescriptionAttribute(const ElementAttribute& attribute);
    void readFeedbackAttribute(const ElementAttribute& attribute, uint32_t* flags);
    void readCryptoAttribute(const ElementAttribute& attribute);
    void readKeyParams(const char* value, size_t length);
    void readPayloadTypeAttribute(const ElementAttribute& attribute);
    void readCandidateAttribute(const ElementAttribute& attribute);
    void readFingerprintAttribute(const ElementAttribute& attribute);
    bool readHeaderExtension(const ElementAttribute* attributes, unsigned int attributeCount);
    void endElement(const char* name, size_t nameLength, const char* text, size_t textLength);
    void endIceCandidate();
    void endRawUdpCandidate();
    void unexpectedAttribute(const ElementAttribute& attribute);
    // The feedback of the current media description's ended descriptions, into its codecs.
    void applyDescriptionFeedback();

    MediaDescription::SsrcLine* currentSsrc();
    MediaDescription::HeaderExtensionLine* currentHeaderExtension();

    unsigned m_state;
    unsigned m_depth;
    SessionDescription* m_sessionDescription;
    MediaDescription* m_mediaDescription;
    uint32_t m_descriptionFeedback;
    // A description's feedback goes to every codec its media description holds when it ends;
    // it is applied once, when the media description is done, so that many descriptions in one
    // content cost one walk of the codecs: the codec count at each end with the flags of the
    // ends at that count (so at most one entry more than there are codecs).
    struct EndedDescription
    {
        unsigned codecs;
        uint32_t feedback;
    };
    std::vector<EndedDescription> m_endedDescriptions;
    unsigned m_codecCount; // of the current media description
    MediaCodec* m_codec;
    IceCandidate m_candidate;
    uint32_t m_candidateComponent;
    bool m_cryptoKeyBad;
    char m_parameterName[PARAMETER_SIZE];
    char m_parameterValue[PARAMETER_SIZE];
    char m_scratch[SCRATCH_SIZE];
    size_t m_scratchLength;
};

} // namespace Jingle
} // namespace Xmpp
