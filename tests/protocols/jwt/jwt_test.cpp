// Tokens against the RFC 7515 appendix A vectors, the Python JWT library (both directions),
// tampered and malformed input, claims, certificate chains in "x5c" and their trust.
#include "protocols/jwt/cjson_string_len.h"
#include "protocols/jwt/jwt.h"

#include "common/text_utils/text_writer.h"
#include "common/text_utils/zv_text_coding.h"
#include "tests/support/system_python.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const char* const RFC_PAYLOAD = "eyJpc3MiOiJqb2UiLA0KICJleHAiOjEzMDA4MTkzODAsDQogImh0dHA6Ly9leGFtcG"
                                "xlLmNvbS9pc19yb290Ijp0cnVlfQ";
// RFC 7515 appendix A.1.
const std::string HS256_TOKEN = std::string("eyJ0eXAiOiJKV1QiLA0KICJhbGciOiJIUzI1NiJ9.") +
                                RFC_PAYLOAD + ".dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";
const char* const HS256_KEY =
    "AyM1SysPpbyDfgZld3umj1qzKObwVMkoqQ-EstJQLr_T-1qS0gZH75aKtMN3Yj0iPS4hcgUuTwjAzZr1Z9CAow";
// RFC 7515 appendix A.2: the token and the public key's modulus (exponent 65537).
const std::string RS256_TOKEN =
    std::string("eyJhbGciOiJSUzI1NiJ9.") + RFC_PAYLOAD +
    ".cC4hiUPoj9Eetdgtv3hF80EGrhuB__dzERat0XF9g2VtQgr9PJbu3XOiZj5RZmh7AAuHIm4Bh-0Qc_lF5YKt_O8W2F"
    "p5jujGbds9uJdbF9CUAr7t1dnZcAcQjbKBYNX4BAynRFdiuB--f_nZLgrnbyTyWzO75vRK5h6xBArLIARNPvkSjtQBMH"
    "lb1L07Qe7K0GarZRmB_eSN9383LcOLn6_dO--xi12jzDwusC-eOkHWEsqtFZESc6BfI7noOPqvhJ1phCnvWh6IeYI2w9"
    "QOYEUipUTI8np6LbgGY9Fs98rqVt5AXLIhWkWywlVmtVrBp0igcN_IoypGlUPQGe77Rw";
const char* const RS256_MODULUS =
    "ofgWCuLjybRlzo0tZWJjNiuSfb4p4fAkd_wWJcyQoTbji9k0l8W26mPddxHmfHQp-Vaw-4qPCJrcS2mJPMEzP1Pt0Bm4"
    "d4QlL-yRT-SFd2lZS-pCgNMsD1W_YpRPEwOWvG6b32690r2jZ47soMZo9wGzjb_7OMg0LOL-bSf63kpaSHSXndS5z5r"
    "exMdbBYUsLA9e-KXBdQOS-UTo7WTBEMa2R2CapHg665xsmtdVMTBQY4uDZlxvb3qCo5ZwKh9kG4LT6_I5IhlJH7aGhy"
    "xXFvUK-DWNmoudF8NAco9_h9iaGNj8q2ethFkMLs91kzk2PAcDTW9gb54h4FRWyuXpoQ";

std::vector<unsigned char> fromBase64Url(const std::string& text)
{
    return parseBase64ByteArray(text.data(), text.size(), true);
}

std::string b64url(const std::string& text)
{
    return writeBase64ByteArray(reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                                true);
}

std::string written(Jwt::Jwt& token)
{
    std::string out;
    struct Writer : TextWriter
    {
        std::string* out;
        void newText(const char* text, unsigned length) override { out->append(text, length); }
    } writer;
    writer.out = &out;
    token.write(&writer);
    return out;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
RSA* rfcPublicKey()
{
    std::vector<unsigned char> n = fromBase64Url(RS256_MODULUS);
    RSA* rsa = RSA_new();
    BIGNUM* e = BN_new();
    BN_set_word(e, 65537);
    RSA_set0_key(rsa, BN_bin2bn(n.data(), int(n.size()), nullptr), e, nullptr);
    return rsa;
}
#pragma GCC diagnostic pop

std::string replaceAt(std::string text, size_t pos)
{
    text[pos] = text[pos] == 'A' ? 'B' : 'A';
    return text;
}

// Runs a shell command; its standard output, or "exit N" when it failed.
std::string run(const std::string& command)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        return "exit -1";
    }
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) {
        out.append(buffer, n);
    }
    int status = pclose(pipe);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return "exit " + std::to_string(WEXITSTATUS(status)) + ": " + out;
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) {
        out.pop_back();
    }
    return out;
}

