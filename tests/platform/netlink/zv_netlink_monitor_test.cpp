// test-labels: threads
#include "platform/netlink/zv_netlink_monitor.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>

#include "tests/support/test_netns.h"

namespace {

typedef std::vector<unsigned char> Bytes;

template <typename T> Bytes message(uint16_t type, const T& payload)
{
    Bytes out(NLMSG_SPACE(sizeof(T)), 0);
    nlmsghdr h = {};
    h.nlmsg_len = NLMSG_LENGTH(sizeof(T));
    h.nlmsg_type = type;
    memcpy(out.data(), &h, sizeof h);
    memcpy(out.data() + NLMSG_HDRLEN, &payload, sizeof(T));
    return out;
}

Bytes join(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes address(uint16_t type, int index)
{
    ifaddrmsg ifa = {};
    ifa.ifa_family = AF_INET;
    ifa.ifa_index = index;
    return message(type, ifa);
}

Bytes route(unsigned char table, unsigned char kind)
{
    rtmsg rtm = {};
    rtm.rtm_table = table;
    rtm.rtm_type = kind;
    return message(RTM_NEWROUTE, rtm);
}

Bytes link(uint16_t type, int index, unsigned flags)
{
    ifinfomsg ifi = {};
    ifi.ifi_index = index;
    ifi.ifi_flags = flags;
    return message(type, ifi);
}

} // namespace

TEST(NetlinkParse, ReadsTheWatchedMessageKinds)
{
    Bytes truncatedHeader = address(RTM_NEWADDR, 3);
    truncatedHeader.resize(NLMSG_HDRLEN - 2);
    Bytes lengthPastEnd = address(RTM_NEWADDR, 3);
    lengthPastEnd[0] += 8;
    Bytes shortPayload = address(RTM_DELADDR, 3);
    reinterpret_cast<nlmsghdr*>(shortPayload.data())->nlmsg_len = NLMSG_HDRLEN + 2;
    nlmsghdr done = {NLMSG_HDRLEN, NLMSG_DONE, 0, 0, 0};
    Bytes doneOnly(reinterpret_cast<unsigned char*>(&done),
                   reinterpret_cast<unsigned char*>(&done) + sizeof done);

    struct Case
    {
        const char* title;
        Bytes datagram;
        int relevant;
        ZvNetlinkEventKind firstKind;
        bool firstRemoved;
        int firstIndex;
    } cases[] = {
        {"address added", address(RTM_NEWADDR, 7), 1, ZV_NETLINK_EVENT_ADDRESS, false, 7},
        {"address removed", address(RTM_DELADDR, 2), 1, ZV_NETLINK_EVENT_ADDRESS, true, 2},
        {"main-table unicast route", route(RT_TABLE_MAIN, RTN_UNICAST), 1, ZV_NETLINK_EVENT_ROUTE,
         false, 0},
        {"local-table route ignored", route(RT_TABLE_LOCAL, RTN_LOCAL), 0, ZV_NETLINK_EVENT_ROUTE,
         false, 0},
        {"link", link(RTM_NEWLINK, 4, IFF_UP), 1, ZV_NETLINK_EVENT_LINK, false, 4},
        {"done marker only", doneOnly, 0, ZV_NETLINK_EVENT_ADDRESS, false, 0},
        {"two messages", join({route(RT_TABLE_LOCAL, RTN_LOCAL), address(RTM_NEWADDR, 9)}), 1,
         ZV_NETLINK_EVENT_ADDRESS, false, 9},
        {"header cut short", truncatedHeader, -1, ZV_NETLINK_EVENT_ADDRESS, false, 0},
        {"length past the end", lengthPastEnd, -1, ZV_NETLINK_EVENT_ADDRESS, false, 0},
        {"payload shorter than its kind", shortPayload, -1, ZV_NETLINK_EVENT_ADDRESS, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        ZvNetlinkEvent events[4];
        memset(events, 0xAB, sizeof events);
        int n = zv_netlink_parse(c.datagram.data(), c.datagram.size(), events, 4);
        ASSERT_EQ(c.relevant, n);
        if (n > 0) {
            EXPECT_EQ(c.firstKind, events[0].kind);
            EXPECT_EQ(c.firstRemoved, events[0].removed);
            EXPECT_EQ(c.firstIndex, events[0].interfaceIndex);
        } else {
            EXPECT_EQ(0xABu, reinterpret_cast<unsigned char*>(events)[0]); // untouched
        }
    }
}

TEST(NetlinkParse, EveryPrefixIsCompleteOrRefusedAndCapacityIsRespected)
{
    Bytes full = join({address(RTM_NEWADDR, 1), link(RTM_NEWLINK, 2, 0), address(RTM_DELADDR, 3)});
    for (size_t len = 0; len <= full.size(); len++) {
        Bytes prefix(full.begin(), full.begin() + len); // exact size: ASan sees any over-read
        ZvNetlinkEvent events[3];
        int n = zv_netlink_parse(prefix.data(), prefix.size(), events, 3);
        EXPECT_TRUE(n == -1 || (n >= 0 && n <= 3)) << len;
    }
    ZvNetlinkEvent one[1];
    EXPECT_EQ(3, zv_netlink_parse(full.data(), full.size(), one, 1));
    EXPECT_EQ(1, one[0].interfaceIndex);
}

TEST(NetlinkMonitor, AddressOnAVethLinkIsReportedOnceAndQuietChangesAreNot)
{
    zvtest::TestNetns ns;
    if (!ns.ok())
        GTEST_SKIP() << "network namespaces are not available here";
    ASSERT_TRUE(ns.ip("link add zv0 type veth peer name zv1"));

    ZvEventLoop* loop = zv_event_loop_create();
    std::atomic<int> changes{0};
    ASSERT_TRUE(ns.enter());
    ZvNetlinkMonitor* monitor = zv_netlink_monitor_create(
        loop, [](void* user) { ++*static_cast<std::atomic<int>*>(user); }, &changes);
    ASSERT_TRUE(ns.leave());
    ASSERT_NE(nullptr, monitor);

    auto pump = [&](std::chrono::milliseconds span) {
        auto end = std::chrono::steady_clock::now() + span;
        while (std::chrono::steady_clock::now() < end)
            zv_event_loop_run(loop, 10, false);
    };
    // An alias changes the link without bringing it up or down.
    ASSERT_TRUE(ns.ip("link set zv0 alias quiet"));
    pump(std::chrono::milliseconds(150));
    EXPECT_EQ(0, changes.load());

    // One address brings several messages (the address, its routes): one report.
    ASSERT_TRUE(ns.ip("addr add 192.0.2.1/24 dev zv0"));
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (changes == 0 && std::chrono::steady_clock::now() < end)
        zv_event_loop_run(loop, 10, false);
    pump(std::chrono::milliseconds(150));
    EXPECT_EQ(1, changes.load());

    zv_netlink_monitor_destroy(monitor);
    zv_event_loop_destroy(loop);
}
