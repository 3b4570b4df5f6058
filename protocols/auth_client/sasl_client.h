// A small SASL client that runs one mechanism over a transport-neutral ClientTransport: in XMPP
// the transport writes the auth, response and abort elements; an HTTP-style transport sends the
// same messages with header pairs and answers with status codes (responseReceived).
//
// How to use:
// 1. Implement ClientTransport; make a mechanism, e.g. SaslPlainClient plain(&transport).
// 2. Optionally setClaims; set the credentials (setCredentials for PLAIN).
// 3. startHandshake(); feed challenges to challengeReceived (or answers to responseReceived).
// The client keeps no lock: one thread drives it at a time.
#pragma once

#include "protocols/auth_client/claim_request.h"

#include <string>
#include <utility>
#include <vector>

namespace Jwt {
class Jwt;
}

namespace AuthClient {

typedef std::vector<std::pair<std::string, std::string>> HeaderList;

// Header names of the provider's session and of the authentication identity.
extern const char* const SESSION_ID_HEADER;
extern const char* const USER_ID_HEADER;

class ClientTransport
{
public:
    virtual ~ClientTransport();
    // A header of the answer to a request; empty when there is none.
    virtual std::string getHeaderValue(unsigned long requestHandle,
                                       const std::string& name) const = 0;
    virtual void tokenReceived(const Jwt::Jwt& token) = 0;
    virtual void authenticationFailed() = 0;
    virtual void sendSaslInitiation(const HeaderList& headers, const char* mechanism,
                                    const unsigned char* data, unsigned long length) = 0;
    virtual void sendSaslResponse(const HeaderList& headers, const unsigned char* data,
                                  unsigned long length) = 0;
    virtual void sendSaslAbort(const HeaderList& headers) = 0;
};

class SaslClientInterface
{
public:
    // The transport is borrowed and must outlive the client.
    explicit SaslClientInterface(ClientTransport* transport);
    virtual ~SaslClientInterface();

    virtual void startHandshake() = 0;
    virtual const char* getMechanismName() const = 0;
    virtual void challengeReceived(const unsigned char* data, unsigned long length) = 0;

    void setClaims(const AuthProvider::ClaimRequest& claims);
    void setAuthenticationId(const std::string& id);
    void sendSaslInitiation(const char* mechanism, const unsigned char* data, unsigned long length);
    void sendSaslResponse(const unsigned char* data, unsigned long length);
    void sendSaslAbort();
    // The answer of an HTTP-style transport: 401 carries a challenge (or a refusal without a
    // session), 200 the final answer; other statuses are ignored.
    void responseReceived(unsigned long requestHandle, int status, const unsigned char* body,
                          unsigned long length);

    const HeaderList& headers() const { return m_headers; }

protected:
    AuthProvider::ClaimRequest m_claims;
    ClientTransport* m_transport;
    HeaderList m_headers;

private:
    // Empties the header list and keeps the provider's session from the answer; false when the
    // answer carries no session.
    bool takeSession(unsigned long requestHandle);
};

class SaslPlainClient : public SaslClientInterface
{
public:
    explicit SaslPlainClient(ClientTransport* transport);
    ~SaslPlainClient() override;

    void setCredentials(const std::string& authorizationId, const std::string& authenticationId,
                        const std::string& password);
    void startHandshake() override;
    const char* getMechanismName() const override;
    // PLAIN has no challenges: any challenge is answered with an abort.
    void challengeReceived(const unsigned char* data, unsigned long length) override;

private:
    std::string m_response;
};

} // namespace AuthClient
