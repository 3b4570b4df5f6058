// RTP packets: header parsing, RFC 5285 elements, creation, copies and reference counting; the
// latency trace they carry.
#include "media/media_common/latency_trace/latency_trace.h"
#include "media/media_common/rtp/rtp.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

typedef std::vector<uint8_t> Bytes;

// A 12-byte header (version 2, payload type 96, sequence 0x1234, timestamp 0x01020304, SSRC
// 0xAABBCCDD) with the given first byte, then the rest.
Bytes rtp(uint8_t first, const Bytes& rest = {}, uint8_t second = 96)
{
    Bytes b = {first, second, 0x12, 0x34, 1, 2, 3, 4, 0xAA, 0xBB, 0xCC, 0xDD};
    b.insert(b.end(), rest.begin(), rest.end());
    return b;
}

Bytes cat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct ParseCase
{
    const char* title;
    Bytes bytes;
    bool keep_padding;
    uint32_t flags;
    int length;
    int header_length;
    int csrc_count;
    int extension_words;
    int prefix;
};

const uint32_t kValid = RTP_PACKET_PARSED | RTP_PACKET_VALID;
const uint32_t kInvalid = RTP_PACKET_PARSED | RTP_PACKET_INVALID;
const uint32_t kFec = kValid | RTP_PACKET_IS_FEC;

TEST(RtpPacketParse, HeaderTable)
{
    Bytes ext_one_word = {0xBE, 0xDE, 0, 1, 0x10, 0xAB, 0, 0};
    const ParseCase cases[] = {
        {"plain", rtp(0x80, {1, 2, 3}), false, kValid, 15, 12, 0, 0, 0},
        {"marker", rtp(0x80, {1}, 0xE0), false, kValid | RTP_PACKET_MARKER, 13, 12, 0, 0, 0},
        {"padding removed", rtp(0xA0, {9, 9, 0, 0, 3}), false, kValid, 14, 12, 0, 0, 0},
        {"padding kept", rtp(0xA0, {9, 9, 0, 0, 3}), true, kValid, 17, 12, 0, 0, 0},
        {"padding too long", rtp(0xA0, {0, 0, 6}), false, kInvalid, 15, 0, 0, 0, 0},
        {"padding too long but kept", rtp(0xA0, {0, 0, 6}), true, kValid, 15, 12, 0, 0, 0},
        {"two csrcs", rtp(0x82, {0, 0, 0, 1, 0, 0, 0, 2, 7}), false, kValid, 21, 20, 2, 0, 0},
        {"csrcs past the end", rtp(0x82, {0, 0, 0, 1}), false, kInvalid, 16, 0, 0, 0, 0},
        {"extension", rtp(0x90, cat(ext_one_word, {5})), false, kValid, 21, 20, 0, 1, 0},
        {"extension header cut", rtp(0x90, {0xBE, 0xDE}), false, kInvalid, 14, 0, 0, 0, 0},
        {"extension body cut", rtp(0x90, {0xBE, 0xDE, 0, 2, 0, 0, 0, 0}), false, kInvalid, 20, 0, 0,
         0, 0},
        {"extension beyond 8 bits of header", rtp(0x90, cat({0xBE, 0xDE, 0, 61}, Bytes(244))),
         false, kInvalid, 260, 0, 0, 0, 0},
        {"short", {0x80, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}, false, kInvalid, 11, 0, 0, 0, 0},
        {"version 3", rtp(0xC1, {}), false, kInvalid, 12, 0, 0, 0, 0},
        {"bare fec", {0x01, 2, 3, 4}, false, kFec, 4, 0, 0, 0, 0},
        {"6-byte fec prefix", {0xC0, 1, 2, 3, 4, 0x05}, false, kFec, 1, 0, 0, 0, 5},
        {"5 bytes of 0xC0 are not a prefix", {0xC0, 1, 2, 3, 4}, false, kInvalid, 5, 0, 0, 0, 0},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.title);
        rtp_packet* pkt = rtp_packet_create_copy(
            nullptr, c.bytes.data(), static_cast<int>(c.bytes.size()), "test", c.keep_padding);
        EXPECT_EQ(c.flags, pkt->flags);
        EXPECT_EQ(c.length, pkt->length);
        EXPECT_EQ(c.prefix, pkt->used_prefix_bytes);
        EXPECT_EQ(RTP_PACKET_MARKER_ALIVE, pkt->marker);
        if (c.flags == kValid || c.flags == (kValid | RTP_PACKET_MARKER)) {
            EXPECT_EQ(c.header_length, pkt->header_length);
            EXPECT_EQ(c.csrc_count, pkt->csrc_count);
            EXPECT_EQ(c.extension_words, pkt->extension_words);
            EXPECT_EQ(0x1234, pkt->sequence_number);
            EXPECT_EQ(96, pkt->payload_type);
            EXPECT_EQ(0x01020304u, pkt->timestamp);
            EXPECT_EQ(0xAABBCCDDu, pkt->ssrc);
        }
        if (c.prefix) {
            EXPECT_EQ(0xC0, pkt->data[-c.prefix]);
            EXPECT_EQ(0x05, pkt->data[0]);
        }
        rtp_packet_destroy(pkt);
    }
}

