// The packet builder: room under the datagram size with prefixes, extensions and the SRTP tag,
// large packets, empty ends, layers, extension elements and their refusal, pacing bandwidth
// rounding, trailers, deferred packets and their patch, and transmit indexes.
#include "media/media_common/rtp/rtp_packet_builder.h"

#include "media/media_common/rtp/rtp.h"
#include "tests/media/media_common/rtp_send_env.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

namespace {

// The cases below are lambdas over the fixture, so its helpers are public.
class Builder : public ::testing::Test
{
public:
    void SetUp() override
    {
        m_env = zvtest::sendEnvironment(true);
        m_pb = rtp_packet_builder_create(m_env);
        ASSERT_NE(nullptr, m_pb);
        rtp_packet_builder_set_output_callback(m_pb, this, [](void* self, rtp_packet* pkt) {
            static_cast<Builder*>(self)->m_out.push_back(rtp_packet_reference(pkt));
            return RTP_OUTPUT_OK;
        });
        rtp_packet_builder_set_payload_type(m_pb, 96);
        rtp_packet_builder_set_ssrc(m_pb, 0x1000);
        rtp_packet_builder_set_sequence_number(m_pb, 100);
        rtp_packet_builder_set_timestamp(m_pb, 9000, 1);
    }
    void TearDown() override
    {
        for (rtp_packet* pkt : m_out) {
            rtp_packet_destroy(pkt);
        }
        rtp_packet_builder_destroy(m_pb);
    }
    // Writes n payload bytes counting up from fill and ends the packet.
    void packet(int n, bool marker = false, uint8_t fill = 0)
    {
        uint8_t* p = rtp_packet_data(m_pb, n);
        for (int i = 0; i < n; ++i) {
            p[i] = static_cast<uint8_t>(fill + i);
        }
        rtp_packet_bytes_written(m_pb, n);
        rtp_packet_end(m_pb, marker, true, nullptr, 0);
    }
    rtp_packet* last() { return m_out.empty() ? nullptr : m_out.back(); }

