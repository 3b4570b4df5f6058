// DTLS-SRTP negotiation (RFC 5764): one DTLS handshake that agrees on an SRTP protection
// profile and exports the SRTP master keys and salts. The negotiator never touches a socket:
// its owner sends the datagrams it produces and feeds in the datagrams it receives.
//
// How to use:
//  1. createDtlsSrtp(handler, hash, logger) after Ssl::initialise().
//  2. connect() (client role) or accept() (server role).
//  3. On packetReadyToSend(), take every waiting datagram with readPacket() and send it; feed
//     each received datagram with packetReceived().
//  4. On dtlsComplete(), call getSrtpKeys() and compare getRemoteFingerprint() with the
//     fingerprint the peer signalled (RFC 5763 section 5): the certificate itself is not
//     judged here.
//  5. delete the negotiator to end the negotiation.
//
// One process-wide thread steps every unfinished handshake every 500 ms, so a flight whose
// retransmission timer ran out is sent again. packetReadyToSend() runs with the retransmit
// lock held (inside connect, accept, packetReceived or on that thread): it may call
// readPacket() but never connect(), accept() or packetReceived(). dtlsComplete() runs without
// the lock, on the thread that fed the last handshake datagram.
#pragma once

class LoggingInterface;

namespace Ssl {

class DtlsSrtpInterface
{
public:
    enum FINGERPRINT_HASH {
        FINGERPRINT_HASH_SHA1 = 0,   // 20-byte digest
        FINGERPRINT_HASH_SHA256 = 1, // 32 bytes
        FINGERPRINT_HASH_MD5 = 2     // 16 bytes
    };

    // The SRTP master key followed by the master salt of one direction.
    struct KeyBlock
    {
        unsigned char masterKey[16];
        unsigned char masterSalt[14];
    };

    // The profile id of SRTP_AES128_CM_SHA1_80 (RFC 5764 section 4.1.2).
    static const long SRTP_PROFILE_AES128_CM_SHA1_80 = 1;
    // The longest digest any FINGERPRINT_HASH gives.
    static const int MAX_FINGERPRINT_LENGTH = 32;

    virtual ~DtlsSrtpInterface() {}

    // Offers no AES suites on this connection.
    virtual void excludeAesCiphers() = 0;
    virtual void setFingerprintHash(FINGERPRINT_HASH hash) = 0;
    // The next datagram to send (or its next part when the buffer is smaller); 0 when none.
    virtual int readPacket(unsigned char* buffer, int size) = 0;
    // Feeds one received datagram; one that is not made of whole DTLS records is dropped.
    virtual void packetReceived(const unsigned char* data, unsigned long length) = 0;
    virtual void connect() = 0;
    virtual void accept() = 0;
    // The selected profile id; for SRTP_AES128_CM_SHA1_80 fills the non-null blocks with this
    // side's (local) and the peer's (remote) key and salt.
    virtual long getSrtpKeys(KeyBlock* local, KeyBlock* remote) = 0;
    // Application data after the handshake (the library's read result).
    virtual int read(char* buffer, unsigned long size) = 0;
    virtual bool write(const char* data, unsigned long length) = 0;
    // The digest of our certificate; the buffer holds MAX_FINGERPRINT_LENGTH bytes.
    virtual int getLocalFingerprint(unsigned char* buffer) = 0;
    // The digest of the peer's certificate; -1 when size is too small, 0 before completion.
    virtual int getRemoteFingerprint(unsigned char* buffer, unsigned long size) = 0;

    // The digest of the certificate the DTLS context presents; 0 when there is none. The
    // buffer holds MAX_FINGERPRINT_LENGTH bytes; size is not used.
    static int getLocalCertificateFingerprint(unsigned char* buffer, unsigned long size,
                                              FINGERPRINT_HASH hash);
};

// Implemented by the owner of a negotiator.
class DtlsSrtpEventHandler
{
public:
    virtual ~DtlsSrtpEventHandler() {}
    virtual void packetReadyToSend() = 0;
    virtual void dtlsComplete() = 0;
};

// A new negotiator, or null when no SSL object or BIO pair can be made. The caller owns it.
DtlsSrtpInterface* createDtlsSrtp(DtlsSrtpEventHandler* handler,
                                  DtlsSrtpInterface::FINGERPRINT_HASH hash,
                                  LoggingInterface* logger);

// The retransmit thread's body (runs for the life of the process).
void dtlsSrtpRetransmitThreadFn(void*);

} // namespace Ssl
