// Library set-up and the process-wide TLS and DTLS contexts.
#include "common/zv_ssl/ssl.h"

#include "common/zv_ssl/ssl_internal.h"
#include "common/zv_ssl/ssl_ocsp.h"

#include <openssl/bn.h>
#include <openssl/comp.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <cassert>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace Ssl {
namespace {

// Anonymous and NULL-encryption suites are never offered: they give no authentication or no
// secrecy, which a "ALL" list would otherwise include.
const char kCipherList[] = "ALL:!aNULL:!eNULL";
const size_t kPathSize = 128;
// At least 112 bits of security: RSA and DH keys of 2048 bits and more, no SHA-1 signatures
// (NIST SP 800-57 part 1). Certificate validation after the handshake uses the same level.
const int kMinimumSecurityLevel = 2;
// The ephemeral DTLS identity lives as long as the process; peers pin it by fingerprint.
const int kEphemeralCertificateDays = 30;

struct DhGroup
{
    int bits;
    EVP_PKEY* key;
};

struct State
{
    SSL_CTX* tlsContext = nullptr;
    SSL_CTX* dtlsContext = nullptr;
    char keyPath[kPathSize] = {};
    char crtPath[kPathSize] = {};
    bool validCertificate = false;
    // 512 and 1024 bits stay empty: groups that small are breakable (RFC 7919 section 1).
    DhGroup dhGroups[5] = {
        {512, nullptr}, {1024, nullptr}, {2048, nullptr}, {3072, nullptr}, {4096, nullptr}};
};

State& state()
{
    static State s;
    return s;
}

int flagsIndex()
{
    static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

void freeBundleCopy(void*, void* ptr, CRYPTO_EX_DATA*, int, long, void*)
{
    OPENSSL_free(ptr);
}

int bundleIndex()
{
    static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, freeBundleCopy);
    return index;
}

void copyPath(char* out, const char* path)
{
    out[0] = 0;
    if (path != nullptr && std::strlen(path) < kPathSize)
        std::snprintf(out, kPathSize, "%s", path);
}

// The processor capability word that the library detected, read from its CPU information text.
unsigned capabilityWord()
{
    const char* info = OpenSSL_version(OPENSSL_CPU_INFO);
    const char* at = info != nullptr ? std::strstr(info, "ia32cap=0x") : nullptr;
    if (at == nullptr)
        return 0;
    unsigned long long word = 0;
    std::sscanf(at + 10, "%llx", &word);
    return static_cast<unsigned>(word & 0xFFFFFFFFu);
}

// RFC 3526 MODP groups 14, 15 and 16 (safe primes, generator 2).
EVP_PKEY* makeDhGroup(int bits)
{
    BIGNUM* p = nullptr;
    switch (bits) {
    case 2048:
        p = BN_get_rfc3526_prime_2048(nullptr);
        break;
    case 3072:
        p = BN_get_rfc3526_prime_3072(nullptr);
        break;
    case 4096:
        p = BN_get_rfc3526_prime_4096(nullptr);
        break;
    default:
        return nullptr;
    }
    BIGNUM* g = BN_new();
    OSSL_PARAM_BLD* build = OSSL_PARAM_BLD_new();
    OSSL_PARAM* params = nullptr;
    EVP_PKEY_CTX* pctx = EVP_PKEY_CTX_new_from_name(nullptr, "DH", nullptr);
    EVP_PKEY* key = nullptr;
    if (p != nullptr && g != nullptr && build != nullptr && pctx != nullptr && BN_set_word(g, 2) &&
        OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_FFC_P, p) &&
        OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_FFC_G, g) &&
        (params = OSSL_PARAM_BLD_to_param(build)) != nullptr && EVP_PKEY_fromdata_init(pctx) == 1) {
        if (EVP_PKEY_fromdata(pctx, &key, EVP_PKEY_KEY_PARAMETERS, params) != 1)
            key = nullptr;
    }
    OSSL_PARAM_free(params);
    EVP_PKEY_CTX_free(pctx);
    OSSL_PARAM_BLD_free(build);
    BN_free(g);
    BN_free(p);
    return key;
}

// Installs the 2048-bit group for DHE suites. The library no longer asks for a length through
// a callback; 2048 bits is what it would ask for at its default security level.
void installDhGroup(SSL_CTX* context)
{
    EVP_PKEY* group = dhGroupForKeyLength(2048);
    if (group != nullptr && EVP_PKEY_up_ref(group) == 1 &&
        SSL_CTX_set0_tmp_dh_pkey(context, group) != 1)
        EVP_PKEY_free(group);
}

