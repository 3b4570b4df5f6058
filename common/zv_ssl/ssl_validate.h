// Server-certificate validation: the chain answer (certificateStatus) and the host-name answer
// (hostnameValidationResult), asked after a handshake and combined by the caller.
//
// The chain is judged by X509_verify_cert against the store of the connection's context (the
// system store unless the context was given a CA bundle), for the TLS server purpose, at the
// security level of the connection (or context) and without a host name. The host name is matched
// separately against subjectAltName entries (dNSName, iPAddress, and optionally XMPP addresses) or,
// without subjectAltName, the first common name, with the single-label wildcard rules of RFC 6125
// section 6.4.3. None of these functions keeps state; they may run on any thread.
#pragma once

#include "common/zv_ssl/ssl.h"

#include <vector>

struct x509_st;
struct x509_store_ctx_st;
struct stack_st_GENERAL_NAME;

namespace Ssl {

// The server's certificate of a client connection, also after a handshake that enforced
// verification and refused it: the same answer whatever the context's flags.
certificateStatus validate_peer_certificate(ssl_st* ssl);
// A certificate with an untrusted chain, against the context's store (the default TLS
// context's when null). Nothing is taken over from the caller.
certificateStatus validate_certificate(x509_st* certificate, const std::vector<x509_st*>& chain,
                                       ssl_ctx_st* context);
// Runs the trust evaluation on an initialised store context.
certificateStatus validate_certificate(x509_store_ctx_st* storeContext);

hostnameValidationResult validate_remote_hostname(const char* hostName, ssl_st* ssl,
                                                  bool checkXmppAddress);
// The same on a certificate (the caller keeps it).
hostnameValidationResult validate_certificate_hostname(const char* hostName, x509_st* certificate,
                                                       bool checkXmppAddress);
// The common-name step alone.
hostnameValidationResult validate_cname(const char* hostName, x509_st* certificate);

// Whether a host name matches one certificate name pattern.
bool matchHostnamePattern(const char* hostName, const char* pattern);

} // namespace Ssl

// Frees a stack of general names with their entries.
void generalNameStackFree(stack_st_GENERAL_NAME* names);
