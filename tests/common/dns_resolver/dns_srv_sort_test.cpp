#include "common/dns_resolver/dns_resolver.h"

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/zv_random/zv_random.h"

namespace {

const int kTrials = 4000;

Dns::SrvResult record(uint16_t port, uint16_t priority, uint16_t weight)
{
    Dns::SrvResult r = {};
    r.port = port;
    r.priority = priority;
    r.weight = weight;
    return r;
}

// How often each port comes first over many orderings; every ordering is checked to keep
// priorities ascending and to hold each record once.
std::map<uint16_t, int> firstCounts(const std::vector<Dns::SrvResult>& records)
{
    std::map<uint16_t, int> counts;
    for (int t = 0; t < kTrials; t++) {
        std::vector<const Dns::SrvResult*> order(records.size());
        EXPECT_EQ(records.size(),
                  Dns::sortSrvResults(order.data(), records.data(), (unsigned)records.size()));
        for (size_t i = 1; i < order.size(); i++)
            EXPECT_LE(order[i - 1]->priority, order[i]->priority);
        std::map<const Dns::SrvResult*, int> seen;
        for (const Dns::SrvResult* r : order)
            seen[r]++;
        EXPECT_EQ(records.size(), seen.size());
        counts[order[0]->port]++;
    }
    return counts;
}

class SrvSort : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { ZvRandom::initialise(); }
};

TEST_F(SrvSort, LowerPriorityFirstAndWeightedChoiceWithin)
{
    struct Case
    {
        const char* title;
        std::vector<Dns::SrvResult> records;
        std::map<uint16_t, double> firstShare; // expected share of being first
    } cases[] = {
        {"priorities 10, 20, 10 with weights 0, 5, 0",
         {record(1, 10, 0), record(2, 20, 5), record(3, 10, 0)},
         {{1, 0.5}, {2, 0.0}, {3, 0.5}}},
        {"all weights 0 is uniform",
         {record(1, 5, 0), record(2, 5, 0), record(3, 5, 0)},
         {{1, 1.0 / 3}, {2, 1.0 / 3}, {3, 1.0 / 3}}},
        {"weights 1 and 3", {record(1, 5, 1), record(2, 5, 3)}, {{1, 0.25}, {2, 0.75}}},
        {"a zero weight beside a large one is rare",
         {record(1, 5, 0), record(2, 5, 99)},
         {{1, 0.01}, {2, 0.99}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        std::map<uint16_t, int> counts = firstCounts(c.records);
        for (const auto& expected : c.firstShare)
            EXPECT_NEAR(expected.second, counts[expected.first] / double(kTrials), 0.04)
                << "port " << expected.first;
    }
}

TEST_F(SrvSort, EmptyAndSingleInputs)
{
    EXPECT_EQ(0u, Dns::sortSrvResults(nullptr, nullptr, 0));
    Dns::SrvResult one = record(7, 1, 1);
    const Dns::SrvResult* order[1] = {nullptr};
    EXPECT_EQ(1u, Dns::sortSrvResults(order, &one, 1));
    EXPECT_EQ(&one, order[0]);
}

// The caller's own record type, linked through `next`, as the XMPP transport keeps them.
struct Candidate
{
    uint16_t priority;
    uint16_t weight;
    const Candidate* next;
};

int byPriority(const void* a, const void* b)
{
    uint16_t pa = (*static_cast<const Candidate* const*>(a))->priority;
    uint16_t pb = (*static_cast<const Candidate* const*>(b))->priority;
    return pa < pb ? -1 : pa > pb;
}

TEST_F(SrvSort, GenericFormWalksTheCallersList)
{
    Candidate c3 = {30, 1, nullptr}, c2 = {10, 1, &c3}, c1 = {20, 1, &c2};
    const void* order[3];
    auto priority = [](const void* r) { return static_cast<const Candidate*>(r)->priority; };
    auto weight = [](const void* r) -> uint16_t {
        uint16_t w = static_cast<const Candidate*>(r)->weight;
        return w ? w : 1;
    };
    auto next = [](const void* r) -> const void* { return static_cast<const Candidate*>(r)->next; };
    EXPECT_EQ(3u, Dns::sortSrvResults(order, &c1, 3, byPriority, priority, weight, next));
    EXPECT_EQ(&c2, order[0]);
    EXPECT_EQ(&c1, order[1]);
    EXPECT_EQ(&c3, order[2]);
}

TEST(TxtKey, MatchesKeyIgnoringCaseAndReturnsTheRest)
{
    struct Case
    {
        const char* text;
        const char* key;
        const char* value; // null: no match
    } cases[] = {
        {"key=value", "key", "value"}, {"KEY=value", "key", "value"},  {"key=", "key", ""},
        {"key==x", "key", "=x"},       {"keyx=value", "key", nullptr}, {"key", "key", nullptr},
        {"ke", "key", nullptr},        {"=value", "", "value"},        {"other=1", "key", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.key);
        std::string exact = c.text; // exact-size copy: an over-read shows under ASan
        std::vector<unsigned char> bytes(exact.begin(), exact.end());
        unsigned long length = 99;
        const char* value = Dns::txtValueForKey(bytes.data(), bytes.size(), c.key, &length);
        if (!c.value) {
            EXPECT_EQ(nullptr, value);
            continue;
        }
        ASSERT_NE(nullptr, value);
        EXPECT_EQ(c.value, std::string(value, length));
    }
}

} // namespace
