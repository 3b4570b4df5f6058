// The platform-independent half of the XMPP transport: the transmit queue that every sender of
// the stack writes into, streaming of one stanza in several pieces without other traffic in
// between, zlib stream compression (XEP-0138) in both directions and the wire log of sent data.
//
// How to use (the socket transport derives from this class and implements the virtual
// operations; tests derive an in-memory transport):
// 1. Senders on any thread queue text with send(), or sendStart() / sendPart() / sendEnd() for
//    a stanza written in pieces. Every queue operation copies the bytes.
// 2. messageReadyToSend() tells the transport (with the queue lock held: only schedule there)
//    that something can be sent. Its sender then loops: dequeueMessage(), write the bytes,
//    logTxMessage() and releaseMessage() (or requeueMessage() when nothing was written).
// 3. The receive side hands the bytes off the socket (after TLS) to dataReceived(), which
//    inflates them when compression is on and feeds the stanza core.
// 4. startZlib() switches compression on for both directions; reset() switches it off when a
//    connection ends.
#pragma once

#include "common/ip_address/ip_address.h"
#include "protocols/xmpp/xmpp_types.h"

#include <string>
#include <vector>
#include <zlib.h>

class MemoryAllocator;
struct ZvMutex;
typedef struct x509_st X509;

namespace Xmpp {

class Common;

// Queue statistics, in the order they are reported.
struct NetworkMessageQueueStats
{
    unsigned streamedStanzasStarted;
    unsigned streamedStanzasEnded;
    unsigned messagesQueued; // requeued messages included
    unsigned messagesTaken;
    unsigned peakQueueLength;
    unsigned lastCompletedHandle; // 0 after a complete message
    unsigned currentHandle;
    unsigned headHandle; // 0 when the queue is empty
    unsigned nextHandle;
};

class Network
{
public:
    // Only the kinds stream header and stream close are named. Once a stream close is queued,
    // nothing new is (RFC 6120 section 4.4): only the pieces of a stanza already begun, which
    // go out before it; clearQueue() and reset() open the queue again.
    enum MESSAGE_TYPE {
        MESSAGE_TYPE_ORDINARY = 0,
        MESSAGE_TYPE_STREAM_HEADER = 1,
        MESSAGE_TYPE_STREAM_CLOSE = 3,
    };

    // One queued piece; its bytes are a private copy.
    struct PendingMessage
    {
        unsigned char* data;
        unsigned long long length;
        unsigned handle; // send handle of its streamed stanza, 0 for a complete message
        bool endsStanza; // complete messages and the last piece of a streamed stanza
        MESSAGE_TYPE kind;
        bool hidden; // the wire log shows only its length
        PendingMessage* next;
    };

    static const unsigned ZLIB_BUFFER_SIZE = 16384;

    // Makes the platform transport for a stanza core; null when it cannot be made.
    static Network* createNetwork(Common* common, MemoryAllocator* allocator);

    // Transport operations, implemented by the platform half.
    virtual void destroy() = 0;
    virtual bool start(bool useTls, const std::string& tlsDomain) = 0;
    virtual void startTls() = 0;
    virtual void acceptBadCertificate(bool accept) = 0;
    // A new reference that the caller frees with X509_free, or null.
    virtual X509* getPeerCertificate() = 0;
    virtual void stop() = 0;
    virtual void drop() = 0;
    virtual void setRemoteAddress(const char* domain, DNS_TYPE type) = 0;
    virtual void setRemoteAddress(const char* host, unsigned short port) = 0;
    virtual void configureDscp(unsigned ipv4Dscp, unsigned ipv6Dscp) = 0;
    // The address of the connected server; invalid when none (the default).
    virtual IpAddress getRemoteServerAddress() const;
    // Returns once no receive thread of this transport runs any more (at once when called from
    // that thread, or when none was started), so that a later disconnect notice cannot overlap
    // the thread's own.
    virtual void waitUntilStopped() {}
    // This side's closing tag is queued: the connection ends when the server's arrives or once
    // the stanza core's stream close timeout has passed.
    virtual void awaitStreamEnd() {}
    // Ends the connection as lost (DISCONNECT_REASON_CONNECTION_FAILED) once the socket has
    // taken what it takes of the queue now, without waiting for the server.
    virtual void endLost() {}

