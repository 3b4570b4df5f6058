// The DTLS-SRTP negotiator and its process-wide retransmit thread.
#include "common/zv_ssl/dtls_srtp.h"

#include "common/zv_environment/zv_mutex.h"
#include "common/zv_environment/zv_thread.h"
#include "common/zv_ssl/chunk_bio.h"
#include "common/zv_ssl/ssl.h"
#include "common/zv_ssl/ssl_internal.h"

#include <openssl/err.h>
#include <openssl/srtp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <atomic>
#include <cstring>
#include <mutex> // std::call_once
#include <set>

namespace Ssl {
namespace {

const char kSrtpProfiles[] = "SRTP_AES128_CM_SHA1_80";
const char kNoAesCipherList[] = "ALL:!aNULL:!eNULL:!AES";
// RFC 5764 section 4.2: the exporter label and the key material of two keys and two salts.
const char kExporterLabel[] = "EXTRACTOR-dtls_srtp";
const size_t kKeyLength = 16;
const size_t kSaltLength = 14;
const size_t kKeyingMaterialLength = 2 * (kKeyLength + kSaltLength);
const long kDtlsMtu = 1000;
const unsigned kRetransmitIntervalMs = 500;
const size_t kRecordHeaderLength = 13;
const size_t kMaxRemoteFingerprint = 128;

class DtlsSrtp;

struct Retransmit
{
    ZvMutex* mutex = nullptr;
    std::set<DtlsSrtp*> set;
    std::atomic<unsigned> created{0};
    std::once_flag started;
};

Retransmit& retransmit()
{
    static Retransmit* r = new Retransmit; // lives as long as the thread that uses it
    return *r;
}

const EVP_MD* digestFor(DtlsSrtpInterface::FINGERPRINT_HASH hash)
{
    switch (hash) {
    case DtlsSrtpInterface::FINGERPRINT_HASH_SHA1:
        return EVP_sha1();
    case DtlsSrtpInterface::FINGERPRINT_HASH_SHA256:
        return EVP_sha256();
    case DtlsSrtpInterface::FINGERPRINT_HASH_MD5:
        return EVP_md5();
    }
    return nullptr;
}

// RFC 6347 section 4.1: a datagram carries whole records, each a 13-byte header whose last two
// bytes give the length of the body that follows.
bool wholeRecords(const unsigned char* data, unsigned long length)
{
    if (data == nullptr || length < kRecordHeaderLength)
        return false;
    unsigned long offset = 0;
    while (offset < length) {
        if (length - offset < kRecordHeaderLength)
            return false;
        unsigned long body = (unsigned long)(data[offset + 11]) << 8 | data[offset + 12];
        if (body > length - offset - kRecordHeaderLength)
            return false;
        offset += kRecordHeaderLength + body;
    }
    return true;
}

class DtlsSrtp : public DtlsSrtpInterface
{
public:
    DtlsSrtp(DtlsSrtpEventHandler* handler, FINGERPRINT_HASH hash, LoggingInterface* logger)
        : m_handler(handler), m_logger(logger), m_hash(hash)
    {
    }

    bool setUp()
    {
        m_ssl = createDtls();
        if (m_ssl == nullptr || SSL_set_tlsext_use_srtp(m_ssl, kSrtpProfiles) != 0 ||
            !createChunkBioPair(&m_networkBio, &m_sslBio))
            return false;
        SSL_set_bio(m_ssl, m_sslBio, m_sslBio);
        SSL_set_options(m_ssl, SSL_OP_NO_QUERY_MTU);
        SSL_set_mtu(m_ssl, kDtlsMtu);
        BIO_set_callback_arg(m_sslBio, reinterpret_cast<char*>(this));
        BIO_set_callback_ex(m_sslBio, bioCallback);
        return true;
    }

    ~DtlsSrtp() override
    {
        Retransmit& r = retransmit();
        zv_mutex_lock(r.mutex, __FILE__, __LINE__);
        r.set.erase(this);
        zv_mutex_unlock(r.mutex, __FILE__, __LINE__);
        SSL_free(m_ssl); // frees the SSL-side end
        BIO_free(m_networkBio);
    }

