// The media peer's signalling record: each line's fields checked as read, the round trip, and
// every truncated prefix of a full record.
#include "tools/media_peer/media_peer_record.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace MediaPeer;

const char FULL[] = "ufrag abCD\n"
                    "password 0123456789abcdefghijkl+/\n"
                    "candidate 1 1 udp 2130706431 127.0.0.1 40000 host\n"
                    "candidate 2 2 udp 16777215 ::1 3478 relay\n"
                    "fingerprint sha-256 0A:FF:10\n"
                    "setup actpass\n"
                    "crypto 7 AES_CM_128_HMAC_SHA1_80 inline:QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVow\n"
                    "rtcp-mux\n"
                    "end\n";

TEST(MediaPeerRecord, FullRecordReadsAndWritesBackTheSame)
{
    Record record;
    std::string error;
    ASSERT_TRUE(parseRecord(FULL, strlen(FULL), &record, &error)) << error;
    EXPECT_EQ("abCD", record.ufrag);
    ASSERT_EQ(2u, record.candidates.size());
    EXPECT_EQ(2u, record.candidates[1].component);
    EXPECT_EQ("::1", record.candidates[1].address);
    EXPECT_EQ(CANDIDATE_TYPE_RELAYED, record.candidates[1].type);
    EXPECT_EQ(2130706431u, record.candidates[0].priority);
    EXPECT_EQ((std::vector<uint8_t>{0x0A, 0xFF, 0x10}), record.fingerprint);
    EXPECT_EQ(SETUP_ACTPASS, record.setup);
    ASSERT_EQ(1u, record.cryptos.size());
    EXPECT_EQ(7u, record.cryptos[0].tag);
    EXPECT_TRUE(record.rtcpMux);
    EXPECT_EQ(FULL, formatRecord(record));
}

TEST(MediaPeerRecord, LinesOutOfRangeOrMalformedAreRefused)
{
    struct Case
    {
        const char* line;
        const char* field;
    };
    const Case cases[] = {
        {"ufrag", "ufrag"},
        {"ufrag a b", "ufrag"},
        {"ufrag a;b", "ufrag"},
        {"password \x01x", "control character in line"},
        {"candidate 1 1 udp 1 127.0.0.1 5000", "candidate"},
        {"candidate 1 3 udp 1 127.0.0.1 5000 host", "candidate"},
        {"candidate 1 0 udp 1 127.0.0.1 5000 host", "candidate"},
        {"candidate 1 1 tcp 1 127.0.0.1 5000 host", "candidate"},
        {"candidate 1 1 udp 4294967296 127.0.0.1 5000 host", "candidate"},
        {"candidate 1 1 udp -1 127.0.0.1 5000 host", "candidate"},
        {"candidate 1 1 udp 1 127.0.0.256 5000 host", "candidate"},
        {"candidate 1 1 udp 1 example.org 5000 host", "candidate"},
        {"candidate 1 1 udp 1 127.0.0.1 65536 host", "candidate"},
        {"candidate 1 1 udp 1 127.0.0.1 0 host", "candidate"},
        {"candidate 1 1 udp 1 127.0.0.1 5000 typ", "candidate"},
        {"candidate 123456789012345678901234567890123 1 udp 1 127.0.0.1 5000 host", "candidate"},
        {"fingerprint sha-256 0A:F", "fingerprint"},
        {"fingerprint sha-256 0A-FF", "fingerprint"},
        {"fingerprint sha-256 GG", "fingerprint"},
        {"fingerprint sha_256 0A", "fingerprint"},
        {"setup none", "setup"},
        {"setup", "setup"},
        {"crypto 0 AES_CM_128_HMAC_SHA1_80 inline:QUJD", "crypto"},
        {"crypto 1 AES_CM_128_HMAC_SHA1_80 QUJD", "crypto"},
        {"crypto 1 AES_CM_128_HMAC_SHA1_80 inline:QUJ", "crypto"},
        {"crypto 1 AES_CM_128_HMAC_SHA1_80 inline:Q=JD", "crypto"},
        {"crypto 1 AES-CM inline:QUJD", "crypto"},
        {"rtcp-mux yes", "rtcp-mux"},
        {"a b c d e f g h i j k", "too many words"},
        {"bandwidth 100", "unknown line"},
    };
    for (const Case& c : cases) {
        Record record;
        record.ufrag = "kept";
        std::string error;
        EXPECT_EQ(LINE_RESULT_INVALID, parseRecordLine(c.line, strlen(c.line), &record, &error))
            << c.line;
        EXPECT_EQ(c.field, error) << c.line;
        EXPECT_EQ("kept", record.ufrag) << c.line;
        EXPECT_TRUE(record.candidates.empty() && record.cryptos.empty()) << c.line;
    }
}

TEST(MediaPeerRecord, LineByLineStopsAtEndAndToleratesBlankAndCarriageReturn)
{
    Record record;
    std::string error;
    EXPECT_EQ(LINE_RESULT_MORE, parseRecordLine("", 0, &record, &error));
    EXPECT_EQ(LINE_RESULT_MORE, parseRecordLine("setup passive\r", 14, &record, &error));
    EXPECT_EQ(SETUP_PASSIVE, record.setup);
    EXPECT_EQ(LINE_RESULT_END, parseRecordLine("end", 3, &record, &error));
    // A record without "rtcp-mux" keeps RTCP on component 2.
    Record parsed;
    ASSERT_TRUE(parseRecord("ufrag x\n", 8, &parsed, &error));
    EXPECT_FALSE(parsed.rtcpMux);
}

TEST(MediaPeerRecord, EveryTruncatedPrefixParsesOrFailsWithoutTouchingTheOutput)
{
    const size_t length = strlen(FULL);
    for (size_t n = 0; n <= length; ++n) {
        // A copy of exactly n bytes, so reading past the prefix shows under ASan.
        std::vector<char> prefix(FULL, FULL + n);
        Record record;
        record.ufrag = "untouched";
        std::string error;
        if (!parseRecord(prefix.data(), prefix.size(), &record, &error)) {
            EXPECT_EQ("untouched", record.ufrag) << n;
        }
    }
}

} // namespace
