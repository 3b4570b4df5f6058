#include "platform/dns/zv_dns.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/support/dns_test_server.h"

namespace {

struct Result
{
    bool called = false;
    ZvDnsStatus status = ZV_DNS_STATUS_FAILED;
    std::vector<std::string> items; // addresses, "prio weight port target" or text strings
};

void collect(const ZvDnsAnswer* a, void* user)
{
    auto* r = static_cast<Result*>(user);
    r->called = true;
    r->status = a->status;
    for (unsigned i = 0; i < a->addressCount; i++) {
        char text[INET6_ADDRSTRLEN];
        inet_ntop(a->addresses[i].family, a->addresses[i].bytes, text, sizeof text);
        r->items.push_back(text);
    }
    for (unsigned i = 0; i < a->srvCount; i++)
        r->items.push_back(std::to_string(a->srv[i].priority) + " " +
                           std::to_string(a->srv[i].weight) + " " + std::to_string(a->srv[i].port) +
                           " " + a->srv[i].target);
    for (unsigned i = 0; i < a->textCount; i++)
        r->items.push_back(std::string((const char*)a->texts[i].data, a->texts[i].length));
}

class DnsChannelTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_server = new zvtest::DnsTestServer;
        s_up = s_server->start({"--srv-host=_xmpp-client._tcp.s.zvtest,a.zvtest,5222,10,7",
                                "--srv-host=_xmpp-client._tcp.s.zvtest,b.zvtest,5223,20,0",
                                "--txt-record=t.zvtest,key=v1,other=2"},
                               "127.0.0.2 a.zvtest\n::2 a.zvtest\n127.0.0.3 b.zvtest\n");
    }
    static void TearDownTestSuite() { delete s_server; }

    void SetUp() override
    {
        if (!s_up)
            GTEST_SKIP() << "dnsmasq is not available";
        m_loop = zv_event_loop_create();
        m_channel = zv_dns_channel_create(m_loop, s_server->servers().c_str());
        ASSERT_NE(nullptr, m_channel);
    }
    void TearDown() override
    {
        zv_dns_channel_destroy(m_channel);
        zv_event_loop_destroy(m_loop);
    }

    void wait(const Result& r)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!r.called && std::chrono::steady_clock::now() < end)
            zv_event_loop_run(m_loop, 100, true);
    }

    static zvtest::DnsTestServer* s_server;
    static bool s_up;
    ZvEventLoop* m_loop = nullptr;
    ZvDnsChannel* m_channel = nullptr;
};

zvtest::DnsTestServer* DnsChannelTest::s_server = nullptr;
bool DnsChannelTest::s_up = false;