    // Queueing, from any thread. The bytes are copied; the caller's buffer may be reused. A
    // message that would take the queue past the stanza core's maxQueuedBytes() is refused
    // (the stream close is not), and the first refusal tells the stanza core.
    bool send(const char* data, unsigned long length, MESSAGE_TYPE kind, bool hidden);
    // The first piece of a streamed stanza: returns its send handle, 0 when it was not queued.
    unsigned sendStart(const char* data, unsigned long length, MESSAGE_TYPE kind, bool hidden);
    bool sendPart(unsigned handle, const char* data, unsigned long length);
    bool sendEnd(unsigned handle, const char* data, unsigned long length);
    void clearQueue();

    // Sending side, on the transport's sender thread. dequeueMessage takes the next message
    // (with wholeStanza, every piece of a streamed stanza at once, and only when its last piece
    // is queued) and points data/length at the bytes to write: compressed when compression is
    // on. The caller owns the returned chain until it hands it to releaseMessage (written) or
    // requeueMessage (not written at all). The bytes stay valid until the next dequeueMessage.
    PendingMessage* dequeueMessage(const unsigned char** data, unsigned long* length,
                                   bool wholeStanza);
    void requeueMessage(PendingMessage* chain);
    void releaseMessage(PendingMessage* chain);
    void logTxMessage(const PendingMessage* message, unsigned long wireLength);

    // Receiving side, on the receive thread: bytes off the connection. False tells the
    // transport to end the connection.
    bool dataReceived(const char* data, unsigned long length);

    // Compression.
    bool startZlib();
    void reset();
    bool compressionActive() const { return m_compressionActive; }

    void enableOutgoingXmlChecking(bool enable) { m_outgoingXmlChecking = enable; }
    void setDnsTracing(bool enable) { m_dnsTracing = enable; }
    void getMessageQueueStats(NetworkMessageQueueStats* stats);

protected:
    Network(Common* common, MemoryAllocator* allocator, bool signalCompleteOnly);
    virtual ~Network();

    // Called with the queue lock held each time a message has been queued and may be sent.
    virtual void messageReadyToSend() = 0;

    Common* m_common;
    MemoryAllocator* m_allocator;

private:
    Network(const Network&) = delete;
    Network& operator=(const Network&) = delete;

    PendingMessage* makeMessage(const char* data, unsigned long length, unsigned handle,
                                bool endsStanza, MESSAGE_TYPE kind, bool hidden);
    void freeMessage(PendingMessage* message);
    bool queueMessage(PendingMessage* message);
    // False, with the stanza core told once, when the message does not fit under the bound.
    bool roomForLocked(const PendingMessage* message, bool* firstOverflow);
    void insertLocked(PendingMessage* message);
    void countQueuedLocked(unsigned count);
    bool deflateChainLocked(PendingMessage* chain);
    bool appendToSendBuffer(const unsigned char* data, unsigned long length);

    bool m_dnsTracing;
    bool m_outgoingXmlChecking;
    ZvMutex* m_txMutex;
    PendingMessage* m_head;
    PendingMessage* m_tail;
    unsigned m_nextHandle;
    unsigned m_currentHandle;
    bool m_signalCompleteOnly;
    bool m_streamClosed; // a stream close is queued (under m_txMutex)
    // Queued and not yet released messages, with their records (under m_txMutex).
    unsigned long long m_queuedBytes;
    bool m_overflowed; // the bound refused a message on this connection (under m_txMutex)

    bool m_compressionActive;
    z_stream m_deflate;
    z_stream m_inflate;
    unsigned char m_inflateBuffer[ZLIB_BUFFER_SIZE];
    // Compressed output of the message being sent, or the gathered pieces of a whole stanza.
    // Starts at ZLIB_BUFFER_SIZE and grows for a stanza whose output does not fit, so that one
    // dequeue always consumes all of its input (a stanza is never cut short).
    std::vector<unsigned char> m_sendBuffer;
    unsigned long m_sendBufferUsed;

    NetworkMessageQueueStats m_stats;
};

} // namespace Xmpp
