// Chain and host-name validation of a server certificate.
#include "common/zv_ssl/ssl_validate.h"

#include "common/zv_ssl/ssl_internal.h"

#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <cassert>
#include <cctype>
#include <cstring>
#include <string>

namespace Ssl {
namespace {

struct ErrorStatus
{
    int error;
    certificateStatus status;
};

// X509_verify_cert's reasons, mapped onto the statuses the user interface explains.
const ErrorStatus kErrorStatuses[] = {
    {X509_V_OK, CERTIFICATE_STATUS_OK},
    {X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT, CERTIFICATE_STATUS_SELF_SIGNED},
    {X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT, CERTIFICATE_STATUS_UNABLE_TO_GET_ISSUER_CERTIFICATE},
    {X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY, CERTIFICATE_STATUS_CA_NOT_FOUND},
    {X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN, CERTIFICATE_STATUS_UNTRUSTED},
    {X509_V_ERR_UNABLE_TO_DECRYPT_CERT_SIGNATURE,
     CERTIFICATE_STATUS_UNABLE_TO_DECRYPT_CERT_SIGNATURE},
    {X509_V_ERR_UNABLE_TO_DECODE_ISSUER_PUBLIC_KEY,
     CERTIFICATE_STATUS_UNABLE_TO_DECODE_ISSUER_PUBLIC_KEY},
    {X509_V_ERR_CERT_SIGNATURE_FAILURE, CERTIFICATE_STATUS_SIGNATURE_FAILED},
    {X509_V_ERR_CERT_HAS_EXPIRED, CERTIFICATE_STATUS_EXPIRED},
    {X509_V_ERR_CERT_NOT_YET_VALID, CERTIFICATE_STATUS_NOT_YET_VALID},
    {X509_V_ERR_ERROR_IN_CERT_NOT_BEFORE_FIELD, CERTIFICATE_STATUS_NOT_BEFORE_ERROR},
    {X509_V_ERR_ERROR_IN_CERT_NOT_AFTER_FIELD, CERTIFICATE_STATUS_NOT_AFTER_ERROR},
    {X509_V_ERR_PATH_LENGTH_EXCEEDED, CERTIFICATE_STATUS_INVALID_CHAIN},
    {X509_V_ERR_INVALID_PURPOSE, CERTIFICATE_STATUS_INVALID_PURPOSE},
    {X509_V_ERR_INVALID_CA, CERTIFICATE_STATUS_INVALID_CA},
    {X509_V_ERR_CERT_REJECTED, CERTIFICATE_STATUS_REJECTED},
    {X509_V_ERR_CERT_REVOKED, CERTIFICATE_STATUS_REJECTED},
    {X509_V_ERR_CERT_UNTRUSTED, CERTIFICATE_STATUS_UNTRUSTED},
    {X509_V_ERR_CERT_CHAIN_TOO_LONG, CERTIFICATE_STATUS_CHAIN_TOO_LONG},
    {X509_V_ERR_EE_KEY_TOO_SMALL, CERTIFICATE_STATUS_TOO_WEAK},
    {X509_V_ERR_CA_KEY_TOO_SMALL, CERTIFICATE_STATUS_TOO_WEAK},
    {X509_V_ERR_CA_MD_TOO_WEAK, CERTIFICATE_STATUS_TOO_WEAK},
};

certificateStatus statusForError(int error)
{
    for (const ErrorStatus& entry : kErrorStatuses)
        if (entry.error == error)
            return entry.status;
    return CERTIFICATE_STATUS_OTHER_REASON;
}

// securityLevel is the one the handshake verified at: a fresh store context has none, and would
// pass keys and digests that the handshake itself found too weak.
certificateStatus validateWithStore(X509* certificate, STACK_OF(X509) * chain, X509_STORE* store,
                                    int securityLevel)
{
    X509_STORE_CTX* ctx = X509_STORE_CTX_new();
    assert(ctx);
    certificateStatus status = CERTIFICATE_STATUS_STORE_ERROR;
    if (X509_STORE_CTX_init(ctx, store, certificate, chain) == 1) {
        X509_VERIFY_PARAM_set_auth_level(X509_STORE_CTX_get0_param(ctx), securityLevel);
        status = validate_certificate(ctx);
    }
    X509_STORE_CTX_free(ctx);
    ERR_clear_error();
    return status;
}

// The server's certificate (the caller frees it), or null. A handshake that enforced
// verification (VERIFY_FLAG_ENFORCE) and failed on the chain never took the certificate as the
// peer's, but the chain the server sent, which on the client side starts with it, is kept: the
// certificate is judged from there, so the answer is the same whatever the flags.
X509* serverCertificate(SSL* ssl)
{
    X509* certificate = SSL_get1_peer_certificate(ssl);
    if (certificate != nullptr || SSL_is_server(ssl))
        return certificate;
    STACK_OF(X509)* sent = SSL_get_peer_cert_chain(ssl);
    if (sent == nullptr || sk_X509_num(sent) == 0)
        return nullptr;
    certificate = sk_X509_value(sent, 0);
    X509_up_ref(certificate);
    return certificate;
}

// An IPv4 or IPv6 literal (an IPv6 literal may carry a "%zone" suffix).
struct AddressLiteral
{
    bool isAddress = false;
    bool hasZone = false;
    int length = 0; // 4 or 16 octets
    unsigned char octets[16] = {};
};

AddressLiteral parseAddressLiteral(const char* text)
{
    AddressLiteral address;
    if (inet_pton(AF_INET, text, address.octets) == 1) {
        address.isAddress = true;
        address.length = 4;
        return address;
    }
    std::string host(text);
    size_t zone = host.find('%');
    if (zone != std::string::npos)
        host.resize(zone);
    if (inet_pton(AF_INET6, host.c_str(), address.octets) == 1) {
        address.isAddress = true;
        address.hasZone = zone != std::string::npos;
        address.length = 16;
    }
    return address;
}

std::string withoutTrailingDot(const char* text)
{
    std::string out(text);
    if (!out.empty() && out.back() == '.')
        out.pop_back();
    return out;
}

bool isWildcardPattern(const char* hostName, const char* pattern)
{
    if (pattern[0] != '*' || parseAddressLiteral(hostName).isAddress)
        return false;
    const char* firstDot = std::strchr(pattern, '.');
    return firstDot != nullptr && std::strchr(firstDot + 1, '.') != nullptr;
}

// The "*" stands for characters of the first label only (RFC 6125 section 6.4.3).
bool matchWildcard(const char* hostName, const char* pattern)
{
    std::string host = withoutTrailingDot(hostName);
    std::string suffix = withoutTrailingDot(pattern + 1);
    if (host.size() < suffix.size())
        return false;
    size_t start = host.size() - suffix.size();
    for (size_t i = 0; i < suffix.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(host[start + i])) !=
            std::toupper(static_cast<unsigned char>(suffix[i])))
            return false;
    size_t firstDot = host.find('.');
    return firstDot != std::string::npos && firstDot >= start;
}

// The bytes of an ASN.1 string as text, or false when it is empty or holds a NUL.
bool stringValue(const ASN1_STRING* value, std::string& out)
{
    const unsigned char* data = ASN1_STRING_get0_data(value);
    int length = ASN1_STRING_length(value);
    if (data == nullptr || length <= 0 || std::memchr(data, 0, size_t(length)) != nullptr)
        return false;
    out.assign(reinterpret_cast<const char*>(data), size_t(length));
    return true;
}

// RFC 6120 section 13.7.1.4: an XMPP address as an otherName of type id-on-xmppAddr.
bool xmppAddressStep(const char* hostName, const GENERAL_NAMES* names,
                     hostnameValidationResult& result)
{
    for (int i = 0; i < sk_GENERAL_NAME_num(names); ++i) {
        const GENERAL_NAME* name = sk_GENERAL_NAME_value(names, i);
        if (name->type != GEN_OTHERNAME || OBJ_obj2nid(name->d.otherName->type_id) != NID_XmppAddr)
            continue;
        const ASN1_TYPE* value = name->d.otherName->value;
        if (value == nullptr || value->type != V_ASN1_UTF8STRING)
            continue;
        std::string text;
        if (!stringValue(value->value.utf8string, text)) {
            result = HOSTNAME_VALIDATION_MALFORMED_CERTIFICATE;
            return true;
        }
        if (matchHostnamePattern(hostName, text.c_str())) {
            result = HOSTNAME_VALIDATION_OK;
            return true;
        }
    }
    return false;
}

hostnameValidationResult dnsNameStep(const char* hostName, const GENERAL_NAMES* names)
{
    for (int i = 0; i < sk_GENERAL_NAME_num(names); ++i) {
        const GENERAL_NAME* name = sk_GENERAL_NAME_value(names, i);
        if (name->type != GEN_DNS)
            continue;
        const ASN1_STRING* value = name->d.dNSName;
        int length = ASN1_STRING_length(value);
        const unsigned char* data = ASN1_STRING_get0_data(value);
        if (length > 0 && std::memchr(data, 0, size_t(length)) != nullptr)
            return HOSTNAME_VALIDATION_MALFORMED_CERTIFICATE;
        std::string text(reinterpret_cast<const char*>(data), length > 0 ? size_t(length) : 0);
        if (matchHostnamePattern(hostName, text.c_str()))
            return HOSTNAME_VALIDATION_OK;
    }
    return HOSTNAME_VALIDATION_NOT_FOUND;
}

hostnameValidationResult addressStep(const AddressLiteral& address, const GENERAL_NAMES* names)
{
    if (address.hasZone)
        return HOSTNAME_VALIDATION_NOT_FOUND;
    for (int i = 0; i < sk_GENERAL_NAME_num(names); ++i) {
        const GENERAL_NAME* name = sk_GENERAL_NAME_value(names, i);
        if (name->type != GEN_IPADD)
            continue;
        const ASN1_OCTET_STRING* value = name->d.iPAddress;
        if (ASN1_STRING_length(value) == address.length &&
            std::memcmp(ASN1_STRING_get0_data(value), address.octets, size_t(address.length)) == 0)
            return HOSTNAME_VALIDATION_OK;
    }
    return HOSTNAME_VALIDATION_NOT_FOUND;
}

} // namespace

