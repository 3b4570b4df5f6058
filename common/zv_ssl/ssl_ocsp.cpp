// OCSP checks: stapled responses during the handshake and explicit requests to a responder.
#include "common/zv_ssl/ssl_ocsp.h"

#include "common/zv_ssl/ssl_internal.h"

#include <openssl/err.h>
#include <openssl/http.h>
#include <openssl/ocsp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <syslog.h>

namespace Ssl {
namespace {

// RFC 6960 section 4.2.2.1: clock skew allowed and the oldest acceptable this-update time of a
// stapled response.
const long kStapleLeewaySeconds = 5;
const long kStapleMaxAgeSeconds = 3600;

const char* reasonText(char* buffer, size_t size)
{
    ERR_error_string_n(ERR_peek_last_error(), buffer, size);
    ERR_clear_error();
    return buffer;
}

int noPassphrase(char*, int, int, void*)
{
    return 0;
}

// The certificate of the chain whose subject is the certificate's issuer.
X509* issuerInChain(X509* certificate, STACK_OF(X509) * chain)
{
    for (int i = 0; chain != nullptr && i < sk_X509_num(chain); ++i) {
        X509* candidate = sk_X509_value(chain, i);
        if (X509_NAME_cmp(X509_get_subject_name(candidate), X509_get_issuer_name(certificate)) == 0)
            return candidate;
    }
    return nullptr;
}

// The certificate's issuer among the trust anchors of a store, as chain building finds it (a
// server may send its leaf alone); one reference for the caller, or null.
X509* issuerInStore(X509* certificate, X509_STORE* store)
{
    X509_STORE_CTX* ctx = X509_STORE_CTX_new();
    X509* issuer = nullptr;
    if (ctx != nullptr && X509_STORE_CTX_init(ctx, store, certificate, nullptr) == 1 &&
        X509_STORE_CTX_get1_issuer(&issuer, ctx, certificate) != 1)
        issuer = nullptr;
    X509_STORE_CTX_free(ctx);
    ERR_clear_error();
    return issuer;
}

// A store holding every certificate of a PEM file; null (after printing why) on failure.
X509_STORE* storeFromBundle(const char* path, const char* subject, bool& failed)
{
    char reason[256];
    failed = true;
    X509_STORE* store = X509_STORE_new();
    if (store == nullptr) {
        detail::print("OCSP no cert store: %s: subject = %s", reasonText(reason, sizeof reason),
                      subject);
        detail::print("\n");
        return nullptr;
    }
    BIO* file = BIO_new_file(path, "r");
    if (file == nullptr) {
        ERR_clear_error();
        detail::print("Failed to open file");
        detail::print("\n");
        X509_STORE_free(store);
        return nullptr;
    }
    while (X509* certificate = PEM_read_bio_X509(file, nullptr, noPassphrase, nullptr)) {
        X509_STORE_add_cert(store, certificate);
        X509_free(certificate);
    }
    ERR_clear_error();
    BIO_free(file);
    failed = false;
    return store;
}

int revokedIndex()
{
    static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

int stapleFailure(const char* format, const char* subject)
{
    char reason[256];
    detail::print(format, reasonText(reason, sizeof reason), subject);
    detail::print("\n");
    return 0;
}

// Judges a decoded basic response for the peer certificate; 1 accepts.
int judgeStaple(SSL* ssl, X509* certificate, OCSP_BASICRESP* basic, const char* subject,
                const char* caBundlePath)
{
    X509_STORE* ownStore = nullptr;
    X509_STORE* store = nullptr;
    if (caBundlePath != nullptr) {
        bool failed = false;
        ownStore = storeFromBundle(caBundlePath, subject, failed);
        if (failed)
            return 0;
        store = ownStore;
    } else {
        store = SSL_CTX_get_cert_store(SSL_get_SSL_CTX(ssl));
    }
    STACK_OF(X509)* chain = SSL_get_peer_cert_chain(ssl);
    if (OCSP_basic_verify(basic, chain, store, 0) <= 0) {
        X509_STORE_free(ownStore);
        return stapleFailure("OCSP basic check failed: %s: subject = %s", subject);
    }

    if (chain == nullptr) {
        detail::print("failed to get perr certificate chain");
        detail::print("\n");
    }
    X509* issuer = issuerInChain(certificate, chain);
    if (issuer != nullptr)
        X509_up_ref(issuer);
    else
        issuer = issuerInStore(certificate, store);
    X509_STORE_free(ownStore);
    if (issuer == nullptr) {
        detail::print("failed to find issuer for %s", subject);
        detail::print("\n");
        return 0;
    }
    OCSP_CERTID* id = OCSP_cert_to_id(nullptr, certificate, issuer);
    X509_free(issuer);
    if (id == nullptr) {
        char reason[256];
        detail::print("failed to get OCSP id: %s", reasonText(reason, sizeof reason));
        detail::print("\n");
        return 0;
    }
    int status = 0;
    int reason = 0;
    ASN1_GENERALIZEDTIME* revokedAt = nullptr;
    ASN1_GENERALIZEDTIME* thisUpdate = nullptr;
    ASN1_GENERALIZEDTIME* nextUpdate = nullptr;
    int found =
        OCSP_resp_find_status(basic, id, &status, &reason, &revokedAt, &thisUpdate, &nextUpdate);
    OCSP_CERTID_free(id);
    if (found != 1)
        return stapleFailure("OCSP failed to get status: %s: subject = %s", subject);
    if (OCSP_check_validity(thisUpdate, nextUpdate, kStapleLeewaySeconds, kStapleMaxAgeSeconds) !=
        1)
        return stapleFailure("OCSP failed validity check: %s: subject = %s", subject);
    if (status == V_OCSP_CERTSTATUS_REVOKED) {
        detail::print("OCSP certficate revoked: subject = %s", subject);
        detail::print("\n");
        // The refused handshake leaves the chain looking sound: the validation reports this.
        detail::markRevokedByStaple(ssl);
        return 0;
    }
    detail::print("OCSP check passed: subject = %s", subject);
    detail::print("\n");
    return 1;
}

bool fail(const char* message)
{
    detail::print("%s", message);
    detail::print("\n");
    return false;
}

bool failWithReason(const char* format)
{
    char reason[256];
    detail::print(format, reasonText(reason, sizeof reason));
    detail::print("\n");
    return false;
}

// The responder's URL: the one given, else the first OCSP URI of Authority Information Access.
std::string responderFor(X509* certificate, const std::string& responderUrl)
{
    if (!responderUrl.empty())
        return responderUrl;
    std::string url;
    STACK_OF(OPENSSL_STRING)* locations = X509_get1_ocsp(certificate);
    if (locations != nullptr && sk_OPENSSL_STRING_num(locations) > 0)
        url = sk_OPENSSL_STRING_value(locations, 0);
    X509_email_free(locations);
    return url;
}

// Sends the request over HTTP(S) POST (RFC 6960 appendix A.1) and returns the answer or null.
OCSP_RESPONSE* exchange(OCSP_REQUEST* request, const char* host, const char* port, const char* path,
                        bool useTls)
{
    BIO* connection = BIO_new_connect(host);
    if (connection == nullptr)
        return nullptr;
    BIO_set_conn_port(connection, port);
    BIO* bio = connection;
    if (useTls) {
        BIO* tls = createSslBio(true);
        if (tls == nullptr) {
            BIO_free_all(connection);
            return nullptr;
        }
        bio = BIO_push(tls, connection);
    }
    if (BIO_do_connect(bio) <= 0) {
        syslog(LOG_ERR, "Failed to connect to %s:%s %s", host, port,
               useTls ? "using TLS" : "using TCP");
        ERR_clear_error();
        BIO_free_all(bio);
        return nullptr;
    }
    OCSP_RESPONSE* response = nullptr;
    OSSL_HTTP_REQ_CTX* http = OCSP_sendreq_new(bio, path, nullptr, -1);
    if (http != nullptr && OSSL_HTTP_REQ_CTX_add1_header(http, "Host", host) == 1 &&
        OCSP_REQ_CTX_set1_req(http, request) == 1) {
        int rc;
        do {
            rc = OCSP_sendreq_nbio(&response, http);
        } while (rc == -1 && BIO_should_retry(bio));
        if (rc != 1)
            response = nullptr;
    }
    OSSL_HTTP_REQ_CTX_free(http);
    BIO_free_all(bio);
    ERR_clear_error();
    return response;
}

bool judgeResponse(OCSP_RESPONSE* response, OCSP_REQUEST* request, OCSP_CERTID* id,
                   STACK_OF(X509) * chain, X509_STORE* store, bool useNonce, long leewaySeconds,
                   long maxAgeSeconds)
{
    OCSP_BASICRESP* basic = OCSP_response_get1_basic(response);
    if (basic == nullptr)
        return failWithReason("OCSP failed to get basic: %s");
    bool ok = false;
    int status = 0;
    int reason = 0;
    ASN1_GENERALIZEDTIME* revokedAt = nullptr;
    ASN1_GENERALIZEDTIME* thisUpdate = nullptr;
    ASN1_GENERALIZEDTIME* nextUpdate = nullptr;
    if (useNonce && OCSP_check_nonce(request, basic) != 1)
        fail("OCSP response without nonce");
    else if (OCSP_basic_verify(basic, chain, store, 0) <= 0)
        failWithReason("OCSP basic check failed: %s");
    else if (OCSP_resp_find_status(basic, id, &status, &reason, &revokedAt, &thisUpdate,
                                   &nextUpdate) != 1)
        failWithReason("OCSP failed to get status: %s");
    else if (OCSP_check_validity(thisUpdate, nextUpdate, leewaySeconds, maxAgeSeconds) != 1)
        failWithReason("OCSP failed validity check: %s");
    else if (status == V_OCSP_CERTSTATUS_REVOKED)
        fail("OCSP certficate revoked");
    else
        ok = true;
    OCSP_BASICRESP_free(basic);
    return ok;
}

} // namespace

KeyCertificatePair::KeyCertificatePair(evp_pkey_st* key, x509_st* certificate)
    : m_key(key), m_certificate(certificate)
{
    detail::print("Creating KeyCertificatePair with %p %p\n", static_cast<void*>(m_key),
                  static_cast<void*>(m_certificate));
    if (m_key != nullptr)
        EVP_PKEY_up_ref(m_key);
    if (m_certificate != nullptr)
        X509_up_ref(m_certificate);
}

KeyCertificatePair::KeyCertificatePair(const KeyCertificatePair& other)
    : m_key(other.m_key), m_certificate(other.m_certificate)
{
    detail::print("Cloning KeyCertificatePair with %p %p\n", static_cast<void*>(m_key),
                  static_cast<void*>(m_certificate));
    if (m_key != nullptr)
        EVP_PKEY_up_ref(m_key);
    if (m_certificate != nullptr)
        X509_up_ref(m_certificate);
}

KeyCertificatePair::~KeyCertificatePair()
{
    detail::print("Destroying KeyCertificatePair with %p %p\n", static_cast<void*>(m_key),
                  static_cast<void*>(m_certificate));
    EVP_PKEY_free(m_key);
    X509_free(m_certificate);
}

KeyCertificatePair getPrivateKeyAndCert()
{
    EVP_PKEY* key = nullptr;
    X509* certificate = nullptr;
    if (const char* path = key_path()) {
        if (BIO* file = BIO_new_file(path, "r")) {
            key = PEM_read_bio_PrivateKey(file, nullptr, noPassphrase, nullptr);
            BIO_free(file);
        }
    }
    if (const char* path = crt_path()) {
        if (BIO* file = BIO_new_file(path, "r")) {
            certificate = PEM_read_bio_X509(file, nullptr, noPassphrase, nullptr);
            BIO_free(file);
        }
    }
    ERR_clear_error();
    KeyCertificatePair pair(key, certificate);
    EVP_PKEY_free(key);
    X509_free(certificate);
    return pair;
}

void detail::markRevokedByStaple(ssl_st* ssl)
{
    SSL_set_ex_data(ssl, revokedIndex(), reinterpret_cast<void*>(1));
}

bool detail::revokedByStaple(const ssl_st* ssl)
{
    return SSL_get_ex_data(ssl, revokedIndex()) != nullptr;
}

int ocsp_resp_cb(ssl_st* ssl, void* caBundlePath)
{
    X509* certificate = SSL_get1_peer_certificate(ssl);
    if (certificate == nullptr) {
        detail::print("OCSP: no peer certificate");
        detail::print("\n");
        return 0;
    }
    char subject[256] = "";
    X509_NAME_oneline(X509_get_subject_name(certificate), subject, sizeof subject);

    int accepted = 0;
    const unsigned char* data = nullptr;
    long length = SSL_get_tlsext_status_ocsp_resp(ssl, &data);
    if (data == nullptr || length <= 0) {
        detail::print("No OCSP response: %s", subject);
        detail::print("\n");
    } else if (OCSP_RESPONSE* response = d2i_OCSP_RESPONSE(nullptr, &data, length)) {
        if (OCSP_BASICRESP* basic = OCSP_response_get1_basic(response)) {
            accepted = judgeStaple(ssl, certificate, basic, subject,
                                   static_cast<const char*>(caBundlePath));
            OCSP_BASICRESP_free(basic);
        } else {
            stapleFailure("OCSP failed to get basic: %s: subject = %s", subject);
        }
        OCSP_RESPONSE_free(response);
    } else {
        stapleFailure("OCSP response parse error: %s: subject = %s", subject);
    }
    X509_free(certificate);
    ERR_clear_error();
    return accepted;
}

bool ocspVerify(x509_st* certificate, const std::vector<x509_st*>& chain, ssl_ctx_st* context,
                const std::string& responderUrl, bool useNonce, long leewaySeconds,
                long maxAgeSeconds)
{
    if (certificate == nullptr)
        return fail("OCSP unable to get issuer");
    SSL_CTX* owner = context != nullptr ? context : defaultContext();
    X509_STORE* store = owner != nullptr ? SSL_CTX_get_cert_store(owner) : nullptr;
    STACK_OF(X509)* untrusted = sk_X509_new_null();
    for (X509* member : chain)
        if (untrusted != nullptr && member != nullptr)
            sk_X509_push(untrusted, member);
    X509_STORE_CTX* storeContext = X509_STORE_CTX_new();
    if (store == nullptr || untrusted == nullptr || storeContext == nullptr ||
        X509_STORE_CTX_init(storeContext, store, certificate, untrusted) != 1) {
        X509_STORE_CTX_free(storeContext);
        sk_X509_free(untrusted);
        ERR_clear_error();
        return fail("OCSP unable to create store");
    }

    bool ok = false;
    OCSP_REQUEST* request = nullptr;
    OCSP_RESPONSE* response = nullptr;
    char* host = nullptr;
    char* port = nullptr;
    char* path = nullptr;
    X509* issuer = issuerInChain(certificate, untrusted);
    if (issuer != nullptr)
        X509_up_ref(issuer);
    else if (X509_STORE_CTX_get1_issuer(&issuer, storeContext, certificate) != 1)
        issuer = nullptr;
    std::string url = responderFor(certificate, responderUrl);
    OCSP_CERTID* id = nullptr;
    int useTls = 0;

    if (issuer == nullptr) {
        fail("OCSP unable to get issuer");
    } else if (url.empty()) {
        fail("OCSP no responder specified");
    } else if ((id = OCSP_cert_to_id(nullptr, certificate, issuer)) == nullptr) {
        fail("OCSP no id");
    } else {
        request = OCSP_REQUEST_new();
        OCSP_CERTID* requestId = OCSP_CERTID_dup(id);
        if (request == nullptr || requestId == nullptr ||
            OCSP_request_add0_id(request, requestId) == nullptr) {
            OCSP_CERTID_free(requestId);
            fail("OCSP no id");
        } else if (useNonce && OCSP_request_add1_nonce(request, nullptr, -1) != 1) {
            fail("OCSP no id");
        } else {
            KeyCertificatePair signer = getPrivateKeyAndCert();
            if (signer.key() == nullptr || signer.certificate() == nullptr)
                fail("OCSP no key/certificate pair available");
            else if (OSSL_HTTP_parse_url(url.c_str(), &useTls, nullptr, &host, &port, nullptr,
                                         &path, nullptr, nullptr) != 1)
                fail("OCSP couldn't parse responder URL");
            else if (OCSP_request_sign(request, signer.certificate(), signer.key(), EVP_sha1(),
                                       nullptr, 0) != 1)
                fail("OCSP unable to sign request");
            else if ((response = exchange(request, host, port, path, useTls != 0)) == nullptr)
                fail("OCSP no response");
            else if (OCSP_response_status(response) != OCSP_RESPONSE_STATUS_SUCCESSFUL) {
                detail::print("OCSP response failure: %d", OCSP_response_status(response));
                detail::print("\n");
            } else {
                ok = judgeResponse(response, request, id, untrusted, store, useNonce, leewaySeconds,
                                   maxAgeSeconds);
            }
        }
    }
    OCSP_RESPONSE_free(response);
    OCSP_REQUEST_free(request);
    OCSP_CERTID_free(id);
    OPENSSL_free(host);
    OPENSSL_free(port);
    OPENSSL_free(path);
    X509_free(issuer);
    X509_STORE_CTX_free(storeContext);
    sk_X509_free(untrusted);
    ERR_clear_error();
    return ok;
}

} // namespace Ssl
