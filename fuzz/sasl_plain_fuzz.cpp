// Feeds arbitrary text to the PLAIN message reader and the claim request parser.
#include "protocols/auth_client/claim_request.h"
#include "protocols/auth_client/sasl_plain.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    std::string authz, authn, password;
    Sasl::decodePlainResponse(&authz, &authn, &password, text);
    AuthProvider::ClaimRequest request;
    request.fromString(text.c_str());
    request.toString();
    return 0;
}
