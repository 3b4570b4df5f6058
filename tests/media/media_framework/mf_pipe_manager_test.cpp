// The pipe manager's bookkeeping, read from the transcript of the messages it sends.
#include "media/media_framework/mf_pipe_manager.h"

#include "common/memory_allocator/memory_allocator_provider_basic.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct SentMessage
{
    uint64_t instance;
    uint64_t object;
    std::string text;
};

const uint64_t P = 0xBEEF0000ull; // producer instance
const uint64_t C1 = 0xBEEF0001ull;
const uint64_t C2 = 0xBEEF0002ull;
const uint64_t PIPE0 = 0x8000000000000000ull;

void recordSent(void* user, uint64_t instance, uint64_t object, const char* text)
{
    static_cast<std::vector<SentMessage>*>(user)->push_back({instance, object, text});
}

std::string connectText(uint64_t producer, unsigned pi, uint64_t consumer, unsigned ci,
                        const char* verb = "connect")
{
    return std::string(verb) + "\nproducer_handle " + std::to_string(producer) +
           "\nproducer_index " + std::to_string(pi) + "\nconsumer_handle " +
           std::to_string(consumer) + "\nconsumer_index " + std::to_string(ci) + "\n";
}

class PipeManagerTranscript : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_manager = mf_pipe_manager_create(MemoryAllocatorProviderBasic::Create(16), "test");
        mf_pipe_manager_set_send_function(m_manager, recordSent, &m_sent);
        for (uint64_t host : {P, C1, C2}) {
            mf_pipe_manager_register_host(host, m_manager);
        }
    }
    void TearDown() override
    {
        for (uint64_t host : {P, C1, C2}) {
            mf_pipe_manager_deregister_host(host, m_manager);
        }
        mf_pipe_manager_destroy(m_manager);
    }
    void connect(uint64_t producer_instance, uint64_t producer, unsigned pi,
                 uint64_t consumer_instance, uint64_t consumer, unsigned ci,
                 const char* verb = "connect")
    {
        std::string text = connectText(producer, pi, consumer, ci, verb);
        mf_pipe_manager_control(producer_instance, consumer_instance, text.c_str(),
                                uint32_t(text.size()), m_manager);
    }
    unsigned count(const std::string& prefix) const
    {
        unsigned n = 0;
        for (const SentMessage& s : m_sent) {
            n += s.text.compare(0, prefix.size(), prefix) == 0 ? 1 : 0;
        }
        return n;
    }
    mf_pipe_manager_stats stats() const
    {
        mf_pipe_manager_stats s;
        mf_pipe_manager_get_stats(&s, m_manager);
        return s;
    }
    mf_pipe_manager* m_manager = nullptr;
    std::vector<SentMessage> m_sent;
};

TEST_F(PipeManagerTranscript, TwoConsumerHostsShareOnePipeSource)
{
    // Two outputs of one producer without filters: one picture stream serves both hosts.
    connect(P, 10, 0, C1, 20, 0);
    connect(P, 10, 1, C2, 30, 1);
    EXPECT_EQ(count("create pipe_source"), 1u);
    EXPECT_EQ(count("create pipe_sink"), 2u);
    EXPECT_EQ(count("add_dest"), 2u);
    // The first connection's messages, in order.
    ASSERT_GE(m_sent.size(), 5u);
    EXPECT_EQ(m_sent[0].instance, C1);
    EXPECT_EQ(m_sent[0].text, "create pipe_sink\nhandle " + std::to_string(PIPE0));
    EXPECT_EQ(m_sent[1].text, connectText(PIPE0, 0, 20, 0));
    EXPECT_EQ(m_sent[2].instance, P);
    EXPECT_EQ(m_sent[2].text, "create pipe_source\nhandle " + std::to_string(PIPE0));
    EXPECT_EQ(m_sent[3].object, 10u);
    EXPECT_EQ(m_sent[3].text, "output_pane\nproducer_index 65535");
    EXPECT_EQ(m_sent[4].text, connectText(10, 65535, PIPE0, 0));
    EXPECT_EQ(m_sent[5].object, PIPE0);
    EXPECT_EQ(m_sent[5].text, "add_dest\nmf_handle " + std::to_string(C1) + "\n");
    mf_pipe_manager_stats s = stats();
    EXPECT_EQ(s.pipe_source_objects, 1u);
    EXPECT_EQ(s.pipe_sink_objects, 2u);
    EXPECT_EQ(s.pipe_connections, 2u);
    EXPECT_EQ(mf_pipe_manager_get_total_errors(&s), 0u);
}