struct ElementCase
{
    const char* title;
    Bytes body; // the one-byte extension body, a whole number of words
    int id;
    int out_size;
    Bytes expected; // empty: 0
};

TEST(RtpPacketRfc5285, ElementTable)
{
    const ElementCase cases[] = {
        {"first element", {0x10, 0xAA, 0x22, 1, 2, 3}, 1, 8, {0xAA}},
        {"second element", {0x10, 0xAA, 0x22, 1, 2, 3, 0, 0}, 2, 8, {1, 2, 3}},
        {"padding between elements", {0x10, 0xAA, 0, 0, 0x22, 1, 2, 3}, 2, 8, {1, 2, 3}},
        {"id 15 ends the walk", {0xF0, 0x00, 0x22, 1, 2, 3, 0, 0}, 2, 8, {}},
        {"output too small", {0x33, 1, 2, 3, 4, 0, 0, 0}, 3, 3, {}},
        {"output just large enough", {0x33, 1, 2, 3, 4, 0, 0, 0}, 3, 4, {1, 2, 3, 4}},
        {"element past the end", {0x10, 0xAA, 0x0, 0x4F, 1, 2, 3, 4}, 4, 16, {}},
        {"absent", {0x10, 0xAA, 0, 0}, 7, 8, {}},
    };
    for (const ElementCase& c : cases) {
        SCOPED_TRACE(c.title);
        Bytes ext = {0xBE, 0xDE, 0, static_cast<uint8_t>(c.body.size() / 4)};
        Bytes bytes = rtp(0x90, cat(cat(ext, c.body), {0x55, 0x66}));
        rtp_packet* pkt = rtp_packet_create_copy(nullptr, bytes.data(),
                                                 static_cast<int>(bytes.size()), "t", false);
        uint8_t out[16] = {0};
        int got = rtp_packet_get_rfc5285(pkt, c.id, out, c.out_size);
        EXPECT_EQ(static_cast<int>(c.expected.size()), got);
        EXPECT_EQ(c.expected, Bytes(out, out + got));
        rtp_packet_destroy(pkt);
    }
}

TEST(RtpPacketRfc5285, RewriteInPlace)
{
    Bytes bytes = rtp(0x90, {0xBE, 0xDE, 0, 2, 0x10, 0xAA, 0, 0x22, 1, 2, 3, 0, 0x77});
    rtp_packet* pkt =
        rtp_packet_create_copy(nullptr, bytes.data(), static_cast<int>(bytes.size()), "t", false);
    const uint8_t three[3] = {7, 8, 9};
    EXPECT_TRUE(rtp_packet_rewrite_rfc5285(pkt, 2, three, 3));
    uint8_t out[4];
    ASSERT_EQ(3, rtp_packet_get_rfc5285(pkt, 2, out, 4));
    EXPECT_EQ(Bytes(three, three + 3), Bytes(out, out + 3));
    EXPECT_FALSE(rtp_packet_rewrite_rfc5285(pkt, 2, three, 2)); // size differs
    EXPECT_TRUE(rtp_packet_rewrite_rfc5285(pkt, 9, three, 3));  // absent: nothing changes
    EXPECT_EQ(0x77, pkt->data[pkt->length - 1]);
    rtp_packet_destroy(pkt);

    Bytes other_profile = rtp(0x90, {0x10, 0x00, 0, 1, 0x10, 0xAA, 0, 0});
    pkt = rtp_packet_create_copy(nullptr, other_profile.data(),
                                 static_cast<int>(other_profile.size()), "t", false);
    EXPECT_FALSE(rtp_packet_rewrite_rfc5285(pkt, 1, three, 1));
    EXPECT_EQ(0, rtp_packet_get_rfc5285(pkt, 1, out, 4));
    rtp_packet_destroy(pkt);
}

