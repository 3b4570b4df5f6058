#include "platform/dns/zv_dns.h"

#include <algorithm>
#include <climits>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include <ares.h>
#include <arpa/inet.h>
#include <arpa/nameser.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>

namespace {

// RFC 1035 section 2.3.4: 255 octets on the wire, so at most 253 characters of text without the
// final dot.
const size_t kMaxNameLength = 254;

std::once_flag s_libraryOnce;
bool s_libraryReady = false;

} // namespace

// Outside the anonymous namespace: the query's type is the header's, with external linkage.
enum ZvDnsQueryKind {
    ZV_DNS_QUERY_KIND_ADDRESS,
    ZV_DNS_QUERY_KIND_SRV,
    ZV_DNS_QUERY_KIND_TXT,
};

struct ZvDnsQuery
{
    ZvDnsChannel* channel;
    ZvDnsQueryKind kind;
    std::string name;
    ZvDnsFamily family;
    ZvDnsCallback callback;
    void* user;
    bool cancelled; // under the channel's mutex
};

struct ZvDnsChannel
{
    ZvEventLoop* loop = nullptr;
    ares_channel ares = nullptr;
    std::mutex mutex;
    std::vector<ZvDnsQuery*> toStart;                // under mutex
    std::vector<ZvDnsQuery*> inFlight;               // loop thread only
    std::unordered_map<int, ZvEventSource*> sockets; // loop thread only
    ZvEventTimer* timer = nullptr;                   // loop thread only
};