    void excludeAesCiphers() override { SSL_set_cipher_list(m_ssl, kNoAesCipherList); }

    void setFingerprintHash(FINGERPRINT_HASH hash) override
    {
        if (m_complete && m_logger != nullptr)
            detail::logInfo(m_logger, "Attempting to change has function after DTLS completes");
        m_hash = hash;
    }

    int readPacket(unsigned char* buffer, int size) override
    {
        int count = BIO_read(m_networkBio, buffer, size);
        return count > 0 ? count : 0;
    }

    void packetReceived(const unsigned char* data, unsigned long length) override
    {
        if (!wholeRecords(data, length) || length > 0x7FFFFFFFul)
            return;
        BIO_write(m_networkBio, data, int(length));

        Retransmit& r = retransmit();
        zv_mutex_lock(r.mutex, __FILE__, __LINE__);
        int rc = SSL_do_handshake(m_ssl);
        bool justCompleted = false;
        if (rc == 1) {
            r.set.erase(this);
            if (!m_complete) {
                m_complete = true;
                justCompleted = true;
                recordResults();
            }
        }
        ERR_clear_error();
        zv_mutex_unlock(r.mutex, __FILE__, __LINE__);
        if (justCompleted && m_handler != nullptr)
            m_handler->dtlsComplete();
    }

    void connect() override { start(true); }
    void accept() override { start(false); }

    long getSrtpKeys(KeyBlock* local, KeyBlock* remote) override
    {
        if (!m_complete && m_logger != nullptr)
            detail::logError(m_logger,
                             "Attempting to get DTLS SRTP profile and key before DTLS completes");
        if (m_profile == SRTP_PROFILE_AES128_CM_SHA1_80) {
            // RFC 5764 section 4.2: client key, server key, client salt, server salt.
            const unsigned char* clientKey = m_keyingMaterial;
            const unsigned char* serverKey = m_keyingMaterial + kKeyLength;
            const unsigned char* clientSalt = m_keyingMaterial + 2 * kKeyLength;
            const unsigned char* serverSalt = clientSalt + kSaltLength;
            fill(local, m_client ? clientKey : serverKey, m_client ? clientSalt : serverSalt);
            fill(remote, m_client ? serverKey : clientKey, m_client ? serverSalt : clientSalt);
        }
        return m_profile;
    }

    int read(char* buffer, unsigned long size) override
    {
        return SSL_read(m_ssl, buffer, size > 0x7FFFFFFFul ? 0x7FFFFFFF : int(size));
    }

    bool write(const char* data, unsigned long length) override
    {
        if (length == 0 || length > 0x7FFFFFFFul)
            return false;
        return SSL_write(m_ssl, data, int(length)) > 0;
    }

    int getLocalFingerprint(unsigned char* buffer) override
    {
        return getLocalCertificateFingerprint(buffer, MAX_FINGERPRINT_LENGTH, m_hash);
    }

    int getRemoteFingerprint(unsigned char* buffer, unsigned long size) override
    {
        if (size < m_remoteFingerprintLength)
            return -1;
        if (m_remoteFingerprintLength > 0)
            std::memcpy(buffer, m_remoteFingerprint, m_remoteFingerprintLength);
        return int(m_remoteFingerprintLength);
    }

    // Steps the handshake (the retransmit thread, with the retransmit lock held).
    void step() { SSL_do_handshake(m_ssl); }

    static long bioCallback(BIO* b, int operation, const char*, size_t, int, long, int result,
                            size_t*)
    {
        if (operation == (BIO_CB_WRITE | BIO_CB_RETURN) && result > 0) {
            DtlsSrtp* self = reinterpret_cast<DtlsSrtp*>(BIO_get_callback_arg(b));
            if (self != nullptr && self->m_handler != nullptr)
                self->m_handler->packetReadyToSend();
        }
        return result;
    }

private:
    void start(bool client)
    {
        Retransmit& r = retransmit();
        zv_mutex_lock(r.mutex, __FILE__, __LINE__);
        if (client)
            SSL_connect(m_ssl);
        else
            SSL_accept(m_ssl);
        ERR_clear_error();
        m_client = client;
        r.set.insert(this);
        zv_mutex_unlock(r.mutex, __FILE__, __LINE__);
    }

