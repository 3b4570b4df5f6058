#include "common/session_description/session_description.h"

#include "tests/common/session_description/session_description_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using sdtest::dump;

namespace {

struct LabelCollector : MediaDescriptionVisitor
{
    void visit(const MediaDescription* md) override { labels.push_back(md->label); }
    std::vector<std::string> labels;
};

struct CodecNames : MediaCodecVisitor
{
    void visit(const MediaCodec* codec) override { names.push_back(codec->getCodecName()); }
    std::vector<std::string> names;
};

struct RemoveKind : ModifyingMediaCodecVisitor
{
    explicit RemoveKind(MediaCodec::MEDIA_CODEC_CODEC k, bool everything = false)
        : kind(k), all(everything)
    {
    }
    bool visit(MediaCodec* codec) override { return all || codec->codec == kind; }
    MediaCodec::MEDIA_CODEC_CODEC kind;
    bool all;
};

struct MoveAll : ModifyingMediaDescriptionVisitor
{
    void visit(MediaDescription* md) override { md->port = static_cast<uint16_t>(md->port + 1); }
};

MediaDescription* nthMedia(SessionDescription* sd, int n)
{
    const MediaDescription* md = sd->getFirstMediaDescription();
    while (n-- > 0) {
        md = SessionDescription::getNext(md);
    }
    return const_cast<MediaDescription*>(md);
}

std::vector<std::string> codecNames(const MediaDescription* md)
{
    CodecNames names;
    md->enumerateMediaCodecs(&names);
    return names.names;
}

} // namespace

TEST(SessionDescription, CloneIsDeepEqualAndIndependent)
{
    SessionDescription* source = sdtest::sample();
    std::strcpy(source->username, "alice");
    source->sessionId = 0x123456789ull;
    source->sessionVersion = 7;
    std::strcpy(source->sessionName, "call");
    source->startTime = 1;
    source->stopTime = 2;
    source->iceLite = 1;
    source->googleIce = 1;
    source->deviceCaps = SessionDescription::DEVICE_CAPS_AUDIO_SEND;
    const std::string before = dump(source);

    SessionDescription* copy = source->clone();
    EXPECT_EQ(before, dump(copy));

    // The copy owns its own media descriptions and codecs.
    nthMedia(copy, 0)->port = 1;
    RemoveKind removeAll(MediaCodec::MEDIA_CODEC_CODEC_UNKNOWN, true);
    nthMedia(copy, 1)->enumerateMediaCodecs(&removeAll);
    EXPECT_EQ(before, dump(source));

    SessionDescription::free(source);
    EXPECT_EQ(0u,
              nthMedia(copy, 1)->enumerateMediaCodecs(static_cast<MediaCodecVisitor*>(nullptr)));
    EXPECT_EQ(2u, copy->enumerateMediaDescriptions(static_cast<MediaDescriptionVisitor*>(nullptr)));
    SessionDescription::free(copy);

    SessionDescription* empty = SessionDescription::allocate();
    SessionDescription* emptyCopy = empty->clone();
    EXPECT_EQ(nullptr, emptyCopy->getFirstMediaDescription());
    SessionDescription::free(empty);
    SessionDescription::free(emptyCopy);
}

TEST(SessionDescription, CloneCopiesOnlyTheProtocolPartInForce)
{
    MediaDescription* md = MediaDescription::allocate();
    md->setProtocol(MediaDescription::MEDIA_DESCRIPTION_PROTOCOL_BFCP);
    md->bfcp.confid = 77;
    md->bfcp.floorctrl = 0x04;
    md->rtp.tias = 5; // not the protocol in force
    md->udpTls = 1;
    MediaDescription* copy = md->clone(false);
    EXPECT_EQ(77u, copy->bfcp.confid);
    EXPECT_EQ(0x04u, copy->bfcp.floorctrl);
    EXPECT_EQ(0u, copy->rtp.tias);
    EXPECT_EQ(1u, copy->udpTls);
    MediaDescription::free(md);
    MediaDescription::free(copy);
}