namespace {

void rearmTimer(ZvDnsChannel* channel);

void process(ZvDnsChannel* channel, ares_socket_t readFd, ares_socket_t writeFd)
{
    ares_process_fd(channel->ares, readFd, writeFd);
    rearmTimer(channel);
}

void onTimer(ZvEventTimer*, void* user)
{
    process(static_cast<ZvDnsChannel*>(user), ARES_SOCKET_BAD, ARES_SOCKET_BAD);
}

// c-ares keeps its own retransmission schedule; one loop timer follows its earliest deadline.
void rearmTimer(ZvDnsChannel* channel)
{
    if (channel->timer) {
        zv_event_timer_cancel(channel->timer);
        channel->timer = nullptr;
    }
    timeval tv;
    if (!ares_timeout(channel->ares, nullptr, &tv))
        return;
    unsigned long long ms = (unsigned long long)tv.tv_sec * 1000 + (tv.tv_usec + 999) / 1000;
    channel->timer = zv_event_loop_add_timer(channel->loop, ms, onTimer, channel);
}

void onSocket(ZvEventSource*, int fd, unsigned events, void* user)
{
    auto* channel = static_cast<ZvDnsChannel*>(user);
    bool readable = events & (ZV_EVENT_READ | ZV_EVENT_HANGUP);
    bool writable = events & ZV_EVENT_WRITE;
    process(channel, readable ? fd : ARES_SOCKET_BAD, writable ? fd : ARES_SOCKET_BAD);
}

// c-ares tells which of its sockets to watch for what; it runs on the loop thread.
void onSocketState(void* data, ares_socket_t fd, int readable, int writable)
{
    auto* channel = static_cast<ZvDnsChannel*>(data);
    unsigned events =
        (readable ? unsigned(ZV_EVENT_READ) : 0u) | (writable ? unsigned(ZV_EVENT_WRITE) : 0u);
    auto it = channel->sockets.find(fd);
    if (events == 0) {
        if (it != channel->sockets.end()) {
            zv_event_source_remove(it->second);
            channel->sockets.erase(it);
        }
        return;
    }
    if (it != channel->sockets.end()) {
        zv_event_source_set_events(it->second, events);
        return;
    }
    ZvEventSource* source = zv_event_loop_add_fd(channel->loop, fd, events, onSocket, channel);
    if (source)
        channel->sockets[fd] = source;
}

ZvDnsStatus statusOf(int aresStatus)
{
    switch (aresStatus) {
    case ARES_SUCCESS:
        return ZV_DNS_STATUS_OK;
    case ARES_ENODATA:
    case ARES_ENOTFOUND:
    case ARES_ENONAME:
        return ZV_DNS_STATUS_NOT_FOUND;
    default:
        return ZV_DNS_STATUS_FAILED;
    }
}

// Hands the answer to the caller unless the query was cancelled, then releases the query.
void finish(ZvDnsQuery* query, const ZvDnsAnswer* answer)
{
    ZvDnsChannel* channel = query->channel;
    auto& flying = channel->inFlight;
    flying.erase(std::remove(flying.begin(), flying.end(), query), flying.end());
    bool cancelled;
    {
        std::lock_guard<std::mutex> lock(channel->mutex);
        cancelled = query->cancelled;
    }
    if (!cancelled && answer)
        query->callback(answer, query->user);
    delete query;
}

void onAddresses(void* arg, int status, int, ares_addrinfo* result)
{
    auto* query = static_cast<ZvDnsQuery*>(arg);
    std::vector<ZvDnsAddress> addresses;
    for (ares_addrinfo_node* node = result ? result->nodes : nullptr; node; node = node->ai_next) {
        ZvDnsAddress a = {};
        a.family = node->ai_family;
        if (node->ai_family == AF_INET && node->ai_addrlen >= sizeof(sockaddr_in))
            memcpy(a.bytes, &((const sockaddr_in*)node->ai_addr)->sin_addr, 4);
        else if (node->ai_family == AF_INET6 && node->ai_addrlen >= sizeof(sockaddr_in6))
            memcpy(a.bytes, &((const sockaddr_in6*)node->ai_addr)->sin6_addr, 16);
        else
            continue;
        addresses.push_back(a);
    }
    if (result)
        ares_freeaddrinfo(result);
    if (status == ARES_EDESTRUCTION) {
        finish(query, nullptr);
        return;
    }
    ZvDnsAnswer answer = {};
    answer.status = statusOf(status);
    if (answer.status == ZV_DNS_STATUS_OK && addresses.empty())
        answer.status = ZV_DNS_STATUS_NOT_FOUND;
    answer.addresses = addresses.data();
    answer.addressCount = (unsigned)addresses.size();
    finish(query, &answer);
}

void finishWithAnswer(const ZvDnsAnswer* answer, void* query)
{
    finish(static_cast<ZvDnsQuery*>(query), answer);
}

void onRecords(void* arg, int status, int, unsigned char* buf, int len)
{
    auto* query = static_cast<ZvDnsQuery*>(arg);
    if (status == ARES_EDESTRUCTION) {
        finish(query, nullptr);
        return;
    }
    if (status != ARES_SUCCESS || len < 0) {
        ZvDnsAnswer answer = {};
        answer.status = status == ARES_SUCCESS ? ZV_DNS_STATUS_FAILED : statusOf(status);
        finish(query, &answer);
        return;
    }
    zv_dns_read_reply(query->kind == ZV_DNS_QUERY_KIND_SRV ? ZV_DNS_RECORD_SRV : ZV_DNS_RECORD_TXT,
                      buf, (size_t)len, finishWithAnswer, query);
}

// An address query for an IP literal is answered here: the literal is the answer, in the family
// asked for, and it is no name to ask a server about (c-ares sends some literals out as names,
// which costs its whole time-out where no server answers). True when the query was answered.
bool answerLiteral(ZvDnsQuery* query)
{
    ZvDnsAddress address = {};
    if (inet_pton(AF_INET, query->name.c_str(), address.bytes) == 1)
        address.family = AF_INET;
    else if (inet_pton(AF_INET6, query->name.c_str(), address.bytes) == 1)
        address.family = AF_INET6;
    else
        return false;
    const bool wanted = query->family == ZV_DNS_FAMILY_BOTH ||
                        (query->family == ZV_DNS_FAMILY_IPV4) == (address.family == AF_INET);
    ZvDnsAnswer answer = {};
    answer.status = wanted ? ZV_DNS_STATUS_OK : ZV_DNS_STATUS_NOT_FOUND;
    answer.addresses = &address;
    answer.addressCount = wanted ? 1 : 0;
    finish(query, &answer);
    return true;
}

void startQuery(ZvDnsQuery* query)
{
    ZvDnsChannel* channel = query->channel;
    channel->inFlight.push_back(query);
    if (query->kind == ZV_DNS_QUERY_KIND_ADDRESS && answerLiteral(query))
        return;
    if (query->kind == ZV_DNS_QUERY_KIND_ADDRESS) {
        ares_addrinfo_hints hints = {};
        hints.ai_flags = ARES_AI_NOSORT;
        hints.ai_family = query->family == ZV_DNS_FAMILY_IPV4   ? AF_INET
                          : query->family == ZV_DNS_FAMILY_IPV6 ? AF_INET6
                                                                : AF_UNSPEC;
        ares_getaddrinfo(channel->ares, query->name.c_str(), nullptr, &hints, onAddresses, query);
    } else {
        int type = query->kind == ZV_DNS_QUERY_KIND_SRV ? ns_t_srv : ns_t_txt;
        ares_query(channel->ares, query->name.c_str(), ns_c_in, type, onRecords, query);
    }
}

// Queries are handed to c-ares on the loop thread only, since a channel is not thread-safe.
void startQueued(void* arg)
{
    auto* channel = static_cast<ZvDnsChannel*>(arg);
    std::vector<ZvDnsQuery*> batch;
    {
        std::lock_guard<std::mutex> lock(channel->mutex);
        batch.swap(channel->toStart);
    }
    for (ZvDnsQuery* query : batch)
        startQuery(query); // a query cancelled meanwhile is dropped when its answer comes
    rearmTimer(channel);
}

ZvDnsQuery* queue(ZvDnsChannel* channel, ZvDnsQueryKind kind, const char* name, ZvDnsFamily family,
                  ZvDnsCallback callback, void* user)
{
    if (!channel || !name || !callback)
        return nullptr;
    size_t length = strnlen(name, kMaxNameLength + 1);
    if (length == 0 || length > kMaxNameLength)
        return nullptr;
    ZvDnsQuery* query = new (std::nothrow) ZvDnsQuery;
    if (!query)
        return nullptr;
    try {
        query->channel = channel;
        query->kind = kind;
        query->name.assign(name, length);
        query->family = family;
        query->callback = callback;
        query->user = user;
        query->cancelled = false;
        std::lock_guard<std::mutex> lock(channel->mutex);
        channel->toStart.push_back(query);
        if (channel->toStart.size() == 1 &&
            !zv_event_loop_perform(channel->loop, startQueued, channel)) {
            channel->toStart.pop_back();
            delete query;
            return nullptr;
        }
    } catch (const std::bad_alloc&) {
        delete query;
        return nullptr;
    }
    return query;
}

} // namespace