TEST(JwtVectors, Rfc7515HmacAndRsaExamplesVerifyAndWriteBackUnchanged)
{
    std::vector<unsigned char> key = fromBase64Url(HS256_KEY);
    Jwt::Jwt hs;
    ASSERT_TRUE(hs.load(HS256_TOKEN));
    EXPECT_EQ(Jwt::Jwt::JWS_ALGORITHM_HS256, hs.getAlgorithm());
    EXPECT_FALSE(hs.isVerified());
    EXPECT_TRUE(hs.attemptVerify(key.data(), key.size()));
    EXPECT_TRUE(hs.isVerified());
    EXPECT_EQ("joe", hs.getIssuer());
    EXPECT_EQ(1300819380, hs.getExpiration());
    EXPECT_TRUE(hs.getGenericBoolParameter("http://example.com/is_root"));
    EXPECT_EQ(HS256_TOKEN, written(hs));
    // The wrong method for the algorithm never verifies.
    RSA* rsa = rfcPublicKey();
    EXPECT_FALSE(hs.attemptVerify(rsa));
    EXPECT_FALSE(hs.isVerified());

    Jwt::Jwt rs;
    ASSERT_TRUE(rs.load(RS256_TOKEN));
    EXPECT_EQ(Jwt::Jwt::JWS_ALGORITHM_RS256, rs.getAlgorithm());
    EXPECT_FALSE(rs.attemptVerify(key.data(), key.size()));
    EXPECT_TRUE(rs.attemptVerify(rsa));
    EXPECT_EQ(RS256_TOKEN, written(rs));
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    RSA_free(rsa);
#pragma GCC diagnostic pop
}

