// test-labels: threads network
#include "common/dns_resolver/async_dns_resolver_apple.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <time.h>

#include "common/dns_resolver/reachability_watch.h"
#include "common/zv_environment/zv_environment.h"
#include "tests/support/dns_test_server.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string text(const IpAddress& a)
{
    char out[IP_ADDRESS_STRING_MAX + 1];
    out[ipAddressToString(out, sizeof out - 1, &a)] = 0;
    return out;
}

// Collects everything a lookup reports, from the resolver thread.
class Collector : public Dns::DnsClient
{
public:
    void result(const IpAddress* address) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_addresses.push_back(text(*address));
    }
    void srvResult(const Dns::SrvResult* record) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<std::string> addresses;
        // The six addresses of many.zvtest come in any order: only how many were kept counts.
        for (unsigned i = 0; i < record->numAddresses; i++) {
            std::string a = text(record->addresses[i]);
            addresses.push_back(a.rfind("127.0.1.", 0) == 0 ? "127.0.1.x" : a);
        }
        std::sort(addresses.begin(), addresses.end());
        std::string line = std::to_string(record->port);
        for (const std::string& a : addresses)
            line += " " + a;
        m_records.push_back(line);
        m_completedBeforeRecord |= m_completions > 0;
    }
    void txtResult(const char* value, unsigned long length) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_texts.emplace_back(value, length);
    }
    void lookupComplete() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_completions++;
        m_completedAt = Clock::now();
        m_completeThread = std::this_thread::get_id();
        m_changed.notify_all();
    }
    bool waitComplete(std::chrono::milliseconds limit = std::chrono::seconds(5))
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, limit, [this] { return m_completions > 0; });
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_addresses, m_records, m_texts;
    int m_completions = 0;
    bool m_completedBeforeRecord = false;
    Clock::time_point m_completedAt;
    std::thread::id m_completeThread;
};

std::vector<std::string> sorted(std::vector<std::string> v)
{
    std::sort(v.begin(), v.end());
    return v;
}

class ResolverTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        zv_environment_initialise_multithreading(nullptr);
        if (s_resolver)
            return;
        s_server = new zvtest::DnsTestServer;
        std::string hosts = "127.0.0.2 a.zvtest\n::2 a.zvtest\n127.0.0.3 b.zvtest\n";
        for (int i = 1; i <= 6; i++)
            hosts += "127.0.1." + std::to_string(i) + " many.zvtest\n";
        if (!s_server->start({"--srv-host=_xmpp-client._tcp.srv.zvtest,a.zvtest,5222,10,0",
                              "--srv-host=_xmpp-client._tcp.srv.zvtest,b.zvtest,5223,20,5",
                              "--srv-host=_xmpp-client._tcp.srv.zvtest,many.zvtest,5224,30,0",
                              "--srv-host=_xmpp-client._tcp.srv.zvtest,gone.zvtest,5225,40,0",
                              "--txt-record=_zv.txt.zvtest,KEY=v1,key=v2,keyx=no,other=3,key"},
                             hosts))
            return;
        // Resolvers live for the rest of the process, as the program's one does.
        s_resolver = new Dns::AsyncDnsResolverApple(s_server->servers().c_str());
        s_silent = new zvtest::SilentDnsServer;
        s_silentResolver = new Dns::AsyncDnsResolverApple(s_silent->servers().c_str());
    }

    void SetUp() override
    {
        if (!s_resolver)
            GTEST_SKIP() << "dnsmasq is not available";
        ASSERT_TRUE(s_resolver->isRunning());
    }

    static zvtest::DnsTestServer* s_server;
    static zvtest::SilentDnsServer* s_silent;
    static Dns::AsyncDnsResolverApple* s_resolver;
    static Dns::AsyncDnsResolverApple* s_silentResolver;
};

zvtest::DnsTestServer* ResolverTest::s_server = nullptr;
zvtest::SilentDnsServer* ResolverTest::s_silent = nullptr;
Dns::AsyncDnsResolverApple* ResolverTest::s_resolver = nullptr;
Dns::AsyncDnsResolverApple* ResolverTest::s_silentResolver = nullptr;

