// The media peer's DTLS 1.2 side (RFC 5764): a self-signed certificate, and one DTLS association
// per ICE component over memory BIOs, so the datagrams travel through libnice. At the end of the
// handshake the far end's certificate is checked against the fingerprint of its record and the
// SRTP keys are exported.
//
// 1. dtlsCreateCertificate once per peer; its fingerprint goes into the local record.
// 2. Dtls::start(client or server, the far end's fingerprint); datagrams out go to the sender.
// 3. receive() each DTLS datagram; timeout() now and then while handshaking.
// 4. When done() is DTLS_DONE_KEYS, keys() holds the profile and the exported material.
// Not thread-safe: the peer calls it under its lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;
typedef struct bio_st BIO;
typedef struct x509_st X509;
typedef struct evp_pkey_st EVP_PKEY;

namespace MediaPeer {

struct DtlsCertificate
{
    EVP_PKEY* key = nullptr;
    X509* certificate = nullptr;
    std::vector<uint8_t> fingerprint; // SHA-256 of the DER certificate
};

bool dtlsCreateCertificate(DtlsCertificate* out, std::string* error);
void dtlsFreeCertificate(DtlsCertificate* certificate);

enum DTLS_DONE {
    DTLS_DONE_NO,
    DTLS_DONE_KEYS,
    DTLS_DONE_FAILED,           // the handshake failed or no SRTP profile was agreed
    DTLS_DONE_WRONG_FINGERPRINT // the certificate's SHA-256 is not the signalled one
};

struct DtlsKeys
{
    std::string profile;                // OpenSSL's name, e.g. "SRTP_AES128_CM_SHA1_80"
    std::vector<uint8_t> material;      // client key, server key, client salt, server salt
    std::vector<uint8_t> localKeySalt;  // what we protect with (key then salt)
    std::vector<uint8_t> remoteKeySalt; // what we unprotect with
};

using DatagramSender = std::function<void(const uint8_t* bytes, size_t length)>;

class Dtls
{
public:
    Dtls() = default;
    ~Dtls();
    Dtls(const Dtls&) = delete;
    Dtls& operator=(const Dtls&) = delete;

    // The far end's hash name and digest come from its record. A client sends its first flight
    // at once.
    bool start(const DtlsCertificate& certificate, bool client, const std::string& srtpProfiles,
               const std::string& remoteHash, const std::vector<uint8_t>& remoteFingerprint,
               DatagramSender sender, std::string* error);
    void receive(const uint8_t* bytes, size_t length);
    // Retransmits a lost flight when its timer ran out.
    void timeout();
    bool started() const { return m_ssl != nullptr; }
    DTLS_DONE done() const { return m_done; }
    const DtlsKeys& keys() const { return m_keys; }

private:
    void advance();
    void flush();
    void finish();

    SSL_CTX* m_context = nullptr;
    SSL* m_ssl = nullptr;
    BIO* m_in = nullptr;
    BIO* m_out = nullptr;
    bool m_client = false;
    std::string m_remoteHash;
    std::vector<uint8_t> m_remoteFingerprint;
    DatagramSender m_sender;
    DTLS_DONE m_done = DTLS_DONE_NO;
    DtlsKeys m_keys;
};

// SRTP key and salt lengths of a profile (0 when the profile is not one the peer speaks).
unsigned dtlsProfileKeyLength(const std::string& profile);
unsigned dtlsProfileSaltLength(const std::string& profile);

} // namespace MediaPeer
