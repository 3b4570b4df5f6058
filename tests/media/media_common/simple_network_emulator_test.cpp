// The network emulator on the simulated media clock: delay, loss patterns, the bandwidth bucket,
// reordering depth, the audio/video filter, the configuration words and a full pending list.
#include "media/media_common/misc/simple_network_emulator.h"

#include "media/media_common/media_clock/media_clock.h"
#include "media/media_common/media_environment/media_environment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

media_environment* env()
{
    zv_media_environment_init(-1);
    return zv_media_get_default_media_environment();
}

uint64_t nowMs()
{
    return media_clock_millisecond(env()->clock);
}

void advanceMs(unsigned ms)
{
    media_clock_asynchronous_mode_advance(env()->clock, ms * 1000ull);
}

struct Delivery
{
    unsigned index;
    uint64_t sent;
    uint64_t delivered;
    int length;
};

// Packets carry their index and send time in their first bytes (12 bytes at least, so that
// the SSRC field exists).
class Emulated
{
public:
    Emulated()
    {
        m_e = simple_network_emulator_create(
            env(), this, [](void* self, unsigned char* p, int length, unsigned char*, int) {
                Emulated* me = static_cast<Emulated*>(self);
                unsigned index = p[0] | (p[1] << 8) | (p[2] << 16);
                uint64_t sent = 0;
                for (int i = 0; i < 8; ++i) {
                    sent |= uint64_t(p[3 + i]) << (8 * i);
                }
                me->m_got.push_back({index, sent, nowMs(), length});
            });
        simple_network_emulator_enable(m_e, true);
    }
    ~Emulated() { simple_network_emulator_destroy(m_e); }
    void send(unsigned index, int length = 100, unsigned flags = 0)
    {
        std::vector<unsigned char> p(length < 12 ? 12 : length);
        p[0] = uint8_t(index);
        p[1] = uint8_t(index >> 8);
        p[2] = uint8_t(index >> 16);
        uint64_t now = nowMs();
        for (int i = 0; i < 8; ++i) {
            p[3 + i] = uint8_t(now >> (8 * i));
        }
        simple_network_emulator_receive(m_e, p.data(), int(p.size()), nullptr, 0, flags, 1);
    }
    // n packets, one every gap_ms, then time for the last to leave.
    void sendMany(unsigned n, unsigned gap_ms, unsigned tail_ms, int length = 100)
    {
        // A millisecond at a time: deliveries see the clock of their own pass.
        for (unsigned i = 0; i < n; ++i) {
            send(i, length);
            for (unsigned k = 0; k < gap_ms; ++k) {
                advanceMs(1);
            }
        }
        for (unsigned k = 0; k < tail_ms; ++k) {
            advanceMs(1);
        }
    }
    std::vector<unsigned> indices() const
    {
        std::vector<unsigned> v;
        for (const Delivery& d : m_got) {
            v.push_back(d.index);
        }
        return v;
    }
    unsigned outOfOrder() const
    {
        unsigned count = 0;
        for (size_t i = 1; i < m_got.size(); ++i) {
            count += m_got[i].index < m_got[i - 1].index;
        }
        return count;
    }
    simple_network_emulator* m_e;
    std::vector<Delivery> m_got;
};

std::vector<unsigned> iota(unsigned n, std::function<bool(unsigned)> keep)
{
    std::vector<unsigned> v;
    for (unsigned i = 0; i < n; ++i) {
        if (keep(i)) {
            v.push_back(i);
        }
    }
    return v;
}