TEST(JwtVectors, TamperedTokensAreRefused)
{
    std::vector<unsigned char> key = fromBase64Url(HS256_KEY);
    const size_t payloadStart = HS256_TOKEN.find('.') + 1;
    const size_t signatureStart = HS256_TOKEN.rfind('.') + 1;
    std::string otherKey = "not the key";
    struct Case
    {
        const char* title;
        std::string text;
        const unsigned char* key;
        size_t keyLength;
    } cases[] = {
        {"payload byte changed", replaceAt(HS256_TOKEN, payloadStart + 5), key.data(), key.size()},
        {"header byte changed", replaceAt(HS256_TOKEN, 3), key.data(), key.size()},
        {"signature byte changed", replaceAt(HS256_TOKEN, signatureStart + 2), key.data(),
         key.size()},
        {"signature cut short", HS256_TOKEN.substr(0, HS256_TOKEN.size() - 4), key.data(),
         key.size()},
        {"signature removed", HS256_TOKEN.substr(0, signatureStart - 1), key.data(), key.size()},
        {"other key", HS256_TOKEN, reinterpret_cast<const unsigned char*>(otherKey.data()),
         otherKey.size()},
        {"key one byte short", HS256_TOKEN, key.data(), key.size() - 1},
        {"alg none", b64url("{\"alg\":\"none\"}") + "." + RFC_PAYLOAD + ".", key.data(),
         key.size()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        Jwt::Jwt token;
        if (!token.load(c.text)) {
            continue; // refused already at load: just as good
        }
        EXPECT_FALSE(token.attemptVerify(c.key, c.keyLength));
        EXPECT_FALSE(token.isVerified());
    }
    // A tampered RSA token.
    RSA* rsa = rfcPublicKey();
    Jwt::Jwt rs;
    ASSERT_TRUE(rs.load(replaceAt(RS256_TOKEN, RS256_TOKEN.find('.') + 7)));
    EXPECT_FALSE(rs.attemptVerify(rsa));
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    RSA_free(rsa);
#pragma GCC diagnostic pop
}

TEST(JwtLoad, MalformedTokensAreRefusedWithoutClaims)
{
    const std::string header = b64url("{\"alg\":\"HS256\"}");
    const std::string claims = b64url("{\"iss\":\"x\"}");
    struct Case
    {
        const char* title;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"no dot", header},
        {"header not base64", "e$J." + claims + ".AAAA"},
        {"header not JSON", b64url("{\"alg\":") + "." + claims + ".AAAA"},
        {"header without alg", b64url("{\"typ\":\"JWT\"}") + "." + claims + ".AAAA"},
        {"alg not a string", b64url("{\"alg\":256}") + "." + claims + ".AAAA"},
        {"alg unknown", b64url("{\"alg\":\"HS257\"}") + "." + claims + ".AAAA"},
        {"alg differs in case", b64url("{\"alg\":\"hs256\"}") + "." + claims + ".AAAA"},
        {"payload not base64", header + ".e*J.AAAA"},
        {"payload not JSON", header + "." + b64url("{\"iss\":") + ".AAAA"},
        {"payload an array", header + "." + b64url("[1,2]") + ".AAAA"},
        {"signature not base64", header + "." + claims + ".AA+A"},
        {"three dots", header + "." + claims + ".AAAA.AAAA"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        // An exact-size heap copy lets the sanitizer catch any read past the length.
        std::unique_ptr<char[]> exact(new char[c.text.size() + 1]);
        c.text.copy(exact.get(), c.text.size());
        Jwt::Jwt token;
        EXPECT_FALSE(token.load(exact.get(), c.text.size()));
        EXPECT_EQ("", token.getIssuer());
        EXPECT_FALSE(token.attemptVerify(reinterpret_cast<const unsigned char*>("k"), 1));
    }

    // One "." only: a token with an empty signature, which no key verifies.
    Jwt::Jwt unsigned_;
    ASSERT_TRUE(unsigned_.load(header + "." + claims));
    EXPECT_EQ(Jwt::Jwt::JWS_ALGORITHM_HS256, unsigned_.getAlgorithm());
    EXPECT_EQ("x", unsigned_.getIssuer());
    EXPECT_FALSE(unsigned_.attemptVerify(reinterpret_cast<const unsigned char*>("k"), 1));

    // A recognised algorithm that is not implemented loads but never verifies.
    Jwt::Jwt es;
    ASSERT_TRUE(es.load(b64url("{\"alg\":\"ES256\"}") + "." + claims + ".AAAA"));
    EXPECT_EQ(Jwt::Jwt::JWS_ALGORITHM_ES256, es.getAlgorithm());
    EXPECT_FALSE(es.attemptVerify(reinterpret_cast<const unsigned char*>("k"), 1));
    EXPECT_FALSE(es.attemptVerifyWithBundledCertificate());
}

TEST(JwtClaims, SetAndGetByTypeAndSignatureInvalidation)
{
    Jwt::Jwt token;
    token.setIssuer("issuer");
    token.setSubject("user@example.com");
    token.setExpiration(2000000000);
    token.setNotBefore(1000);
    token.setIssuedAt(1005);
    token.setGenericParameter("admin", true);
    token.setGenericParameter("guest", false);
    token.setGenericParameter("name", "literal, not a bool");
    token.setGenericParameter("roles", std::vector<std::string>{"a", "b"});
    token.setGenericParameter("expAsText", "2000000000");
    token.setIssuer("issuer2"); // replaces, not duplicates

    EXPECT_EQ("issuer2", token.getIssuer());
    EXPECT_EQ("user@example.com", token.getSubject());
    EXPECT_EQ(2000000000, token.getExpiration());
    EXPECT_EQ(1000, token.getNotBefore());
    EXPECT_EQ(1005, token.getIssuedAt());
    EXPECT_TRUE(token.getGenericBoolParameter("admin"));
    EXPECT_FALSE(token.getGenericBoolParameter("guest"));
    EXPECT_FALSE(token.getGenericBoolParameter("missing"));
    EXPECT_EQ("literal, not a bool", token.getGenericStringParameter("name"));
    EXPECT_EQ(0, token.getGenericIntParameter("expAsText"));
    EXPECT_EQ("", token.getGenericStringParameter("admin"));

    // Algorithm none: each write re-serialises, so a changed claim shows at once.
    std::string first = written(token);
    EXPECT_EQ(std::string::npos, first.find('.', first.find('.') + 1)) << "no signature part";
    token.setExpiration(5);
    std::string second = written(token);
    EXPECT_NE(first, second);
    Jwt::Jwt reread;
    ASSERT_TRUE(reread.load(second));
    EXPECT_EQ(5, reread.getExpiration());
    EXPECT_EQ("issuer2", reread.getIssuer());

    // Signed: a later claim change invalidates, and writing it then is a programming error.
    const unsigned char key[] = "secret";
    token.sign(key, 6, 256);
    EXPECT_TRUE(token.isVerified());
    token.setExpiration(6);
    EXPECT_FALSE(token.isVerified());
    int status = zvtest::runInChild([&] { written(token); });
    EXPECT_TRUE(WIFSIGNALED(status)) << "status " << status;

    // An unsupported bit count changes nothing.
    Jwt::Jwt plain;
    plain.setIssuer("x");
    plain.sign(key, 6, 128);
    EXPECT_EQ(Jwt::Jwt::JWS_ALGORITHM_NONE, plain.getAlgorithm());
    EXPECT_FALSE(plain.isVerified());
}

TEST(JwtClaims, CheckTimeJudgesExpiryAndNotBefore)
{
    struct Case
    {
        const char* title;
        long long exp, nbf, now;
        int leeway;
        Jwt::Jwt::TIME_STATUS expected;
    } cases[] = {
        {"inside", 2000, 1000, 1500, 0, Jwt::Jwt::TIME_STATUS_VALID},
        {"at expiry", 2000, 1000, 2000, 0, Jwt::Jwt::TIME_STATUS_EXPIRED},
        {"after expiry within leeway", 2000, 1000, 2005, 10, Jwt::Jwt::TIME_STATUS_VALID},
        {"long after expiry", 2000, 1000, 9000, 10, Jwt::Jwt::TIME_STATUS_EXPIRED},
        {"before not-before", 2000, 1000, 900, 10, Jwt::Jwt::TIME_STATUS_NOT_YET_VALID},
        {"at not-before", 2000, 1000, 1000, 0, Jwt::Jwt::TIME_STATUS_VALID},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        Jwt::Jwt token;
        token.setExpiration(int(c.exp));
        token.setNotBefore(int(c.nbf));
        EXPECT_EQ(c.expected, token.checkTime(c.now, c.leeway));
    }
    Jwt::Jwt none;
    none.setIssuer("x");
    EXPECT_EQ(Jwt::Jwt::TIME_STATUS_VALID, none.checkTime(1LL << 40, 0));
}

TEST(JwtEncoding, LongPayloadsStayOneBase64UrlText)
{
    // writeBase64 works in pieces; a text longer than one piece must join without padding.
    Jwt::Jwt token;
    token.setGenericParameter("long", std::string(1000, 'q'));
    std::string text = written(token);
    EXPECT_EQ(std::string::npos, text.find('='));
    Jwt::Jwt reread;
    ASSERT_TRUE(reread.load(text));
    EXPECT_EQ(std::string(1000, 'q'), reread.getGenericStringParameter("long"));

    cJSON* counted = cJSON_CreateStringLen("abcdef", 3);
    EXPECT_STREQ("abc", counted->valuestring);
    cJSON_Delete(counted);
}

// Keys and certificates made with the openssl tool in a temporary folder.
class JwtKeys : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_dir = new zvtest::TempDir();
        const std::string d = s_dir->path();
        const std::string script =
            "cd " + d +
            " && openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 "
            "-subj /CN=TokenTestCA -addext basicConstraints=critical,CA:TRUE "
            "-addext keyUsage=keyCertSign,cRLSign"
            " && openssl req -newkey rsa:2048 -nodes -keyout signer.key -out signer.csr "
            "-subj /CN=signer"
            " && openssl x509 -req -in signer.csr -CA ca.pem -CAkey ca.key -CAcreateserial "
            "-out signer.pem -days 2"
            " && openssl pkcs12 -export -inkey signer.key -in signer.pem -certfile ca.pem "
            "-passout pass:bundlepass -out bundle.p12"
            " && openssl rsa -in signer.key -pubout -out signer.pub"
            " && openssl req -x509 -newkey rsa:2048 -nodes -keyout other.key -out other.pem "
            "-days 2 -subj /CN=other >/dev/null 2>&1";
        s_ready = system(("(" + script + ") >/dev/null 2>&1").c_str()) == 0;
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }
    void SetUp() override
    {
        if (!s_ready) {
            GTEST_SKIP() << "openssl tool not available";
        }
    }
    static EVP_PKEY* privateKey(const char* name)
    {
        FILE* f = fopen(s_dir->file(name).c_str(), "r");
        EVP_PKEY* key = f ? PEM_read_PrivateKey(f, nullptr, nullptr, nullptr) : nullptr;
        if (f) {
            fclose(f);
        }
        return key;
    }
    static X509* certificate(const char* name)
    {
        FILE* f = fopen(s_dir->file(name).c_str(), "r");
        X509* cert = f ? PEM_read_X509(f, nullptr, nullptr, nullptr) : nullptr;
        if (f) {
            fclose(f);
        }
        return cert;
    }
    // Runs a Python JWT snippet with the key folder as working directory.
    static std::string py(const std::string& code)
    {
        s_dir->write("snippet.py", "import jwt, sys, time\n" + code);
        return run("cd " + s_dir->path() + " && " + zvtest::python() + " snippet.py 2>&1");
    }

    static zvtest::TempDir* s_dir;
    static bool s_ready;
};
zvtest::TempDir* JwtKeys::s_dir = nullptr;
bool JwtKeys::s_ready = false;

