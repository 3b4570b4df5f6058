#include "protocols/xmpp/xmpp_network.h"

#include "common/memory_allocator/memory_allocator.h"
#include "protocols/xmpp/xmpp_common.h"
#include "protocols/xmpp/xmpp_lock.h"
#include "protocols/xmpp/xmpp_network_logger.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <openssl/crypto.h>
#include <string>

namespace Xmpp {

Network::Network(Common* common, MemoryAllocator* allocator, bool signalCompleteOnly)
    : m_common(common), m_allocator(allocator), m_dnsTracing(false), m_outgoingXmlChecking(false),
      m_head(nullptr), m_tail(nullptr), m_nextHandle(1), m_currentHandle(0),
      m_signalCompleteOnly(signalCompleteOnly), m_streamClosed(false), m_queuedBytes(0),
      m_overflowed(false), m_compressionActive(false), m_sendBuffer(ZLIB_BUFFER_SIZE),
      m_sendBufferUsed(0)
{
    std::memset(&m_deflate, 0, sizeof(m_deflate));
    std::memset(&m_inflate, 0, sizeof(m_inflate));
    std::memset(&m_stats, 0, sizeof(m_stats));
    m_txMutex = zv_mutex_create("m_txMutex", __FILE__, __LINE__);
}

Network::~Network()
{
    clearQueue();
    reset();
    zv_mutex_destroy(m_txMutex, __FILE__, __LINE__);
}

Network::PendingMessage* Network::makeMessage(const char* data, unsigned long length,
                                              unsigned handle, bool endsStanza, MESSAGE_TYPE kind,
                                              bool hidden)
{
    if (length > UINT_MAX)
        return nullptr;
    void* record = m_allocator->allocateDynamic(sizeof(PendingMessage), "Pending message");
    if (!record)
        return nullptr;
    PendingMessage* message = static_cast<PendingMessage*>(record);
    message->data = nullptr;
    if (length) {
        message->data = static_cast<unsigned char*>(
            m_allocator->allocateDynamic(static_cast<unsigned>(length), "Pending message data"));
        if (!message->data) {
            m_allocator->releaseDynamic(record);
            return nullptr;
        }
        std::memcpy(message->data, data, length);
    }
    message->length = length;
    message->handle = handle;
    message->endsStanza = endsStanza;
    message->kind = kind;
    message->hidden = hidden;
    message->next = nullptr;
    return message;
}

void Network::freeMessage(PendingMessage* message)
{
    if (message->data) {
        // A hidden message carries credentials: its copy does not outlive it.
        if (message->hidden)
            OPENSSL_cleanse(message->data, static_cast<size_t>(message->length));
        m_allocator->releaseDynamic(message->data);
    }
    m_allocator->releaseDynamic(message);
}

void Network::insertLocked(PendingMessage* message)
{
    if (message->handle == 0) {
        if (m_tail)
            m_tail->next = message;
        else
            m_head = message;
        m_tail = message;
        return;
    }
    // A piece goes right after the last queued piece of its stanza (the first such run from the
    // head). With none queued, its stanza is already partly on the wire and nothing else may go
    // in between, so it goes first.
    PendingMessage* last = nullptr;
    for (PendingMessage* m = m_head; m; m = m->next) {
        if (m->handle == message->handle)
            last = m;
        else if (last)
            break;
    }
    if (last) {
        message->next = last->next;
        last->next = message;
        if (m_tail == last)
            m_tail = message;
    } else {
        message->next = m_head;
        m_head = message;
        if (!m_tail)
            m_tail = message;
    }
}

void Network::countQueuedLocked(unsigned count)
{
    m_stats.messagesQueued += count;
    unsigned length = m_stats.messagesQueued - m_stats.messagesTaken;
    if (length > m_stats.peakQueueLength)
        m_stats.peakQueueLength = length;
}

namespace {

unsigned long long messageCost(const Network::PendingMessage* message)
{
    return sizeof(*message) + message->length;
}

} // namespace

bool Network::roomForLocked(const PendingMessage* message, bool* firstOverflow)
{
    *firstOverflow = false;
    // The stream close always fits: it is what ends a stream that is held.
    if (message->kind == MESSAGE_TYPE_STREAM_CLOSE ||
        m_queuedBytes + messageCost(message) <= m_common->maxQueuedBytes())
        return true;
    *firstOverflow = !m_overflowed;
    m_overflowed = true;
    return false;
}

bool Network::queueMessage(PendingMessage* message)
{
    if (!message)
        return false;
    XMPP_LOCK(lock, m_txMutex);
    bool firstOverflow = false;
    // Once the stream is closed only the rest of a stanza already begun may follow: a piece
    // whose stanza is neither on the wire nor queued would go out on its own.
    bool begun = message->handle != 0 && message->handle == m_currentHandle;
    for (PendingMessage* m = m_head; m_streamClosed && m && !begun && message->handle; m = m->next)
        begun = m->handle == message->handle;
    if ((m_streamClosed && !begun) || !roomForLocked(message, &firstOverflow)) {
        lock.unlock();
        freeMessage(message);
        if (firstOverflow)
            m_common->outputQueueOverflowed();
        return false;
    }
    m_streamClosed = m_streamClosed || message->kind == MESSAGE_TYPE_STREAM_CLOSE;
    m_queuedBytes += messageCost(message);
    insertLocked(message);
    countQueuedLocked(1);
    if (!m_signalCompleteOnly || message->endsStanza)
        messageReadyToSend();
    return true;
}

bool Network::send(const char* data, unsigned long length, MESSAGE_TYPE kind, bool hidden)
{
    return queueMessage(makeMessage(data, length, 0, true, kind, hidden));
}

unsigned Network::sendStart(const char* data, unsigned long length, MESSAGE_TYPE kind, bool hidden)
{
    PendingMessage* message = makeMessage(data, length, 0, false, kind, hidden);
    if (!message)
        return 0;
    XMPP_LOCK(lock, m_txMutex);
    bool firstOverflow = false;
    if (m_streamClosed || !roomForLocked(message, &firstOverflow)) {
        lock.unlock();
        freeMessage(message);
        if (firstOverflow)
            m_common->outputQueueOverflowed();
        return 0;
    }
    m_queuedBytes += messageCost(message);
    insertLocked(message);
    unsigned handle = ++m_nextHandle;
    if (handle == 0)
        handle = ++m_nextHandle;
    message->handle = handle;
    m_stats.streamedStanzasStarted++;
    countQueuedLocked(1);
    if (!m_signalCompleteOnly)
        messageReadyToSend();
    return handle;
}

bool Network::sendPart(unsigned handle, const char* data, unsigned long length)
{
    if (handle == 0)
        return false;
    return queueMessage(makeMessage(data, length, handle, false, MESSAGE_TYPE_ORDINARY, false));
}

bool Network::sendEnd(unsigned handle, const char* data, unsigned long length)
{
    if (handle == 0)
        return false;
    PendingMessage* message = makeMessage(data, length, handle, true, MESSAGE_TYPE_ORDINARY, false);
    if (!message)
        return false;
    XMPP_LOCK(lock, m_txMutex);
    m_stats.streamedStanzasEnded++;
    lock.unlock();
    return queueMessage(message);
}

void Network::clearQueue()
{
    XMPP_LOCK(lock, m_txMutex);
    PendingMessage* message = m_head;
    m_head = m_tail = nullptr;
    m_currentHandle = 0;
    m_streamClosed = false;
    m_queuedBytes = 0;
    m_overflowed = false;
    while (message) {
        PendingMessage* next = message->next;
        freeMessage(message);
        message = next;
    }
}

bool Network::appendToSendBuffer(const unsigned char* data, unsigned long length)
{
    if (m_sendBuffer.size() - m_sendBufferUsed < length)
        m_sendBuffer.resize(m_sendBufferUsed + length);
    std::memcpy(m_sendBuffer.data() + m_sendBufferUsed, data, length);
    m_sendBufferUsed += length;
    return true;
}

// Compresses every message of the chain into the send buffer, with a sync flush after the piece
// that ends a stanza (XEP-0138 section 3) so the peer can parse it at once. One deflate call can
// leave input unconsumed when the output space runs out, so each message is deflated until all
// of its input is taken and deflate has no more output pending.
bool Network::deflateChainLocked(PendingMessage* chain)
{
    m_sendBufferUsed = 0;
    for (PendingMessage* m = chain; m; m = m->next) {
        m_deflate.next_in = m->data;
        m_deflate.avail_in = static_cast<uInt>(m->length);
        int flush = m->endsStanza ? Z_SYNC_FLUSH : Z_NO_FLUSH;
        for (;;) {
            if (m_sendBuffer.size() - m_sendBufferUsed < ZLIB_BUFFER_SIZE / 4)
                m_sendBuffer.resize(m_sendBuffer.size() * 2);
            unsigned long room = m_sendBuffer.size() - m_sendBufferUsed;
            m_deflate.next_out = m_sendBuffer.data() + m_sendBufferUsed;
            m_deflate.avail_out = static_cast<uInt>(room);
            int result = deflate(&m_deflate, flush);
            m_sendBufferUsed += room - m_deflate.avail_out;
            if (result == Z_STREAM_ERROR)
                return false;
            // Done when the input is used and deflate stopped short of the output space (a full
            // output may mean more flushed output is pending).
            if (m_deflate.avail_in == 0 && m_deflate.avail_out != 0)
                break;
        }
    }
    return true;
}

Network::PendingMessage* Network::dequeueMessage(const unsigned char** data, unsigned long* length,
                                                 bool wholeStanza)
{
    XMPP_LOCK(lock, m_txMutex);
    PendingMessage* head = m_head;
    if (!head)
        return nullptr;
    if (m_currentHandle != 0 && head->handle != m_currentHandle)
        return nullptr;

    PendingMessage* last = head;
    unsigned count = 1;
    if (wholeStanza) {
        while (!last->endsStanza && last->next && last->next->handle == head->handle) {
            last = last->next;
            ++count;
        }
        if (!last->endsStanza)
            return nullptr;
    }
    m_head = last->next;
    if (!m_head)
        m_tail = nullptr;
    last->next = nullptr;
    m_stats.messagesTaken += count;

    if (m_compressionActive) {
        if (!deflateChainLocked(head)) {
            // The stream state is broken: nothing more can be sent compressed.
            m_sendBufferUsed = 0;
        }
        *data = m_sendBuffer.data();
        *length = m_sendBufferUsed;
    } else if (count == 1) {
        *data = head->data;
        *length = static_cast<unsigned long>(head->length);
    } else {
        m_sendBufferUsed = 0;
        for (PendingMessage* m = head; m; m = m->next)
            appendToSendBuffer(m->data, static_cast<unsigned long>(m->length));
        *data = m_sendBuffer.data();
        *length = m_sendBufferUsed;
    }
    return head;
}

void Network::requeueMessage(PendingMessage* chain)
{
    if (!chain)
        return;
    XMPP_LOCK(lock, m_txMutex);
    unsigned count = 1;
    PendingMessage* last = chain;
    while (last->next) {
        last = last->next;
        ++count;
    }
    last->next = m_head;
    m_head = chain;
    if (!m_tail)
        m_tail = last;
    countQueuedLocked(count);
}

void Network::releaseMessage(PendingMessage* chain)
{
    XMPP_LOCK(lock, m_txMutex);
    while (chain) {
        PendingMessage* next = chain->next;
        if (chain->endsStanza) {
            m_stats.lastCompletedHandle = chain->handle;
            m_currentHandle = 0;
        } else if (m_currentHandle == 0) {
            m_currentHandle = chain->handle;
        }
        m_queuedBytes -= messageCost(chain);
        freeMessage(chain);
        chain = next;
    }
}

void Network::logTxMessage(const PendingMessage* message, unsigned long wireLength)
{
    NetworkLogger* logger = m_common->networkLogger();
    if (!logger || !message)
        return;
    // A streamed stanza is dequeued as a chain of pieces written in one go: the log shows the
    // whole of it, with the wire length of the whole.
    std::string text;
    for (const PendingMessage* piece = message; piece; piece = piece->next) {
        if (piece->hidden) {
            char note[64];
            int n = std::snprintf(note, sizeof(note), "Hidden %u bytes",
                                  static_cast<unsigned>(piece->length));
            text.append(note, static_cast<size_t>(n));
        } else {
            text.append(reinterpret_cast<const char*>(piece->data),
                        static_cast<size_t>(piece->length));
        }
    }
    // Without compression the wire carries the message as it is: the log shows no
    // compression, also for a hidden message whose shown text is shorter than the wire's.
    logger->dataTx(text.data(), text.size(), m_compressionActive ? wireLength : text.size());
}

bool Network::dataReceived(const char* data, unsigned long length)
{
    NetworkLogger* logger = m_common->networkLogger();
    if (!m_compressionActive) {
        if (logger)
            logger->dataRx(data, length, length);
        return m_common->dataReceived(data, length);
    }

    m_inflate.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    m_inflate.avail_in = static_cast<uInt>(length);
    for (;;) {
        uInt inputBefore = m_inflate.avail_in;
        m_inflate.next_out = m_inflateBuffer;
        m_inflate.avail_out = ZLIB_BUFFER_SIZE;
        int result = inflate(&m_inflate, Z_SYNC_FLUSH);
        // Z_BUF_ERROR only says that no progress was possible (all input used and nothing
        // pending), which is not a fault of the stream.
        if (result == Z_BUF_ERROR)
            result = Z_OK;
        if (result != Z_OK && result != Z_STREAM_END) {
            m_common->decompressionFailure();
            return false;
        }
        unsigned long produced = ZLIB_BUFFER_SIZE - m_inflate.avail_out;
        unsigned long consumed = inputBefore - m_inflate.avail_in;
        if (produced) {
            if (logger)
                logger->dataRx(reinterpret_cast<const char*>(m_inflateBuffer), produced, consumed);
            if (!m_common->dataReceived(reinterpret_cast<const char*>(m_inflateBuffer), produced))
                return false;
        }
        if (result == Z_STREAM_END)
            return true;
        // A full output buffer may leave more output inside inflate: go round once more.
        if (m_inflate.avail_in == 0 && m_inflate.avail_out != 0)
            return true;
        if (produced == 0 && consumed == 0)
            return true;
    }
}

bool Network::startZlib()
{
    if (m_compressionActive)
        return true;
    std::memset(&m_deflate, 0, sizeof(m_deflate));
    std::memset(&m_inflate, 0, sizeof(m_inflate));
    if (deflateInit(&m_deflate, Z_DEFAULT_COMPRESSION) != Z_OK)
        return false;
    if (inflateInit(&m_inflate) != Z_OK) {
        deflateEnd(&m_deflate);
        return false;
    }
    m_compressionActive = true;
    return true;
}

void Network::reset()
{
    {
        XMPP_LOCK(lock, m_txMutex);
        m_streamClosed = false;
    }
    if (!m_compressionActive)
        return;
    deflateEnd(&m_deflate);
    inflateEnd(&m_inflate);
    std::memset(&m_deflate, 0, sizeof(m_deflate));
    std::memset(&m_inflate, 0, sizeof(m_inflate));
    m_compressionActive = false;
}

IpAddress Network::getRemoteServerAddress() const
{
    IpAddress address;
    ipAddressMakeInvalid(&address);
    return address;
}

void Network::getMessageQueueStats(NetworkMessageQueueStats* stats)
{
    XMPP_LOCK(lock, m_txMutex);
    *stats = m_stats;
    stats->currentHandle = m_currentHandle;
    stats->headHandle = m_head ? m_head->handle : 0;
    stats->nextHandle = m_nextHandle;
}

} // namespace Xmpp
