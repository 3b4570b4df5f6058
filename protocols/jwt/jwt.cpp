#include "protocols/jwt/jwt.h"

#include "common/text_utils/text_writer.h"
#include "common/text_utils/zv_printf.h"
#include "common/text_utils/zv_text_coding.h"
#include "protocols/jwt/cjson_string_len.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/pkcs12.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <cassert>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace Jwt {

namespace {

const char* const ALGORITHM_NAMES[] = {
    "none",  "HS256", "HS384", "HS512", "RS256", "RS384", "RS512",
    "ES256", "ES384", "ES512", "PS256", "PS384", "PS512",
};
const unsigned ALGORITHM_COUNT = sizeof(ALGORITHM_NAMES) / sizeof(ALGORITHM_NAMES[0]);

// Raw bytes per writeBase64 piece: a multiple of 3, so the pieces join without padding.
const unsigned BASE64_PIECE = 192;
// The largest RSA signature we produce (a 4096-bit key).
const size_t MAX_SIGNATURE = 512;

class StringWriter : public TextWriter
{
public:
    explicit StringWriter(std::string* out) : m_out(out) {}
    void newText(const char* text, unsigned length) override { m_out->append(text, length); }

private:
    std::string* m_out;
};

// The digest of an HMAC or RSA algorithm; NULL for the others.
const EVP_MD* digestOf(Jwt::JWS_ALGORITHM algorithm)
{
    switch (algorithm) {
    case Jwt::JWS_ALGORITHM_HS256:
    case Jwt::JWS_ALGORITHM_RS256:
        return EVP_sha256();
    case Jwt::JWS_ALGORITHM_HS384:
    case Jwt::JWS_ALGORITHM_RS384:
        return EVP_sha384();
    case Jwt::JWS_ALGORITHM_HS512:
    case Jwt::JWS_ALGORITHM_RS512:
        return EVP_sha512();
    default:
        return nullptr;
    }
}

bool isHmac(Jwt::JWS_ALGORITHM algorithm)
{
    return algorithm >= Jwt::JWS_ALGORITHM_HS256 && algorithm <= Jwt::JWS_ALGORITHM_HS512;
}

bool isRsa(Jwt::JWS_ALGORITHM algorithm)
{
    return algorithm >= Jwt::JWS_ALGORITHM_RS256 && algorithm <= Jwt::JWS_ALGORITHM_RS512;
}

// The algorithm of the given family for 256, 384 or 512 bits; NONE for any other count.
Jwt::JWS_ALGORITHM algorithmForBits(Jwt::JWS_ALGORITHM first, unsigned bits)
{
    switch (bits) {
    case 256:
        return first;
    case 384:
        return Jwt::JWS_ALGORITHM(first + 1);
    case 512:
        return Jwt::JWS_ALGORITHM(first + 2);
    default:
        return Jwt::JWS_ALGORITHM_NONE;
    }
}

int printOpenSslError(const char* text, size_t length, void*)
{
    zv_printf("%.*s", (int)length, text);
    return 1;
}

void printOpenSslErrors()
{
    ERR_print_errors_cb(printOpenSslError, nullptr);
}

bool decodeBase64Url(const char* text, unsigned long length, std::vector<unsigned char>* out)
{
    out->resize(length * 3 / 4 + 3);
    unsigned long count = 0;
    if (!parseBase64ByteArray(out->data(), out->size(), &count, text, length, true)) {
        out->clear();
        return false;
    }
    out->resize(count);
    return true;
}

// RSA keys come in as the legacy RSA type, which OpenSSL 3 still provides but marks deprecated.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
EVP_PKEY* wrapRsa(RSA* rsa)
{
    EVP_PKEY* key = EVP_PKEY_new();
    if (key && EVP_PKEY_set1_RSA(key, rsa) != 1) {
        EVP_PKEY_free(key);
        key = nullptr;
    }
    return key;
}
#pragma GCC diagnostic pop

} // namespace

