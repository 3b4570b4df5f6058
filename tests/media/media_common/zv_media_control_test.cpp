// The media-control container: the walk over outside bytes, appending and growth, extracting
// the head, the serialised form through the bit writer and reader, filters and pane server
// names.
#include "media/media_common/include/zv_media_control.h"

#include "media/media_common/bitstream/bitstream.h"
#include "media/media_common/media_environment/media_environment.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

typedef std::vector<uint8_t> Bytes;

Bytes message(uint8_t version, uint8_t type, unsigned length, uint32_t uid = 0, uint8_t fill = 0)
{
    Bytes b = {version,
               type,
               static_cast<uint8_t>(length >> 8),
               static_cast<uint8_t>(length),
               static_cast<uint8_t>(uid),
               static_cast<uint8_t>(uid >> 8),
               static_cast<uint8_t>(uid >> 16),
               static_cast<uint8_t>(uid >> 24)};
    b.insert(b.end(), length, fill);
    return b;
}

Bytes cat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes contents(zv_media_control_container* c)
{
    return Bytes(c->buffer, c->buffer + c->len);
}

class MediaControl : public ::testing::Test
{
protected:
    void SetUp() override
    {
        zv_media_environment_init(-1);
        m_c = zv_media_control_container_create(nullptr, "test", 2048);
        ASSERT_NE(nullptr, m_c);
    }
    void TearDown() override { zv_media_control_container_destroy(m_c); }

    zv_media_control_container* m_c = nullptr;
};

void countMessage(void* user, const zv_media_control_header*)
{
    ++*static_cast<int*>(user);
}

TEST_F(MediaControl, WalkTableAndAppendRaw)
{
    struct Case
    {
        const char* title;
        Bytes bytes;
        bool valid;
        int messages;
        int appended;
    };
    Bytes one = message(0x12, 4, 3, 7);
    Bytes cut = message(0x12, 1, 10);
    cut.pop_back();
    std::vector<Case> cases = {
        {"empty", {}, true, 0, 0},
        {"one message", one, true, 1, 11},
        {"one stray byte is ignored", cat(one, {0x12}), true, 1, 11},
        {"version 0x20 is accepted", message(0x20, 1, 0), true, 1, 8},
        {"version 0x21 is refused", message(0x21, 1, 0), false, 0, 0},
        {"version 0x21 after a good one", cat(one, message(0x21, 1, 0)), false, 1, 0},
        {"payload length past the end", cut, false, 0, 0},
        {"two messages", cat(one, message(0x12, 0x23, 0, 9)), true, 2, 19},
    };
    for (int stray = 2; stray <= 7; ++stray) {
        cases.push_back({"two to seven stray bytes", cat(one, Bytes(stray, 0x12)), false, 1, 0});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        int seen = 0;
        EXPECT_EQ(c.valid, zv_media_control_container_iterate_raw("walk", c.bytes.data(),
                                                                  static_cast<int>(c.bytes.size()),
                                                                  &seen, countMessage));
        EXPECT_EQ(c.messages, seen);
        zv_media_control_container_flush(m_c);
        EXPECT_EQ(c.valid, zv_media_control_container_append_raw(m_c, c.bytes.data(),
                                                                 static_cast<int>(c.bytes.size())));
        EXPECT_EQ(c.appended, zv_media_control_container_length_used(m_c));
        EXPECT_EQ(Bytes(c.bytes.begin(), c.bytes.begin() + c.appended), contents(m_c));
    }
}