certificateStatus validate_peer_certificate(ssl_st* ssl)
{
    X509* certificate = ssl != nullptr ? serverCertificate(ssl) : nullptr;
    if (certificate == nullptr)
        return CERTIFICATE_STATUS_NO_CERT;
    // Revocation has no status of its own: its issuer's refusal is the nearest.
    if (detail::revokedByStaple(ssl)) {
        X509_free(certificate);
        return CERTIFICATE_STATUS_REJECTED;
    }
    certificateStatus status;
    if (X509_check_issued(certificate, certificate) == X509_V_OK) {
        status = CERTIFICATE_STATUS_SELF_SIGNED;
    } else {
        X509_STORE* store = SSL_CTX_get_cert_store(SSL_get_SSL_CTX(ssl));
        status = store == nullptr ? CERTIFICATE_STATUS_NO_STORE
                                  : validateWithStore(certificate, SSL_get_peer_cert_chain(ssl),
                                                      store, SSL_get_security_level(ssl));
    }
    X509_free(certificate);
    return status;
}

certificateStatus validate_certificate(x509_st* certificate, const std::vector<x509_st*>& chain,
                                       ssl_ctx_st* context)
{
    if (certificate == nullptr)
        return CERTIFICATE_STATUS_NO_CERT;
    SSL_CTX* owner = context != nullptr ? context : defaultContext();
    X509_STORE* store = owner != nullptr ? SSL_CTX_get_cert_store(owner) : nullptr;
    if (store == nullptr)
        return CERTIFICATE_STATUS_NO_STORE;
    STACK_OF(X509)* untrusted = sk_X509_new_null();
    if (untrusted == nullptr)
        return CERTIFICATE_STATUS_STORE_ERROR;
    for (X509* member : chain)
        if (member != nullptr)
            sk_X509_push(untrusted, member);
    certificateStatus status =
        validateWithStore(certificate, untrusted, store, SSL_CTX_get_security_level(owner));
    sk_X509_free(untrusted);
    return status;
}

