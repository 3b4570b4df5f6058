// Endpoint: what lists of devices the user can run a call on (SIP endpoints, tavrins) share, so
// that one list can show, search and order them.
#pragma once

#include <cstdint>
#include <string>

namespace ClientCore {
namespace Models {

enum ENDPOINT_TYPE : uint32_t {
    ENDPOINT_TYPE_UNSET = 0,
    ENDPOINT_TYPE_TAVRIN = 1,
    // 2 + the SIP endpoint's type (0 to 2).
    ENDPOINT_TYPE_SIP = 2,
    ENDPOINT_TYPE_SIP_LAST = 4,
};

class Endpoint
{
public:
    virtual ~Endpoint() = default;
    virtual bool connected() const = 0;
    virtual std::string getDisplayName() const = 0;
    virtual bool matchesSearchString(std::string text) const = 0;
    // Negative, 0 or positive; a more recently used other endpoint gives a positive value.
    virtual int compare(Endpoint* other) const = 0;
    virtual int64_t lastUsed() const = 0;
};

} // namespace Models
} // namespace ClientCore
