#include "common/ip_address/ip_address.h"

#include <cassert>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>

#include "common/text_utils/zv_hex_digit.h"
#include "common/text_utils/zv_printf.h"

void ipAddressMakeInvalid(IpAddress* ip_address)
{
    ip_address->type = IpAddress::IP_ADDRESS_INVALID;
}

void ipAddressMakeUnspecified(IpAddress* ip_address, IpAddress::IP_ADDRESS_TYPE type)
{
    assert(type != IpAddress::IP_ADDRESS_INVALID);
    memset(ip_address->address, 0, sizeof(ip_address->address));
    ip_address->type = type;
}

bool ipAddressIsValid(const IpAddress* ip_address)
{
    return ip_address->type != IpAddress::IP_ADDRESS_INVALID;
}

void ipAddressMapToV6(IpAddress* ip_address)
{
    if (ip_address->type != IpAddress::IP_ADDRESS_V4) {
        return;
    }
    unsigned char v4[4];
    memcpy(v4, ip_address->address, 4);
    memset(ip_address->address, 0, 10);
    ip_address->address[10] = 0xFF;
    ip_address->address[11] = 0xFF;
    memcpy(ip_address->address + 12, v4, 4);
    ip_address->type = IpAddress::IP_ADDRESS_V6;
}

void ipAddressFromInAddr(IpAddress* ip_address, const in_addr* in)
{
    memcpy(ip_address->address, in, 4);
    ip_address->type = IpAddress::IP_ADDRESS_V4;
}

void ipAddressFromInAddr(IpAddress* ip_address, const in6_addr* in)
{
    memcpy(ip_address->address, in, 16);
    ip_address->type = IpAddress::IP_ADDRESS_V6;
}

void ipAddressToInAddr(in_addr* out, const IpAddress* ip_address)
{
    assert((ip_address != NULL) && (ip_address->type == IpAddress::IP_ADDRESS_V4));
    memcpy(out, ip_address->address, 4);
}

void ipAddressToInAddr(in6_addr* out, const IpAddress* ip_address)
{
    assert((ip_address != NULL) && (ip_address->type == IpAddress::IP_ADDRESS_V6));
    memcpy(out, ip_address->address, 16);
}

void ipPortFromSockaddrStorage(IpAddress* ip_address, unsigned short* port,
                               const sockaddr_storage* storage)
{
    if (storage->ss_family == AF_INET6) {
        const sockaddr_in6* in6 = reinterpret_cast<const sockaddr_in6*>(storage);
        if (port) {
            *port = ntohs(in6->sin6_port);
        }
        if (ip_address) {
            ipAddressFromInAddr(ip_address, &in6->sin6_addr);
        }
    } else if (storage->ss_family == AF_INET) {
        const sockaddr_in* in4 = reinterpret_cast<const sockaddr_in*>(storage);
        if (port) {
            *port = ntohs(in4->sin_port);
        }
        if (ip_address) {
            ipAddressFromInAddr(ip_address, &in4->sin_addr);
        }
    } else if (ip_address) {
        ipAddressMakeInvalid(ip_address);
    }
}

void ipPortToSockaddrStorage(sockaddr_storage* storage, const IpAddress* ip_address,
                             unsigned short port)
{
    if (ip_address->type == IpAddress::IP_ADDRESS_V4) {
        sockaddr_in* in4 = reinterpret_cast<sockaddr_in*>(storage);
        memset(in4, 0, sizeof(*in4));
        in4->sin_family = AF_INET;
        in4->sin_port = htons(port);
        memcpy(&in4->sin_addr, ip_address->address, 4);
    } else if (ip_address->type == IpAddress::IP_ADDRESS_V6) {
        sockaddr_in6* in6 = reinterpret_cast<sockaddr_in6*>(storage);
        memset(in6, 0, sizeof(*in6));
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(port);
        memcpy(&in6->sin6_addr, ip_address->address, 16);
    }
}