// DTLS-SRTP peers authenticate each other by certificate fingerprints carried in signalling
// (RFC 5763 section 5); the chain is not judged here, but a certificate is required.
int acceptAnyDtlsCertificate(int, X509_STORE_CTX*)
{
    return 1;
}

// An in-memory identity for DTLS when no key and certificate files are configured.
bool installEphemeralIdentity(SSL_CTX* context)
{
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* certificate = X509_new();
    bool ok = false;
    if (key != nullptr && certificate != nullptr) {
        unsigned char serial[8];
        BIGNUM* serialNumber = nullptr;
        if (RAND_bytes(serial, sizeof serial) == 1) {
            serial[0] &= 0x7F;
            serialNumber = BN_bin2bn(serial, sizeof serial, nullptr);
        }
        X509_NAME* name = X509_get_subject_name(certificate);
        ok = serialNumber != nullptr && X509_set_version(certificate, X509_VERSION_3) == 1 &&
             BN_to_ASN1_INTEGER(serialNumber, X509_get_serialNumber(certificate)) != nullptr &&
             X509_gmtime_adj(X509_getm_notBefore(certificate), -24 * 3600) != nullptr &&
             X509_gmtime_adj(X509_getm_notAfter(certificate),
                             long(kEphemeralCertificateDays) * 24 * 3600) != nullptr &&
             X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                        reinterpret_cast<const unsigned char*>("dtls-srtp"), -1, -1,
                                        0) == 1 &&
             X509_set_issuer_name(certificate, name) == 1 &&
             X509_set_pubkey(certificate, key) == 1 &&
             X509_sign(certificate, key, EVP_sha256()) > 0 &&
             SSL_CTX_use_certificate(context, certificate) == 1 &&
             SSL_CTX_use_PrivateKey(context, key) == 1;
        BN_free(serialNumber);
    }
    X509_free(certificate);
    EVP_PKEY_free(key);
    if (!ok)
        detail::print("Ssl::initialise: failed to make the DTLS identity\n");
    return ok;
}

SSL_CTX* createDtlsContext()
{
    SSL_CTX* context = SSL_CTX_new(DTLS_method());
    if (context == nullptr)
        return nullptr;
    SSL_CTX_set_min_proto_version(context, DTLS1_2_VERSION);
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT,
                       acceptAnyDtlsCertificate);
    return context;
}

// The library's reason text for the most recent error, cleared afterwards.
const char* lastErrorText(char* buffer, size_t size)
{
    unsigned long code = ERR_peek_last_error();
    ERR_error_string_n(code, buffer, size);
    ERR_clear_error();
    return buffer;
}

int verifyCallback(int preverifyOk, X509_STORE_CTX* storeContext)
{
    SSL* ssl = static_cast<SSL*>(
        X509_STORE_CTX_get_ex_data(storeContext, SSL_get_ex_data_X509_STORE_CTX_idx()));
    long flags = ssl != nullptr ? detail::contextFlags(SSL_get_SSL_CTX(ssl)) : 0;
    if (!preverifyOk) {
        X509* certificate = X509_STORE_CTX_get_current_cert(storeContext);
        int depth = X509_STORE_CTX_get_error_depth(storeContext);
        int error = X509_STORE_CTX_get_error(storeContext);
        char subject[256] = "";
        char issuer[256] = "";
        if (certificate != nullptr) {
            X509_NAME_oneline(X509_get_subject_name(certificate), subject, sizeof subject);
            X509_NAME_oneline(X509_get_issuer_name(certificate), issuer, sizeof issuer);
        }
        if (error == X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT)
            detail::print("verify: depth %d, certificate subject %s, issuer %s: unable to get "
                          "issuer certificate",
                          depth, subject, issuer);
        else
            detail::print("verify: depth %d, certificate subject %s: %s", depth, subject,
                          X509_verify_cert_error_string(error));
        detail::print("\n");
    }
    return (flags & VERIFY_FLAG_ENFORCE) != 0 ? preverifyOk : 1;
}

} // namespace

long detail::contextFlags(const ssl_ctx_st* context)
{
    if (context == nullptr)
        return 0;
    return static_cast<long>(
        reinterpret_cast<intptr_t>(SSL_CTX_get_ex_data(context, flagsIndex())));
}