TEST(RtpPacketCreate, FieldsRewritesAndCsrcs)
{
    const uint8_t payload[5] = {1, 2, 3, 4, 5};
    unsigned before = 0;
    rtp_stats(nullptr, &before, nullptr);
    rtp_packet* pkt = rtp_packet_create(nullptr, 111, true, 0xFFFF, 0x80000001, 0x42, payload, 5);
    EXPECT_EQ(17, pkt->length);
    EXPECT_EQ(5 + 60, pkt->capacity);
    EXPECT_EQ(kValid | RTP_PACKET_MARKER, pkt->flags);
    EXPECT_EQ(0x80000001u, pkt->x_timestamp);
    EXPECT_EQ(Bytes({0x80, 0xEF, 0xFF, 0xFF, 0x80, 0, 0, 1, 0, 0, 0, 0x42, 1}),
              Bytes(pkt->data, pkt->data + 13));
    unsigned in_use = 0;
    rtp_stats(nullptr, &in_use, nullptr);
    EXPECT_EQ(before + 1, in_use);

    rtp_packet_rewrite_payload_type(pkt, 0x05);
    EXPECT_EQ(0x85, pkt->data[1]);
    EXPECT_EQ(5, pkt->payload_type);
    rtp_packet_rewrite_sequence_number(pkt, 0x0102);
    EXPECT_EQ(1, pkt->data[2]);
    EXPECT_EQ(2, pkt->data[3]);
    EXPECT_EQ(0xFFFF, pkt->sequence_number); // the parsed field stays
    rtp_packet_destroy(pkt);
    rtp_stats(nullptr, &in_use, nullptr);
    EXPECT_EQ(before, in_use);

    Bytes with_csrcs = rtp(0x82, {0, 0, 0, 7, 0xF0, 0, 0, 8});
    pkt = rtp_packet_create_copy(nullptr, with_csrcs.data(), 20, "t", false);
    unsigned csrcs[15];
    ASSERT_EQ(2, rtp_packet_get_csrc(pkt, csrcs));
    EXPECT_EQ(7u, csrcs[0]);
    EXPECT_EQ(0xF0000008u, csrcs[1]);
    rtp_packet_destroy(pkt);

    rtp_packet* empty = rtp_packet_create_empty_packet(nullptr, 100);
    EXPECT_EQ(0, empty->length);
    EXPECT_EQ(148, empty->capacity);
    EXPECT_EQ(0u, empty->flags);
    rtp_packet* invalid = rtp_packet_create_invalid_packet(nullptr);
    EXPECT_EQ(static_cast<uint32_t>(RTP_PACKET_INVALID), invalid->flags);
    rtp_packet_destroy(empty);
    rtp_packet_destroy(invalid);
}

TEST(RtpPacketCreate, CopyCarriesPrefixAndSenderFields)
{
    const uint8_t payload[3] = {9, 8, 7};
    rtp_packet* pkt = rtp_packet_create(nullptr, 96, false, 10, 20, 30, payload, 3);
    const uint8_t prefix[4] = {0x40, 0x01, 0x00, 0x0F};
    std::memcpy(pkt->data - 4, prefix, 4);
    pkt->used_prefix_bytes = 4;
    pkt->fec_mask = 0x8001;
    pkt->trailing_clear_bytes = 2;
    pkt->capture_time = 1234;
    pkt->flags |= RTP_PACKET_IS_VIDEO;
    pkt->x_timestamp = 0x100000014ull;
    rtp_packet* copy = rtp_packet_create_copy(nullptr, pkt, "copy");
    EXPECT_EQ(4, copy->used_prefix_bytes);
    EXPECT_EQ(Bytes(prefix, prefix + 4), Bytes(copy->data - 4, copy->data));
    EXPECT_EQ(Bytes(pkt->data, pkt->data + pkt->length), Bytes(copy->data, copy->data + 15));
    EXPECT_EQ(0x8001, copy->fec_mask);
    EXPECT_EQ(2, copy->trailing_clear_bytes);
    EXPECT_EQ(1234u, copy->capture_time);
    EXPECT_EQ(pkt->flags, copy->flags);
    EXPECT_EQ(20u, copy->x_timestamp);
    EXPECT_EQ(15 + 48, copy->capacity);
    rtp_packet_destroy(copy);
    rtp_packet_destroy(pkt);
}

