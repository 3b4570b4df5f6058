// test-labels: threads
#include "common/logging/logging_hub.h"

#include "common/memory_allocator/memory_allocator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

// Hands out blocks until `budget` runs out, and frees them all when it goes.
class TestAllocator : public MemoryAllocator
{
public:
    explicit TestAllocator(int budget = 1000) : m_budget(budget) {}
    ~TestAllocator()
    {
        for (void* block : m_blocks) {
            free(block);
        }
    }
    void* allocateDynamic(unsigned size, const char* tag) override
    {
        if (m_budget-- <= 0) {
            return nullptr;
        }
        m_tags.push_back(tag);
        m_blocks.push_back(malloc(size));
        return m_blocks.back();
    }
    void releaseDynamic(void* block) override
    {
        for (void*& b : m_blocks) {
            if (b == block) {
                free(b);
                b = nullptr;
            }
        }
    }
    void* allocateStatic(unsigned size, const char* tag) override
    {
        return allocateDynamic(size, tag);
    }
    unsigned getAlignment() override { return 16; }
    size_t liveBlocks() const
    {
        size_t live = 0;
        for (void* block : m_blocks) {
            live += block != nullptr ? 1 : 0;
        }
        return live;
    }

    int m_budget;
    std::vector<void*> m_blocks;
    std::vector<std::string> m_tags;
};

struct Line
{
    uint64_t timestamp;
    LOG_LEVEL level;
    uint32_t audit;
    std::string text;
};

struct RecordingSink
{
    static void deliver(void* user, LoggingSinkParametersImplementation* p)
    {
        auto* self = static_cast<RecordingSink*>(user);
        // Sinks are never called concurrently.
        EXPECT_FALSE(self->busy->exchange(true));
        self->lines.push_back({p->m_timestamp, p->m_level, p->m_audit, p->m_text});
        self->busy->store(false);
    }
    std::atomic<bool>* busy;
    std::vector<Line> lines;
};

struct HubFixture
{
    HubFixture()
    {
        hub = LoggingHub::Create(&allocator, "logging hub");
        hub->registerSink(&first, RecordingSink::deliver);
        hub->registerSink(&second, RecordingSink::deliver);
        logger = hub->createLogger("ClientCoreMediaLogger");
    }
    ~HubFixture() { hub->destroy(); }
    TestAllocator allocator;
    std::atomic<bool> busy{false};
    RecordingSink first{&busy, {}};
    RecordingSink second{&busy, {}};
    LoggingHub* hub;
    LoggingHub::ZvLogger* logger;
};

TEST(LoggingHub, EachLevelReachesEverySink)
{
    HubFixture f;
    ASSERT_NE(f.hub, nullptr);
    ASSERT_NE(f.logger, nullptr);
    EXPECT_STREQ(f.logger->getName(), "ClientCoreMediaLogger");
    struct Case
    {
        std::function<void(LoggingInterface*)> log;
        LOG_LEVEL level;
        uint32_t audit;
        const char* text;
    };
    const std::vector<Case> cases = {
        {[](LoggingInterface* l) { l->message("m %d", -1); }, LOG_LEVEL_MESSAGE, 0, "m -1"},
        {[](LoggingInterface* l) { l->messageError("e %s", "x"); }, LOG_LEVEL_ERROR, 0, "e x"},
        {[](LoggingInterface* l) { l->messageWarning("w %u", 7u); }, LOG_LEVEL_WARNING, 0, "w 7"},
        {[](LoggingInterface* l) { l->messageInfo("i %L64u", 1ULL << 40); }, LOG_LEVEL_INFO, 0,
         "i 1099511627776"},
        {[](LoggingInterface* l) { l->messageTrace("t"); }, LOG_LEVEL_TRACE, 0, "t"},
        {[](LoggingInterface* l) { l->messageLog(LOG_LEVEL_WARNING, "l%c", '!'); },
         LOG_LEVEL_WARNING, 0, "l!"},
        {[](LoggingInterface* l) { l->messageLogAudit(LOG_LEVEL_INFO, "signed in"); },
         LOG_LEVEL_INFO, 1, "signed in"},
    };
    for (const Case& c : cases) {
        c.log(f.logger);
    }
    ASSERT_EQ(f.first.lines.size(), cases.size());
    ASSERT_EQ(f.second.lines.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].text);
        for (const RecordingSink* sink : {&f.first, &f.second}) {
            EXPECT_EQ(sink->lines[i].level, cases[i].level);
            EXPECT_EQ(sink->lines[i].audit, cases[i].audit);
            EXPECT_EQ(sink->lines[i].text, cases[i].text);
        }
        EXPECT_EQ(f.first.lines[i].timestamp, f.second.lines[i].timestamp);
    }
}

TEST(LoggingHub, LongLinesAreCut)
{
    HubFixture f;
    const std::string longLine(600, 'x');
    f.logger->message("%s", longLine.c_str());
    ASSERT_EQ(f.first.lines.size(), 1u);
    EXPECT_EQ(f.first.lines[0].text, longLine.substr(0, 511));
}

