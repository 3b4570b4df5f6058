// AuthProvider::ClaimRequest: the claims a client asks an authentication provider to put into
// its token, with the token's validity, exchanged as JSON text:
//   { "validity": 30, "claims": [ {"type": "user", "userId": "..."},
//                                 {"type": "meetroom", "meetroomId": "<guid>"} ] }
//
// How to use: fill validity and claims (or fromString a received text), then toString.
#pragma once

#include "common/zv_random/zv_guid.h"

#include <string>
#include <vector>

namespace AuthProvider {

class ClaimRequest
{
public:
    enum CLAIM_TYPE {
        CLAIM_TYPE_USER = 0,
        CLAIM_TYPE_MEETROOM = 1,
    };

    struct Claim
    {
        CLAIM_TYPE type;
        std::string userId; // user claims
        ZvGuid meetroomId;  // meetroom claims
    };

    enum { DEFAULT_VALIDITY = 30 };

    ClaimRequest();

    // Formatted JSON text; members and claims in order.
    std::string toString() const;
    // Resets to validity 30 and no claims, then takes what the text holds: a numeric
    // "validity", and every well-formed user or meetroom claim (others are skipped). Text that
    // is not JSON leaves the defaults.
    ClaimRequest& fromString(const char* json);

    int validity;
    std::vector<Claim> claims;
};

} // namespace AuthProvider
