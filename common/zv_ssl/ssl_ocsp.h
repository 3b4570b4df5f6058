// OCSP revocation checks (RFC 6960): the check of a stapled response during a TLS handshake
// (RFC 6066 section 8), installed by set_verify() with VERIFY_FLAG_REQUIRE_OCSP_STAPLE, and an
// explicit request sent to a certificate's responder over HTTP or HTTPS.
//
// Both print each finding through the house formatter, one line each.
#pragma once

#include "common/zv_ssl/ssl.h"

#include <string>
#include <vector>

struct x509_st;

namespace Ssl {

// A private key and a certificate, either may be null; holds one reference on each.
class KeyCertificatePair
{
public:
    KeyCertificatePair(evp_pkey_st* key, x509_st* certificate);
    KeyCertificatePair(const KeyCertificatePair& other);
    KeyCertificatePair& operator=(const KeyCertificatePair& other) = delete;
    ~KeyCertificatePair();

    evp_pkey_st* key() const { return m_key; }
    x509_st* certificate() const { return m_certificate; }

private:
    evp_pkey_st* m_key;
    x509_st* m_certificate;
};

// The first certificate of crt_path() and the private key of key_path() (PEM, no pass
// phrase); a missing or unreadable file leaves that member null.
KeyCertificatePair getPrivateKeyAndCert();

// The stapling check run by the handshake: 1 accepts, 0 fails the handshake. The argument is
// the CA bundle path (a NUL-terminated text) or null for the context's own store. The
// certificate's issuer is taken from the chain the server sent, else from that store.
int ocsp_resp_cb(ssl_st* ssl, void* caBundlePath);

// Asks the responder (responderUrl, or the certificate's Authority Information Access when
// empty) about the certificate; true only when it answers "not revoked" with a response that
// verifies against the context's store (the default TLS store when null).
bool ocspVerify(x509_st* certificate, const std::vector<x509_st*>& chain, ssl_ctx_st* context,
                const std::string& responderUrl, bool useNonce, long leewaySeconds,
                long maxAgeSeconds);

} // namespace Ssl
