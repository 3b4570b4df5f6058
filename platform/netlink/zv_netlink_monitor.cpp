#include "platform/netlink/zv_netlink_monitor.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

#include <errno.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const unsigned kLinkStateFlags = IFF_UP | IFF_RUNNING;
const size_t kReceiveBuffer = 32768;

template <typename T> bool readPayload(const unsigned char* message, size_t length, T* out)
{
    if (length < NLMSG_HDRLEN + sizeof(T))
        return false;
    memcpy(out, message + NLMSG_HDRLEN, sizeof(T));
    return true;
}

} // namespace

int zv_netlink_parse(const void* data, size_t length, ZvNetlinkEvent* events, unsigned capacity)
{
    const unsigned char* p = static_cast<const unsigned char*>(data);
    std::vector<ZvNetlinkEvent> found;
    int relevant = 0;
    size_t offset = 0;
    while (offset < length) {
        size_t remaining = length - offset;
        nlmsghdr header;
        if (remaining < sizeof header)
            return -1;
        memcpy(&header, p + offset, sizeof header);
        if (header.nlmsg_len < sizeof header || header.nlmsg_len > remaining)
            return -1;
        const unsigned char* message = p + offset;
        ZvNetlinkEvent event = {};
        bool keep = false;
        switch (header.nlmsg_type) {
        case NLMSG_OVERRUN:
            event.kind = ZV_NETLINK_EVENT_OVERRUN;
            keep = true;
            break;
        case RTM_NEWADDR:
        case RTM_DELADDR: {
            ifaddrmsg ifa;
            if (!readPayload(message, header.nlmsg_len, &ifa))
                return -1;
            event.kind = ZV_NETLINK_EVENT_ADDRESS;
            event.removed = header.nlmsg_type == RTM_DELADDR;
            event.interfaceIndex = (int)ifa.ifa_index;
            keep = true;
            break;
        }
        case RTM_NEWROUTE:
        case RTM_DELROUTE: {
            rtmsg rtm;
            if (!readPayload(message, header.nlmsg_len, &rtm))
                return -1;
            event.kind = ZV_NETLINK_EVENT_ROUTE;
            event.removed = header.nlmsg_type == RTM_DELROUTE;
            keep = rtm.rtm_table == RT_TABLE_MAIN && rtm.rtm_type == RTN_UNICAST;
            break;
        }
        case RTM_NEWLINK:
        case RTM_DELLINK: {
            ifinfomsg ifi;
            if (!readPayload(message, header.nlmsg_len, &ifi))
                return -1;
            event.kind = ZV_NETLINK_EVENT_LINK;
            event.removed = header.nlmsg_type == RTM_DELLINK;
            event.interfaceIndex = ifi.ifi_index;
            event.linkFlags = ifi.ifi_flags;
            keep = true;
            break;
        }
        default:
            break; // done, errors and message kinds we do not watch
        }
        if (keep) {
            relevant++;
            if (found.size() < capacity)
                found.push_back(event);
        }
        offset += std::min<size_t>(NLMSG_ALIGN(header.nlmsg_len), remaining);
    }
    std::copy(found.begin(), found.end(), events);
    return relevant;
}

struct ZvNetlinkMonitor
{
    ZvEventLoop* loop;
    int fd;
    ZvEventSource* source;
    ZvNetlinkChangeCallback callback;
    void* user;
    std::mutex mutex; // guards timer against destroy from another thread
    ZvEventTimer* timer;
    std::unordered_map<int, unsigned> linkState; // loop thread only
    std::vector<unsigned char> buffer;
};

namespace {

void onCoalesced(ZvEventTimer* timer, void* user)
{
    auto* monitor = static_cast<ZvNetlinkMonitor*>(user);
    {
        std::lock_guard<std::mutex> lock(monitor->mutex);
        if (monitor->timer != timer)
            return;
    }
    // The timer stays set during the call, so that a destroy from another thread waits for it.
    monitor->callback(monitor->user);
    std::lock_guard<std::mutex> lock(monitor->mutex);
    if (monitor->timer == timer) {
        monitor->timer = nullptr;
        zv_event_timer_cancel(timer);
    }
}

// A link matters only when it comes up or goes down, not for its other attribute changes.
bool linkChanged(ZvNetlinkMonitor* monitor, const ZvNetlinkEvent& event)
{
    unsigned state = event.linkFlags & kLinkStateFlags;
    auto it = monitor->linkState.find(event.interfaceIndex);
    if (event.removed) {
        bool wasUp = it != monitor->linkState.end() && it->second == kLinkStateFlags;
        if (it != monitor->linkState.end())
            monitor->linkState.erase(it);
        return wasUp;
    }
    if (it == monitor->linkState.end()) {
        monitor->linkState[event.interfaceIndex] = state;
        return state == kLinkStateFlags;
    }
    bool changed = it->second != state;
    it->second = state;
    return changed;
}

void onReadable(ZvEventSource*, int fd, unsigned, void* user)
{
    auto* monitor = static_cast<ZvNetlinkMonitor*>(user);
    bool changed = false;
    for (;;) {
        ssize_t n = recv(fd, monitor->buffer.data(), monitor->buffer.size(), MSG_DONTWAIT);
        if (n < 0) {
            if (errno == ENOBUFS)
                changed = true; // the kernel dropped notifications
            if (errno == EINTR || errno == ENOBUFS)
                continue;
            break;
        }
        if (n == 0)
            break;
        ZvNetlinkEvent events[64];
        int count = zv_netlink_parse(monitor->buffer.data(), (size_t)n, events, 64);
        if (count > 64)
            changed = true;
        for (int i = 0; i < std::min(count, 64); i++) {
            if (events[i].kind == ZV_NETLINK_EVENT_LINK)
                changed = linkChanged(monitor, events[i]) || changed;
            else
                changed = true;
        }
    }
    if (!changed)
        return;
    std::lock_guard<std::mutex> lock(monitor->mutex);
    if (!monitor->timer)
        monitor->timer =
            zv_event_loop_add_timer(monitor->loop, ZV_NETLINK_COALESCE_MS, onCoalesced, monitor);
}

} // namespace

ZvNetlinkMonitor* zv_netlink_monitor_create(ZvEventLoop* loop, ZvNetlinkChangeCallback callback,
                                            void* user)
{
    if (!loop || !callback)
        return nullptr;
    int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (fd < 0)
        return nullptr;
    sockaddr_nl address = {};
    address.nl_family = AF_NETLINK;
    address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE |
                        RTMGRP_IPV6_ROUTE;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return nullptr;
    }
    ZvNetlinkMonitor* monitor = new (std::nothrow) ZvNetlinkMonitor;
    if (!monitor) {
        close(fd);
        return nullptr;
    }
    monitor->loop = loop;
    monitor->fd = fd;
    monitor->callback = callback;
    monitor->user = user;
    monitor->timer = nullptr;
    monitor->buffer.resize(kReceiveBuffer);
    monitor->source = zv_event_loop_add_fd(loop, fd, ZV_EVENT_READ, onReadable, monitor);
    if (!monitor->source) {
        close(fd);
        delete monitor;
        return nullptr;
    }
    return monitor;
}

void zv_netlink_monitor_destroy(ZvNetlinkMonitor* monitor)
{
    if (!monitor)
        return;
    zv_event_source_remove(monitor->source);
    ZvEventTimer* timer;
    {
        std::lock_guard<std::mutex> lock(monitor->mutex);
        timer = monitor->timer;
        monitor->timer = nullptr;
    }
    zv_event_timer_cancel(timer); // waits for a callback under way on the loop thread
    close(monitor->fd);
    delete monitor;
}