void zv_dns_read_reply(ZvDnsRecordType type, const unsigned char* reply, size_t length,
                       ZvDnsCallback callback, void* user)
{
    ZvDnsAnswer answer = {};
    std::vector<std::string> targets;
    std::vector<ZvDnsSrvRecord> records;
    std::vector<ZvDnsText> texts;
    ares_srv_reply* srv = nullptr;
    ares_txt_ext* txt = nullptr;
    int len = length > (size_t)INT_MAX ? -1 : (int)length;
    if (len < 0) {
        answer.status = ZV_DNS_STATUS_FAILED;
    } else if (type == ZV_DNS_RECORD_SRV) {
        answer.status = statusOf(ares_parse_srv_reply(reply, len, &srv));
        for (ares_srv_reply* r = answer.status == ZV_DNS_STATUS_OK ? srv : nullptr; r;
             r = r->next) {
            // SRV targets are absolute names (RFC 2782); the final dot keeps search lists out.
            std::string target = r->host ? r->host : "";
            if (target.empty() || target.back() != '.')
                target += '.';
            targets.push_back(target);
            records.push_back({nullptr, r->priority, r->weight, r->port});
        }
        for (size_t i = 0; i < records.size(); i++)
            records[i].target = targets[i].c_str();
        if (answer.status == ZV_DNS_STATUS_OK && records.empty())
            answer.status = ZV_DNS_STATUS_NOT_FOUND;
    } else {
        answer.status = statusOf(ares_parse_txt_reply_ext(reply, len, &txt));
        for (ares_txt_ext* t = answer.status == ZV_DNS_STATUS_OK ? txt : nullptr; t; t = t->next)
            texts.push_back({t->txt, (unsigned)t->length});
        if (answer.status == ZV_DNS_STATUS_OK && texts.empty())
            answer.status = ZV_DNS_STATUS_NOT_FOUND;
    }
    answer.srv = records.data();
    answer.srvCount = (unsigned)records.size();
    answer.texts = texts.data();
    answer.textCount = (unsigned)texts.size();
    callback(&answer, user);
    if (srv)
        ares_free_data(srv);
    if (txt)
        ares_free_data(txt);
}