TEST_F(ResolverTest, AddressLookupsReportEachAddressThenCompleteOnce)
{
    struct Case
    {
        const char* host;
        Dns::RESULT_TYPE type;
        std::vector<std::string> addresses;
    } cases[] = {
        {"a.zvtest.", Dns::RESULT_TYPE_IPV4, {"127.0.0.2"}},
        {"a.zvtest.", Dns::RESULT_TYPE_IPV6, {"::2"}},
        {"a.zvtest.", Dns::RESULT_TYPE_BOTH, {"127.0.0.2", "::2"}},
        {"a.zvtest.", (Dns::RESULT_TYPE)0, {"127.0.0.2", "::2"}},
        {"b.zvtest.", Dns::RESULT_TYPE_IPV6, {}},
        {"nothing.zvtest.", Dns::RESULT_TYPE_BOTH, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.host) + " type " + std::to_string(c.type));
        Collector client;
        ASSERT_NE(nullptr, s_resolver->resolveDns(&client, c.host, c.type, 0));
        ASSERT_TRUE(client.waitComplete());
        std::this_thread::sleep_for(std::chrono::milliseconds(20)); // nothing may follow
        std::lock_guard<std::mutex> lock(client.m_mutex);
        EXPECT_EQ(sorted(c.addresses), sorted(client.m_addresses));
        EXPECT_EQ(1, client.m_completions);
        EXPECT_NE(std::this_thread::get_id(), client.m_completeThread);
    }
}

TEST_F(ResolverTest, SrvRecordsComeWithTheirTargetsAddressesCappedAtFour)
{
    struct Case
    {
        Dns::RESULT_TYPE type;
        std::vector<std::string> records; // port, then the addresses
    } cases[] = {
        // Type 3 reports a record only once both families are in.
        {Dns::RESULT_TYPE_BOTH,
         {"5222 127.0.0.2 ::2", "5223 127.0.0.3", "5224 127.0.1.x 127.0.1.x 127.0.1.x 127.0.1.x",
          "5225"}},
        {Dns::RESULT_TYPE_IPV6, {"5222 ::2", "5223", "5224", "5225"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        Collector client;
        ASSERT_NE(nullptr, s_resolver->resolveDnsSrv(&client, "_xmpp-client._tcp", "srv.zvtest",
                                                     c.type, 2000));
        ASSERT_TRUE(client.waitComplete());
        std::lock_guard<std::mutex> lock(client.m_mutex);
        std::vector<std::string> got = client.m_records;
        EXPECT_EQ(sorted(c.records), sorted(got));
        EXPECT_FALSE(client.m_completedBeforeRecord);
        EXPECT_EQ(1, client.m_completions);
    }
}

TEST_F(ResolverTest, SrvAndTxtOfUnknownNamesCompleteEmpty)
{
    Collector srv, txt;
    s_resolver->resolveDnsSrv(&srv, "_xmpp-client._tcp", "none.zvtest", Dns::RESULT_TYPE_BOTH, 0);
    s_resolver->resolveDnsTxt(&txt, "_zv", "none.zvtest", "key", 0);
    ASSERT_TRUE(srv.waitComplete());
    ASSERT_TRUE(txt.waitComplete());
    EXPECT_TRUE(srv.m_records.empty());
    EXPECT_TRUE(txt.m_texts.empty());
}

TEST_F(ResolverTest, TxtLookupReportsValuesOfTheKeyIgnoringCase)
{
    Collector client;
    ASSERT_NE(nullptr, s_resolver->resolveDnsTxt(&client, "_zv", "txt.zvtest", "key", 0));
    ASSERT_TRUE(client.waitComplete());
    std::lock_guard<std::mutex> lock(client.m_mutex);
    EXPECT_EQ(sorted({"v1", "v2"}), sorted(client.m_texts));
}

TEST_F(ResolverTest, SilentServerEndsInTheLookupsOwnTimeOut)
{
    Collector address, srv;
    auto start = Clock::now();
    ASSERT_NE(nullptr,
              s_silentResolver->resolveDns(&address, "a.zvtest.", Dns::RESULT_TYPE_BOTH, 200));
    ASSERT_NE(nullptr, s_silentResolver->resolveDnsSrv(&srv, "_xmpp-client._tcp", "srv.zvtest",
                                                       Dns::RESULT_TYPE_BOTH, 300));
    ASSERT_TRUE(address.waitComplete());
    ASSERT_TRUE(srv.waitComplete());
    EXPECT_GE(address.m_completedAt - start, std::chrono::milliseconds(200));
    EXPECT_GE(srv.m_completedAt - start, std::chrono::milliseconds(300));
    EXPECT_LT(srv.m_completedAt - start, std::chrono::seconds(2));
    EXPECT_TRUE(address.m_addresses.empty());
    EXPECT_TRUE(srv.m_records.empty());
}

TEST_F(ResolverTest, CancelledLookupStaysSilentAndStaleHandlesAreIgnored)
{
    Collector cancelled;
    Dns::DnsLookup* lookup =
        s_silentResolver->resolveDns(&cancelled, "a.zvtest.", Dns::RESULT_TYPE_BOTH, 100);
    ASSERT_NE(nullptr, lookup);
    s_silentResolver->cancelLookup(lookup);
    EXPECT_FALSE(cancelled.waitComplete(std::chrono::milliseconds(300)));

    Collector finished;
    Dns::DnsLookup* done = s_resolver->resolveDns(&finished, "a.zvtest.", Dns::RESULT_TYPE_IPV4, 0);
    ASSERT_TRUE(finished.waitComplete());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    s_resolver->cancelLookup(done);
    s_resolver->cancelLookup(nullptr);
    EXPECT_EQ(1, finished.m_completions);
}

TEST_F(ResolverTest, LookupThatCannotStartCompletesAtOnceOnTheCallersThread)
{
    Collector client;
    EXPECT_EQ(nullptr, s_resolver->resolveDns(&client, "", Dns::RESULT_TYPE_BOTH, 0));
    EXPECT_EQ(1, client.m_completions);
    EXPECT_EQ(std::this_thread::get_id(), client.m_completeThread);
}

TEST_F(ResolverTest, IdleResolverThreadSleeps)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // earlier lookups released
    timespec before, after;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &before);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &after);
    double cpuMs = (after.tv_sec - before.tv_sec) * 1e3 + (after.tv_nsec - before.tv_nsec) / 1e6;
    EXPECT_LT(cpuMs, 30.0);
}