    // With the retransmit lock held, right after the handshake finished.
    void recordResults()
    {
        const SRTP_PROTECTION_PROFILE* profile = SSL_get_selected_srtp_profile(m_ssl);
        m_profile = profile != nullptr ? long(profile->id) : 0;
        if (SSL_export_keying_material(m_ssl, m_keyingMaterial, kKeyingMaterialLength,
                                       kExporterLabel, std::strlen(kExporterLabel), nullptr, 0,
                                       0) != 1)
            std::memset(m_keyingMaterial, 0, sizeof m_keyingMaterial);
        m_remoteFingerprintLength = 0;
        const EVP_MD* md = digestFor(m_hash);
        X509* peer = SSL_get1_peer_certificate(m_ssl);
        unsigned length = 0;
        if (peer != nullptr && md != nullptr &&
            X509_digest(peer, md, m_remoteFingerprint, &length) == 1)
            m_remoteFingerprintLength = length;
        X509_free(peer);
    }

    static void fill(KeyBlock* block, const unsigned char* key, const unsigned char* salt)
    {
        if (block == nullptr)
            return;
        std::memcpy(block->masterKey, key, kKeyLength);
        std::memcpy(block->masterSalt, salt, kSaltLength);
    }

    DtlsSrtpEventHandler* m_handler;
    LoggingInterface* m_logger;
    FINGERPRINT_HASH m_hash;
    bool m_complete = false;
    bool m_client = false;
    SSL* m_ssl = nullptr;
    BIO* m_networkBio = nullptr;
    BIO* m_sslBio = nullptr;
    long m_profile = 0;
    unsigned char m_keyingMaterial[kKeyingMaterialLength] = {};
    unsigned char m_remoteFingerprint[kMaxRemoteFingerprint] = {};
    unsigned long m_remoteFingerprintLength = 0;
};

void startRetransmit()
{
    Retransmit& r = retransmit();
    r.mutex = zv_mutex_create("retransmitSetMutex", __FILE__, __LINE__);
    zv_thread_start(dtlsSrtpRetransmitThreadFn, nullptr);
}

} // namespace

int DtlsSrtpInterface::getLocalCertificateFingerprint(unsigned char* buffer, unsigned long,
                                                      FINGERPRINT_HASH hash)
{
    // The certificate the DTLS context presents: the configured file's when it was loaded,
    // else the identity made at start-up.
    X509* certificate =
        dtlsContext() != nullptr ? SSL_CTX_get0_certificate(dtlsContext()) : nullptr;
    if (certificate == nullptr) {
        detail::print("Load localCertificate fail\n");
        return 0;
    }
    detail::print("Load localCertificate success\n");
    const EVP_MD* md = digestFor(hash);
    unsigned length = 0;
    if (md == nullptr || buffer == nullptr || X509_digest(certificate, md, buffer, &length) != 1)
        return 0;
    return int(length);
}

DtlsSrtpInterface* createDtlsSrtp(DtlsSrtpEventHandler* handler,
                                  DtlsSrtpInterface::FINGERPRINT_HASH hash,
                                  LoggingInterface* logger)
{
    Retransmit& r = retransmit();
    r.created.fetch_add(1);
    std::call_once(r.started, startRetransmit);
    if (r.mutex == nullptr)
        return nullptr;
    DtlsSrtp* negotiator = new DtlsSrtp(handler, hash, logger);
    if (!negotiator->setUp()) {
        delete negotiator;
        return nullptr;
    }
    return negotiator;
}

void dtlsSrtpRetransmitThreadFn(void*)
{
    Retransmit& r = retransmit();
    for (;;) {
        zv_mutex_lock(r.mutex, __FILE__, __LINE__);
        for (DtlsSrtp* negotiator : r.set)
            negotiator->step();
        ERR_clear_error();
        zv_mutex_unlock(r.mutex, __FILE__, __LINE__);
        zv_sleep(kRetransmitIntervalMs);
    }
}

} // namespace Ssl