TEST(LoggingHub, ConcurrentLoggersGiveEverySinkTheSameOrder)
{
    HubFixture f;
    LoggingHub::ZvLogger* other = f.hub->createLogger("other");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                (t % 2 ? other : f.logger)->messageInfo("thread %d line %d", t, i);
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    ASSERT_EQ(f.first.lines.size(), 800u);
    ASSERT_EQ(f.second.lines.size(), 800u);
    for (size_t i = 0; i < 800; ++i) {
        EXPECT_EQ(f.first.lines[i].text, f.second.lines[i].text);
        EXPECT_EQ(f.first.lines[i].timestamp, f.second.lines[i].timestamp);
    }
}

TEST(LoggingHub, MemoryShortIsReportedByNulls)
{
    TestAllocator none(0);
    EXPECT_EQ(LoggingHub::Create(&none, "logging hub"), nullptr);

    TestAllocator one(1); // the hub only
    LoggingHub* hub = LoggingHub::Create(&one, "logging hub");
    ASSERT_NE(hub, nullptr);
    RecordingSink sink{nullptr, {}};
    hub->registerSink(&sink, RecordingSink::deliver);
    EXPECT_EQ(hub->createLogger("x"), nullptr);
    hub->destroy();

    TestAllocator two(2); // the hub and one logger, no sink
    hub = LoggingHub::Create(&two, "logging hub");
    const std::string longName(100, 'n');
    LoggingHub::ZvLogger* logger = hub->createLogger(longName.c_str());
    ASSERT_NE(logger, nullptr);
    EXPECT_EQ(std::string(logger->getName()), longName.substr(0, 63));
    hub->registerSink(&sink, RecordingSink::deliver);
    logger->message("goes nowhere");
    EXPECT_TRUE(sink.lines.empty());
    EXPECT_EQ(two.m_tags, (std::vector<std::string>{"logging hub", longName}));
    hub->destroy();
    EXPECT_EQ(two.liveBlocks(), 0u);
}

TEST(LoggingHub, WriteMultiLineSkipsEmptyLines)
{
    struct Case
    {
        std::string text;
        const char* prefix;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"a\r\n\nb", "> ", {"> a", "> b"}},
        {"first\nsecond", nullptr, {"first", "second"}},
        {"\r\r\n\n", "x", {}},
        {"", "x", {}},
        {"only\n", "", {"only"}},
    };
    for (const Case& c : cases) {
        HubFixture f;
        // The text is not terminated: an exact-size copy catches any read past its length.
        std::vector<char> text(c.text.begin(), c.text.end());
        f.logger->writeMultiLine(LOG_LEVEL_TRACE, text.data(), text.size(), c.prefix);
        std::vector<std::string> got;
        for (const Line& l : f.first.lines) {
            got.push_back(l.text);
            EXPECT_EQ(l.level, LOG_LEVEL_TRACE);
        }
        EXPECT_EQ(got, c.lines);
    }
}

TEST(LoggingHub, HexDump)
{
    const unsigned char bytes[] = {0x41, 0x42, 0x00, 0x7F, 0x80};
    struct Case
    {
        unsigned long length;
        const char* prefix;
        unsigned perLine;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {5, nullptr, 4, {"41 42 00 7F AB..", "80          ."}},
        {5, "rx: ", 8, {"rx: 41 42 00 7F 80          AB..."}},
        {2, nullptr, 1, {"41 A", "42 B"}},
        {0, nullptr, 4, {}},
        {5, nullptr, 0, {}},
    };
    for (const Case& c : cases) {
        HubFixture f;
        if (c.prefix != nullptr) {
            f.logger->hexDump(LOG_LEVEL_INFO, bytes, c.length, c.prefix, c.perLine);
        } else {
            f.logger->hexDump(LOG_LEVEL_INFO, bytes, c.length, c.perLine);
        }
        std::vector<std::string> got;
        for (const Line& l : f.first.lines) {
            got.push_back(l.text);
        }
        EXPECT_EQ(got, c.lines);
    }

    // A line longer than the line buffer is cut at 127 characters.
    HubFixture f;
    const std::vector<unsigned char> many(60, 'z');
    f.logger->hexDump(LOG_LEVEL_INFO, many.data(), many.size(), 60);
    ASSERT_EQ(f.first.lines.size(), 1u);
    EXPECT_EQ(f.first.lines[0].text.size(), 127u);
    EXPECT_EQ(f.first.lines[0].text.substr(0, 6), "7A 7A ");
}

TEST(LoggingHub, ConsoleSinkPrintsOnlyWhenSwitchedOn)
{
    TestAllocator allocator;
    LoggingHub* hub = LoggingHub::Create(&allocator, "logging hub");
    bool logToConsole = false;
    hub->registerSink(&logToConsole, logging_console_sink);
    LoggingHub::ZvLogger* logger = hub->createLogger("console");

    testing::internal::CaptureStdout();
    logger->messageError("hidden");
    fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    logToConsole = true;
    testing::internal::CaptureStdout();
    logger->messageError("shown %d", 42);
    fflush(stdout);
    const std::string printed = testing::internal::GetCapturedStdout();
    // "<milliseconds>: <text>\n"
    const size_t colon = printed.find(": ");
    ASSERT_NE(colon, std::string::npos);
    EXPECT_GT(colon, 0u);
    EXPECT_EQ(printed.find_first_not_of("0123456789"), colon);
    EXPECT_EQ(printed.substr(colon), ": shown 42\n");
    hub->destroy();
    EXPECT_EQ(allocator.liveBlocks(), 0u);
}

} // namespace