certificateStatus validate_certificate(x509_store_ctx_st* storeContext)
{
    STACK_OF(X509)* untrusted = X509_STORE_CTX_get0_untrusted(storeContext);
    detail::print("chain length is %d\n", untrusted != nullptr ? sk_X509_num(untrusted) : 0);
    // The TLS server purpose; the host name is matched separately.
    X509_STORE_CTX_set_purpose(storeContext, X509_PURPOSE_SSL_SERVER);
    detail::print("will evaluate trust object\n");
    int rc = X509_verify_cert(storeContext);
    int error = rc == 1 ? X509_V_OK : X509_STORE_CTX_get_error(storeContext);
    detail::print("did evaluate trust object %d\n", error);
    if (rc != 1 && error == X509_V_OK)
        return CERTIFICATE_STATUS_UNTRUSTED;
    return statusForError(error);
}

hostnameValidationResult validate_remote_hostname(const char* hostName, ssl_st* ssl,
                                                  bool checkXmppAddress)
{
    if (hostName == nullptr || ssl == nullptr)
        return HOSTNAME_VALIDATION_CERTIFICATE_ERROR;
    X509* certificate = serverCertificate(ssl);
    if (certificate == nullptr)
        return HOSTNAME_VALIDATION_CERTIFICATE_ERROR;
    hostnameValidationResult result =
        validate_certificate_hostname(hostName, certificate, checkXmppAddress);
    X509_free(certificate);
    return result;
}