TEST_F(DnsChannelTest, AnswersEachQueryKind)
{
    enum Kind { ADDR4, ADDR6, ADDR_BOTH, SRV, TXT };
    struct Case
    {
        const char* title;
        Kind kind;
        const char* name;
        ZvDnsStatus status;
        std::vector<std::string> items;
    } cases[] = {
        {"IPv4 address", ADDR4, "a.zvtest.", ZV_DNS_STATUS_OK, {"127.0.0.2"}},
        {"IPv6 address", ADDR6, "a.zvtest.", ZV_DNS_STATUS_OK, {"::2"}},
        {"both families", ADDR_BOTH, "a.zvtest.", ZV_DNS_STATUS_OK, {"127.0.0.2", "::2"}},
        {"IPv6 of an IPv4-only name", ADDR6, "b.zvtest.", ZV_DNS_STATUS_NOT_FOUND, {}},
        {"unknown name", ADDR4, "nothing.zvtest.", ZV_DNS_STATUS_NOT_FOUND, {}},
        {"SRV records",
         SRV,
         "_xmpp-client._tcp.s.zvtest",
         ZV_DNS_STATUS_OK,
         {"10 7 5222 a.zvtest.", "20 0 5223 b.zvtest."}},
        {"SRV of an unknown name", SRV, "_x._tcp.none.zvtest", ZV_DNS_STATUS_NOT_FOUND, {}},
        {"TXT strings", TXT, "t.zvtest", ZV_DNS_STATUS_OK, {"key=v1", "other=2"}},
        {"TXT of a name without any", TXT, "a.zvtest", ZV_DNS_STATUS_NOT_FOUND, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        Result r;
        ZvDnsQuery* q = nullptr;
        switch (c.kind) {
        case ADDR4:
            q = zv_dns_query_address(m_channel, c.name, ZV_DNS_FAMILY_IPV4, collect, &r);
            break;
        case ADDR6:
            q = zv_dns_query_address(m_channel, c.name, ZV_DNS_FAMILY_IPV6, collect, &r);
            break;
        case ADDR_BOTH:
            q = zv_dns_query_address(m_channel, c.name, ZV_DNS_FAMILY_BOTH, collect, &r);
            break;
        case SRV:
            q = zv_dns_query_srv(m_channel, c.name, collect, &r);
            break;
        case TXT:
            q = zv_dns_query_txt(m_channel, c.name, collect, &r);
            break;
        }
        ASSERT_NE(nullptr, q);
        wait(r);
        ASSERT_TRUE(r.called);
        EXPECT_EQ(c.status, r.status);
        std::vector<std::string> got = r.items, want = c.items;
        std::sort(got.begin(), got.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(want, got);
    }
}

TEST_F(DnsChannelTest, RefusesUnusableNamesAndCancelledQueriesStaySilent)
{
    Result r;
    EXPECT_EQ(nullptr, zv_dns_query_address(m_channel, "", ZV_DNS_FAMILY_IPV4, collect, &r));
    EXPECT_EQ(nullptr, zv_dns_query_srv(m_channel, std::string(300, 'a').c_str(), collect, &r));

    // Cancelled before it started, and cancelled while in flight.
    ZvDnsQuery* early =
        zv_dns_query_address(m_channel, "a.zvtest.", ZV_DNS_FAMILY_IPV4, collect, &r);
    zv_dns_query_cancel(early);
    ZvDnsQuery* late = zv_dns_query_txt(m_channel, "t.zvtest", collect, &r);
    zv_event_loop_run(m_loop, 0, true); // hands the query to the wire
    zv_dns_query_cancel(late);
    Result witness;
    zv_dns_query_txt(m_channel, "t.zvtest", collect, &witness);
    wait(witness);
    EXPECT_TRUE(witness.called);
    EXPECT_FALSE(r.called);
}

// The question's name of a query (RFC 1035 section 4.1.2), dotted; empty when it is damaged.
std::string questionName(const unsigned char* message, size_t length)
{
    std::string name;
    for (size_t at = 12; at < length && message[at] != 0; at += message[at] + 1) {
        if (at + 1 + message[at] > length)
            return std::string();
        name += (name.empty() ? "" : ".") + std::string((const char*)message + at + 1, message[at]);
    }
    return name;
}

// A server that answers nothing and keeps the names it was asked about.
class SilentServer
{
public:
    SilentServer()
    {
        m_fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_fd >= 0 && bind(m_fd, (sockaddr*)&address, sizeof address) == 0 &&
            getsockname(m_fd, (sockaddr*)&address, &length) == 0)
            m_servers = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    }
    ~SilentServer()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    const std::string& servers() const { return m_servers; }
    // Names asked for until `name` comes (or the time runs out), that one included.
    std::vector<std::string> namesUntil(const std::string& name, ZvEventLoop* loop)
    {
        std::vector<std::string> names;
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < end &&
               std::find(names.begin(), names.end(), name) == names.end()) {
            zv_event_loop_run(loop, 0, true);
            pollfd ready = {m_fd, POLLIN, 0};
            if (poll(&ready, 1, 100) != 1)
                continue;
            unsigned char message[512];
            ssize_t got = recv(m_fd, message, sizeof message, 0);
            if (got > 0)
                names.push_back(questionName(message, size_t(got)));
        }
        return names;
    }

private:
    int m_fd = -1;
    std::string m_servers;
};

TEST(DnsChannel, AnswersAddressLiteralsWithoutAskingTheServer)
{
    SilentServer server;
    ASSERT_FALSE(server.servers().empty());
    ZvEventLoop* loop = zv_event_loop_create();
    ZvDnsChannel* channel = zv_dns_channel_create(loop, server.servers().c_str());
    ASSERT_NE(nullptr, channel);
    struct Case
    {
        const char* name;
        ZvDnsFamily family;
        ZvDnsStatus status;
        std::vector<std::string> items;
    } cases[] = {
        {"10.98.0.1", ZV_DNS_FAMILY_BOTH, ZV_DNS_STATUS_OK, {"10.98.0.1"}},
        {"10.98.0.1", ZV_DNS_FAMILY_IPV4, ZV_DNS_STATUS_OK, {"10.98.0.1"}},
        {"10.98.0.1", ZV_DNS_FAMILY_IPV6, ZV_DNS_STATUS_NOT_FOUND, {}},
        {"fd00::2", ZV_DNS_FAMILY_BOTH, ZV_DNS_STATUS_OK, {"fd00::2"}},
        {"fd00::2", ZV_DNS_FAMILY_IPV6, ZV_DNS_STATUS_OK, {"fd00::2"}},
        {"fd00::2", ZV_DNS_FAMILY_IPV4, ZV_DNS_STATUS_NOT_FOUND, {}},
        {"::ffff:10.1.2.3", ZV_DNS_FAMILY_BOTH, ZV_DNS_STATUS_OK, {"::ffff:10.1.2.3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " family " + std::to_string(c.family));
        Result r;
        ASSERT_NE(nullptr, zv_dns_query_address(channel, c.name, c.family, collect, &r));
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!r.called && std::chrono::steady_clock::now() < end)
            zv_event_loop_run(loop, 100, true);
        ASSERT_TRUE(r.called);
        EXPECT_EQ(c.status, r.status);
        EXPECT_EQ(c.items, r.items);
    }
    // A name (not a literal, nor one that merely starts like one) does reach the server; it is
    // the first thing the server hears.
    Result named;
    ASSERT_NE(nullptr, zv_dns_query_address(channel, "10.98.0.1.zvtest", ZV_DNS_FAMILY_IPV4,
                                            collect, &named));
    std::vector<std::string> names = server.namesUntil("10.98.0.1.zvtest", loop);
    EXPECT_EQ(std::vector<std::string>{"10.98.0.1.zvtest"}, names);
    zv_dns_channel_destroy(channel);
    zv_event_loop_destroy(loop);
}

TEST(DnsChannel, RefusesABadServerList)
{
    ZvEventLoop* loop = zv_event_loop_create();
    EXPECT_EQ(nullptr, zv_dns_channel_create(loop, "not a server"));
    zv_event_loop_destroy(loop);
}

} // namespace