const char* certificateStatusKey(certificateStatus status)
{
    static const char* const keys[] = {
        nullptr,
        "lan_login_bad_certificate_no_store",
        "lan_login_bad_certificate_store_error",
        "lan_login_bad_certificate_no_cert",
        "lan_login_bad_certificate_self_signed",
        "lan_login_bad_certificate_unable_to_get_issuer_certificate",
        "lan_login_bad_certificate_unable_to_decrypt_cert_signature",
        "lan_login_bad_certificate_unable_to_decode_issuer_public_key",
        "lan_login_bad_certificate_signature_failed",
        "lan_login_bad_certificate_expired",
        "lan_login_bad_certificate_not_yet_valid",
        "lan_login_bad_certificate_not_before_error",
        "lan_login_bad_certificate_not_after_error",
        "lan_login_bad_certificate_invalid_chain",
        "lan_login_bad_certificate_ca_not_found",
        "lan_login_bad_certificate_invalid_purpose",
        "lan_login_bad_certificate_invalid_ca",
        "lan_login_bad_certificate_rejected",
        "lan_login_bad_certificate_untrusted",
        "lan_login_bad_certificate_chain_too_long",
        "lan_login_bad_certificate_other_reason",
        "lan_login_bad_certificate_too_weak",
    };
    int index = static_cast<int>(status);
    return index >= 0 && index < int(sizeof keys / sizeof keys[0]) ? keys[index] : nullptr;
}

const char* hostnameValidationResultKey(hostnameValidationResult result)
{
    static const char* const keys[] = {
        nullptr,
        "lan_login_bad_certificate_not_found",
        "lan_login_bad_certificate_no_san_present",
        "lan_login_bad_certificate_malformed_certificate",
        "lan_login_bad_certificate_certificate_error",
    };
    int index = static_cast<int>(result);
    return index >= 0 && index < int(sizeof keys / sizeof keys[0]) ? keys[index] : nullptr;
}

void setKeyAndCertificatePaths(const char* keyPath, const char* certificatePath)
{
    copyPath(state().keyPath, keyPath);
    copyPath(state().crtPath, certificatePath);
}

bool initialise(bool verifyPeer, const char*, bool compression)
{
    State& s = state();
    detail::print("Using %s  (caps 0x%0X)\n", OpenSSL_version(OPENSSL_VERSION), capabilityWord());
    OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);

    if (compression) {
        COMP_METHOD* zlib = COMP_zlib();
        if (zlib == nullptr || SSL_COMP_add_compression_method(1, zlib) != 0)
            detail::print("Ssl::initialise: failed to add zlib compression");
        else
            detail::print("Ssl::initialise: succeeded in adding zlib compression");
    }
    // The library has locked itself since version 1.1; no locking callbacks are installed.

    // A second call starts again from fresh contexts.
    SSL_CTX_free(s.tlsContext);
    SSL_CTX_free(s.dtlsContext);
    s.tlsContext = nullptr;
    s.dtlsContext = createDtlsContext();
    for (DhGroup& group : s.dhGroups)
        if (group.key == nullptr)
            group.key = makeDhGroup(group.bits);

    s.tlsContext = createSSL_CTX();
    if (s.dtlsContext != nullptr) {
        SSL_CTX_set_cipher_list(s.dtlsContext, kCipherList);
        SSL_CTX_set_read_ahead(s.dtlsContext, 1);
        installDhGroup(s.dtlsContext);
    }

    s.validCertificate = false;
    size_t keyLength = std::strlen(s.keyPath);
    size_t crtLength = std::strlen(s.crtPath);
    if (s.tlsContext != nullptr && keyLength >= 1 && keyLength <= 127 && crtLength >= 1 &&
        crtLength <= 127)
        s.validCertificate = loadNewCertificateAndKey(s.tlsContext, s.crtPath, s.keyPath);

    if (s.dtlsContext != nullptr) {
        bool loaded =
            s.validCertificate && loadNewCertificateAndKey(s.dtlsContext, s.crtPath, s.keyPath);
        if (!loaded)
            installEphemeralIdentity(s.dtlsContext);
    }

    if (verifyPeer)
        return set_verify(s.tlsContext, 0, nullptr);
    return s.validCertificate;
}

ssl_ctx_st* createSSL_CTX()
{
    SSL_CTX* context = SSL_CTX_new(TLS_method());
    if (context == nullptr)
        return nullptr;
    // Set before any SSL object is made from the context: an object copies these at creation.
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    if (SSL_CTX_get_security_level(context) < kMinimumSecurityLevel)
        SSL_CTX_set_security_level(context, kMinimumSecurityLevel);
    SSL_CTX_set_options(context,
                        SSL_OP_NO_SSLv2 | SSL_OP_NO_SSLv3 | SSL_OP_DONT_INSERT_EMPTY_FRAGMENTS);
    installDhGroup(context);
    if (state().dtlsContext != nullptr)
        installDhGroup(state().dtlsContext);
    int rc = SSL_CTX_set_cipher_list(context, kCipherList);
    assert(rc == 1);
    (void)rc;
    return context;
}