TEST(RtpPacketReference, PlacementPacketsAreNeverFreed)
{
    uint8_t buffer[20] = {0x80, 96, 0, 5};
    rtp_packet record;
    rtp_packet_placement_allocate(&record, buffer, sizeof(buffer));
    EXPECT_EQ(kValid, record.flags);
    EXPECT_EQ(20, record.capacity);
    EXPECT_EQ(0, record.max_prefix_bytes);
    EXPECT_EQ(&record, rtp_packet_reference(&record));
    rtp_packet_destroy(&record);
    rtp_packet_destroy(&record);
    EXPECT_EQ(0, record.reference_count.load());
    EXPECT_EQ(RTP_PACKET_MARKER_ALIVE, record.marker);
    EXPECT_EQ(buffer, record.data);

    rtp_packet* null_packet = nullptr;
    rtp_packet_safe_destroy(&null_packet);
    rtp_packet_safe_destroy(nullptr);
    EXPECT_EQ(nullptr, rtp_packet_reference(nullptr));
}

// Media assertions print on standard output, which death tests do not read.
#define EXPECT_MEDIA_DEATH(statement, text)                                                        \
    EXPECT_DEATH(                                                                                  \
        {                                                                                          \
            fflush(stdout);                                                                        \
            dup2(2, 1);                                                                            \
            statement;                                                                             \
        },                                                                                         \
        text)

TEST(RtpPacketReferenceDeathTest, CountAndMarkerFaultsStop)
{
    uint8_t buffer[12] = {0x80};
    rtp_packet record;
    rtp_packet_placement_allocate(&record, buffer, sizeof(buffer));
    rtp_packet_destroy(&record);
    EXPECT_MEDIA_DEATH(rtp_packet_destroy(&record), "bad RTP packet reference count 0");
    EXPECT_MEDIA_DEATH(rtp_packet_validate(&record), "bad RTP ref count 0");
    record.reference_count.store(-1);
    EXPECT_MEDIA_DEATH(rtp_packet_reference(&record), "bad RTP packet reference count -1");
    record.marker = RTP_PACKET_MARKER_DEAD;
    EXPECT_MEDIA_DEATH(rtp_packet_reference(&record), "bad RTP marker deadb00b");
}

TEST(RtpPacketDump, PrintsHeaderPrefixAndData)
{
    const uint8_t payload[2] = {0xAB, 0xCD};
    rtp_packet* pkt = rtp_packet_create(nullptr, 0, false, 1, 2, 3, payload, 2);
    testing::internal::CaptureStdout();
    dump_rtp_packet(pkt, "x");
    dump_rtp_packet(nullptr, "y");
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, out.find("pkt [x] len 14 prefix 0 \n"));
    EXPECT_NE(std::string::npos, out.find("\tdata: 80 00 00 01 00 00 00 02 00 00 00 03 ab cd \n"));
    EXPECT_NE(std::string::npos, out.find("pkt [y] NULL **********\n"));
    rtp_packet_destroy(pkt);
}

TEST(LatencyTrace, OffByDefaultAndCompleteWhenBuilt)
{
    EXPECT_EQ(nullptr, latency_trace_create());
    EXPECT_EQ(nullptr, latency_trace_deserialize(nullptr, 0));
    EXPECT_EQ(nullptr, latency_trace_reference(nullptr));
    latency_trace(nullptr, LATENCY_TRACE_EVENT_TEST, 1);
    EXPECT_EQ(0, latency_trace_serialize(nullptr, nullptr, 0));
    latency_trace_destroy(nullptr);

    struct latency_trace* trace = latency_trace_create_enabled();
    for (unsigned i = 0; i < 3; ++i) {
        latency_trace(trace, LATENCY_TRACE_EVENT_RTP_RECEIVE, i);
    }
    unsigned char buffer[1 + 16 * 3];
    EXPECT_EQ(49, latency_trace_serialize(trace, buffer, sizeof(buffer)));
    EXPECT_EQ(3, buffer[0]);
    EXPECT_STREQ("rtp receive", latency_trace_event_name(7));
    EXPECT_STREQ("unknown", latency_trace_event_name(12));
    EXPECT_STREQ("unknown", latency_trace_event_name(22));
    for (int i = 3; i < LATENCY_TRACE_MAX_ENTRIES; ++i) {
        latency_trace(trace, LATENCY_TRACE_EVENT_TEST, 0);
    }
    EXPECT_MEDIA_DEATH(latency_trace(trace, LATENCY_TRACE_EVENT_TEST, 0), "n<MAX_ENTRIES");
    testing::internal::CaptureStdout();
    latency_trace_safe_destroy(&trace);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(nullptr, trace);
    EXPECT_EQ(0u, out.find("latency tracer with 128 entries\n"));
}

} // namespace