namespace {

typedef std::vector<unsigned char> Bytes;

void putName(Bytes& out, const std::string& dotted)
{
    size_t start = 0;
    while (start < dotted.size()) {
        size_t dot = dotted.find('.', start);
        std::string label = dotted.substr(start, dot - start);
        out.push_back((unsigned char)label.size());
        out.insert(out.end(), label.begin(), label.end());
        start = dot == std::string::npos ? dotted.size() : dot + 1;
    }
    out.push_back(0);
}

void put16(Bytes& out, unsigned v)
{
    out.push_back((unsigned char)(v >> 8));
    out.push_back((unsigned char)v);
}

// A reply (RFC 1035 section 4.1) to one question, with answers of the question's type whose
// owner name points back at the question (offset 12).
Bytes reply(unsigned type, const std::vector<Bytes>& rdatas)
{
    Bytes out;
    for (unsigned v : {0x1234u, 0x8180u, 1u, (unsigned)rdatas.size(), 0u, 0u})
        put16(out, v);
    putName(out, "q.example.com");
    put16(out, type);
    put16(out, 1);
    for (const Bytes& rdata : rdatas) {
        out.push_back(0xC0);
        out.push_back(12);
        put16(out, type);
        put16(out, 1);
        put16(out, 0);
        put16(out, 60);
        put16(out, (unsigned)rdata.size());
        out.insert(out.end(), rdata.begin(), rdata.end());
    }
    return out;
}

Bytes srvData(unsigned priority, unsigned weight, unsigned port, const std::string& target)
{
    Bytes out;
    put16(out, priority);
    put16(out, weight);
    put16(out, port);
    putName(out, target);
    return out;
}

Result read(ZvDnsRecordType type, const Bytes& message)
{
    Result r;
    Bytes exact(message); // exact size: an over-read shows under ASan
    zv_dns_read_reply(type, exact.data(), exact.size(), collect, &r);
    return r;
}

} // namespace

TEST(DnsReply, ReadsRecordsAndRefusesDamagedMessages)
{
    Bytes twoSrv = reply(ZV_DNS_RECORD_SRV, {srvData(10, 5, 5222, "a.example.com"),
                                             srvData(20, 0, 5223, "b.example.com")});
    Bytes txt = reply(ZV_DNS_RECORD_TXT, {{6, 'k', 'e', 'y', '=', 'v', '1', 0}});
    Bytes badTxt = txt;
    badTxt[badTxt.size() - 8] = 40; // a character string running past its record
    struct Case
    {
        const char* title;
        ZvDnsRecordType type;
        Bytes message;
        ZvDnsStatus status;
        std::vector<std::string> items;
    } cases[] = {
        {"two SRV records",
         ZV_DNS_RECORD_SRV,
         twoSrv,
         ZV_DNS_STATUS_OK,
         {"10 5 5222 a.example.com.", "20 0 5223 b.example.com."}},
        {"TXT strings, the empty one included",
         ZV_DNS_RECORD_TXT,
         txt,
         ZV_DNS_STATUS_OK,
         {"key=v1", ""}},
        {"no answers",
         ZV_DNS_RECORD_SRV,
         reply(ZV_DNS_RECORD_SRV, {}),
         ZV_DNS_STATUS_NOT_FOUND,
         {}},
        {"string past its record", ZV_DNS_RECORD_TXT, badTxt, ZV_DNS_STATUS_FAILED, {}},
        {"header only",
         ZV_DNS_RECORD_SRV,
         Bytes(twoSrv.begin(), twoSrv.begin() + 12),
         ZV_DNS_STATUS_FAILED,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        Result r = read(c.type, c.message);
        EXPECT_TRUE(r.called);
        EXPECT_EQ(c.status, r.status);
        EXPECT_EQ(c.items, r.items);
    }
    // Every cut of a good message is either refused or read without touching past its end.
    for (size_t len = 0; len < twoSrv.size(); len++) {
        Result r = read(ZV_DNS_RECORD_SRV, Bytes(twoSrv.begin(), twoSrv.begin() + len));
        EXPECT_TRUE(r.called);
        EXPECT_NE(ZV_DNS_STATUS_OK, r.status) << len;
    }
}