bool set_verify(ssl_ctx_st* context, long flags, const char* caBundlePath)
{
    if (context == nullptr)
        return false;
    char reason[256];
    if (caBundlePath != nullptr) {
        if (SSL_CTX_load_verify_locations(context, caBundlePath, nullptr) != 1 &&
            (flags & VERIFY_FLAG_ENFORCE) != 0) {
            detail::print("Failed to get trust bundle: %s", lastErrorText(reason, sizeof reason));
            detail::print("\n");
            return false;
        }
        ERR_clear_error();
    } else {
        SSL_CTX_set_default_verify_paths(context);
    }
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, verifyCallback);
    if (SSL_CTX_set_ex_data(context, flagsIndex(),
                            reinterpret_cast<void*>(static_cast<intptr_t>(flags))) != 1) {
        detail::print("Failed to set ex data: %s", lastErrorText(reason, sizeof reason));
        detail::print("\n");
        return false;
    }
    if ((flags & VERIFY_FLAG_REQUIRE_OCSP_STAPLE) != 0) {
        // The context keeps its own copy of the path for as long as it lives.
        char* bundle = caBundlePath != nullptr ? OPENSSL_strdup(caBundlePath) : nullptr;
        SSL_CTX_set_ex_data(context, bundleIndex(), bundle);
        SSL_CTX_set_tlsext_status_cb(context, ocsp_resp_cb);
        SSL_CTX_set_tlsext_status_arg(context, bundle);
    }
    return true;
}

ssl_st* createSsl(ssl_ctx_st* context)
{
    SSL* ssl = SSL_new(context != nullptr ? context : state().tlsContext);
    if (ssl != nullptr && context != nullptr &&
        (detail::contextFlags(context) & VERIFY_FLAG_REQUIRE_OCSP_STAPLE) != 0)
        SSL_set_tlsext_status_type(ssl, TLSEXT_STATUSTYPE_ocsp);
    return ssl;
}

ssl_st* createDtls()
{
    return state().dtlsContext != nullptr ? SSL_new(state().dtlsContext) : nullptr;
}

bio_st* createSslBio(bool client)
{
    return state().tlsContext != nullptr ? BIO_new_ssl(state().tlsContext, client ? 1 : 0)
                                         : nullptr;
}

x509_store_st* getTrustStore()
{
    return state().tlsContext != nullptr ? SSL_CTX_get_cert_store(state().tlsContext) : nullptr;
}

bool hasValidCertificate()
{
    return state().validCertificate;
}

bool hasValidCertificate(ssl_ctx_st* context)
{
    if (context == nullptr || SSL_CTX_get0_certificate(context) == nullptr)
        return false;
    bool ok = SSL_CTX_check_private_key(context) == 1;
    ERR_clear_error();
    return ok;
}

bool loadNewCertificateAndKey(const char* certificatePath, const char* keyPath)
{
    State& s = state();
    s.validCertificate = loadNewCertificateAndKey(s.tlsContext, certificatePath, keyPath);
    if (s.validCertificate && s.dtlsContext != nullptr)
        loadNewCertificateAndKey(s.dtlsContext, certificatePath, keyPath);
    return s.validCertificate;
}

bool loadNewCertificateAndKey(ssl_ctx_st* context, const char* certificatePath, const char* keyPath)
{
    if (context == nullptr || certificatePath == nullptr || keyPath == nullptr)
        return false;
    // The chain goes first: the library refuses a key that does not match the certificate
    // already loaded, which would stop a valid pair from replacing another.
    bool ok = SSL_CTX_use_certificate_chain_file(context, certificatePath) == 1 &&
              SSL_CTX_use_PrivateKey_file(context, keyPath, SSL_FILETYPE_PEM) == 1 &&
              SSL_CTX_check_private_key(context) == 1;
    ERR_clear_error();
    return ok;
}

const char* key_path()
{
    return state().keyPath[0] != 0 ? state().keyPath : nullptr;
}

const char* crt_path()
{
    return state().crtPath[0] != 0 ? state().crtPath : nullptr;
}

const char* ca_bundle_path()
{
    return nullptr;
}

ssl_ctx_st* defaultContext()
{
    return state().tlsContext;
}

ssl_ctx_st* dtlsContext()
{
    return state().dtlsContext;
}

evp_pkey_st* dhGroupForKeyLength(int bits)
{
    for (const DhGroup& group : state().dhGroups)
        if (group.bits == bits)
            return group.key;
    return nullptr;
}

} // namespace Ssl
