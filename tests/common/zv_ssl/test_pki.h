// A small certificate authority for the TLS tests: a root made at construction and leaf
// certificates minted on request (names, validity, issuer), written as PEM into a folder.
#pragma once

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <vector>

// Tables of cases list only the option fields they need.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace zvtest {

struct LeafOptions
{
    std::string commonName;               // empty: the subject has no common name
    std::vector<std::string> dnsNames;    // raw bytes, so an embedded NUL can be made
    std::vector<std::string> ipAddresses; // text form
    std::vector<std::string> xmppAddresses;
    long notBeforeSeconds = -3600; // relative to now
    long notAfterSeconds = 30L * 24 * 3600;
    bool selfSigned = false;
    std::string ocspUrl; // Authority Information Access, when given
};

struct Minted
{
    std::string certificatePath;
    std::string keyPath;
    std::string serialHex;       // upper-case hexadecimal, as an OCSP index file writes it
    std::string subject;         // "/CN=..." one-line form
    std::string notAfter;        // YYMMDDHHMMSSZ
    X509* certificate = nullptr; // owned by the TestPki
};

class TestPki
{
public:
    explicit TestPki(const std::string& folder) : m_folder(folder)
    {
        m_caKey = EVP_EC_gen("P-256");
        m_ca = X509_new();
        setSerial(m_ca);
        X509_set_version(m_ca, X509_VERSION_3);
        X509_gmtime_adj(X509_getm_notBefore(m_ca), -24 * 3600);
        X509_gmtime_adj(X509_getm_notAfter(m_ca), 60L * 24 * 3600);
        X509_NAME_add_entry_by_txt(X509_get_subject_name(m_ca), "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("Test Root CA"), -1, -1,
                                   0);
        X509_set_issuer_name(m_ca, X509_get_subject_name(m_ca));
        X509_set_pubkey(m_ca, m_caKey);
        addExtension(m_ca, m_ca, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(m_ca, m_ca, NID_key_usage, "critical,keyCertSign,cRLSign,digitalSignature");
        addExtension(m_ca, m_ca, NID_subject_key_identifier, "hash");
        X509_sign(m_ca, m_caKey, EVP_sha256());
        writeCertificate(caPath(), m_ca);
        writeKey(caKeyPath(), m_caKey);
    }

    ~TestPki()
    {
        for (Minted& m : m_minted)
            X509_free(m.certificate);
        X509_free(m_ca);
        EVP_PKEY_free(m_caKey);
    }

    std::string caPath() const { return m_folder + "/ca.crt"; }
    std::string caKeyPath() const { return m_folder + "/ca.key"; }
    X509* ca() const { return m_ca; }
    EVP_PKEY* caKey() const { return m_caKey; }

    const Minted& mint(const std::string& name, const LeafOptions& options)
    {
        EVP_PKEY* key = EVP_EC_gen("P-256");
        X509* cert = X509_new();
        X509_set_version(cert, X509_VERSION_3);
        std::string serial = setSerial(cert);
        X509_gmtime_adj(X509_getm_notBefore(cert), options.notBeforeSeconds);
        X509_gmtime_adj(X509_getm_notAfter(cert), options.notAfterSeconds);
        X509_NAME* subject = X509_get_subject_name(cert);
        if (!options.commonName.empty())
            X509_NAME_add_entry_by_txt(
                subject, "CN", MBSTRING_ASC,
                reinterpret_cast<const unsigned char*>(options.commonName.c_str()), -1, -1, 0);
        else
            X509_NAME_add_entry_by_txt(subject, "O", MBSTRING_ASC,
                                       reinterpret_cast<const unsigned char*>("No Name Ltd"), -1,
                                       -1, 0);
        X509* issuer = options.selfSigned ? cert : m_ca;
        EVP_PKEY* issuerKey = options.selfSigned ? key : m_caKey;
        X509_set_issuer_name(cert, X509_get_subject_name(issuer));
        X509_set_pubkey(cert, key);
        addSubjectAltName(cert, options);
        addExtension(issuer, cert, NID_ext_key_usage, "serverAuth");
        if (!options.ocspUrl.empty())
            addExtension(issuer, cert, NID_info_access, ("OCSP;URI:" + options.ocspUrl).c_str());
        X509_sign(cert, issuerKey, EVP_sha256());

        Minted m;
        m.certificatePath = m_folder + "/" + name + ".crt";
        m.keyPath = m_folder + "/" + name + ".key";
        m.serialHex = serial;
        char line[256];
        X509_NAME_oneline(subject, line, sizeof line);
        m.subject = line;
        const ASN1_TIME* notAfter = X509_get0_notAfter(cert);
        ASN1_TIME* utc = ASN1_TIME_to_generalizedtime(notAfter, nullptr);
        m.notAfter = std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(utc)) + 2);
        ASN1_GENERALIZEDTIME_free(utc);
        m.certificate = cert;
        writeCertificate(m.certificatePath, cert);
        writeKey(m.keyPath, key);
        EVP_PKEY_free(key);
        m_minted.push_back(m);
        return m_minted.back();
    }

