// Jwt::Jwt: one JSON Web Token (RFC 7519) in the JWS compact form (RFC 7515 section 7.1):
// header "." payload "." signature, each base64url without padding.
//
// How to use, reading a token:
// 1. Jwt token; token.load(text, length) parses the header and the claims (the signature is not
//    checked by load).
// 2. attemptVerify(key, length) for HS256/384/512, attemptVerify(cert or RSA key) for
//    RS256/384/512, or attemptVerifyWithBundledCertificate() for a token that carries its own
//    certificate chain in "x5c" (the chain must validate against a trust store first).
// 3. Only then read claims; expiry and not-before are the caller's to judge (checkTime helps).
// Building a token:
// 1. Set claims (setIssuer, setExpiration, setGenericParameter ...).
// 2. sign(...) or bundleAndSign(...); any later claim change invalidates the signature.
// 3. write(writer) gives the compact text.
// A token belongs to one thread at a time. OpenSSL objects handed in are borrowed.
#pragma once

#include "protocols/jwt/x509_chain.h"

#include <string>
#include <vector>

struct cJSON;
class TextWriter;
typedef struct evp_pkey_st EVP_PKEY;
typedef struct rsa_st RSA;
typedef struct PKCS12_st PKCS12;
typedef struct x509_store_st X509_STORE;

namespace Jwt {

class Jwt
{
public:
    enum JWS_ALGORITHM {
        JWS_ALGORITHM_NONE = 0,
        JWS_ALGORITHM_HS256 = 1,
        JWS_ALGORITHM_HS384 = 2,
        JWS_ALGORITHM_HS512 = 3,
        JWS_ALGORITHM_RS256 = 4,
        JWS_ALGORITHM_RS384 = 5,
        JWS_ALGORITHM_RS512 = 6,
        JWS_ALGORITHM_ES256 = 7,
        JWS_ALGORITHM_ES384 = 8,
        JWS_ALGORITHM_ES512 = 9,
        JWS_ALGORITHM_PS256 = 10,
        JWS_ALGORITHM_PS384 = 11,
        JWS_ALGORITHM_PS512 = 12,
        JWS_ALGORITHM_UNKNOWN = 13,
    };

    // The answer of checkTime.
    enum TIME_STATUS {
        TIME_STATUS_VALID = 0,
        TIME_STATUS_EXPIRED = 1,
        TIME_STATUS_NOT_YET_VALID = 2,
    };

    Jwt();
    ~Jwt();
    Jwt(const Jwt&) = delete;
    Jwt& operator=(const Jwt&) = delete;

    static JWS_ALGORITHM algorithmFromString(const std::string& name);
    // A value above 12 is a programming error.
    static const char* algorithmToString(JWS_ALGORITHM algorithm);

    // Parses a compact token; false (with a line on standard output) when it is malformed.
    // Loading a token that already holds claims is a programming error.
    bool load(const char* text, unsigned long length);
    bool load(const std::string& text);

    bool isVerified() const { return m_signatureValid; }
    // The compact text. Writing a signed-algorithm token whose signature is not valid is a
    // programming error.
    void write(TextWriter* writer);
    // Re-serialises the header and the claims into the two texts.
    void writeText();

    // Each stores its result as the token's verification state. The certificate forms use the
    // certificate's public key as is, without judging the certificate.
    bool attemptVerify(X509* cert);
    bool attemptVerify(RSA* key);
    bool attemptVerify(const unsigned char* key, unsigned long length);
    // Verifies with the leaf of the token's own "x5c" chain, but only once that chain validates
    // (RFC 7515 section 4.1.6) against trustStore, or the system's default trust store when
    // trustStore is NULL.
    bool attemptVerifyWithBundledCertificate(X509_STORE* trustStore = nullptr);
    // The HMAC of the signing input; empty for a non-HMAC algorithm.
    std::vector<unsigned char> calculateHmac(const unsigned char* key, unsigned long length) const;

    // bits 256, 384 or 512 choose the SHA-2 variant; any other value changes nothing.
    void sign(EVP_PKEY* key, unsigned bits);
    void sign(RSA* key, unsigned bits);
    void sign(const unsigned char* key, unsigned long length, unsigned bits);
    // Signs with the bundle's key and puts its certificate and CA certificates in "x5c".
    bool bundleAndSign(PKCS12* bundle, const char* password, unsigned bits);

    JWS_ALGORITHM getAlgorithm() const { return m_algorithm; }
    void setX509CertificateChain(const X509Chain& chain) { m_chain = chain; }
    X509Chain getX509CertificateChain() const { return m_chain; }

    void setIssuer(const std::string& issuer) { setGenericParameter("iss", issuer); }
    std::string getIssuer() const { return getGenericStringParameter("iss"); }
    void setSubject(const std::string& subject) { setGenericParameter("sub", subject); }
    std::string getSubject() const { return getGenericStringParameter("sub"); }
    void setExpiration(int seconds) { setGenericParameter("exp", seconds); }
    int getExpiration() const { return getGenericIntParameter("exp"); }
    void setNotBefore(int seconds) { setGenericParameter("nbf", seconds); }
    int getNotBefore() const { return getGenericIntParameter("nbf"); }
    void setIssuedAt(int seconds) { setGenericParameter("iat", seconds); }
    int getIssuedAt() const { return getGenericIntParameter("iat"); }

    void setGenericParameter(const std::string& name, const std::string& value);
    // Keeps a string literal from choosing the bool form.
    void setGenericParameter(const std::string& name, const char* value)
    {
        setGenericParameter(name, std::string(value));
    }
    void setGenericParameter(const std::string& name, int value);
    void setGenericParameter(const std::string& name, bool value);
    void setGenericParameter(const std::string& name, const std::vector<std::string>& values);
    // Empty, 0 or false when the claim is missing or of another JSON type.
    std::string getGenericStringParameter(const std::string& name) const;
    int getGenericIntParameter(const std::string& name) const;
    bool getGenericBoolParameter(const std::string& name) const;

    // Judges "exp" and "nbf" (RFC 7519 sections 4.1.4 and 4.1.5) at now, both in seconds since
    // the epoch, allowing leewaySeconds of clock skew. A missing claim does not limit.
    TIME_STATUS checkTime(long long now, int leewaySeconds) const;

    // base64url without padding, encoded in pieces so that no large buffer is needed.
    static void writeBase64(TextWriter* writer, const unsigned char* data, unsigned long length);
    // cJSON_Print of the value, written with writeBase64.
    static void writeJson(TextWriter* writer, cJSON* json);

private:
    bool verifyRsa(EVP_PKEY* key);
    void signRsa(EVP_PKEY* key, unsigned bits);
    std::string signingInput() const;
    cJSON* replaceClaim(const std::string& name, cJSON* item);

    JWS_ALGORITHM m_algorithm;
    X509Chain m_chain;
    bool m_signatureValid;
    std::string m_headerText;
    std::string m_payloadText;
    std::vector<unsigned char> m_signature;
    cJSON* m_claims;
};

} // namespace Jwt