ZvDnsChannel* zv_dns_channel_create(ZvEventLoop* loop, const char* servers)
{
    std::call_once(s_libraryOnce,
                   [] { s_libraryReady = ares_library_init(ARES_LIB_INIT_ALL) == 0; });
    if (!loop || !s_libraryReady)
        return nullptr;
    ZvDnsChannel* channel = new (std::nothrow) ZvDnsChannel;
    if (!channel)
        return nullptr;
    channel->loop = loop;
    ares_options options = {};
    options.sock_state_cb = onSocketState;
    options.sock_state_cb_data = channel;
    if (ares_init_options(&channel->ares, &options, ARES_OPT_SOCK_STATE_CB) != ARES_SUCCESS) {
        delete channel;
        return nullptr;
    }
    if (servers && ares_set_servers_ports_csv(channel->ares, servers) != ARES_SUCCESS) {
        ares_destroy(channel->ares);
        delete channel;
        return nullptr;
    }
    return channel;
}

ZvDnsQuery* zv_dns_query_address(ZvDnsChannel* channel, const char* name, ZvDnsFamily family,
                                 ZvDnsCallback callback, void* user)
{
    return queue(channel, ZV_DNS_QUERY_KIND_ADDRESS, name, family, callback, user);
}

ZvDnsQuery* zv_dns_query_srv(ZvDnsChannel* channel, const char* name, ZvDnsCallback callback,
                             void* user)
{
    return queue(channel, ZV_DNS_QUERY_KIND_SRV, name, ZV_DNS_FAMILY_BOTH, callback, user);
}

ZvDnsQuery* zv_dns_query_txt(ZvDnsChannel* channel, const char* name, ZvDnsCallback callback,
                             void* user)
{
    return queue(channel, ZV_DNS_QUERY_KIND_TXT, name, ZV_DNS_FAMILY_BOTH, callback, user);
}

void zv_dns_query_cancel(ZvDnsQuery* query)
{
    if (!query)
        return;
    ZvDnsChannel* channel = query->channel;
    std::lock_guard<std::mutex> lock(channel->mutex);
    query->cancelled = true;
    auto it = std::find(channel->toStart.begin(), channel->toStart.end(), query);
    if (it != channel->toStart.end()) {
        channel->toStart.erase(it);
        delete query;
    }
}

void zv_dns_channel_destroy(ZvDnsChannel* channel)
{
    if (!channel)
        return;
    {
        std::lock_guard<std::mutex> lock(channel->mutex);
        for (ZvDnsQuery* query : channel->toStart)
            delete query;
        channel->toStart.clear();
        for (ZvDnsQuery* query : channel->inFlight)
            query->cancelled = true;
    }
    ares_destroy(channel->ares); // answers the queries in flight with ARES_EDESTRUCTION
    for (auto& entry : channel->sockets)
        zv_event_source_remove(entry.second);
    if (channel->timer)
        zv_event_timer_cancel(channel->timer);
    delete channel;
}