TEST(SessionDescription, WalksMediaAndCodecsInOrder)
{
    SessionDescription* sd = sdtest::sample();
    LabelCollector labels;
    EXPECT_EQ(2u, sd->enumerateMediaDescriptions(&labels));
    EXPECT_EQ((std::vector<std::string>{"audio", "video"}), labels.labels);

    MoveAll move;
    EXPECT_EQ(2u, sd->enumerateMediaDescriptions(&move));
    EXPECT_EQ(40001, nthMedia(sd, 0)->port);

    MediaDescription* audio = nthMedia(sd, 0);
    EXPECT_EQ((std::vector<std::string>{"opus", "PCMU", "telephone-event"}), codecNames(audio));

    // Removing from the middle and then the tail keeps the list walkable and appendable.
    RemoveKind removePcmu(MediaCodec::MEDIA_CODEC_CODEC_PCMU);
    EXPECT_EQ(3u, audio->enumerateMediaCodecs(&removePcmu));
    RemoveKind removeDtmf(MediaCodec::MEDIA_CODEC_CODEC_TELEPHONE_EVENT);
    EXPECT_EQ(2u, audio->enumerateMediaCodecs(&removeDtmf));
    audio->addMediaCodec(MediaCodec::allocate(8));
    EXPECT_EQ((std::vector<std::string>{"opus", "PCMA"}), codecNames(audio));

    RemoveKind removeAll(MediaCodec::MEDIA_CODEC_CODEC_UNKNOWN, true);
    EXPECT_EQ(2u, audio->enumerateMediaCodecs(&removeAll));
    EXPECT_EQ(nullptr, audio->getFirstMediaCodec());
    audio->addMediaCodec(MediaCodec::allocate(9));
    EXPECT_EQ((std::vector<std::string>{"G722"}), codecNames(audio));
    SessionDescription::free(sd);
}

TEST(SessionDescription, CloneFirstCodecOnly)
{
    SessionDescription* sd = sdtest::sample();
    const MediaDescription* video = nthMedia(sd, 1);
    MediaDescription* first = video->clone(true);
    MediaDescription* all = video->clone(false);
    EXPECT_EQ((std::vector<std::string>{"H264"}), codecNames(first));
    EXPECT_EQ((std::vector<std::string>{"H264", "H265", "X-BW"}), codecNames(all));
    EXPECT_EQ(sdtest::parametersOf(video->getFirstMediaCodec()),
              sdtest::parametersOf(first->getFirstMediaCodec()));
    MediaDescription::free(first);
    MediaDescription::free(all);
    SessionDescription::free(sd);
}

TEST(SessionDescription, LookupByKindClockRateAndCompatibility)
{
    MediaDescription* md = MediaDescription::allocate();
    md->setProtocol(MediaDescription::MEDIA_DESCRIPTION_PROTOCOL_RTP);
    MediaCodec* pcmuWide = MediaCodec::allocate(0);
    pcmuWide->clockRate = 16000;
    md->addMediaCodec(pcmuWide);
    MediaCodec* baseline = sdtest::codec(96, "H264");
    baseline->setParameter("profile-level-id", 16, "42e01f", 6);
    md->addMediaCodec(baseline);
    MediaCodec* high = sdtest::codec(97, "H264");
    high->setParameter("profile-level-id", 16, "640028", 6);
    high->parameters.h264.packetizationMode = 1;
    md->addMediaCodec(high);
    md->addMediaCodec(sdtest::codec(100, "VP8"));

    EXPECT_EQ(baseline, md->lookupMediaCodec(MediaCodec::MEDIA_CODEC_CODEC_H264, 0));
    EXPECT_EQ(nullptr, md->lookupMediaCodec(MediaCodec::MEDIA_CODEC_CODEC_PCMU, 0));
    EXPECT_EQ(pcmuWide, md->lookupMediaCodec(MediaCodec::MEDIA_CODEC_CODEC_PCMU, 16000));
    EXPECT_EQ(high, md->lookupMediaCodecByPayloadType(97));
    EXPECT_EQ(nullptr, md->lookupMediaCodecByPayloadType(98));

    struct Case
    {
        const char* title;
        const char* profileLevelId;
        uint32_t packetizationMode;
        const MediaCodec* expected;
    };
    const Case cases[] = {
        {"same profile, other level", "42e028", 0, baseline},
        {"high with mode 1", "64001f", 1, high},
        {"high with mode 0 matches nothing", "64001f", 0, nullptr},
        {"main matches nothing", "4d0028", 0, nullptr},
    };
    for (const Case& c : cases) {
        MediaCodec* like = sdtest::codec(120, "H264");
        like->setParameter("profile-level-id", 16, c.profileLevelId, 6);
        like->parameters.h264.packetizationMode = c.packetizationMode;
        EXPECT_EQ(c.expected, md->lookupMediaCodec(like)) << c.title;
        MediaCodec::free(like);
    }
    // Kinds without a parameter object match on kind and clock rate alone.
    MediaCodec* vp8 = sdtest::codec(121, "vp8");
    EXPECT_EQ(100, md->lookupMediaCodec(vp8)->payloadType);
    MediaCodec::free(vp8);
    MediaDescription::free(md);
}

