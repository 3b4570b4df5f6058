#include "common/ip_address/ip_address.h"

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include "tests/common/text_utils/exact_text.h"

namespace {

bool parse(IpAddress* address, const std::string& text)
{
    ExactText exact(text);
    return ipAddressFromString(address, exact.data(), exact.size());
}

std::string print(const IpAddress& address)
{
    char out[IP_ADDRESS_STRING_MAX];
    return std::string(out, ipAddressToString(out, sizeof(out), &address));
}

// The platform's opinion of a text, as an address of ours (invalid when it refuses it).
IpAddress platformParse(const std::string& text)
{
    IpAddress address;
    ipAddressMakeInvalid(&address);
    unsigned char bytes[16];
    if (text.find(':') != std::string::npos) {
        if (inet_pton(AF_INET6, text.c_str(), bytes) == 1) {
            ipAddressFromInAddr(&address, reinterpret_cast<in6_addr*>(bytes));
        }
    } else if (inet_pton(AF_INET, text.c_str(), bytes) == 1) {
        ipAddressFromInAddr(&address, reinterpret_cast<in_addr*>(bytes));
    }
    return address;
}

} // namespace

TEST(IpAddressParse, AgreesWithInetPton)
{
    const char* corpus[] = {
        "0.0.0.0",
        "127.0.0.1",
        "255.255.255.255",
        "192.168.1.10",
        "256.1.1.1",
        "1.2.3",
        "1.2.3.4.",
        "1.2.3.4.5",
        "1..2.3",
        ".1.2.3",
        "1.2.3.-4",
        "1.2.3.4 ",
        "a.b.c.d",
        "",
        "::",
        "::1",
        "1::",
        "fe80::1",
        "FE80::AbCd",
        "2001:db8::8:800:200c:417a",
        "1:2:3:4:5:6:7:8",
        "1:2:3:4:5:6:7::",
        "::2:3:4:5:6:7:8",
        "1:2:3:4:5:6:7:8:9",
        "1:2:3:4:5:6:7::8",
        "1::2::3",
        ":::",
        "1:::2",
        ":1:2:3:4:5:6:7",
        "1:2:3:4:5:6:7:",
        "12345::",
        "ffff::",
        "fffff::",
        "g::",
        "::1 ",
        "[::1]",
        "::1%eth0",
    };
    for (const char* text : corpus) {
        IpAddress ours;
        bool ok = parse(&ours, text);
        IpAddress expected = platformParse(text);
        EXPECT_EQ(ok, ipAddressIsValid(&expected)) << text;
        if (ok && ipAddressIsValid(&expected)) {
            EXPECT_TRUE(ipAddressesEqual(&ours, &expected)) << text;
        }
    }
}

TEST(IpAddressParse, SystemFormsTheCLibraryRefuses)
{
    struct Case
    {
        const char* text;
        const char* printed;
    };
    const Case cases[] = {
        {"192.168.001.010", "192.168.1.10"}, // leading zeros allowed
        {"1:2:3", "1:2:3::"},                // missing groups without "::" are zero
        {"00001::", "1::"},                  // a group is limited by value, not digits
    };
    for (const Case& c : cases) {
        IpAddress address;
        ASSERT_TRUE(parse(&address, c.text)) << c.text;
        EXPECT_EQ(print(address), c.printed) << c.text;
        IpAddress platform = platformParse(c.text);
        EXPECT_FALSE(ipAddressIsValid(&platform)) << c.text;
    }
    // An embedded IPv4 part is not a form of ours.
    IpAddress address;
    EXPECT_FALSE(parse(&address, "::ffff:1.2.3.4"));
}

