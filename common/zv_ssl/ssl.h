// The process-wide TLS and DTLS contexts and the two answers of server-certificate validation.
//
// How to use:
//  1. Optionally name the PEM key and certificate files with setKeyAndCertificatePaths().
//     Nothing is read from the working directory unless it is named here; without files the
//     DTLS context gets an ephemeral key and self-signed certificate made in memory.
//  2. Call initialise() once at start-up, before any TLS or DTLS object is made.
//  3. Make connections with createSsl() / createSslBio() (TLS) or createDtls() (DTLS).
//  4. After a TLS handshake ask validate_remote_hostname() and validate_peer_certificate()
//     (ssl_validate.h) and combine the two answers; a non-zero answer is not fatal here.
//
// The contexts live until the process ends. They are shared by every thread; an SSL object is
// used by one thread at a time.
#pragma once

struct ssl_ctx_st;
struct ssl_st;
struct bio_st;
struct evp_pkey_st;
struct x509_store_st;

namespace Ssl {

// The chain answer of certificate validation. The user interface explains a non-zero value
// with the text key from certificateStatusKey().
enum certificateStatus {
    CERTIFICATE_STATUS_OK = 0,
    CERTIFICATE_STATUS_NO_STORE = 1,
    CERTIFICATE_STATUS_STORE_ERROR = 2,
    CERTIFICATE_STATUS_NO_CERT = 3,
    CERTIFICATE_STATUS_SELF_SIGNED = 4,
    CERTIFICATE_STATUS_UNABLE_TO_GET_ISSUER_CERTIFICATE = 5,
    CERTIFICATE_STATUS_UNABLE_TO_DECRYPT_CERT_SIGNATURE = 6,
    CERTIFICATE_STATUS_UNABLE_TO_DECODE_ISSUER_PUBLIC_KEY = 7,
    CERTIFICATE_STATUS_SIGNATURE_FAILED = 8,
    CERTIFICATE_STATUS_EXPIRED = 9,
    CERTIFICATE_STATUS_NOT_YET_VALID = 10,
    CERTIFICATE_STATUS_NOT_BEFORE_ERROR = 11,
    CERTIFICATE_STATUS_NOT_AFTER_ERROR = 12,
    CERTIFICATE_STATUS_INVALID_CHAIN = 13,
    CERTIFICATE_STATUS_CA_NOT_FOUND = 14,
    CERTIFICATE_STATUS_INVALID_PURPOSE = 15,
    CERTIFICATE_STATUS_INVALID_CA = 16,
    CERTIFICATE_STATUS_REJECTED = 17,
    CERTIFICATE_STATUS_UNTRUSTED = 18,
    CERTIFICATE_STATUS_CHAIN_TOO_LONG = 19,
    CERTIFICATE_STATUS_OTHER_REASON = 20,
    // A key or signature digest too weak for the connection's security level (RSA and DH keys
    // under 2048 bits, SHA-1 signatures at the level TLS contexts are made with).
    CERTIFICATE_STATUS_TOO_WEAK = 21
};

// The host-name answer. NO_SAN_PRESENT is only used inside the matching and never returned.
enum hostnameValidationResult {
    HOSTNAME_VALIDATION_OK = 0,
    HOSTNAME_VALIDATION_NOT_FOUND = 1,
    HOSTNAME_VALIDATION_NO_SAN_PRESENT = 2,
    HOSTNAME_VALIDATION_MALFORMED_CERTIFICATE = 3,
    HOSTNAME_VALIDATION_CERTIFICATE_ERROR = 4
};

// Verification flags of a context (set_verify).
enum {
    // A failed chain verification fails the handshake; an unreadable CA bundle fails set_verify.
    VERIFY_FLAG_ENFORCE = 1,
    // Each connection asks for a stapled OCSP response and the handshake checks it.
    VERIFY_FLAG_REQUIRE_OCSP_STAPLE = 2
};

// The user interface's text key for a status, or null for the OK value (and unknown values).
const char* certificateStatusKey(certificateStatus status);
const char* hostnameValidationResultKey(hostnameValidationResult result);

// Names the PEM private key and certificate chain files (each at most 127 characters; null or
// empty clears). Call before initialise(); key_path() and crt_path() report them.
void setKeyAndCertificatePaths(const char* keyPath, const char* certificatePath);

// Sets up the library and both contexts. The client passes (true, null, false); the text
// argument is not used. Returns set_verify()'s answer when verifyPeer, else
// hasValidCertificate().
bool initialise(bool verifyPeer, const char* unused, bool compression);

// A new TLS client/server context (TLS 1.2 and later, security level 2 or above), or null. The
// caller owns it.
ssl_ctx_st* createSSL_CTX();

// Loads the trust anchors (caBundlePath, or the system store when null), turns on peer
// verification with the logging verification callback and stores the flags on the context.
bool set_verify(ssl_ctx_st* context, long flags, const char* caBundlePath);

// New SSL objects; the caller owns them (SSL_free). createSsl(null) uses the default context.
ssl_st* createSsl(ssl_ctx_st* context);
ssl_st* createDtls();
bio_st* createSslBio(bool client);

// The default TLS context's certificate store (owned by the context).
x509_store_st* getTrustStore();

bool hasValidCertificate();
bool hasValidCertificate(ssl_ctx_st* context);

// Loads a PEM key and certificate chain into the default TLS context (and, when they match,
// into the DTLS context too); returns whether they match.
bool loadNewCertificateAndKey(const char* certificatePath, const char* keyPath);
bool loadNewCertificateAndKey(ssl_ctx_st* context, const char* certificatePath,
                              const char* keyPath);

// The configured paths, or null when empty. The CA bundle path is always null.
const char* key_path();
const char* crt_path();
const char* ca_bundle_path();

// The process-wide contexts (null before initialise()).
ssl_ctx_st* defaultContext();
ssl_ctx_st* dtlsContext();

// The fixed Diffie-Hellman group (generator 2) of the given size in bits, or null. Only groups
// of 2048 bits and more are held; 512 and 1024 bits are refused. Owned by the module.
evp_pkey_st* dhGroupForKeyLength(int bits);

} // namespace Ssl
