// Token reader: any text either loads or is refused, never read past its length; a loaded token
// answers every verification and claim query without fault.
#include "protocols/jwt/jwt.h"

#include <cstddef>
#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::unique_ptr<char[]> text(new char[size ? size : 1]);
    for (size_t i = 0; i < size; ++i) {
        text[i] = char(data[i]);
    }
    Jwt::Jwt token;
    if (token.load(text.get(), size)) {
        static const unsigned char KEY[] = "fuzz key";
        token.attemptVerify(KEY, sizeof(KEY) - 1);
        token.attemptVerifyWithBundledCertificate(nullptr);
        token.getIssuer();
        token.getExpiration();
        token.getGenericBoolParameter("admin");
        token.checkTime(0, 0);
        token.getX509CertificateChain().getChain();
    }
    return 0;
}