    media_environment* m_env = nullptr;
    rtp_packet_builder* m_pb = nullptr;
    std::vector<rtp_packet*> m_out;
};

TEST_F(Builder, Cases)
{
    struct Case
    {
        const char* title;
        std::function<void(Builder*)> run;
    };
    const Case cases[] = {
        {"prefixes, CSRCs, an extension block and the SRTP tag fit under the maximum size",
         [](Builder* t) {
             const unsigned csrcs[2] = {0xC1, 0xC2};
             const uint8_t element[7] = {1, 2, 3, 4, 5, 6, 7};
             rtp_packet_builder_set_max_size(t->m_pb, 512);
             rtp_packet_builder_set_csrc(t->m_pb, 2, csrcs);
             ASSERT_TRUE(
                 rtp_packet_builder_configure_rfc5285_header_extension(t->m_pb, 3, element, 7));
             rtp_packet_builder_add_prefix(t->m_pb, 4); // TURN
             rtp_packet_builder_add_prefix(t->m_pb, 5); // FEC
             rtp_packet_builder_set_suffix(t->m_pb, 0, 10);
             EXPECT_EQ(461, rtp_packet_max_allowed_payload_length(t->m_pb));
             rtp_packet_builder_reduce_target_payload_size(t->m_pb, 61);
             EXPECT_EQ(400, rtp_packet_target_payload_length(t->m_pb));
             rtp_packet_data(t->m_pb, 0);
             EXPECT_EQ(461, rtp_packet_bytes_left(t->m_pb));
             EXPECT_EQ(400, rtp_packet_target_bytes_left(t->m_pb));
             t->packet(461, true);
             rtp_packet* pkt = t->last();
             ASSERT_NE(nullptr, pkt);
             EXPECT_EQ(512, pkt->length + 9 + 10);
             EXPECT_EQ(12 + 8 + 4 + 8, pkt->header_length);
             EXPECT_TRUE(pkt->flags & RTP_PACKET_MARKER);
             EXPECT_EQ(96, pkt->payload_type);
             EXPECT_EQ(100, pkt->sequence_number);
             EXPECT_EQ(9000u, pkt->timestamp);
             unsigned got[15];
             ASSERT_EQ(2, rtp_packet_get_csrc(pkt, got));
             EXPECT_EQ(0xC2u, got[1]);
             uint8_t data[16];
             ASSERT_EQ(7, rtp_packet_get_rfc5285(pkt, 3, data, 16));
             EXPECT_EQ(0, std::memcmp(element, data, 7));
             EXPECT_EQ(0, pkt->data[pkt->header_length]);
         }},
        {"asking for more than the maximum size opens a packet large enough",
         [](Builder* t) {
             rtp_packet_data(t->m_pb, 1000);
             EXPECT_GE(rtp_packet_bytes_left(t->m_pb), 1000);
             t->packet(1000);
             ASSERT_NE(nullptr, t->last());
             EXPECT_EQ(12 + 1000, t->last()->length);
             EXPECT_EQ(static_cast<uint8_t>(999), t->last()->data[12 + 999]);
         }},
        {"an end right after opening sends nothing and keeps the sequence number",
         [](Builder* t) {
             rtp_packet_data(t->m_pb, 100);
             EXPECT_TRUE(rtp_packet_builder_in_packet(t->m_pb));
             rtp_packet_end(t->m_pb, true, true, nullptr, 0);
             EXPECT_FALSE(rtp_packet_builder_in_packet(t->m_pb));
             EXPECT_TRUE(t->m_out.empty());
             t->packet(10);
             EXPECT_EQ(100, t->last()->sequence_number);
         }},
        {"layers send with SSRC + layer and count their own sequence numbers",
         [](Builder* t) {
             for (unsigned layer = 0; layer < 4; ++layer) {
                 rtp_packet_builder_set_layer(t->m_pb, layer);
                 unsigned first = rtp_packet_builder_get_sequence_number(t->m_pb, layer);
                 t->packet(20);
                 t->packet(20);
                 ASSERT_EQ(2 * (layer + 1), t->m_out.size());
                 for (int k = 0; k < 2; ++k) {
                     rtp_packet* pkt = t->m_out[2 * layer + k];
                     EXPECT_EQ(0x1000u + layer, pkt->ssrc) << layer;
                     EXPECT_EQ((first + k) & 0xFFFF, pkt->sequence_number) << layer;
                     EXPECT_EQ(layer != 0, (pkt->flags & RTP_PACKET_NON_BASE) != 0) << layer;
                 }
             }
             EXPECT_EQ(102u, rtp_packet_builder_get_sequence_number(t->m_pb, 0));
         }},
        {"removing the only element leaves packets without the extension bit",
         [](Builder* t) {
             const uint8_t level[1] = {0x7F};
             ASSERT_TRUE(
                 rtp_packet_builder_configure_rfc5285_header_extension(t->m_pb, 1, level, 1));
             t->packet(10);
             EXPECT_EQ(0x90, t->last()->data[0]);
             EXPECT_EQ(20, t->last()->header_length); // one element padded to a word
             ASSERT_TRUE(
                 rtp_packet_builder_configure_rfc5285_header_extension(t->m_pb, 1, nullptr, 0));
             t->packet(10);
             EXPECT_EQ(0x80, t->last()->data[0]);
             EXPECT_EQ(12, t->last()->header_length);
             EXPECT_EQ(22, t->last()->length);
         }},
        {"an element from the remote description outside the limits changes nothing",
         [](Builder* t) {
             const uint8_t big[17] = {};
             const uint8_t two[2] = {0xAB, 0xCD};
             for (int id = 1; id <= 4; ++id) {
                 ASSERT_TRUE(
                     rtp_packet_builder_configure_rfc5285_header_extension(t->m_pb, id, two, 2));
             }
             uint16_t before = t->m_pb->extension_block_length;
             EXPECT_FALSE(
                 rtp_packet_builder_configure_rfc5285_header_extension(t->m_pb, 15, two, 2));
             EXPECT_FALSE(
                 rtp_packet_builder_configure_rfc5285_header_extension(t->m_pb, 2, big, 17));
             EXPECT_FALSE(
                 rtp_packet_builder_configure_rfc5285_header_extension(t->m_pb, 9, two, 2));
             // Replacing a present element still works with all four in use.
             const uint8_t one[1] = {0x42};
             EXPECT_TRUE(rtp_packet_builder_configure_rfc5285_header_extension(t->m_pb, 4, one, 1));
             EXPECT_EQ(before, t->m_pb->extension_block_length); // 3 x 3 + 2 = 11, padded to 12
             t->packet(5);
             uint8_t data[16];
             EXPECT_EQ(1, rtp_packet_get_rfc5285(t->last(), 4, data, 16));
             EXPECT_EQ(0x42, data[0]);
             EXPECT_EQ(2, rtp_packet_get_rfc5285(t->last(), 2, data, 16));
             EXPECT_EQ(0, rtp_packet_get_rfc5285(t->last(), 9, data, 16));
         }},
        {"pacing bandwidth rounds to whole kbit/s and an explicit one wins",
         [](Builder* t) {
             rtp_packet_builder_set_tx_bandwidth(t->m_pb, 1499);
             EXPECT_EQ(1u, rtp_packet_builder_get_tx_pacing_bandwidth(t->m_pb));
             rtp_packet_builder_set_tx_pacing_bandwidth(t->m_pb, 1500);
             EXPECT_EQ(2u, rtp_packet_builder_get_tx_pacing_bandwidth(t->m_pb));
             rtp_packet_builder_set_tx_bandwidth(t->m_pb, 5000000);
             EXPECT_EQ(2u, rtp_packet_builder_get_tx_pacing_bandwidth(t->m_pb));
             t->packet(5);
             EXPECT_EQ(2, t->last()->pacing_bandwidth);
             EXPECT_EQ(rtp_packet_builder_get_tx_index(t->m_pb), t->last()->pacing_stream_id);
         }},
        {"a trailer is appended and stays in the clear",
         [](Builder* t) {
             const uint8_t trailer[3] = {0xEE, 0xEF, 0xF0};
             rtp_packet_builder_reserve_trailing_bytes(t->m_pb, 3);
             rtp_packet_data(t->m_pb, 0);
             int room = rtp_packet_bytes_left(t->m_pb);
             rtp_packet_bytes_written(t->m_pb, room);
             rtp_packet_end(t->m_pb, false, true, trailer, 3);
             rtp_packet* pkt = t->last();
             ASSERT_NE(nullptr, pkt);
             EXPECT_EQ(3, pkt->trailing_clear_bytes);
             EXPECT_EQ(512, pkt->length);
             EXPECT_EQ(0, std::memcmp(trailer, pkt->data + pkt->length - 3, 3));
         }},
        {"deferred packets wait for the flush, and the first one can be patched",
         [](Builder* t) {
             rtp_packet_builder_start_deferring_packets(t->m_pb);
             t->packet(30, false, 0x10); // holds 0x10 .. 0x2D
             t->packet(30, true, 0x10);
             EXPECT_TRUE(t->m_out.empty());
             const uint8_t key[2] = {0x14, 0x15};
             rtp_packet_builder_patch_deferred_packet(t->m_pb, key, 2, 3, 0x99);
             rtp_packet_builder_patch_deferred_packet(t->m_pb, key, 2, 400, 0x99); // outside
             const uint8_t absent[2] = {0x01, 0x02};
             rtp_packet_builder_patch_deferred_packet(t->m_pb, absent, 2, 0, 0x99);
             rtp_packet_builder_stop_deferring_packets_and_flush(t->m_pb);
             ASSERT_EQ(2u, t->m_out.size());
             EXPECT_EQ(100, t->m_out[0]->sequence_number);
             EXPECT_EQ(101, t->m_out[1]->sequence_number);
             std::vector<uint8_t> first(t->m_out[0]->data + 12, t->m_out[0]->data + 42);
             std::vector<uint8_t> second(t->m_out[1]->data + 12, t->m_out[1]->data + 42);
             EXPECT_EQ(0x99, first[7]);
             first[7] = 0x17;
             EXPECT_EQ(second, first);
             t->packet(1);
             EXPECT_EQ(3u, t->m_out.size()); // no longer deferring
         }},
        {"the extended timestamp follows wrapping timestamps",
         [](Builder* t) {
             rtp_packet_builder_set_timestamp(t->m_pb, 0xFFFFFF00u, 1);
             t->packet(1);
             uint64_t before = t->last()->x_timestamp;
             rtp_packet_builder_set_timestamp(t->m_pb, 0x100, 1);
             t->packet(1);
             EXPECT_EQ(before + 0x200, t->last()->x_timestamp);
             EXPECT_EQ(0x100u, static_cast<uint32_t>(t->last()->x_timestamp));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        TearDown();
        m_out.clear();
        SetUp();
        c.run(this);
    }
}

TEST_F(Builder, TransmitIndexesAreUniqueAndReturned)
{
    rtp_packet_builder* other = rtp_packet_builder_create(m_env);
    unsigned a = rtp_packet_builder_get_tx_index(m_pb);
    unsigned b = rtp_packet_builder_get_tx_index(other);
    EXPECT_NE(a, b);
    EXPECT_LT(b, static_cast<unsigned>(RTP_MAX_TX_STREAM));
    uint64_t bit = 1ull << (b % 64);
    EXPECT_TRUE(m_env->rtp->tx_stream_map[b / 64] & bit);
    EXPECT_TRUE(m_env->rtp->pacing_streams[b].used);
    rtp_packet_builder_destroy(other);
    EXPECT_FALSE(m_env->rtp->tx_stream_map[b / 64] & bit);
    EXPECT_FALSE(m_env->rtp->pacing_streams[b].used);
}

TEST_F(Builder, SizeChangeWithAnOpenPacketStopsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    rtp_packet_data(m_pb, 10);
    // The reason goes to standard output; the assertion itself to standard error.
    EXPECT_DEATH(rtp_packet_builder_set_max_size(m_pb, 1200), "zv_media_die");
}

} // namespace