namespace {

bool parseV4(IpAddress* ip_address, const char* text, unsigned long len)
{
    ip_address->type = IpAddress::IP_ADDRESS_V4;
    unsigned part = 0;
    unsigned value = 0;
    unsigned digits = 0;
    for (unsigned long i = 0; i < len; ++i) {
        char c = text[i];
        if (c >= '0' && c <= '9') {
            value = value * 10 + unsigned(c - '0');
            if (value > 255) {
                return false;
            }
            ++digits;
        } else if (c == '.' && digits > 0 && part < 3) {
            ip_address->address[part++] = (unsigned char)value;
            value = 0;
            digits = 0;
        } else {
            return false;
        }
    }
    if (part != 3 || digits == 0) {
        return false;
    }
    ip_address->address[3] = (unsigned char)value;
    return true;
}

// Reads one group of text[start .. end) (no colons inside); false for an empty group, a bad
// digit or a value above 16 bits.
bool parseV6Group(const char* text, unsigned long len, unsigned long start, unsigned long end,
                  unsigned* group)
{
    if (start == end) {
        return false;
    }
    unsigned value = 0;
    for (unsigned long i = start; i < end; ++i) {
        int digit = zv_hex_digit_value(text[i]);
        if (digit < 0) {
            zv_printf("Bad digit %c (%u) (%*.*s/%u)\n", text[i], (unsigned)(unsigned char)text[i],
                      (int)len, (int)len, text, (unsigned)len);
            return false;
        }
        value = value * 16 + unsigned(digit);
        if (value > 0xFFFF) {
            return false;
        }
    }
    *group = value;
    return true;
}

// RFC 4291 section 2.2 text forms 1 and 2; a text with fewer than eight groups and no "::" is
// accepted with the missing groups zero.
bool parseV6(IpAddress* ip_address, const char* text, unsigned long len)
{
    ip_address->type = IpAddress::IP_ADDRESS_V6;
    memset(ip_address->address, 0, 16);
    unsigned long pos = 0;
    unsigned forward = 0;
    bool doubleColon = false;
    while (true) {
        if (pos + 1 < len && text[pos] == ':' && text[pos + 1] == ':') {
            doubleColon = true;
            break;
        }
        unsigned long end = pos;
        while (end < len && text[end] != ':') {
            ++end;
        }
        unsigned group;
        if (forward == 8 || !parseV6Group(text, len, pos, end, &group)) {
            return false;
        }
        ip_address->address[2 * forward] = (unsigned char)(group >> 8);
        ip_address->address[2 * forward + 1] = (unsigned char)group;
        ++forward;
        if (end == len) {
            return true;
        }
        pos = end;
        if (pos + 1 < len && text[pos + 1] == ':') {
            doubleColon = true;
            break;
        }
        ++pos;
    }
    if (!doubleColon) {
        return false;
    }
    // Backward pass: the groups after "::" fill the address from its end.
    unsigned long tailStart = pos + 2;
    unsigned backward = 0;
    unsigned long end = len;
    while (end > tailStart) {
        unsigned long start = end;
        while (start > tailStart && text[start - 1] != ':') {
            --start;
        }
        unsigned group;
        if (forward + backward + 1 >= 8 || !parseV6Group(text, len, start, end, &group)) {
            return false;
        }
        unsigned index = 7 - backward;
        ip_address->address[2 * index] = (unsigned char)(group >> 8);
        ip_address->address[2 * index + 1] = (unsigned char)group;
        ++backward;
        if (start == tailStart) {
            break;
        }
        end = start - 1;
        if (end == tailStart) {
            return false; // a colon straight after "::"
        }
    }
    return true;
}

bool parsePort(unsigned* port, const char* text, unsigned long len)
{
    unsigned value = 0;
    for (unsigned long i = 0; i < len; ++i) {
        char c = text[i];
        if (c < '0' || c > '9') {
            zv_printf("Bad character %c (%u)\n", c, (unsigned)(unsigned char)c);
            return false;
        }
        value = value * 10 + unsigned(c - '0');
        if (value > 65535) {
            zv_printf("Overflow\n");
            return false;
        }
    }
    *port = value;
    return true;
}

} // namespace

bool ipAddressFromString(IpAddress* ip_address, const char* text, unsigned long len)
{
    if (len > 0 && memchr(text, ':', len) != nullptr) {
        return parseV6(ip_address, text, len);
    }
    return parseV4(ip_address, text, len);
}

