// IpAddress: the one network-address value of the system (IPv4, IPv6 or none), copied by value.
// Converts to and from the socket address structures, parses and prints the text forms
// (printed by the formatter with %I), compares and classifies addresses.
//
// Ports are host byte order everywhere in this interface.
#pragma once

struct in_addr;
struct in6_addr;
struct sockaddr_storage;

struct IpAddress
{
    enum IP_ADDRESS_TYPE {
        IP_ADDRESS_INVALID = 0,
        IP_ADDRESS_V4 = 4,
        IP_ADDRESS_V6 = 6,
    };

    // Network byte order; an IPv4 address takes the first 4 bytes, the rest is not looked at.
    unsigned char address[16];
    IP_ADDRESS_TYPE type;
};

// Longest text forms: 15 characters for IPv4, 39 for IPv6.
enum { IP_ADDRESS_STRING_MAX = 39 };

void ipAddressMakeInvalid(IpAddress* ip_address);
// All 16 bytes 0 with the given type, which must not be IP_ADDRESS_INVALID.
void ipAddressMakeUnspecified(IpAddress* ip_address, IpAddress::IP_ADDRESS_TYPE type);
bool ipAddressIsValid(const IpAddress* ip_address);
// An IPv4 address becomes its IPv4-mapped IPv6 form (::ffff:a.b.c.d); others are left alone.
void ipAddressMapToV6(IpAddress* ip_address);

void ipAddressFromInAddr(IpAddress* ip_address, const in_addr* in);
void ipAddressFromInAddr(IpAddress* ip_address, const in6_addr* in);
// The address must be of the matching type; anything else is a programming error (asserts).
void ipAddressToInAddr(in_addr* out, const IpAddress* ip_address);
void ipAddressToInAddr(in6_addr* out, const IpAddress* ip_address);

// AF_INET and AF_INET6 give address and port; any other family makes the address invalid and
// leaves the port alone. Either output may be null.
void ipPortFromSockaddrStorage(IpAddress* ip_address, unsigned short* port,
                               const sockaddr_storage* storage);
// Zeroes and fills an AF_INET or AF_INET6 socket address; an invalid address writes nothing.
void ipPortToSockaddrStorage(sockaddr_storage* storage, const IpAddress* ip_address,
                             unsigned short port);

// Parses exactly len bytes: dotted-quad IPv4 (leading zeros allowed) or colon-hexadecimal IPv6
// (without an embedded IPv4 part). On failure the address is unspecified.
bool ipAddressFromString(IpAddress* ip_address, const char* text, unsigned long len);
// As above with an optional port: "a.b.c.d:port", "[v6]:port", "[v6]", or a bare address
// (port 0). The port is written only when the whole text parses.
bool ipAddressFromString(IpAddress* ip_address, unsigned short* port, const char* text,
                         unsigned long len);
// Writes the text form without a terminator and returns its length; 0 when it does not fit in
// cap characters. An invalid address prints as "-".
unsigned long ipAddressToString(char* out, unsigned long cap, const IpAddress* ip_address);

bool ipAddressesEqual(const IpAddress* a, const IpAddress* b);
// Total order: by type (every IPv4 before every IPv6), then by the address bytes.
int ipAddressCompare(const IpAddress* a, const IpAddress* b);
bool ipAddressesEqualType(const IpAddress* a, const IpAddress* b);
bool ipAddressIsLoopback(const IpAddress* ip_address);
// IPv6 fe80::/10 only; IPv4 addresses are never link-local here.
bool ipAddressIsLinkLocal(const IpAddress* ip_address);