Jwt::Jwt() : m_algorithm(JWS_ALGORITHM_NONE), m_signatureValid(false), m_claims(nullptr) {}

Jwt::~Jwt()
{
    cJSON_Delete(m_claims);
}

Jwt::JWS_ALGORITHM Jwt::algorithmFromString(const std::string& name)
{
    for (unsigned i = 0; i < ALGORITHM_COUNT; ++i) {
        if (name == ALGORITHM_NAMES[i]) {
            return JWS_ALGORITHM(i);
        }
    }
    return JWS_ALGORITHM_UNKNOWN;
}

const char* Jwt::algorithmToString(JWS_ALGORITHM algorithm)
{
    assert(unsigned(algorithm) < ALGORITHM_COUNT);
    return ALGORITHM_NAMES[algorithm];
}

bool Jwt::load(const std::string& text)
{
    return load(text.data(), text.size());
}

bool Jwt::load(const char* text, unsigned long length)
{
    assert(!m_claims);
    const char* end = text + length;
    const char* firstDot = static_cast<const char*>(memchr(text, '.', length));
    if (!firstDot) {
        zv_printf("Parse token failed: no \".\"\n");
        return false;
    }
    m_headerText.assign(text, firstDot - text);
    const char* payload = firstDot + 1;
    const char* secondDot = static_cast<const char*>(memchr(payload, '.', end - payload));
    m_signature.clear();
    if (secondDot) {
        m_payloadText.assign(payload, secondDot - payload);
        if (!decodeBase64Url(secondDot + 1, end - secondDot - 1, &m_signature)) {
            zv_printf("Parse signature base64 failed\n");
            return false;
        }
    } else {
        m_payloadText.assign(payload, end - payload);
    }
    m_signatureValid = false;

    std::vector<unsigned char> bytes;
    if (!decodeBase64Url(m_headerText.data(), m_headerText.size(), &bytes)) {
        zv_printf("Parse header base64 failed\n");
        return false;
    }
    cJSON* header =
        cJSON_ParseWithLength(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!header) {
        zv_printf("Parse header json failed\n");
        return false;
    }
    const cJSON* alg = cJSON_GetObjectItemCaseSensitive(header, "alg");
    if (!cJSON_IsString(alg)) {
        cJSON_Delete(header);
        return false;
    }
    m_algorithm = algorithmFromString(alg->valuestring);
    if (m_algorithm == JWS_ALGORITHM_UNKNOWN) {
        zv_printf("Unkown algorithm %s\n", alg->valuestring);
        cJSON_Delete(header);
        return false;
    }

    m_chain.clear();
    const cJSON* x5c = cJSON_GetObjectItemCaseSensitive(header, "x5c");
    if (cJSON_IsArray(x5c)) {
        const cJSON* element = nullptr;
        cJSON_ArrayForEach(element, x5c)
        {
            if (!cJSON_IsString(element)) {
                continue;
            }
            // x5c carries standard base64 with padding (RFC 7515 section 4.1.6).
            std::vector<unsigned char> der =
                parseBase64ByteArray(element->valuestring, strlen(element->valuestring), false);
            const unsigned char* cursor = der.data();
            X509* cert = der.empty() ? nullptr : d2i_X509(nullptr, &cursor, long(der.size()));
            if (cert) {
                m_chain.appendCertificate(cert);
                X509_free(cert);
            }
        }
    }
    cJSON_Delete(header);
    ERR_clear_error();

    if (!decodeBase64Url(m_payloadText.data(), m_payloadText.size(), &bytes)) {
        zv_printf("Parse body base64 failed: %s\n", m_payloadText.c_str());
        return false;
    }
    cJSON* claims =
        cJSON_ParseWithLength(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // A claims set is a JSON object (RFC 7519 section 7.2, step 10).
    if (!cJSON_IsObject(claims)) {
        cJSON_Delete(claims);
        zv_printf("Parse body json failed\n");
        return false;
    }
    m_claims = claims;
    return true;
}

void Jwt::write(TextWriter* writer)
{
    if (m_algorithm == JWS_ALGORITHM_NONE) {
        writeText();
        writer->stringCopy(m_headerText.data(), m_headerText.size());
        writer->write('.');
        writer->stringCopy(m_payloadText.data(), m_payloadText.size());
        return;
    }
    assert(m_signatureValid);
    writer->stringCopy(m_headerText.data(), m_headerText.size());
    writer->write('.');
    writer->stringCopy(m_payloadText.data(), m_payloadText.size());
    writer->write('.');
    writeBase64(writer, m_signature.data(), m_signature.size());
}

void Jwt::writeText()
{
    cJSON* header = cJSON_CreateObject();
    cJSON_AddStringToObject(header, "alg", algorithmToString(m_algorithm));
    cJSON_AddStringToObject(header, "typ", "JWT");
    if (m_chain.getCertificate()) {
        cJSON* x5c = cJSON_AddArrayToObject(header, "x5c");
        std::vector<X509*> certs(1, m_chain.getCertificate());
        certs.insert(certs.end(), m_chain.getChain().begin(), m_chain.getChain().end());
        for (X509* cert : certs) {
            unsigned char* der = nullptr;
            int length = i2d_X509(cert, &der);
            if (length <= 0) {
                continue;
            }
            std::string text = writeBase64ByteArray(der, length, false);
            OPENSSL_free(der);
            cJSON_AddItemToArray(x5c, cJSON_CreateStringLen(text.data(), text.size()));
        }
    }
    if (!m_claims) {
        m_claims = cJSON_CreateObject();
    }
    m_headerText.clear();
    m_payloadText.clear();
    StringWriter headerWriter(&m_headerText);
    writeJson(&headerWriter, header);
    StringWriter payloadWriter(&m_payloadText);
    writeJson(&payloadWriter, m_claims);
    cJSON_Delete(header);
}

std::string Jwt::signingInput() const
{
    std::string input;
    input.reserve(m_headerText.size() + 1 + m_payloadText.size());
    input.append(m_headerText).append(1, '.').append(m_payloadText);
    return input;
}

bool Jwt::verifyRsa(EVP_PKEY* key)
{
    m_signatureValid = false;
    const EVP_MD* md = digestOf(m_algorithm);
    if (!key || !isRsa(m_algorithm) || EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA) {
        return false;
    }
    std::string input = signingInput();
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    int result = ctx ? EVP_DigestVerifyInit(ctx, nullptr, md, nullptr, key) : 0;
    if (result == 1) {
        result =
            EVP_DigestVerify(ctx, m_signature.data(), m_signature.size(),
                             reinterpret_cast<const unsigned char*>(input.data()), input.size());
    }
    EVP_MD_CTX_free(ctx);
    if (result != 1) {
        printOpenSslErrors();
    }
    m_signatureValid = result == 1;
    return m_signatureValid;
}

bool Jwt::attemptVerify(X509* cert)
{
    m_signatureValid = false;
    return cert ? verifyRsa(X509_get0_pubkey(cert)) : false;
}

bool Jwt::attemptVerify(RSA* rsa)
{
    m_signatureValid = false;
    if (!rsa) {
        return false;
    }
    EVP_PKEY* key = wrapRsa(rsa);
    bool result = verifyRsa(key);
    EVP_PKEY_free(key);
    return result;
}

bool Jwt::attemptVerify(const unsigned char* key, unsigned long length)
{
    m_signatureValid = false;
    if (!isHmac(m_algorithm)) {
        return false;
    }
    std::vector<unsigned char> mac = calculateHmac(key, length);
    // Compared in constant time so that the comparison tells nothing about the expected MAC.
    m_signatureValid = !mac.empty() && mac.size() == m_signature.size() &&
                       CRYPTO_memcmp(mac.data(), m_signature.data(), mac.size()) == 0;
    return m_signatureValid;
}

bool Jwt::attemptVerifyWithBundledCertificate(X509_STORE* trustStore)
{
    m_signatureValid = false;
    X509* leaf = m_chain.getCertificate();
    if (!leaf) {
        return false;
    }
    // A certificate that the token brings along proves nothing until it chains to a trusted root.
    X509_STORE* store = trustStore;
    if (!store) {
        store = X509_STORE_new();
        if (!store || X509_STORE_set_default_paths(store) != 1) {
            X509_STORE_free(store);
            return false;
        }
    }
    STACK_OF(X509)* untrusted = sk_X509_new_null();
    for (X509* cert : m_chain.getChain()) {
        sk_X509_push(untrusted, cert);
    }
    X509_STORE_CTX* ctx = X509_STORE_CTX_new();
    bool trusted = ctx && untrusted && X509_STORE_CTX_init(ctx, store, leaf, untrusted) == 1 &&
                   X509_verify_cert(ctx) == 1;
    if (!trusted) {
        zv_printf("Token certificate chain not trusted: %s\n",
                  ctx ? X509_verify_cert_error_string(X509_STORE_CTX_get_error(ctx)) : "no memory");
    }
    X509_STORE_CTX_free(ctx);
    sk_X509_free(untrusted);
    if (store != trustStore) {
        X509_STORE_free(store);
    }
    ERR_clear_error();
    return trusted && attemptVerify(leaf);
}

std::vector<unsigned char> Jwt::calculateHmac(const unsigned char* key, unsigned long length) const
{
    std::vector<unsigned char> mac;
    if (!isHmac(m_algorithm) || length > INT_MAX) {
        return mac;
    }
    static const unsigned char EMPTY_KEY[1] = {0};
    std::string input = signingInput();
    mac.resize(EVP_MAX_MD_SIZE);
    unsigned int macLength = 0;
    if (!HMAC(digestOf(m_algorithm), length ? key : EMPTY_KEY, int(length),
              reinterpret_cast<const unsigned char*>(input.data()), input.size(), mac.data(),
              &macLength)) {
        mac.clear();
        return mac;
    }
    mac.resize(macLength);
    return mac;
}

void Jwt::signRsa(EVP_PKEY* key, unsigned bits)
{
    JWS_ALGORITHM algorithm = algorithmForBits(JWS_ALGORITHM_RS256, bits);
    if (algorithm == JWS_ALGORITHM_NONE || !key) {
        return;
    }
    m_algorithm = algorithm;
    m_signatureValid = false;
    writeText();
    std::string input = signingInput();
    unsigned char signature[MAX_SIGNATURE];
    size_t signatureLength = sizeof(signature);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    bool ok =
        ctx && EVP_PKEY_get_size(key) <= int(sizeof(signature)) &&
        EVP_DigestSignInit(ctx, nullptr, digestOf(algorithm), nullptr, key) == 1 &&
        EVP_DigestSign(ctx, signature, &signatureLength,
                       reinterpret_cast<const unsigned char*>(input.data()), input.size()) == 1;
    EVP_MD_CTX_free(ctx);
    if (!ok) {
        zv_printf("Sign token failed\n");
        printOpenSslErrors();
        return;
    }
    m_signature.assign(signature, signature + signatureLength);
    m_signatureValid = true;
}

void Jwt::sign(EVP_PKEY* key, unsigned bits)
{
    signRsa(key, bits);
}

void Jwt::sign(RSA* rsa, unsigned bits)
{
    if (!rsa || algorithmForBits(JWS_ALGORITHM_RS256, bits) == JWS_ALGORITHM_NONE) {
        return;
    }
    EVP_PKEY* key = wrapRsa(rsa);
    signRsa(key, bits);
    EVP_PKEY_free(key);
}

void Jwt::sign(const unsigned char* key, unsigned long length, unsigned bits)
{
    JWS_ALGORITHM algorithm = algorithmForBits(JWS_ALGORITHM_HS256, bits);
    if (algorithm == JWS_ALGORITHM_NONE) {
        return;
    }
    m_algorithm = algorithm;
    writeText();
    m_signature = calculateHmac(key, length);
    m_signatureValid = !m_signature.empty();
}

bool Jwt::bundleAndSign(PKCS12* bundle, const char* password, unsigned bits)
{
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    STACK_OF(X509)* authorities = nullptr;
    if (!bundle || PKCS12_parse(bundle, password, &key, &cert, &authorities) != 1) {
        printOpenSslErrors();
        return false;
    }
    m_chain.clear();
    m_chain.appendCertificate(cert);
    for (int i = 0; i < sk_X509_num(authorities); ++i) {
        m_chain.appendCertificate(sk_X509_value(authorities, i));
    }
    sign(key, bits);
    EVP_PKEY_free(key);
    X509_free(cert);
    sk_X509_pop_free(authorities, X509_free);
    return true;
}

cJSON* Jwt::replaceClaim(const std::string& name, cJSON* item)
{
    m_signatureValid = false;
    if (!m_claims) {
        m_claims = cJSON_CreateObject();
    }
    cJSON_DeleteItemFromObjectCaseSensitive(m_claims, name.c_str());
    cJSON_AddItemToObject(m_claims, name.c_str(), item);
    return item;
}

void Jwt::setGenericParameter(const std::string& name, const std::string& value)
{
    replaceClaim(name, cJSON_CreateStringLen(value.data(), value.size()));
}

void Jwt::setGenericParameter(const std::string& name, int value)
{
    replaceClaim(name, cJSON_CreateNumber(value));
}

void Jwt::setGenericParameter(const std::string& name, bool value)
{
    replaceClaim(name, cJSON_CreateBool(value));
}

void Jwt::setGenericParameter(const std::string& name, const std::vector<std::string>& values)
{
    cJSON* array = cJSON_CreateArray();
    for (const std::string& value : values) {
        cJSON_AddItemToArray(array, cJSON_CreateStringLen(value.data(), value.size()));
    }
    replaceClaim(name, array);
}

std::string Jwt::getGenericStringParameter(const std::string& name) const
{
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(m_claims, name.c_str());
    return cJSON_IsString(item) ? std::string(item->valuestring) : std::string();
}

int Jwt::getGenericIntParameter(const std::string& name) const
{
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(m_claims, name.c_str());
    return cJSON_IsNumber(item) ? item->valueint : 0;
}

bool Jwt::getGenericBoolParameter(const std::string& name) const
{
    return cJSON_IsTrue(cJSON_GetObjectItemCaseSensitive(m_claims, name.c_str()));
}

Jwt::TIME_STATUS Jwt::checkTime(long long now, int leewaySeconds) const
{
    const cJSON* exp = cJSON_GetObjectItemCaseSensitive(m_claims, "exp");
    if (cJSON_IsNumber(exp) && now - leewaySeconds >= exp->valuedouble) {
        return TIME_STATUS_EXPIRED;
    }
    const cJSON* nbf = cJSON_GetObjectItemCaseSensitive(m_claims, "nbf");
    if (cJSON_IsNumber(nbf) && now + leewaySeconds < nbf->valuedouble) {
        return TIME_STATUS_NOT_YET_VALID;
    }
    return TIME_STATUS_VALID;
}

void Jwt::writeBase64(TextWriter* writer, const unsigned char* data, unsigned long length)
{
    char text[BASE64_PIECE / 3 * 4];
    for (unsigned long offset = 0; offset < length; offset += BASE64_PIECE) {
        unsigned long piece = length - offset < BASE64_PIECE ? length - offset : BASE64_PIECE;
        unsigned long count = writeBase64ByteArray(text, sizeof(text), data + offset, piece, true);
        writer->stringCopy(text, count);
    }
}

void Jwt::writeJson(TextWriter* writer, cJSON* json)
{
    char* text = cJSON_Print(json);
    if (!text) {
        return;
    }
    writeBase64(writer, reinterpret_cast<const unsigned char*>(text), strlen(text));
    cJSON_free(text);
}

} // namespace Jwt