TEST_F(MediaControl, AppendByteOrderAndGrowthLimit)
{
    uint8_t payload[999];
    std::memset(payload, 0x5A, sizeof payload);
    ASSERT_TRUE(zv_media_control_container_append(m_c, 0x20, 300, 0x11223344, payload));
    Bytes head = contents(m_c);
    EXPECT_EQ((Bytes{0x12, 0x20, 0x01, 0x2C, 0x44, 0x33, 0x22, 0x11}),
              Bytes(head.begin(), head.begin() + 8));
    const zv_media_control_header* h =
        reinterpret_cast<const zv_media_control_header*>(m_c->buffer);
    EXPECT_EQ(300u, zv_media_control_header_payload_length(h));
    EXPECT_EQ(0x11223344u, zv_media_control_header_uid(h));

    // 999-byte payloads until the container, grown to 8192 bytes, refuses one and stays as it
    // was.
    zv_media_control_container_flush(m_c);
    int appended = 0;
    while (zv_media_control_container_append(m_c, 5, 999, appended, payload)) {
        ++appended;
    }
    EXPECT_EQ(8, appended);
    EXPECT_EQ(8192, m_c->capacity);
    Bytes before = contents(m_c);
    EXPECT_FALSE(zv_media_control_container_append(m_c, 5, 999, 99, payload));
    Bytes raw = message(0x12, 5, 200);
    EXPECT_FALSE(zv_media_control_container_append_raw(m_c, raw.data(), int(raw.size())));
    EXPECT_EQ(before, contents(m_c));
    EXPECT_TRUE(zv_media_control_container_append(m_c, 5, 0, 1, nullptr)); // 8 bytes still fit

    // Concatenation appends the source's messages; null and empty sources succeed.
    zv_media_control_container* other = zv_media_control_container_create(nullptr, "other", 2048);
    zv_media_control_container* empty = zv_media_control_container_create(nullptr, "empty", 2048);
    zv_media_control_container_append(other, 1, 2, 3, payload);
    EXPECT_TRUE(zv_media_control_container_concatenate(other, nullptr));
    EXPECT_TRUE(zv_media_control_container_concatenate(other, empty));
    EXPECT_TRUE(zv_media_control_container_concatenate(empty, other));
    EXPECT_EQ(contents(other), contents(empty));
    zv_media_control_container_destroy(empty);
    zv_media_control_container_append(other, 1, 200, 4, payload);
    EXPECT_EQ(218, zv_media_control_container_length_used(other));
    EXPECT_FALSE(zv_media_control_container_concatenate(other, m_c)); // 8064 more do not fit
    EXPECT_EQ(218, zv_media_control_container_length_used(other));

    // References: the container lives until the last one goes.
    EXPECT_EQ(other, zv_media_control_container_reference(other));
    zv_media_control_container_destroy(other);
    EXPECT_EQ(218, zv_media_control_container_length_used(other));
    zv_media_control_container_destroy(other);
    EXPECT_EQ(nullptr, zv_media_control_container_reference(nullptr));
    EXPECT_TRUE(zv_media_control_container_empty(nullptr));
    EXPECT_FALSE(zv_media_control_container_append(nullptr, 1, 0, 0, nullptr));
}

TEST_F(MediaControl, ExtractHeadKeepsOrderWithinItsBudget)
{
    Bytes a = message(0x12, 1, 100, 1, 0xA);
    Bytes b = message(0x12, 2, 500, 2, 0xB);
    Bytes c = message(0x12, 3, 10, 3, 0xC);
    Bytes all = cat(cat(a, b), c);
    ASSERT_TRUE(zv_media_control_container_append_raw(m_c, all.data(), int(all.size())));
    uint8_t out[1024];
    // The small third message would fit beside the first, but the second stops the extraction.
    EXPECT_EQ(108, zv_media_control_container_extract_head(m_c, 600, out));
    EXPECT_EQ(a, Bytes(out, out + 108));
    EXPECT_EQ(cat(b, c), contents(m_c));
    EXPECT_EQ(0, zv_media_control_container_extract_head(m_c, 100, out));
    EXPECT_EQ(526, zv_media_control_container_extract_head(m_c, 526, out));
    EXPECT_EQ(cat(b, c), Bytes(out, out + 526));
    EXPECT_TRUE(zv_media_control_container_empty(m_c));
}

TEST_F(MediaControl, SerialisedFormThroughTheBitWriterAndReader)
{
    Bytes msgs = cat(message(0x12, 0x0A, 16, 0x42, 0x77), message(0x12, 0x23, 5, 0x42, 0x61));
    ASSERT_TRUE(zv_media_control_container_append_raw(m_c, msgs.data(), int(msgs.size())));

    unsigned char sei[256] = {};
    bs_wr w;
    bs_wr_init(&w, sei, sizeof sei);
    // Too small for the UUID and a byte, then too small for the first message: nothing written.
    EXPECT_FALSE(zv_media_control_container_serialise_head(m_c, &w, 135));
    EXPECT_FALSE(zv_media_control_container_serialise_head(m_c, &w, 128 + 8 * 23));
    EXPECT_EQ(0, bs_wr_num_bits(&w));
    EXPECT_EQ(msgs, contents(m_c));

    EXPECT_TRUE(zv_media_control_container_serialise_head(m_c, &w, 2000));
    EXPECT_TRUE(zv_media_control_container_empty(m_c));
    int bytes = bs_wr_num_bits(&w) / 8;
    EXPECT_EQ(16 + int(msgs.size()), bytes);
    bs_wr_flush(&w);
    EXPECT_EQ(Bytes(ZV_MEDIA_CONTROL_UUID, ZV_MEDIA_CONTROL_UUID + 16), Bytes(sei, sei + 16));

    zv_media_control_container* back = zv_media_control_container_create(nullptr, "back", 2048);
    bs_rd r;
    bs_rd_init(&r, sei, bytes * 8);
    EXPECT_TRUE(zv_media_control_container_deserialise_append(back, &r, bytes));
    EXPECT_EQ(msgs, contents(back));

    // A wrong UUID adds nothing; 17 bytes with the right one add nothing and succeed; fewer
    // than 17 fail.
    zv_media_control_container_flush(back);
    Bytes wrong(sei, sei + bytes);
    wrong[15] ^= 1;
    bs_rd_init(&r, wrong.data(), bytes * 8);
    EXPECT_FALSE(zv_media_control_container_deserialise_append(back, &r, bytes));
    Bytes short_body(ZV_MEDIA_CONTROL_UUID, ZV_MEDIA_CONTROL_UUID + 16);
    short_body.push_back(0x12);
    bs_rd_init(&r, short_body.data(), 17 * 8);
    EXPECT_TRUE(zv_media_control_container_deserialise_append(back, &r, 17));
    bs_rd_init(&r, short_body.data(), 16 * 8);
    EXPECT_FALSE(zv_media_control_container_deserialise_append(back, &r, 17));
    // The byte length limits the read even when the reader has more.
    bs_rd_init(&r, sei, bytes * 8);
    EXPECT_FALSE(zv_media_control_container_deserialise_append(back, &r, 16 + 20));
    EXPECT_TRUE(zv_media_control_container_empty(back));
    zv_media_control_container_destroy(back);
}