class ReachabilityRecorder : public AppleReachability::ReachabilityClient
{
public:
    void reachabilityChanged(unsigned int flags) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_flags.push_back(flags);
        m_changed.notify_all();
    }
    bool waitReports(size_t n)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(5),
                                  [&] { return m_flags.size() >= n; });
    }
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<unsigned> m_flags;
};

TEST_F(ResolverTest, ReachabilityReportsTheFirstAnswerAndStopsWhenCleared)
{
    ReachabilityRecorder reachable, missing;
    s_resolver->setReachability(&reachable, "a.zvtest.");
    ASSERT_TRUE(reachable.waitReports(1));
    EXPECT_TRUE(reachable.m_flags[0] & AppleReachability::REACHABILITY_FLAG_REACHABLE);

    // A new watch replaces the old one.
    s_resolver->setReachability(&missing, "nothing.zvtest.");
    ASSERT_TRUE(missing.waitReports(1));
    EXPECT_EQ(0u, missing.m_flags[0]);
    s_resolver->setReachability(nullptr, nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(1u, reachable.m_flags.size());
    EXPECT_EQ(1u, missing.m_flags.size());
}

TEST(DnsReachability, RouteFlagsOfAddresses)
{
    IpAddress loopback, unspecified;
    ipAddressFromString(&loopback, "127.0.0.1", 9);
    ipAddressMakeInvalid(&unspecified);
    unsigned flags = Dns::ReachabilityWatch::flagsForAddress(&loopback);
    EXPECT_EQ(AppleReachability::REACHABILITY_FLAG_REACHABLE |
                  AppleReachability::REACHABILITY_FLAG_IS_LOCAL_ADDRESS,
              flags);
    EXPECT_EQ(0u, Dns::ReachabilityWatch::flagsForAddress(&unspecified));
}

} // namespace
