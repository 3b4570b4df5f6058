// Matches host names against the names of an arbitrary certificate. The input is a host name,
// a NUL, then DER bytes; the host name is also matched against itself as a pattern and against
// a few fixed patterns.
#include "common/zv_ssl/ssl_validate.h"

#include <openssl/x509.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const uint8_t* nul = static_cast<const uint8_t*>(std::memchr(data, 0, size));
    if (nul == nullptr)
        return 0;
    std::string host(reinterpret_cast<const char*>(data), size_t(nul - data));
    const unsigned char* der = nul + 1;
    long derLength = long(size - size_t(nul - data) - 1);

    static const char* const patterns[] = {"*.example.com", "*", "*.", "*..", "a*.b.c", ""};
    for (const char* pattern : patterns) {
        Ssl::matchHostnamePattern(host.c_str(), pattern);
        Ssl::matchHostnamePattern(pattern, host.c_str());
    }
    if (X509* certificate = d2i_X509(nullptr, &der, derLength)) {
        Ssl::validate_certificate_hostname(host.c_str(), certificate, true);
        Ssl::validate_certificate_hostname(host.c_str(), certificate, false);
        Ssl::validate_cname(host.c_str(), certificate);
        X509_free(certificate);
    }
    return 0;
}
