// The audio object tests' fixture: the started instance on the simulated clock with the
// built-in kinds, objects made and joined with control messages, and what they send back.
#pragma once

#include "tests/media/media_framework/mf_test_support.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace mftest {

// One RTP packet the instance handed to its client.
struct SentPacket
{
    uint64_t object;
    uint8_t payload_type;
    uint16_t sequence;
    uint32_t timestamp;
    uint32_t ssrc;
    bool marker;
    std::vector<uint8_t> bytes;
};

class AudioObjectTest : public testing::Test
{
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    // A new object of the kind; destroyed at the end of the test.
    uint64_t create(const std::string& kind);
    void control(uint64_t object, const std::string& text, const std::string& attachment = "");
    void connect(uint64_t producer, unsigned producer_index, uint64_t consumer,
                 unsigned consumer_index);
    void disconnect(uint64_t producer, unsigned producer_index, uint64_t consumer,
                    unsigned consumer_index);
    // Lets simulated time run on.
    void run(unsigned ms);
    // Runs until the condition holds, in steps of step_ms, at most limit_ms of simulated time.
    bool runUntil(const std::function<bool()>& condition, unsigned limit_ms, unsigned step_ms = 20);
    std::vector<std::string> reports(uint64_t object, const char* head);
    std::vector<std::string> errors(uint64_t object);
    // Every "RTP" data block the object sent; blocks that are not plain RTP (FEC packets) have
    // payload type 255.
    std::vector<SentPacket> packets(uint64_t object);
    // Hands each packet to the object as received RTP.
    void feed(uint64_t object, const std::vector<SentPacket>& list);
    // A file in the media debug folder (where control messages name files).
    static std::string debugFile(const std::string& name);
    // sox: a mono 16-bit tone of the length and rate, after lead_ms of silence.
    static void makeTone(const std::string& name, unsigned rate, double frequency, double seconds,
                         double lead_seconds = 0, double volume = 0.5);
    template <typename T> T* contextOf(uint64_t object)
    {
        mf_object_t* o = mf_find_object(m_mf, object);
        return o != nullptr ? static_cast<T*>(o->context) : nullptr;
    }

    static zvtest::TempDir* s_dir;
    uint64_t m_instance = 0;
    mf_global_context_t* m_mf = nullptr;
    std::vector<uint64_t> m_objects;
    std::vector<std::vector<uint64_t>> m_links;
};

// Parses the bytes of an RTP packet (false for anything shorter than its header or not of
// version 2, such as the FEC packets with their prefix).
bool parse_rtp(const std::vector<uint8_t>& bytes, SentPacket* out);
// The number after "<key> " in a report, or -1.
long long report_value(const std::string& report, const std::string& key, int base = 10);

} // namespace mftest
