#include "tools/media_peer/media_peer_dtls.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/srtp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <strings.h>

namespace MediaPeer {

namespace {

// The largest datagram a flight is cut into: below the usual path MTU with room for the
// ChannelData or TURN headers a relay adds.
const size_t MAX_DATAGRAM = 1200;
const size_t DTLS_RECORD_HEADER = 13;

// The certificate is self-signed; what makes it trusted is its fingerprint, checked at the end
// of the handshake against the far end's record (RFC 5763 section 5).
int acceptAnyCertificate(int, X509_STORE_CTX*)
{
    return 1;
}

std::string openSslError(const char* what)
{
    char text[256];
    ERR_error_string_n(ERR_get_error(), text, sizeof text);
    ERR_clear_error();
    return std::string(what) + ": " + text;
}

} // namespace

bool dtlsCreateCertificate(DtlsCertificate* out, std::string* error)
{
    DtlsCertificate c;
    c.key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    c.certificate = X509_new();
    unsigned char serial[8];
    bool ok = c.key != nullptr && c.certificate != nullptr && RAND_bytes(serial, 4) == 1;
    if (ok) {
        X509_set_version(c.certificate, 2);
        ASN1_INTEGER_set(
            X509_get_serialNumber(c.certificate),
            long((serial[0] & 0x7F) << 24 | serial[1] << 16 | serial[2] << 8 | serial[3]));
        X509_gmtime_adj(X509_getm_notBefore(c.certificate), -3600);
        X509_gmtime_adj(X509_getm_notAfter(c.certificate), 30L * 24 * 3600);
        X509_NAME* name = X509_get_subject_name(c.certificate);
        ok = X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                        reinterpret_cast<const unsigned char*>("zv-media-peer"), -1,
                                        -1, 0) == 1 &&
             X509_set_issuer_name(c.certificate, name) == 1 &&
             X509_set_pubkey(c.certificate, c.key) == 1 &&
             X509_sign(c.certificate, c.key, EVP_sha256()) > 0;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    ok = ok && X509_digest(c.certificate, EVP_sha256(), digest, &digestLength) == 1;
    if (!ok) {
        *error = openSslError("certificate");
        dtlsFreeCertificate(&c);
        return false;
    }
    c.fingerprint.assign(digest, digest + digestLength);
    *out = c;
    return true;
}

void dtlsFreeCertificate(DtlsCertificate* certificate)
{
    X509_free(certificate->certificate);
    EVP_PKEY_free(certificate->key);
    *certificate = DtlsCertificate();
}

unsigned dtlsProfileKeyLength(const std::string& profile)
{
    return profile == "SRTP_AES128_CM_SHA1_80" || profile == "SRTP_AES128_CM_SHA1_32" ? 16 : 0;
}

unsigned dtlsProfileSaltLength(const std::string& profile)
{
    return dtlsProfileKeyLength(profile) != 0 ? 14 : 0;
}

Dtls::~Dtls()
{
    SSL_free(m_ssl); // frees both BIOs
    SSL_CTX_free(m_context);
}

bool Dtls::start(const DtlsCertificate& certificate, bool client, const std::string& srtpProfiles,
                 const std::string& remoteHash, const std::vector<uint8_t>& remoteFingerprint,
                 DatagramSender sender, std::string* error)
{
    if (m_ssl != nullptr) {
        *error = "DTLS already started";
        return false;
    }
    m_context = SSL_CTX_new(DTLS_method());
    if (m_context == nullptr) {
        *error = openSslError("DTLS context");
        return false;
    }
    SSL_CTX_set_min_proto_version(m_context, DTLS1_2_VERSION);
    SSL_CTX_set_max_proto_version(m_context, DTLS1_2_VERSION);
    SSL_CTX_set_verify(m_context, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT,
                       acceptAnyCertificate);
    // SSL_CTX_set_tlsext_use_srtp returns 0 on success.
    if (SSL_CTX_use_certificate(m_context, certificate.certificate) != 1 ||
        SSL_CTX_use_PrivateKey(m_context, certificate.key) != 1 ||
        SSL_CTX_set_tlsext_use_srtp(m_context, srtpProfiles.c_str()) != 0) {
        *error = openSslError("DTLS settings");
        SSL_CTX_free(m_context);
        m_context = nullptr;
        return false;
    }
    m_ssl = SSL_new(m_context);
    m_in = BIO_new(BIO_s_mem());
    m_out = BIO_new(BIO_s_mem());
    if (m_ssl == nullptr || m_in == nullptr || m_out == nullptr) {
        *error = openSslError("DTLS objects");
        BIO_free(m_in);
        BIO_free(m_out);
        SSL_free(m_ssl);
        m_ssl = nullptr;
        return false;
    }
    // An empty input BIO means "wait for the next datagram", not the end of the stream.
    BIO_set_mem_eof_return(m_in, -1);
    BIO_set_mem_eof_return(m_out, -1);
    SSL_set_bio(m_ssl, m_in, m_out);
    SSL_set_options(m_ssl, SSL_OP_NO_QUERY_MTU);
    SSL_set_mtu(m_ssl, MAX_DATAGRAM);
    if (client)
        SSL_set_connect_state(m_ssl);
    else
        SSL_set_accept_state(m_ssl);
    m_client = client;
    m_remoteHash = remoteHash;
    m_remoteFingerprint = remoteFingerprint;
    m_sender = std::move(sender);
    if (client)
        advance();
    return true;
}

void Dtls::receive(const uint8_t* bytes, size_t length)
{
    if (m_ssl == nullptr || length == 0 || length > 65536)
        return;
    BIO_write(m_in, bytes, int(length));
    advance();
}

void Dtls::timeout()
{
    if (m_ssl == nullptr || m_done != DTLS_DONE_NO)
        return;
    DTLSv1_handle_timeout(m_ssl);
    flush();
}

void Dtls::advance()
{
    if (m_done == DTLS_DONE_NO) {
        int result = SSL_do_handshake(m_ssl);
        if (result == 1) {
            finish();
        } else {
            int reason = SSL_get_error(m_ssl, result);
            if (reason != SSL_ERROR_WANT_READ && reason != SSL_ERROR_WANT_WRITE)
                m_done = DTLS_DONE_FAILED;
            ERR_clear_error();
        }
    } else if (m_done == DTLS_DONE_KEYS) {
        // Application data has no use here; reading also answers a retransmitted last flight.
        unsigned char discard[2048];
        while (SSL_read(m_ssl, discard, sizeof discard) > 0) {
        }
        ERR_clear_error();
    } else {
        (void)BIO_reset(m_in);
    }
    flush();
}

// Sends what OpenSSL wrote, cut at record boundaries into datagrams of at most MAX_DATAGRAM
// (a memory BIO does not keep the datagrams of a flight apart).
void Dtls::flush()
{
    size_t pending = BIO_ctrl_pending(m_out);
    if (pending == 0)
        return;
    std::vector<uint8_t> bytes(pending);
    int read = BIO_read(m_out, bytes.data(), int(pending));
    if (read <= 0)
        return;
    bytes.resize(size_t(read));
    size_t start = 0;
    size_t at = 0;
    while (at < bytes.size()) {
        size_t record = bytes.size() - at;
        if (record >= DTLS_RECORD_HEADER)
            record = DTLS_RECORD_HEADER + (size_t(bytes[at + 11]) << 8 | bytes[at + 12]);
        record = std::min(record, bytes.size() - at);
        if (at > start && at + record - start > MAX_DATAGRAM) {
            m_sender(bytes.data() + start, at - start);
            start = at;
        }
        at += record;
    }
    if (at > start)
        m_sender(bytes.data() + start, at - start);
}

void Dtls::finish()
{
    const SRTP_PROTECTION_PROFILE* profile = SSL_get_selected_srtp_profile(m_ssl);
    if (profile == nullptr || dtlsProfileKeyLength(profile->name) == 0) {
        m_done = DTLS_DONE_FAILED;
        return;
    }
    // RFC 5763 section 5: the certificate must match the fingerprint of the far end's record;
    // this peer signals and accepts SHA-256 only.
    X509* certificate = SSL_get1_peer_certificate(m_ssl);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    bool matches = certificate != nullptr && strcasecmp(m_remoteHash.c_str(), "sha-256") == 0 &&
                   X509_digest(certificate, EVP_sha256(), digest, &digestLength) == 1 &&
                   digestLength == m_remoteFingerprint.size() &&
                   CRYPTO_memcmp(digest, m_remoteFingerprint.data(), digestLength) == 0;
    X509_free(certificate);
    if (!matches) {
        m_done = DTLS_DONE_WRONG_FINGERPRINT;
        return;
    }
    // RFC 5764 section 4.2: client write key, server write key, client salt, server salt.
    const unsigned keyLength = dtlsProfileKeyLength(profile->name);
    const unsigned saltLength = dtlsProfileSaltLength(profile->name);
    std::vector<uint8_t> material(2 * (keyLength + saltLength));
    static const char LABEL[] = "EXTRACTOR-dtls_srtp";
    if (SSL_export_keying_material(m_ssl, material.data(), material.size(), LABEL, sizeof LABEL - 1,
                                   nullptr, 0, 0) != 1) {
        m_done = DTLS_DONE_FAILED;
        return;
    }
    const uint8_t* clientKey = material.data();
    const uint8_t* serverKey = clientKey + keyLength;
    const uint8_t* clientSalt = serverKey + keyLength;
    const uint8_t* serverSalt = clientSalt + saltLength;
    auto keySalt = [&](const uint8_t* key, const uint8_t* salt) {
        std::vector<uint8_t> out(key, key + keyLength);
        out.insert(out.end(), salt, salt + saltLength);
        return out;
    };
    m_keys.profile = profile->name;
    m_keys.material = material;
    m_keys.localKeySalt =
        m_client ? keySalt(clientKey, clientSalt) : keySalt(serverKey, serverSalt);
    m_keys.remoteKeySalt =
        m_client ? keySalt(serverKey, serverSalt) : keySalt(clientKey, clientSalt);
    OPENSSL_cleanse(material.data(), material.size());
    m_done = DTLS_DONE_KEYS;
}

} // namespace MediaPeer