TEST(SessionDescription, SetProtocolClearsItsPart)
{
    struct Case
    {
        MediaDescription::MEDIA_DESCRIPTION_PROTOCOL protocol;
        const char* mid;
        uint8_t send;
    };
    const Case cases[] = {
        {MediaDescription::MEDIA_DESCRIPTION_PROTOCOL_RTP, "x", 1},
        {MediaDescription::MEDIA_DESCRIPTION_PROTOCOL_APPLICATIONSHARING, "1", 0},
        {MediaDescription::MEDIA_DESCRIPTION_PROTOCOL_BFCP, "x", 0},
    };
    for (const Case& c : cases) {
        MediaDescription* md = MediaDescription::allocate();
        std::strcpy(md->mid, "x");
        md->rtp.tias = 9;
        md->bfcp.confid = 9;
        md->applicationSharing.role = 2;
        md->setProtocol(c.protocol);
        EXPECT_EQ(c.protocol, md->protocol);
        EXPECT_STREQ(c.mid, md->mid);
        if (c.protocol == MediaDescription::MEDIA_DESCRIPTION_PROTOCOL_RTP) {
            EXPECT_EQ(1, md->rtp.send);
            EXPECT_EQ(1, md->rtp.receive);
            EXPECT_EQ(0u, md->rtp.tias);
        } else if (c.protocol == MediaDescription::MEDIA_DESCRIPTION_PROTOCOL_BFCP) {
            EXPECT_EQ(0u, md->bfcp.confid);
        } else {
            EXPECT_EQ(0u, md->applicationSharing.role);
        }
        MediaDescription::free(md);
    }
}

TEST(SessionDescription, IceSupportAndHeaderExtensions)
{
    SessionDescription* sd = sdtest::sample();
    EXPECT_FALSE(sd->iceSupported()); // the video content has no candidates
    MediaDescription* video = nthMedia(sd, 1);
    video->rtpCandidates[0] =
        sdtest::candidate("9", IceCandidate::CANDIDATE_TYPE_HOST, "192.0.2.1", 1, 1);
    video->numRtpCandidates = 1;
    EXPECT_TRUE(sd->iceSupported());
    SessionDescription* empty = SessionDescription::allocate();
    EXPECT_TRUE(empty->iceSupported());
    SessionDescription::free(empty);

    typedef MediaDescription::HeaderExtensionLine Line;
    MediaDescription* audio = nthMedia(sd, 0);
    ASSERT_NE(nullptr, audio->findHeaderExtension(Line::HEADER_EXTENSION_TYPE_ABS_SEND_TIME));
    EXPECT_EQ(3u, audio->findHeaderExtension(Line::HEADER_EXTENSION_TYPE_ABS_SEND_TIME)->id);
    EXPECT_EQ(nullptr, audio->findHeaderExtension(Line::HEADER_EXTENSION_TYPE_MULTIPLEX_ID));
    // Other protocols have no header extensions, whatever the storage holds.
    audio->setProtocol(MediaDescription::MEDIA_DESCRIPTION_PROTOCOL_MESSAGE);
    audio->rtp.numHeaderExtensions = 1;
    audio->rtp.headerExtensions[0].type = Line::HEADER_EXTENSION_TYPE_AUDIO_LEVEL;
    EXPECT_EQ(nullptr, audio->findHeaderExtension(Line::HEADER_EXTENSION_TYPE_AUDIO_LEVEL));
    SessionDescription::free(sd);
}