private:
    static std::string setSerial(X509* cert)
    {
        unsigned char bytes[8];
        RAND_bytes(bytes, sizeof bytes);
        bytes[0] = (bytes[0] & 0x3F) | 0x10; // positive, no leading zero octet
        BIGNUM* bn = BN_bin2bn(bytes, sizeof bytes, nullptr);
        BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert));
        char* hex = BN_bn2hex(bn);
        std::string out(hex);
        OPENSSL_free(hex);
        BN_free(bn);
        return out;
    }

    static void addExtension(X509* issuer, X509* cert, int nid, const char* value)
    {
        X509V3_CTX ctx;
        X509V3_set_ctx_nodb(&ctx);
        X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
        X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
        X509_add_ext(cert, ext, -1);
        X509_EXTENSION_free(ext);
    }

    static void addSubjectAltName(X509* cert, const LeafOptions& options)
    {
        if (options.dnsNames.empty() && options.ipAddresses.empty() &&
            options.xmppAddresses.empty())
            return;
        GENERAL_NAMES* names = sk_GENERAL_NAME_new_null();
        for (const std::string& dns : options.dnsNames) {
            GENERAL_NAME* name = GENERAL_NAME_new();
            ASN1_IA5STRING* text = ASN1_IA5STRING_new();
            ASN1_STRING_set(text, dns.data(), int(dns.size()));
            GENERAL_NAME_set0_value(name, GEN_DNS, text);
            sk_GENERAL_NAME_push(names, name);
        }
        for (const std::string& ip : options.ipAddresses) {
            GENERAL_NAME* name = GENERAL_NAME_new();
            GENERAL_NAME_set0_value(name, GEN_IPADD, a2i_IPADDRESS(ip.c_str()));
            sk_GENERAL_NAME_push(names, name);
        }
        for (const std::string& jid : options.xmppAddresses) {
            GENERAL_NAME* name = GENERAL_NAME_new();
            ASN1_TYPE* value = ASN1_TYPE_new();
            ASN1_UTF8STRING* text = ASN1_UTF8STRING_new();
            ASN1_STRING_set(text, jid.data(), int(jid.size()));
            ASN1_TYPE_set(value, V_ASN1_UTF8STRING, text);
            GENERAL_NAME_set0_othername(name, OBJ_nid2obj(NID_XmppAddr), value);
            sk_GENERAL_NAME_push(names, name);
        }
        X509_add1_ext_i2d(cert, NID_subject_alt_name, names, 0, X509V3_ADD_DEFAULT);
        sk_GENERAL_NAME_pop_free(names, GENERAL_NAME_free);
    }

    static void writeCertificate(const std::string& path, X509* cert)
    {
        FILE* f = std::fopen(path.c_str(), "w");
        PEM_write_X509(f, cert);
        std::fclose(f);
    }

    static void writeKey(const std::string& path, EVP_PKEY* key)
    {
        FILE* f = std::fopen(path.c_str(), "w");
        PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
        std::fclose(f);
    }

    std::string m_folder;
    EVP_PKEY* m_caKey = nullptr;
    X509* m_ca = nullptr;
    std::deque<Minted> m_minted; // references handed out stay valid
};

} // namespace zvtest