TEST_F(PipeManagerTranscript, ASleepingSinkIsReusedAndTheLastConsumerTakesThePipeDown)
{
    connect(P, 10, 0, C1, 20, 0);
    connect(P, 10, 1, C2, 30, 0);
    connect(P, 10, 0, C1, 20, 0, "disconnect");
    EXPECT_EQ(count("remove_dest\nmf_handle " + std::to_string(C1)), 1u);
    EXPECT_EQ(stats().sleeping_sinks, 1u);
    // Back again: no second pipe sink in C1.
    connect(P, 10, 0, C1, 20, 0);
    EXPECT_EQ(count("create pipe_sink"), 2u);
    EXPECT_EQ(stats().sleeping_sinks, 0u);
    connect(P, 10, 0, C1, 20, 0, "disconnect");
    m_sent.clear();
    // The last consumer: every sleeping sink of the pipe and the source go.
    connect(P, 10, 1, C2, 30, 0, "disconnect");
    EXPECT_EQ(count("destroy\nhandle " + std::to_string(PIPE0)), 3u); // C1, C2 sinks, source
    EXPECT_EQ(count("disconnect\nproducer_handle 10\nproducer_index 65535"), 1u);
    mf_pipe_manager_stats s = stats();
    EXPECT_EQ(s.pipe_source_objects, 0u);
    EXPECT_EQ(s.pipe_sink_objects, 0u);
    EXPECT_EQ(s.sinks, 0u);
    EXPECT_EQ(s.sources, 0u);
    EXPECT_EQ(s.outputs_tracked, 0u);
    EXPECT_EQ(mf_pipe_manager_get_total_errors(&s), 0u);
}

TEST_F(PipeManagerTranscript, FiltersChooseTheirOwnPipeSources)
{
    auto filter = [&](unsigned index, int uid) {
        std::string text = "output_pane\nproducer_index " + std::to_string(index);
        if (uid >= 0) {
            text += "\nuid " + std::to_string(uid);
        }
        mf_pipe_manager_watch(P, 10, text.c_str(), uint32_t(text.size()), m_manager);
    };
    filter(0, 5);
    filter(1, 6);
    filter(2, 5);
    connect(P, 10, 0, C1, 20, 0);
    connect(P, 10, 1, C1, 21, 0);
    connect(P, 10, 2, C2, 22, 0);
    EXPECT_EQ(count("create pipe_source"), 2u);
    EXPECT_EQ(count("output_pane\nproducer_index 65535\nuid 5"), 1u);
    EXPECT_EQ(count("output_pane\nproducer_index 65534\nuid 6"), 1u);
    mf_pipe_manager_stats s = stats();
    EXPECT_EQ(s.filtered_sources, 2u);
    EXPECT_EQ(s.max_filtered_source_outputs, 2u);
    EXPECT_EQ(s.filtered_connections_made, 3u);
    // A filter change on a connected output reconnects it: counted, and uid 6 joins uid 6.
    filter(0, 6);
    EXPECT_EQ(stats().set_output_filter_when_connected, 1u);
    EXPECT_EQ(stats().filtered_sources, 2u);
    // Destroying the producer takes down its three connected outputs.
    std::string destroy = "destroy\nhandle 10";
    mf_pipe_manager_watch(P, 0, destroy.c_str(), uint32_t(destroy.size()), m_manager);
    s = stats();
    EXPECT_EQ(s.destroy_when_connected, 3u);
    EXPECT_EQ(s.sources, 0u);
    EXPECT_EQ(s.filtered_sources, 0u);
    EXPECT_EQ(s.pipe_source_objects, 0u);
}

TEST_F(PipeManagerTranscript, OutputPaneWithoutUidLeavesNoRecord)
{
    std::string text = "output_pane\nproducer_index 3";
    mf_pipe_manager_watch(P, 10, text.c_str(), uint32_t(text.size()), m_manager);
    mf_pipe_manager_stats s = stats();
    EXPECT_EQ(s.outputs_tracked, 0u);
    EXPECT_EQ(s.sources, 1u); // the empty producer shadow stays until the producer goes
    std::string destroy = "destroy\nhandle 10";
    mf_pipe_manager_watch(P, 0, destroy.c_str(), uint32_t(destroy.size()), m_manager);
    EXPECT_EQ(stats().sources, 0u);
    EXPECT_TRUE(m_sent.empty());
}