TEST_F(JwtKeys, TokensInteroperateWithPythonJwtBothWays)
{
    if (py("print(jwt.__version__)").rfind("exit", 0) == 0) {
        GTEST_SKIP() << "Python JWT library not available";
    }
    EVP_PKEY* key = privateKey("signer.key");
    ASSERT_NE(nullptr, key);
    const std::string secret = "a shared secret of some length";
    const auto* secretBytes = reinterpret_cast<const unsigned char*>(secret.data());
    // Each round reads the clock afresh and its tokens live an hour: on a loaded machine a round
    // of Python runs can take minutes, and the exchange, not the expiry, is under test here.
    for (unsigned bits : {256u, 384u, 512u}) {
        for (bool rsa : {false, true}) {
            SCOPED_TRACE(std::string(rsa ? "RS" : "HS") + std::to_string(bits));
            const long now = long(time(nullptr));
            const std::string alg = std::string(rsa ? "RS" : "HS") + std::to_string(bits);
            const std::string keyExpr = rsa ? "open('signer.pub').read()" : "'" + secret + "'";
            const std::string signKeyExpr = rsa ? "open('signer.key').read()" : "'" + secret + "'";

            // Ours to theirs.
            Jwt::Jwt ours;
            ours.setIssuer("ours");
            ours.setGenericParameter("n", int(bits));
            ours.setExpiration(int(now + 3600));
            if (rsa) {
                ours.sign(key, bits);
            } else {
                ours.sign(secretBytes, secret.size(), bits);
            }
            ASSERT_TRUE(ours.isVerified());
            EXPECT_EQ(alg, Jwt::Jwt::algorithmToString(ours.getAlgorithm()));
            std::string text = written(ours);
            EXPECT_EQ("ours " + std::to_string(bits),
                      py("c = jwt.decode('" + text + "', " + keyExpr + ", algorithms=['" + alg +
                         "'])\nprint(c['iss'], c['n'])"));

            // Theirs to ours.
            std::string theirs =
                py("print(jwt.encode({'iss': 'theirs', 'exp': int(time.time()) + 3600}, " +
                   signKeyExpr + ", algorithm='" + alg + "'))");
            Jwt::Jwt loaded;
            ASSERT_TRUE(loaded.load(theirs)) << theirs;
            EXPECT_EQ(alg, Jwt::Jwt::algorithmToString(loaded.getAlgorithm()));
            X509* cert = certificate("signer.pem");
            EXPECT_TRUE(rsa ? loaded.attemptVerify(cert)
                            : loaded.attemptVerify(secretBytes, secret.size()));
            X509_free(cert);
            EXPECT_EQ("theirs", loaded.getIssuer());
            EXPECT_EQ(Jwt::Jwt::TIME_STATUS_VALID, loaded.checkTime(now, 0));
        }
    }

    // Python's expired token: the signature is sound, the time check refuses it; and Python
    // refuses an expired token of ours.
    std::string expired =
        py("print(jwt.encode({'exp': 1000}, '" + secret + "', algorithm='HS256'))");
    Jwt::Jwt old;
    ASSERT_TRUE(old.load(expired));
    EXPECT_TRUE(old.attemptVerify(secretBytes, secret.size()));
    EXPECT_EQ(Jwt::Jwt::TIME_STATUS_EXPIRED, old.checkTime(long(time(nullptr)), 30));
    Jwt::Jwt ourOld;
    ourOld.setExpiration(1000);
    ourOld.sign(secretBytes, secret.size(), 256);
    EXPECT_EQ("ExpiredSignatureError",
              py("try:\n jwt.decode('" + written(ourOld) + "', '" + secret +
                 "', algorithms=['HS256'])\nexcept Exception as e:\n print(type(e).__name__)"));
    EVP_PKEY_free(key);
}

