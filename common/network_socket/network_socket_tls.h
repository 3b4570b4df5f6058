// The TLS-over-TCP member of the socket family (see network_socket.h): made by
// NetworkSocket::createTls, it owns a TCP descriptor and runs an OpenSSL connection over it.
//
// How to use (client):
//   1. createTls(0, &localAddress, context), then set_sni("host.example") with the name the
//      server must prove; without a name the peer's address is what the certificate must name.
//   2. connect(address, port): TCP connect, then the handshake within 5 seconds in total. It
//      succeeds only when the server's chain is trusted by the context's store and its
//      certificate names the host (peerCertificateStatus / validateRemoteHostname give the two
//      answers afterwards).
//   3. send / receive block; destroy() when done.
// Server: createTls(port, &address, context) with a context holding a key and certificate,
// listen(), then accept() runs the server handshake, also bounded to 5 seconds.
#pragma once

#include "common/network_socket/network_socket.h"
#include "common/zv_ssl/ssl.h"

struct ssl_st;
struct x509_st;

class NetworkSocketTls : public NetworkSocketTcp
{
public:
    virtual ssl_st* ssl() const = 0;
    // Stores a copy of the server name sent in the handshake and checked against the
    // certificate; null returns false.
    virtual bool set_sni(const char* hostName) = 0;
    // The host-name answer for the peer's certificate; HOSTNAME_VALIDATION_CERTIFICATE_ERROR
    // without a TLS connection.
    virtual Ssl::hostnameValidationResult validateRemoteHostname(const char* hostName,
                                                                 bool checkXmppAddress) = 0;
    // The chain answer; CERTIFICATE_STATUS_NO_CERT without a TLS connection.
    virtual Ssl::certificateStatus peerCertificateStatus() = 0;
    // One reference for the caller (X509_free), or null.
    virtual x509_st* getPeerCertificate() = 0;
    // Logs the handshake's progress to the system log.
    virtual void debug(bool on) = 0;
};