TEST_F(PipeManagerTranscript, MistakesAreCountedAndChangeNothing)
{
    const uint64_t stranger = 0xBEEF0007ull;
    connect(P, 10, 0, stranger, 20, 0);
    connect(P, 10, 0, C1, 20, 0, "disconnect");
    connect(P, 10, 0, C1, 20, 0);
    connect(P, 10, 0, C1, 99, 0, "disconnect");
    connect(P, 10, 0, C2, 30, 0); // moves the output: disconnects C1 first
    mf_pipe_manager_register_host(P, m_manager);
    mf_pipe_manager_stats s = stats();
    EXPECT_EQ(s.no_host, 1u);
    EXPECT_EQ(s.disconnect_not_connected, 1u);
    EXPECT_EQ(s.disconnect_mismatch, 1u);
    EXPECT_EQ(s.connect_already_connected, 1u);
    EXPECT_EQ(s.register_already_registered, 1u);
    EXPECT_EQ(s.connections_made, 2u);
    EXPECT_EQ(s.pipe_connections, 1u);
    char report[2048];
    mf_pipe_manager_get_formatted_report(report, sizeof report, &s);
    EXPECT_NE(std::string(report).find("totalErrors 5 (noHost 1, connectAlreadyConnected 1, "
                                       "disconnectNotConnected 1\n    disconnectMismatch 1"),
              std::string::npos)
        << report;
}

TEST_F(PipeManagerTranscript, DeregisteringAHostTakesItsPipesDown)
{
    connect(P, 10, 0, C1, 20, 0);
    connect(P, 10, 1, C2, 30, 0);
    mf_pipe_manager_deregister_host(C1, m_manager);
    mf_pipe_manager_stats s = stats();
    EXPECT_EQ(s.deregister_with_consumers, 1u);
    EXPECT_EQ(s.pipe_sink_objects, 1u);
    mf_pipe_manager_deregister_host(P, m_manager);
    s = stats();
    EXPECT_EQ(s.deregister_with_producers, 1u);
    EXPECT_EQ(s.pipe_source_objects, 0u);
    EXPECT_EQ(s.pipe_sink_objects, 0u);
    mf_pipe_manager_deregister_host(P, m_manager);
    EXPECT_EQ(stats().deregister_not_registered, 1u);
    mf_pipe_manager_register_host(C1, m_manager);
    mf_pipe_manager_register_host(P, m_manager);
}

TEST(PipeManagerReport, AFreshManagerEndsWithNoErrors)
{
    mf_pipe_manager_stats s{};
    char report[1024];
    uint32_t length = mf_pipe_manager_get_formatted_report(report, sizeof report, &s);
    EXPECT_EQ(std::string(report, length),
              "Pipe manager: hosts 0 (+0-0), connections 0 (+0-0), filteredConnections 0 (+0-0)\n"
              "outputsTracked 0, maxFilteredSourceOutputs 0\n"
              "  sources 0 filteredSources 0, sinks 0, sleeping sinks 0, sourceConnections 0, "
              "sinkConnections 0\n"
              "  pipeSourceObjects 0, pipeSinkObjects 0, pipeConnections 0\n"
              "  totalErrors 0");
    EXPECT_EQ(mf_pipe_manager_get_total_errors(nullptr), 0u);
}

TEST(PipeManagerParsers, TheWatchReadsOnlyItsTwoMessages)
{
    char destroy[] = "destroy\nhandle 42\nother 1";
    mf_pipe_manager_global_message_t g{};
    EXPECT_EQ(mf_process_pipe_manager_global_message(nullptr, 0, &g, destroy, sizeof destroy - 1),
              1u);
    EXPECT_EQ(g.handle, 42u);
    char create[] = "create video_file\nhandle 1";
    EXPECT_EQ(mf_process_pipe_manager_global_message(nullptr, 0, &g, create, sizeof create - 1),
              0u);
    char pane[] = "output_pane\nproducer_index 7\nuid 9";
    mf_pipe_manager_object_message_t o{};
    EXPECT_EQ(mf_process_pipe_manager_object_message(nullptr, 0, &o, pane, sizeof pane - 1), 1u);
    EXPECT_EQ(o.producer_index, 7u);
    EXPECT_EQ(o.uid, 9u);
    EXPECT_EQ(o.uid_present, 1u);
    char bad[] = "output_pane\nproducer_index x";
    EXPECT_EQ(mf_process_pipe_manager_object_message(nullptr, 0, &o, bad, sizeof bad - 1), 1u);
    EXPECT_EQ(o.producer_index, 0u);
    EXPECT_EQ(o.uid_present, 0u);
}

} // namespace