TEST(SessionDescription, CryptoLinesCompareEveryField)
{
    MediaDescription::CryptoLine a;
    MediaDescription::CryptoLine b;
    MediaDescription::initCryptoLine(&a);
    MediaDescription::initCryptoLine(&b);
    EXPECT_EQ(48, a.lifetime);
    EXPECT_TRUE(MediaDescription::cryptoLinesEqual(&a, &b));

    a.suite = MediaDescription::SRTP_CRYPTO_SUITE_AES_CM_128_HMAC_SHA1_80;
    a.mkiLength = 4;
    a.mki = 0x01020304;
    a.keySalt[29] = 9;
    const std::vector<void (*)(MediaDescription::CryptoLine*)> changes = {
        [](MediaDescription::CryptoLine* l) { l->mki ^= 1; },
        [](MediaDescription::CryptoLine* l) { l->mkiLength = 1; },
        [](MediaDescription::CryptoLine* l) { l->keySalt[29] = 8; },
        [](MediaDescription::CryptoLine* l) { l->keySalt[0] = 1; },
        [](MediaDescription::CryptoLine* l) { l->lifetime = 31; },
        [](MediaDescription::CryptoLine* l) { l->tag = 2; },
        [](MediaDescription::CryptoLine* l) { l->unauthenticatedSrtp = 1; },
        [](MediaDescription::CryptoLine* l) { l->unencryptedSrtcp = 1; },
    };
    for (size_t i = 0; i < changes.size(); ++i) {
        MediaDescription::CryptoLine copy = a;
        EXPECT_TRUE(MediaDescription::cryptoLinesEqual(&a, &copy));
        changes[i](&copy);
        EXPECT_FALSE(MediaDescription::cryptoLinesEqual(&a, &copy)) << "change " << i;
    }
}

TEST(SessionDescription, CryptoSummaryNamesTheKeyWithoutShowingIt)
{
    MediaDescription::CryptoLine line;
    MediaDescription::initCryptoLine(&line);
    line.suite = MediaDescription::SRTP_CRYPTO_SUITE_AES_CM_128_HMAC_SHA1_32;
    for (unsigned i = 0; i < MediaDescription::KEY_SALT_LENGTH; ++i) {
        line.keySalt[i] = static_cast<uint8_t>(i);
    }
    char text[64];
    unsigned length = MediaDescription::writeCryptoSummary(text, sizeof text, &line, true);
    EXPECT_EQ(std::strlen(text), length);
    EXPECT_EQ(0, std::strncmp(text, "SRTP_AES_128_CM_SHA1_32, key#", 29)) << text;
    // No run of the key's base64 form appears.
    EXPECT_EQ(nullptr, std::strstr(text, "AAECAwQF"));
    EXPECT_EQ(nullptr, std::strstr(text, "GxwdHg"));

    char other[64];
    MediaDescription::CryptoLine changed = line;
    changed.keySalt[29] ^= 1;
    MediaDescription::writeCryptoSummary(other, sizeof other, &changed, true);
    EXPECT_STRNE(text, other);

    line.suite = static_cast<MediaDescription::SRTP_CRYPTO_SUITE>(9);
    MediaDescription::writeCryptoSummary(text, sizeof text, &line, true);
    EXPECT_EQ(0, std::strncmp(text, "unknown suite 9, key#", 21)) << text;

    // A short buffer holds what fits; the result still counts the whole text.
    char small[8];
    unsigned full = MediaDescription::writeCryptoSummary(small, sizeof small, line.keySalt);
    EXPECT_EQ(12u, full);
    EXPECT_EQ(7u, std::strlen(small));
}

TEST(SessionDescriptionDeathTest, MarkersCatchDoubleFree)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            SessionDescription* sd = SessionDescription::allocate();
            SessionDescription::free(sd);
            SessionDescription::free(sd);
        },
        "m_canary == 0xBEEF|heap-use-after-free");
    EXPECT_DEATH(
        {
            MediaCodec* codec = MediaCodec::allocate(0);
            MediaCodec::free(codec);
            MediaCodec::free(codec);
        },
        "m_canary == 0XBEEF|heap-use-after-free");
}
