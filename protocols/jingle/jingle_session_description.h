// Writes a SessionDescription as the Jingle-style XML fragment carried inside the
// sessionDescription element of the server's media messages (XEP-0166 content elements,
// XEP-0167 RTP descriptions, XEP-0176 ICE-UDP and XEP-0177 raw-UDP transports, XEP-0293 rtcp-fb,
// a DTLS fingerprint element, and this system's content id, bundle, SSRC and header-extension
// elements). The reader of the same format is jingle_session_description_reader.h.
//
// How to use:
// 1. Write "<sessionDescription>" into a TextBuffer<char>.
// 2. Xmpp::Jingle::writeSessionDescription(&buffer, description).
// 3. Write "</sessionDescription>"; compare getRequestedLength() with getLength() to see
//    whether the buffer was large enough.
// Every text of the description (names, ICE credentials, SSRC texts, foundations) is written
// escaped, so the fragment is well-formed XML whatever the texts hold. Runs on the caller's
// thread; the description must not change meanwhile.
#pragma once

#include "common/session_description/session_description.h"
#include "common/text_utils/text_writer.h"

#include <cstdint>

namespace Xmpp {
namespace Jingle {

// Namespaces of the format.
extern const char* const RTP_DESCRIPTION_NAMESPACE;
extern const char* const SCTP_DESCRIPTION_NAMESPACE;
extern const char* const ICE_UDP_TRANSPORT_NAMESPACE;
extern const char* const RAW_UDP_TRANSPORT_NAMESPACE;

// Appends the fragment to the buffer.
void writeSessionDescription(TextBuffer<char>* buffer, const SessionDescription* description);

// The same into a caller's array (emptied first when its size is not 0). Returns the length of
// the whole fragment: a result not below the size means the array was too small.
unsigned writeSessionDescription(char* array, unsigned size, const SessionDescription* description);

// Writes the rtcp-fb elements of a flag set; when closeStartTag is set, ">" goes before the
// first element. True when any element was written.
bool writeRtcpFeedback(TextWriter* writer, uint32_t flags, bool closeStartTag);

// Writes one content element per media description.
class MediaDescriptionWriter : public MediaDescriptionVisitor
{
public:
    explicit MediaDescriptionWriter(TextWriter* writer) : m_writer(writer) {}

    void visit(const MediaDescription* description) override;
    void writeRtpDescription(const MediaDescription* description);
    void writeRtpProperties(const MediaDescription* description);
    void writeSctpProperties(const MediaDescription* description);
    void writeDtls(const MediaDescription* description);
    void writeCandidate(const IceCandidate* candidate, unsigned component);

private:
    void writeEncryption(const MediaDescription* description);
    void writeRawUdpTransport(const MediaDescription* description);

    TextWriter* m_writer;
};

// Writes one payload-type element per codec, with the rtcp-fb flags that are not common to all
// codecs of the description and the codec's format parameters.
class MediaCodecWriter : public MediaCodecVisitor, public MediaCodec::ParameterWriter
{
public:
    MediaCodecWriter(TextWriter* writer, uint32_t commonFeedback)
        : m_writer(writer), m_startTagClosed(false), m_commonFeedback(commonFeedback)
    {
    }

    void visit(const MediaCodec* codec) override;
    void writeParameter(const char* name, size_t nameLength, const char* value,
                        size_t valueLength) override;
    void writeParameter(const char* name, size_t nameLength, uint32_t value) override;
    void writeParameter(const char* value, size_t valueLength) override;

private:
    void closeStartTag();

    TextWriter* m_writer;
    bool m_startTagClosed;
    uint32_t m_commonFeedback;
};

// Computes the feedback flags common to all codecs: all bits ANDed with each codec's flags.
class MediaFeedbackChecker : public MediaCodecVisitor
{
public:
    MediaFeedbackChecker() : m_common(0xFFFFFFFFu) {}
    void visit(const MediaCodec* codec) override { m_common &= codec->feedback; }
    uint32_t common() const { return m_common; }

private:
    uint32_t m_common;
};

} // namespace Jingle
} // namespace Xmpp
