#include "client_core/zv_control/conference_wall.h"

#include "common/text_utils/text_writer.h"
#include "protocols/xmpp/pubsub.h"
#include "protocols/xmpp/xmpp_common_interface.h"

#include <cstdint>
#include <cstring>
#include <ctime>

namespace ClientCore {
namespace ZvControl {

namespace {

// Escaped text is published in pieces of at most this many bytes.
const unsigned PIECE_SIZE = 1024;

// A TextWriter that publishes what it collects each time a piece is full, so that a post of
// any length goes out through a fixed buffer.
class PieceWriter : public TextWriter
{
public:
    explicit PieceWriter(::Xmpp::PubSubSenderInterface* sender)
        : m_sender(sender), m_length(0), m_ok(true)
    {
    }
    void newText(const char* text, unsigned length) override
    {
        while (length > 0) {
            unsigned room = PIECE_SIZE - m_length;
            unsigned n = length < room ? length : room;
            std::memcpy(m_piece + m_length, text, n);
            m_length += n;
            text += n;
            length -= n;
            if (m_length == PIECE_SIZE)
                flush();
        }
    }
    // Publishes what is held; false once any piece failed.
    bool flush()
    {
        if (m_length > 0 && m_ok)
            m_ok = m_sender->publishData(m_piece, m_length);
        m_length = 0;
        return m_ok;
    }

private:
    ::Xmpp::PubSubSenderInterface* m_sender;
    char m_piece[PIECE_SIZE];
    unsigned m_length;
    bool m_ok;
};

} // namespace

// ConferenceWallReceiver.

ConferenceWallReceiver::ConferenceWallReceiver(ConferenceWallEventHandler* handler,
                                               const ZvGuid* conference,
                                               ::Xmpp::CommonInterface* client,
                                               const char* pubsubServer, bool suspended)
    : ZvManagementClientMessages::ConferenceWallReceiver(conference, client, pubsubServer, true),
      m_handler(handler), m_from(), m_itemId(), m_timestamp(0), m_text()
{
    // Registered only now: the past posts may arrive on the receive thread at once, and they
    // must find this object whole.
    if (!suspended)
        suspend(false);
}

void ConferenceWallReceiver::messageStarted(const ZvGuid* from, const char* itemId, long timestamp)
{
    m_from = *from;
    m_itemId = itemId ? itemId : "";
    m_timestamp = timestamp;
    m_text.clear();
}

void ConferenceWallReceiver::messageData(const char* text, unsigned long length)
{
    m_text.append(text, length);
}

void ConferenceWallReceiver::messageEnd()
{
    m_handler->messageReceived(&m_from, m_itemId, m_timestamp, m_text);
}

// ConferenceWall.

ConferenceWall::ConferenceWall(ConferenceWallEventHandler* handler, const ZvGuid* conference,
                               ::Xmpp::CommonInterface* client, const char* pubsubServer,
                               bool suspended)
    : m_receiver(new ConferenceWallReceiver(handler, conference, client, pubsubServer, suspended)),
      m_sender(nullptr)
{
    char node[256];
    ZvManagementClientMessages::conferenceNodeName(
        node, sizeof(node), conference, ZvManagementClientMessages::CONFERENCE_NODE_MESSAGE_BOARD);
    // Without a configuration the sender creates no node: the server made it.
    m_sender = client->createPubSubSender(pubsubServer, node, nullptr, true, false);
}

ConferenceWall::~ConferenceWall()
{
    m_receiver->suspend(true);
    m_receiver.reset();
    if (m_sender)
        m_sender->destroy();
}

void ConferenceWall::suspend(bool suspended)
{
    m_receiver->suspend(suspended);
}

bool ConferenceWall::sendMessage(const ZvGuid* from, const char* text) const
{
    std::lock_guard<std::mutex> lock(m_sendMutex);
    if (!m_sender || !m_sender->startPublish(nullptr))
        return false;
    char header[256];
    TextBuffer<char> opening(header, sizeof(header));
    opening.printf("<message from=\"%G\" timestamp=\"%L64i\">", from,
                   static_cast<int64_t>(std::time(nullptr)));
    bool ok = m_sender->publishData(opening.getBuffer(), opening.getLength());
    if (ok) {
        PieceWriter pieces(m_sender);
        pieces.writeAsEscapedXml(text ? text : "");
        ok = pieces.flush() && m_sender->publishData("</message>", 0);
    }
    // The item is always ended, so that the sender is free for the next post; a post cut by
    // a failed piece is reported as not sent.
    return m_sender->endPublish() && ok;
}

ConferenceWallInterface* createConferenceWall(ConferenceWallEventHandler* handler,
                                              const ZvGuid* conference,
                                              ::Xmpp::CommonInterface* client,
                                              const char* pubsubServer, bool suspended)
{
    return new ConferenceWall(handler, conference, client, pubsubServer, suspended);
}

} // namespace ZvControl
} // namespace ClientCore