bool ipAddressFromString(IpAddress* ip_address, unsigned short* port, const char* text,
                         unsigned long len)
{
    if (len == 0) {
        return false;
    }
    const char* address = text;
    unsigned long addressLen = len;
    const char* portText = nullptr;
    unsigned long portLen = 0;
    if (text[0] == '[') {
        if (text[len - 1] == ']') {
            address = text + 1;
            addressLen = len - 2;
        } else {
            const char* close = static_cast<const char*>(memchr(text, ']', len));
            if (close == nullptr) {
                return false;
            }
            address = text + 1;
            addressLen = (unsigned long)(close - address);
            // "[address]:port": the port starts after the character that follows the bracket.
            unsigned long after = (unsigned long)(close - text) + 2;
            portText = text + (after < len ? after : len);
            portLen = after < len ? len - after : 0;
        }
    } else {
        const char* colon = static_cast<const char*>(memchr(text, ':', len));
        if (colon != nullptr && memchr(colon + 1, ':', len - (colon + 1 - text)) == nullptr) {
            addressLen = (unsigned long)(colon - text);
            portText = colon + 1;
            portLen = len - addressLen - 1;
        }
    }
    unsigned portValue = 0;
    if (portText != nullptr && !parsePort(&portValue, portText, portLen)) {
        return false;
    }
    if (!ipAddressFromString(ip_address, address, addressLen)) {
        return false;
    }
    if (port) {
        *port = (unsigned short)portValue;
    }
    return true;
}

namespace {

char* writeDecimal(char* out, unsigned value)
{
    if (value >= 100) {
        *out++ = char('0' + value / 100);
    }
    if (value >= 10) {
        *out++ = char('0' + value / 10 % 10);
    }
    *out++ = char('0' + value % 10);
    return out;
}

char* writeHexGroup(char* out, unsigned value)
{
    static const char digits[] = "0123456789abcdef";
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
        unsigned digit = (value >> shift) & 0xF;
        if (digit != 0 || started || shift == 0) {
            *out++ = digits[digit];
            started = true;
        }
    }
    return out;
}

} // namespace

unsigned long ipAddressToString(char* out, unsigned long cap, const IpAddress* ip_address)
{
    char text[48];
    char* end = text;
    const unsigned char* bytes = ip_address->address;
    if (ip_address->type == IpAddress::IP_ADDRESS_V4) {
        for (int i = 0; i < 4; ++i) {
            if (i > 0) {
                *end++ = '.';
            }
            end = writeDecimal(end, bytes[i]);
        }
    } else if (ip_address->type == IpAddress::IP_ADDRESS_V6) {
        // The first run of zero groups, however short, becomes "::".
        int runStart = -1;
        int runEnd = -1;
        for (int g = 0; g < 8; ++g) {
            bool zero = bytes[2 * g] == 0 && bytes[2 * g + 1] == 0;
            if (zero && runStart < 0) {
                runStart = g;
            }
            if (!zero && runStart >= 0) {
                runEnd = g;
                break;
            }
        }
        if (runStart >= 0 && runEnd < 0) {
            runEnd = 8;
        }
        for (int g = 0; g < 8; ++g) {
            if (g == runStart) {
                *end++ = ':';
                *end++ = ':';
                g = runEnd - 1;
                continue;
            }
            if (g > 0 && g != runEnd) {
                *end++ = ':';
            }
            end = writeHexGroup(end, unsigned(bytes[2 * g]) << 8 | bytes[2 * g + 1]);
        }
    } else {
        *end++ = '-';
    }
    unsigned long length = (unsigned long)(end - text);
    if (length > cap) {
        return 0;
    }
    memcpy(out, text, length);
    return length;
}

bool ipAddressesEqual(const IpAddress* a, const IpAddress* b)
{
    return ipAddressCompare(a, b) == 0;
}

int ipAddressCompare(const IpAddress* a, const IpAddress* b)
{
    if (a->type != b->type) {
        return int(a->type) - int(b->type);
    }
    if (a->type == IpAddress::IP_ADDRESS_V4) {
        return memcmp(a->address, b->address, 4);
    }
    if (a->type == IpAddress::IP_ADDRESS_V6) {
        return memcmp(a->address, b->address, 16);
    }
    return 0;
}

bool ipAddressesEqualType(const IpAddress* a, const IpAddress* b)
{
    return ipAddressIsValid(a) && a->type == b->type;
}

bool ipAddressIsLoopback(const IpAddress* ip_address)
{
    static const unsigned char v6Loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    if (ip_address->type == IpAddress::IP_ADDRESS_V4) {
        return ip_address->address[0] == 127;
    }
    return ip_address->type == IpAddress::IP_ADDRESS_V6 &&
           memcmp(ip_address->address, v6Loopback, 16) == 0;
}

bool ipAddressIsLinkLocal(const IpAddress* ip_address)
{
    return ip_address->type == IpAddress::IP_ADDRESS_V6 && ip_address->address[0] == 0xFE &&
           (ip_address->address[1] & 0xC0) == 0x80;
}