hostnameValidationResult validate_certificate_hostname(const char* hostName, x509_st* certificate,
                                                       bool checkXmppAddress)
{
    if (hostName == nullptr || certificate == nullptr)
        return HOSTNAME_VALIDATION_CERTIFICATE_ERROR;
    GENERAL_NAMES* names = static_cast<GENERAL_NAMES*>(
        X509_get_ext_d2i(certificate, NID_subject_alt_name, nullptr, nullptr));
    if (names == nullptr)
        return validate_cname(hostName, certificate);

    hostnameValidationResult result = HOSTNAME_VALIDATION_NOT_FOUND;
    if (!checkXmppAddress || !xmppAddressStep(hostName, names, result)) {
        AddressLiteral address = parseAddressLiteral(hostName);
        result = address.isAddress ? addressStep(address, names) : dnsNameStep(hostName, names);
    }
    generalNameStackFree(names);
    return result;
}

hostnameValidationResult validate_cname(const char* hostName, x509_st* certificate)
{
    if (hostName == nullptr || certificate == nullptr)
        return HOSTNAME_VALIDATION_CERTIFICATE_ERROR;
    X509_NAME* subject = X509_get_subject_name(certificate);
    int index = X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
    if (index < 0)
        return HOSTNAME_VALIDATION_CERTIFICATE_ERROR;
    const ASN1_STRING* value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index));
    std::string text;
    if (value == nullptr || !stringValue(value, text))
        return HOSTNAME_VALIDATION_CERTIFICATE_ERROR;
    return matchHostnamePattern(hostName, text.c_str()) ? HOSTNAME_VALIDATION_OK
                                                        : HOSTNAME_VALIDATION_NOT_FOUND;
}

bool matchHostnamePattern(const char* hostName, const char* pattern)
{
    if (hostName == nullptr || pattern == nullptr)
        return false;
    if (std::strchr(pattern, '*') == nullptr) {
        detail::printError("hostname = %s pattern = %s\n", hostName, pattern);
        return detail::equalIgnoringCase(hostName, pattern);
    }
    if (isWildcardPattern(hostName, pattern))
        return matchWildcard(hostName, pattern);
    return detail::equalIgnoringCase(hostName, pattern);
}

} // namespace Ssl

void generalNameStackFree(stack_st_GENERAL_NAME* names)
{
    sk_GENERAL_NAME_pop_free(names, GENERAL_NAME_free);
}