TEST(SimpleNetworkEmulator, ImpairmentsBehaveAsConfigured)
{
    struct Case
    {
        const char* title;
        std::vector<std::string> words; // configuration commands, "name value ..."
        std::function<void(Emulated&)> check;
    };
    const Case cases[] = {
        {"delay 100: in order, 100 ms late give or take one clock pass",
         {"delay 100"},
         [](Emulated& em) {
             em.sendMany(50, 10, 200);
             EXPECT_EQ(iota(50, [](unsigned) { return true; }), em.indices());
             for (const Delivery& d : em.m_got) {
                 EXPECT_GE(d.delivered - d.sent, 100u);
                 EXPECT_LE(d.delivered - d.sent, 105u);
             }
         }},
        {"burst loss: one half right after a loss, one tenth otherwise",
         {"packetloss 100 500"},
         [](Emulated& em) {
             const unsigned n = 40000;
             em.sendMany(n, 1, 10, 12);
             std::vector<bool> lost(n, true);
             for (unsigned i : em.indices()) {
                 lost[i] = false;
             }
             unsigned afterLoss = 0, lostAfterLoss = 0, afterOk = 0, lostAfterOk = 0;
             for (unsigned i = 1; i < n; ++i) {
                 (lost[i - 1] ? afterLoss : afterOk) += 1;
                 (lost[i - 1] ? lostAfterLoss : lostAfterOk) += lost[i];
             }
             EXPECT_NEAR(0.5, double(lostAfterLoss) / afterLoss, 0.05);
             EXPECT_NEAR(0.1, double(lostAfterOk) / afterOk, 0.015);
         }},
        {"periodic loss 10: exactly every tenth packet",
         {"periodicloss 10"},
         [](Emulated& em) {
             em.sendMany(100, 1, 10);
             EXPECT_EQ(iota(100, [](unsigned i) { return i % 10 != 9; }), em.indices());
         }},
        {"80,000 bit/s with the default bucket: due packets drop once the bucket is used up",
         {"bandwidth 80000"},
         [](Emulated& em) {
             advanceMs(4); // the first pass takes the bucket down to its new size
             em.sendMany(10000, 1, 10);
             // 16,000 bits of bucket, then 80 bits a millisecond, 800 bits a packet.
             std::vector<unsigned> got = em.indices();
             ASSERT_GE(got.size(), 20u);
             EXPECT_EQ(iota(20, [](unsigned) { return true; }),
                       std::vector<unsigned>(got.begin(), got.begin() + 20));
             EXPECT_NEAR(1020.0, double(em.m_got.size()), 60.0);
         }},
        {"jitter 50 with reordering depth 0 keeps arrival order",
         {"jitter 50", "reorder 0"},
         [](Emulated& em) {
             em.sendMany(500, 2, 100);
             EXPECT_EQ(500u, em.m_got.size());
             EXPECT_EQ(0u, em.outOfOrder());
         }},
        {"jitter 50 with a large reordering depth lets packets overtake",
         {"jitter 50", "reorder 1000"},
         [](Emulated& em) {
             em.sendMany(500, 2, 100);
             EXPECT_EQ(500u, em.m_got.size());
             EXPECT_GT(em.outOfOrder(), 50u);
         }},
        {"the audio filter lets video through at once and delays audio",
         {"filter audio", "delay 100"},
         [](Emulated& em) {
             em.send(1, 100,
                     SIMPLE_NETWORK_EMULATOR_FLAGS_KNOWN | SIMPLE_NETWORK_EMULATOR_FLAGS_VIDEO);
             ASSERT_EQ(1u, em.m_got.size());
             em.send(2, 100,
                     SIMPLE_NETWORK_EMULATOR_FLAGS_KNOWN | SIMPLE_NETWORK_EMULATOR_FLAGS_AUDIO);
             advanceMs(50);
             EXPECT_EQ(1u, em.m_got.size());
             advanceMs(60);
             EXPECT_EQ((std::vector<unsigned>{1, 2}), em.indices());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        std::srand(54);
        Emulated em;
        for (const std::string& command : c.words) {
            std::vector<std::string> words;
            size_t start = 0;
            while (start < command.size()) {
                size_t end = command.find(' ', start);
                end = end == std::string::npos ? command.size() : end;
                words.push_back(command.substr(start, end - start));
                start = end + 1;
            }
            std::vector<const char*> argv;
            for (const std::string& w : words) {
                argv.push_back(w.c_str());
            }
            ASSERT_TRUE(simple_network_emulator_configure(em.m_e, int(argv.size()), argv.data()))
                << command;
        }
        c.check(em);
    }
}

TEST(SimpleNetworkEmulator, ConfigurationWords)
{
    struct Case
    {
        std::vector<const char*> words;
        bool understood;
    };
    const Case cases[] = {
        {{"delay", "100"}, true},
        {{"delay", "100", "extra"}, false},
        {{"delay"}, false},
        {{"delay", "soon"}, false},
        {{"packetloss", "20"}, true},
        {{"packetloss", "20", "300"}, true},
        {{"packetloss", "20", "300", "1"}, false},
        {{"corruption", "5"}, true},
        {{"periodicloss", "7"}, true},
        {{"jitter", "30"}, true},
        {{"reorder", "0"}, true},
        {{"bandwidth", "500000"}, true},
        {{"buffer", "3000"}, true},
        {{"delayspike", "300"}, true},
        {{"delayspike", "300", "50"}, true},
        {{"filter", "video"}, true},
        {{"filter", "id", "1", "0x20"}, true},
        {{"filter", "+id", "7"}, true},
        {{"filter", "-id", "1"}, true},
        {{"filter", "bogus"}, false},
        {{"filter"}, false},
        {{"teleport", "1"}, false},
    };
    Emulated em;
    for (Case c : cases) {
        EXPECT_EQ(c.understood,
                  simple_network_emulator_configure(em.m_e, int(c.words.size()), c.words.data()))
            << c.words[0] << " with " << c.words.size() << " words";
    }
    simple_network_emulator* e = em.m_e;
    EXPECT_EQ(100, e->delay);
    EXPECT_EQ(20, e->loss);
    EXPECT_EQ(300, e->burst_loss);
    EXPECT_EQ(24000, e->bucket_size) << "an explicit buffer outlives a bandwidth change";
    EXPECT_EQ(100, e->spike_interval_max) << "at least 100";
    EXPECT_EQ(SIMPLE_NETWORK_EMULATOR_FILTER_VIDEO, e->filter);
    ASSERT_EQ(2, e->id_count) << "0x20 then 7, after 1 was removed";
    EXPECT_EQ(0x20u, e->ids[0]);
    EXPECT_EQ(7u, e->ids[1]);
    const char* reset[] = {"filter", "reset"};
    EXPECT_TRUE(simple_network_emulator_configure(e, 2, reset));
    EXPECT_EQ(0, e->id_count);
}

TEST(SimpleNetworkEmulator, AFullPendingListDropsNewcomersAndDestroyStopsTheClock)
{
    Emulated* em = new Emulated;
    simple_network_emulator_set_delay(em->m_e, 100000);
    for (unsigned i = 0; i < SIMPLE_NETWORK_EMULATOR_MAX_PENDING; ++i) {
        em->send(i, 20);
    }
    EXPECT_EQ(0u, em->m_e->dropped_full) << "2001 pending take one more";
    em->send(9999, 20);
    EXPECT_EQ(1u, em->m_e->dropped_full);
    EXPECT_EQ(SIMPLE_NETWORK_EMULATOR_MAX_PENDING, em->m_e->pending_count);
    delete em;
    advanceMs(200000); // no callback may reach the freed emulator
}

} // namespace