TEST(IpAddressPrint, UsesTheFirstZeroRunAndRoundTrips)
{
    struct Case
    {
        const char* text;
        const char* printed;
    };
    const Case cases[] = {
        {"1:0:2:0:0:3:0:4", "1::2:0:0:3:0:4"}, // the first run, even of one group
        {"2001:db8:0:0:0:0:0:0", "2001:db8::"},
        {"0:0:0:0:0:0:0:0", "::"},
        {"0:0:0:0:0:0:0:1", "::1"},
        {"1:2:3:4:5:6:7:8", "1:2:3:4:5:6:7:8"},
        {"fe80:0:0:0:0200:5EFF:FE00:5301", "fe80::200:5eff:fe00:5301"},
        {"1:2:0:0:5:0:0:8", "1:2::5:0:0:8"},
        {"10.0.0.1", "10.0.0.1"},
        {"255.255.255.255", "255.255.255.255"},
    };
    for (const Case& c : cases) {
        IpAddress address;
        ASSERT_TRUE(parse(&address, c.text)) << c.text;
        std::string printed = print(address);
        EXPECT_EQ(printed, c.printed) << c.text;
        IpAddress again;
        ASSERT_TRUE(parse(&again, printed)) << printed;
        EXPECT_TRUE(ipAddressesEqual(&address, &again)) << printed;
        // The printed form is one inet_pton reads as the same address.
        IpAddress platform = platformParse(printed);
        EXPECT_TRUE(ipAddressesEqual(&address, &platform)) << printed;
    }

    IpAddress invalid;
    ipAddressMakeInvalid(&invalid);
    EXPECT_EQ(print(invalid), "-");

    IpAddress v4;
    ASSERT_TRUE(parse(&v4, "192.168.1.10"));
    char small[12];
    EXPECT_EQ(ipAddressToString(small, 7, &v4), 0u);
    EXPECT_EQ(ipAddressToString(small, 12, &v4), 12u);
}

TEST(IpAddressParse, ReadsAnOptionalPort)
{
    struct Case
    {
        const char* text;
        bool ok;
        const char* address;
        unsigned short port;
    };
    const Case cases[] = {
        {"[fe80::1]:5060", true, "fe80::1", 5060},
        {"[::1]", true, "::1", 0},
        {"10.0.0.1:80", true, "10.0.0.1", 80},
        {"10.0.0.1", true, "10.0.0.1", 0},
        {"10.0.0.1:", true, "10.0.0.1", 0},
        {"fe80::1", true, "fe80::1", 0},
        {"10.0.0.1:65535", true, "10.0.0.1", 65535},
        {"10.0.0.1:65536", false, "", 0},
        {"10.0.0.1:8x", false, "", 0},
        {"[::1", false, "", 0},
        {"[::1]:99999", false, "", 0},
        {"[1.2.3.4]:5", true, "1.2.3.4", 5},
        {"", false, "", 0},
    };
    for (const Case& c : cases) {
        ExactText text(c.text);
        IpAddress address;
        unsigned short port = 4321;
        EXPECT_EQ(ipAddressFromString(&address, &port, text.data(), text.size()), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(print(address), c.address) << c.text;
            EXPECT_EQ(port, c.port) << c.text;
        } else {
            EXPECT_EQ(port, 4321) << c.text;
        }
    }
}

