#include "protocols/auth_client/sasl_client.h"

#include "protocols/auth_client/sasl_plain.h"
#include "protocols/jwt/jwt.h"

#include <openssl/crypto.h>

namespace AuthClient {

const char* const SESSION_ID_HEADER = "X-orvik-sessionId";
const char* const USER_ID_HEADER = "X-orvik-userId";

ClientTransport::~ClientTransport() = default;

SaslClientInterface::SaslClientInterface(ClientTransport* transport) : m_transport(transport) {}

SaslClientInterface::~SaslClientInterface() = default;

void SaslClientInterface::setClaims(const AuthProvider::ClaimRequest& claims)
{
    m_claims = claims;
}

void SaslClientInterface::setAuthenticationId(const std::string& id)
{
    m_headers.emplace_back(USER_ID_HEADER, id);
}

void SaslClientInterface::sendSaslInitiation(const char* mechanism, const unsigned char* data,
                                             unsigned long length)
{
    m_transport->sendSaslInitiation(m_headers, mechanism, data, length);
}

void SaslClientInterface::sendSaslResponse(const unsigned char* data, unsigned long length)
{
    m_transport->sendSaslResponse(m_headers, data, length);
}

void SaslClientInterface::sendSaslAbort()
{
    m_transport->sendSaslAbort(m_headers);
}

bool SaslClientInterface::takeSession(unsigned long requestHandle)
{
    std::string session = m_transport->getHeaderValue(requestHandle, SESSION_ID_HEADER);
    m_headers.clear();
    if (session.empty()) {
        return false;
    }
    m_headers.emplace_back(SESSION_ID_HEADER, session);
    return true;
}

void SaslClientInterface::responseReceived(unsigned long requestHandle, int status,
                                           const unsigned char* body, unsigned long length)
{
    if (status == 401) {
        if (takeSession(requestHandle)) {
            challengeReceived(body, length);
        } else {
            m_transport->authenticationFailed();
        }
    } else if (status == 200) {
        if (takeSession(requestHandle)) {
            if (!m_claims.claims.empty()) {
                std::string text = m_claims.toString();
                sendSaslResponse(reinterpret_cast<const unsigned char*>(text.data()), text.size());
            } else {
                sendSaslResponse(body, length);
            }
        } else {
            const char* text = reinterpret_cast<const char*>(body);
            unsigned long end = 0;
            while (end < length && text[end] != '\n') {
                ++end;
            }
            Jwt::Jwt token;
            // A malformed token is reported by load itself; the provider's answer is passed on
            // only when it is a token.
            if (end > 0 && token.load(text, end)) {
                m_transport->tokenReceived(token);
            } else {
                m_transport->authenticationFailed();
            }
        }
    }
}

SaslPlainClient::SaslPlainClient(ClientTransport* transport) : SaslClientInterface(transport) {}

SaslPlainClient::~SaslPlainClient()
{
    if (!m_response.empty()) {
        OPENSSL_cleanse(&m_response[0], m_response.size());
    }
}

void SaslPlainClient::setCredentials(const std::string& authorizationId,
                                     const std::string& authenticationId,
                                     const std::string& password)
{
    if (!m_response.empty()) {
        OPENSSL_cleanse(&m_response[0], m_response.size());
    }
    m_response = Sasl::encodePlainResponse(authorizationId, authenticationId, password);
    setAuthenticationId(authenticationId);
}

void SaslPlainClient::startHandshake()
{
    sendSaslInitiation("PLAIN", reinterpret_cast<const unsigned char*>(m_response.data()),
                       m_response.size());
}

const char* SaslPlainClient::getMechanismName() const
{
    return "PLAIN";
}

void SaslPlainClient::challengeReceived(const unsigned char*, unsigned long)
{
    sendSaslAbort();
}

} // namespace AuthClient
