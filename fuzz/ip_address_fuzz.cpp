// Parses arbitrary text as an address, with and without a port. Whatever parses must print, and
// the printed form must parse back to the same address.
#include "common/ip_address/ip_address.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

void check(bool condition)
{
    if (!condition) {
        abort();
    }
}

void roundTrip(const IpAddress& address)
{
    char text[IP_ADDRESS_STRING_MAX];
    unsigned long length = ipAddressToString(text, sizeof(text), &address);
    check(length > 0);
    std::vector<char> exact(text, text + length);
    IpAddress again;
    check(ipAddressFromString(&again, exact.data(), exact.size()));
    check(ipAddressesEqual(&address, &again));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* text = reinterpret_cast<const char*>(data);
    IpAddress address;
    if (ipAddressFromString(&address, text, size)) {
        roundTrip(address);
    }
    unsigned short port = 0;
    if (ipAddressFromString(&address, &port, text, size)) {
        roundTrip(address);
    }
    return 0;
}