TEST_F(JwtKeys, BundledChainIsTrustedOnlyWhenItValidates)
{
    FILE* f = fopen(s_dir->file("bundle.p12").c_str(), "rb");
    ASSERT_NE(nullptr, f);
    PKCS12* bundle = d2i_PKCS12_fp(f, nullptr);
    fclose(f);
    ASSERT_NE(nullptr, bundle);

    Jwt::Jwt signer;
    signer.setSubject("device");
    EXPECT_FALSE(signer.bundleAndSign(bundle, "wrong password", 256));
    ASSERT_TRUE(signer.bundleAndSign(bundle, "bundlepass", 256));
    PKCS12_free(bundle);
    EXPECT_EQ(Jwt::Jwt::JWS_ALGORITHM_RS256, signer.getAlgorithm());
    Jwt::X509Chain chain = signer.getX509CertificateChain();
    ASSERT_NE(nullptr, chain.getCertificate());
    EXPECT_EQ(1u, chain.getChain().size());
    std::string text = written(signer);

    X509* ca = certificate("ca.pem");
    X509* other = certificate("other.pem");
    X509_STORE* trusted = X509_STORE_new();
    X509_STORE_add_cert(trusted, ca);
    X509_STORE* untrusted = X509_STORE_new();
    X509_STORE_add_cert(untrusted, other);

    Jwt::Jwt loaded;
    ASSERT_TRUE(loaded.load(text));
    EXPECT_EQ(0,
              X509_cmp(chain.getCertificate(), loaded.getX509CertificateChain().getCertificate()));
    EXPECT_FALSE(loaded.attemptVerifyWithBundledCertificate(untrusted));
    EXPECT_FALSE(loaded.attemptVerifyWithBundledCertificate()); // system roots: not ours
    EXPECT_TRUE(loaded.attemptVerifyWithBundledCertificate(trusted));
    EXPECT_TRUE(loaded.isVerified());
    EXPECT_EQ("device", loaded.getSubject());

    // A chain that validates does not rescue a changed payload.
    std::string header = text.substr(0, text.find('.'));
    std::string tamperedPayload = b64url("{\"sub\":\"admin\"}");
    Jwt::Jwt tampered;
    ASSERT_TRUE(tampered.load(header + "." + tamperedPayload + text.substr(text.rfind('.'))));
    EXPECT_FALSE(tampered.attemptVerifyWithBundledCertificate(trusted));

    // Elements of "x5c" that are not strings or not certificates are skipped in order.
    unsigned char* der = nullptr;
    int length = i2d_X509(ca, &der);
    std::string caText = writeBase64ByteArray(der, length, false);
    OPENSSL_free(der);
    der = nullptr;
    length = i2d_X509(other, &der);
    std::string otherText = writeBase64ByteArray(der, length, false);
    OPENSSL_free(der);
    Jwt::Jwt mixed;
    ASSERT_TRUE(mixed.load(b64url("{\"alg\":\"RS256\",\"x5c\":[5,\"bm90IGEgY2VydA==\",\"" + caText +
                                  "\",\"!!\",\"" + otherText + "\"]}") +
                           "." + b64url("{}") + ".AAAA"));
    Jwt::X509Chain mixedChain = mixed.getX509CertificateChain();
    EXPECT_EQ(0, X509_cmp(ca, mixedChain.getCertificate()));
    ASSERT_EQ(1u, mixedChain.getChain().size());
    EXPECT_EQ(0, X509_cmp(other, mixedChain.getChain()[0]));

    // Copies share certificates with their own references.
    Jwt::X509Chain copy(mixedChain);
    Jwt::X509Chain assigned;
    assigned = copy;
    assigned = assigned;
    struct Counter : Jwt::X509Enumerator
    {
        unsigned seen = 0;
        void certificate(X509*) override { ++seen; }
    } counter;
    EXPECT_EQ(1u, assigned.enumerateChain(&counter));
    EXPECT_EQ(1u, counter.seen);
    mixedChain.clear();
    EXPECT_EQ(nullptr, mixedChain.getCertificate());
    EXPECT_EQ(0, X509_cmp(ca, assigned.getCertificate()));

    X509_STORE_free(trusted);
    X509_STORE_free(untrusted);
    X509_free(ca);
    X509_free(other);
}

} // namespace