TEST(IpAddress, ComparesAndClassifies)
{
    IpAddress a4, b4, a6, b6, invalid, other;
    ASSERT_TRUE(parse(&a4, "255.255.255.255"));
    ASSERT_TRUE(parse(&b4, "10.0.0.1"));
    ASSERT_TRUE(parse(&a6, "::"));
    ASSERT_TRUE(parse(&b6, "::1"));
    ipAddressMakeInvalid(&invalid);
    ipAddressMakeInvalid(&other);
    other.address[0] = 9; // not looked at

    EXPECT_LT(ipAddressCompare(&a4, &a6), 0); // every IPv4 before every IPv6
    EXPECT_GT(ipAddressCompare(&a4, &b4), 0);
    EXPECT_LT(ipAddressCompare(&a6, &b6), 0);
    EXPECT_LT(ipAddressCompare(&invalid, &b4), 0);
    EXPECT_EQ(ipAddressCompare(&invalid, &other), 0);
    EXPECT_TRUE(ipAddressesEqual(&invalid, &other));
    EXPECT_FALSE(ipAddressesEqualType(&invalid, &other));
    EXPECT_TRUE(ipAddressesEqualType(&a4, &b4));
    EXPECT_FALSE(ipAddressesEqualType(&a4, &a6));

    // An IPv4 address ignores the bytes after its first four.
    IpAddress c4 = b4;
    c4.address[9] ^= 0xFF;
    EXPECT_TRUE(ipAddressesEqual(&b4, &c4));

    struct Class
    {
        const char* text;
        bool loopback;
        bool linkLocal;
    };
    const Class classes[] = {
        {"127.0.0.1", true, false}, {"127.255.0.9", true, false}, {"128.0.0.1", false, false},
        {"::1", true, false},       {"::2", false, false},        {"fe80::1", false, true},
        {"febf::1", false, true},   {"fec0::1", false, false},    {"169.254.1.1", false, false},
    };
    for (const Class& c : classes) {
        IpAddress address;
        ASSERT_TRUE(parse(&address, c.text));
        EXPECT_EQ(ipAddressIsLoopback(&address), c.loopback) << c.text;
        EXPECT_EQ(ipAddressIsLinkLocal(&address), c.linkLocal) << c.text;
    }
}

TEST(IpAddress, ConvertsToAndFromSocketAddresses)
{
    IpAddress v4, v6, back;
    ASSERT_TRUE(parse(&v4, "192.0.2.33"));
    ASSERT_TRUE(parse(&v6, "2001:db8::7"));
    unsigned short port = 0;

    sockaddr_storage storage;
    memset(&storage, 0xAA, sizeof(storage));
    ipPortToSockaddrStorage(&storage, &v4, 5061);
    const sockaddr_in* in4 = reinterpret_cast<const sockaddr_in*>(&storage);
    EXPECT_EQ(in4->sin_family, AF_INET);
    EXPECT_EQ(in4->sin_port, htons(5061));
    EXPECT_EQ(in4->sin_addr.s_addr, inet_addr("192.0.2.33"));
    ipPortFromSockaddrStorage(&back, &port, &storage);
    EXPECT_TRUE(ipAddressesEqual(&back, &v4));
    EXPECT_EQ(port, 5061);

    memset(&storage, 0xAA, sizeof(storage));
    ipPortToSockaddrStorage(&storage, &v6, 443);
    const sockaddr_in6* in6 = reinterpret_cast<const sockaddr_in6*>(&storage);
    EXPECT_EQ(in6->sin6_family, AF_INET6);
    EXPECT_EQ(in6->sin6_flowinfo, 0u);
    EXPECT_EQ(in6->sin6_scope_id, 0u);
    ipPortFromSockaddrStorage(&back, &port, &storage);
    EXPECT_TRUE(ipAddressesEqual(&back, &v6));
    EXPECT_EQ(port, 443);

    storage.ss_family = AF_UNIX;
    port = 7;
    ipPortFromSockaddrStorage(&back, &port, &storage);
    EXPECT_FALSE(ipAddressIsValid(&back));
    EXPECT_EQ(port, 7);

    IpAddress mapped = v4;
    ipAddressMapToV6(&mapped);
    EXPECT_EQ(print(mapped), "::ffff:c000:221");
    IpAddress unspecified;
    ipAddressMakeUnspecified(&unspecified, IpAddress::IP_ADDRESS_V6);
    EXPECT_EQ(print(unspecified), "::");

    in_addr raw4;
    ipAddressToInAddr(&raw4, &v4);
    EXPECT_EQ(raw4.s_addr, inet_addr("192.0.2.33"));
    EXPECT_DEATH(ipAddressToInAddr(&raw4, &v6), "IP_ADDRESS_V4");
    EXPECT_DEATH(ipAddressMakeUnspecified(&unspecified, IpAddress::IP_ADDRESS_INVALID),
                 "type != IpAddress::IP_ADDRESS_INVALID");
}