bool keepType(void* user, const zv_media_control_header* h)
{
    return h->type == *static_cast<uint8_t*>(user);
}

TEST_F(MediaControl, FiltersAndServerNames)
{
    Bytes msgs = cat(cat(message(0x12, 1, 2, 7), message(0x12, 0x23, 3, 7)),
                     cat(message(0x12, 0x23, 1, 8), message(0x12, 2, 0, 8)));
    ASSERT_TRUE(zv_media_control_container_append_raw(m_c, msgs.data(), int(msgs.size())));
    struct Case
    {
        const char* title;
        zv_media_control_container* got;
        Bytes expected;
    };
    uint8_t type = 0x23;
    Case cases[] = {
        {"uid 7", zv_media_control_container_filter(m_c, 7u),
         Bytes(msgs.begin(), msgs.begin() + 21)},
        {"type 0x23", zv_media_control_container_filter(m_c, &type, keepType),
         cat(message(0x12, 0x23, 3, 7), message(0x12, 0x23, 1, 8))},
        {"remove 0x23 of uid 7", zv_media_control_container_filter_remove(m_c, 0x23, 7),
         cat(cat(message(0x12, 1, 2, 7), message(0x12, 0x23, 1, 8)), message(0x12, 2, 0, 8))},
        {"remove uid 8", zv_media_control_container_filter_remove(m_c, 0, 8),
         Bytes(msgs.begin(), msgs.begin() + 21)},
        {"remove everything", zv_media_control_container_filter_remove(m_c, 0, 0), {}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.title);
        ASSERT_NE(nullptr, c.got);
        EXPECT_EQ(c.expected, contents(c.got));
        zv_media_control_container_destroy(c.got);
    }
    EXPECT_EQ(msgs, contents(m_c));
    EXPECT_EQ(nullptr, zv_media_control_container_filter_remove(nullptr, 0, 0));

    // Server names: the kind gives the prefix, names are cut at 31 bytes.
    zv_media_control_container_flush(m_c);
    const char* long_name = "a-server-name-of-forty-bytes-exactly-now";
    ASSERT_EQ(40u, strlen(long_name));
    struct Name
    {
        uint8_t kind;
        const char* name;
        uint32_t uid;
    };
    const Name names[] = {{3, long_name, 5}, {1, "hall", 5}, {2, "port", 6}, {2, "peer", 5}};
    for (const Name& n : names) {
        Bytes payload(1, n.kind);
        payload.insert(payload.end(), n.name, n.name + strlen(n.name));
        ASSERT_TRUE(zv_media_control_container_append(m_c, ZV_MEDIA_CONTROL_PANE_SERVER_NAME,
                                                      unsigned(payload.size()), n.uid,
                                                      payload.data()));
    }
    char text[256] = "";
    EXPECT_TRUE(zv_media_control_container_get_server_name(m_c, 5, text, sizeof text));
    EXPECT_EQ("?: " + std::string(long_name, 31) + "\nat:hall\nfrom:peer\n", std::string(text));
    char small[8] = "";
    EXPECT_TRUE(zv_media_control_container_get_server_name(m_c, 6, small, sizeof small));
    EXPECT_EQ("from:po", std::string(small));
}

} // namespace
