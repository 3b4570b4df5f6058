#include "common/session_description/media_codec.h"

#include "tests/common/session_description/session_description_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

typedef MediaCodec MC;

struct TableRow
{
    MC::MEDIA_CODEC_CODEC kind;
    const char* name;
    uint8_t staticPayloadType;
    uint32_t clockRate;
    uint32_t channels;
    char mediaClass; // 'a' audio, 'v' video, 'o' other
};

// The codec table as the wire knows it (RFC 3551 section 6 for the static payload types).
const TableRow kRows[] = {
    {MC::MEDIA_CODEC_CODEC_PCMU, "PCMU", 0, 8000, 1, 'a'},
    {MC::MEDIA_CODEC_CODEC_PCMA, "PCMA", 8, 8000, 1, 'a'},
    {MC::MEDIA_CODEC_CODEC_G722, "G722", 9, 8000, 1, 'a'},
    {MC::MEDIA_CODEC_CODEC_G723, "G723", 4, 8000, 1, 'a'},
    {MC::MEDIA_CODEC_CODEC_G7231, "G7231", 255, 8000, 1, 'a'},
    {MC::MEDIA_CODEC_CODEC_G728, "G728", 15, 8000, 1, 'a'},
    {MC::MEDIA_CODEC_CODEC_G729, "G729", 18, 8000, 1, 'a'},
    {MC::MEDIA_CODEC_CODEC_G7221, "G7221", 255, 16000, 1, 'a'},
    {MC::MEDIA_CODEC_CODEC_MP4A_LATM, "MP4A-LATM", 255, 90000, 1, 'a'},
    {MC::MEDIA_CODEC_CODEC_MPEG4_GENERIC, "mpeg4-generic", 255, 48000, 1, 'a'},
    {MC::MEDIA_CODEC_CODEC_SPEEX, "speex", 255, 8000, 1, 'a'},
    {MC::MEDIA_CODEC_CODEC_ISAC, "isac", 255, 16000, 1, 'a'},
    {MC::MEDIA_CODEC_CODEC_OPUS, "opus", 255, 48000, 1, 'a'},
    {MC::MEDIA_CODEC_CODEC_TELEPHONE_EVENT, "telephone-event", 255, 8000, 0, 'a'},
    {MC::MEDIA_CODEC_CODEC_CN, "CN", 255, 8000, 0, 'a'},
    {MC::MEDIA_CODEC_CODEC_H261, "H261", 31, 90000, 0, 'v'},
    {MC::MEDIA_CODEC_CODEC_H263, "H263", 34, 90000, 0, 'v'},
    {MC::MEDIA_CODEC_CODEC_H263_1998, "H263-1998", 255, 90000, 0, 'v'},
    {MC::MEDIA_CODEC_CODEC_H263_2000, "H263-2000", 255, 90000, 0, 'v'},
    {MC::MEDIA_CODEC_CODEC_H264, "H264", 255, 90000, 0, 'v'},
    {MC::MEDIA_CODEC_CODEC_X_H264UC, "X-H264UC", 255, 90000, 0, 'v'},
    {MC::MEDIA_CODEC_CODEC_X_ULPFECUC, "x-ulpfecuc", 255, 90000, 2, 'v'},
    {MC::MEDIA_CODEC_CODEC_H265, "H265", 255, 90000, 0, 'v'},
    {MC::MEDIA_CODEC_CODEC_VP8, "VP8", 255, 90000, 0, 'v'},
    {MC::MEDIA_CODEC_CODEC_VP9, "VP9", 255, 90000, 0, 'v'},
    {MC::MEDIA_CODEC_CODEC_X_RTVC1, "x-rtvc1", 255, 90000, 0, 'v'},
    {MC::MEDIA_CODEC_CODEC_X_IO, "X-IO", 255, 90000, 0, 'v'},
    {MC::MEDIA_CODEC_CODEC_GOOGLE_DATA, "google-data", 255, 90000, 0, 'v'},
    {MC::MEDIA_CODEC_CODEC_ORVIK_WHITEBOARD, "orvik-whiteboard", 255, 90000, 0, 'o'},
    {MC::MEDIA_CODEC_CODEC_X_BW, "X-BW", 255, 90000, 0, 'o'},
};

std::string flipCase(const char* name)
{
    std::string text(name);
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        } else if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

MediaCodec* byName(const char* name)
{
    MediaCodec* codec = MediaCodec::allocate(255);
    codec->setCodec(name, std::strlen(name));
    return codec;
}

struct Parameter
{
    const char* name;
    const char* value;
    bool accepted;
};

} // namespace

TEST(MediaCodec, TableMapsNamesPayloadTypesAndDefaultsBothWays)
{
    ASSERT_EQ(30u, sizeof kRows / sizeof kRows[0]);
    for (const TableRow& row : kRows) {
        SCOPED_TRACE(row.name);
        EXPECT_STREQ(row.name, MediaCodec::getCodecName(row.kind));
        EXPECT_EQ(row.staticPayloadType, MediaCodec::getStaticPayloadType(row.kind));
        EXPECT_EQ(row.mediaClass == 'a', MediaCodec::isAudio(row.kind));
        EXPECT_EQ(row.mediaClass == 'v', MediaCodec::isVideo(row.kind));

        // Name to kind, ignoring case, with the kind's defaults.
        MediaCodec* named = byName(flipCase(row.name).c_str());
        EXPECT_EQ(row.kind, named->codec);
        EXPECT_EQ(row.clockRate, named->clockRate);
        EXPECT_EQ(row.channels, named->channels);
        EXPECT_STREQ(row.name, named->getCodecName());
        MediaCodec::free(named);

        // Static payload type to kind.
        if (row.staticPayloadType != 255) {
            MediaCodec* numbered = MediaCodec::allocate(row.staticPayloadType);
            EXPECT_EQ(row.kind, numbered->codec);
            EXPECT_EQ(row.clockRate, numbered->clockRate);
            MediaCodec::free(numbered);
        }
    }
    // Dynamic and unassigned payload types and unknown names give kind unknown; CN has no
    // static type here, so 13 is unknown too.
    for (uint8_t payloadType : {uint8_t(13), uint8_t(96), uint8_t(255)}) {
        MediaCodec* codec = MediaCodec::allocate(payloadType);
        EXPECT_EQ(MC::MEDIA_CODEC_CODEC_UNKNOWN, codec->codec) << unsigned(payloadType);
        EXPECT_EQ(0u, codec->clockRate);
        MediaCodec::free(codec);
    }
    MediaCodec* unknown = MediaCodec::allocate(0);
    EXPECT_TRUE(unknown->setCodec("H264x", 5));
    EXPECT_EQ(MC::MEDIA_CODEC_CODEC_UNKNOWN, unknown->codec);
    EXPECT_EQ(0u, unknown->payloadType);
    MediaCodec::free(unknown);
    uint32_t rate = 1;
    uint32_t channels = 1;
    EXPECT_FALSE(MediaCodec::getDefaultParameters(MC::MEDIA_CODEC_CODEC_UNKNOWN, &rate, &channels));
    EXPECT_EQ(1u, rate);
}

TEST(MediaCodec, FormatParametersReadAndWrite)
{
    struct Case
    {
        const char* title;
        const char* codec;
        std::vector<Parameter> input;
        const char* written;
    };
    const Case cases[] = {
        {"h264 level 3.1 writes back without limits",
         "H264",
         {{"profile-level-id", "42e01f", true}},
         "profile-level-id=42e01f;"},
        {"h264 limits above the level are written; max-br in kbit/s",
         "H264",
         {{"profile-level-id", "4D0028", true},
          {"max-fs", "9000", true},
          {"MAX-BR", "30000", true},
          {"max-fps", "3000", true},
          {"packetization-mode", "1", true},
          {"sprop-parameter-sets", "Z0IACpZTBYmI,aMljiA==", true}},
         "profile-level-id=4D0028;max-fs=9000;max-br=30000;max-fps=3000;packetization-mode=1;"},
        {"h264 limits before profile-level-id are overwritten by the level",
         "H264",
         {{"max-mbps", "500000", true}, {"profile-level-id", "42e01f", true}},
         "profile-level-id=42e01f;"},
        {"h264 refusals keep what came before",
         "H264",
         {{"profile-level-id", "640032", true},
          {"profile-level-id", "4d001f", false}, // profile digits are upper case
          {"profile-level-id", "42e01", false},
          {"profile-level-id", "42e01b", false}, // no such level
          {"packetization-mode", "3", false},
          {"max-fs", "-1", false},
          {"max-fs", "", false},
          {"max-br", "99999999999", false},
          {"x-google-start-bitrate", "1", false}},
         "profile-level-id=640032;"},
        {"h265 level 4.1 exactly",
         "H265",
         {{"max-lps", "2228224", true}, {"max-lsr", "133693440", true}},
         "level-id=123;"},
        {"h265 level-id in, limits of that level out",
         "H265",
         {{"level-id", "93", true},
          {"max-lsr", "40000000", true},
          {"max-br", "5000", true},
          {"packetization-mode", "1", true},
          {"level-id", "94", false},
          {"max-fps", "30", false}},
         "level-id=93;max-lsr=40000000;max-br=5000;packetization-mode=1;"},
        {"telephone-event all events", "telephone-event", {{"", "0-15", true}}, "=0-15;"},
        {"telephone-event list with a gap",
         "telephone-event",
         {{"events", "0-11,14", true}},
         "=0-11,14;"},
        {"telephone-event 16 has no bit", "telephone-event", {{"", "16", true}}, "=;"},
        {"telephone-event above 16 fails", "telephone-event", {{"", "17", false}}, "=;"},
        {"telephone-event range past 15 stops at 15",
         "telephone-event",
         {{"", "3,10-40", true}},
         "=3,10-15;"},
        {"telephone-event malformed", "telephone-event", {{"", "1,,2", false}}, "=1;"},
        {"opus reads flags but writes nothing",
         "opus",
         {{"stereo", "1", true},
          {"usedtx", "1", true},
          {"maxplaybackrate", "16000", true},
          {"maxplaybackrate", "fast", false},
          {"foo", "1", false}},
         ""},
        {"g729 annexb", "G729", {{"annexb", "maybe", false}, {"annexb", "no", true}}, "annexb=no;"},
        {"g7221 bitrate always written", "G7221", {}, "bitrate=0;"},
        {"x-bw mtu other than enabled clears it",
         "X-BW",
         {{"mtu", "enabled", true}, {"mtu", "on", true}},
         "mtu=disabled;"},
        {"speex",
         "speex",
         {{"vbr", "vad", true}, {"cng", "on", true}, {"mode", "3", true}},
         "vbr=vad;cng=on;"},
        {"speex bad vbr", "speex", {{"vbr", "yes", false}}, ""},
        {"h261 maxbr in units of 100 bit/s",
         "H261",
         {{"cif", "2", true}, {"qcif", "1", true}, {"maxbr", "3840", true}, {"cif", "300", false}},
         "qcif=1;cif=2;maxbr=3840;"},
        {"h263 sizes and customs",
         "H263-1998",
         {{"", "", true},
          {"cif4", "2", true},
          {"custom", "1280,720,2", true},
          {"custom", "1280,720", false},
          {"maxbr", "100", true}},
         "cif4=2;custom=1280,720,2;maxBr=100;"},
        {"x-h264uc always writes its mode",
         "X-H264UC",
         {{"packetization-mode", "0", true}, {"anything", "x", true}},
         "packetization-mode=1;mst-mode=NI-TC;"},
        {"isac accepts its limits without keeping them",
         "isac",
         {{"maxbitrate", "32000", true}, {"bitrate", "1", false}},
         ""},
        {"mp4a-latm",
         "MP4A-LATM",
         {{"object", "23", true},
          {"config", "B8982080", true},
          {"cpresent", "0", true},
          {"bitrate", "64000", true},
          {"config", "123", false},
          {"streamtype", "5", false}},
         "profile-level-id=30;bitrate=64000;config=b8982080;object=23;cpresent=0;"},
        {"mpeg4-generic",
         "mpeg4-generic",
         {{"streamtype", "5", true},
          {"mode", "AAC-hbr", true},
          {"sizeLength", "13", true},
          {"indexLength", "3", true},
          {"indexDeltaLength", "3", true},
          {"mode", "AAC-lbr", false},
          {"unknown-name", "1", true}},
         "profile-level-id=30;streamtype=5;mode=AAC-hbr;sizeLength=13;indexLength=3;"
         "indexDeltaLength=3;"},
        {"no parameter object", "PCMU", {{"ptime", "20", false}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        MediaCodec* codec = byName(c.codec);
        for (const Parameter& p : c.input) {
            EXPECT_EQ(p.accepted, codec->setParameter(p.name, std::strlen(p.name), p.value,
                                                      std::strlen(p.value)))
                << p.name << "=" << p.value;
        }
        EXPECT_EQ(c.written, sdtest::parametersOf(codec));

        // What is written reads back to the same parameters.
        MediaCodec* again = byName(c.codec);
        sdtest::ParameterCollector collector;
        codec->getParameters(&collector);
        const std::string text = collector.text();
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find(';', start);
            size_t equals = text.find('=', start);
            again->setParameter(text.data() + start, equals - start, text.data() + equals + 1,
                                end - equals - 1);
            start = end + 1;
        }
        EXPECT_EQ(c.written, sdtest::parametersOf(again));
        MediaCodec::free(again);
        MediaCodec::free(codec);
    }
}

TEST(MediaCodec, H264LevelLimits)
{
    MediaCodec* codec = byName("h264");
    ASSERT_TRUE(codec->setParameter("profile-level-id", 16, "42e01f", 6));
    const MediaCodec::H264Parameters& p = codec->parameters.h264;
    EXPECT_EQ(1u, p.profile);
    EXPECT_EQ(0xE0, p.profileIop);
    EXPECT_EQ(108000u, p.maxMbps);
    EXPECT_EQ(3600u, p.maxFs);
    EXPECT_EQ(18000u, p.maxDpb);
    EXPECT_EQ(14000000u, p.maxBr);
    EXPECT_EQ(14000u, p.maxCpb);

    // Limits at or above level 5.2 in every column: level 1 and every limit spelled out.
    codec->parameters.h264.maxMbps = 2073600;
    codec->parameters.h264.maxFs = 36864;
    codec->parameters.h264.maxDpb = 184320;
    codec->parameters.h264.maxBr = 240000000;
    codec->parameters.h264.maxCpb = 240000;
    EXPECT_EQ("profile-level-id=42e00a;max-mbps=2073600;max-fs=36864;max-cpb=240000;"
              "max-dpb=184320;max-br=240000;",
              sdtest::parametersOf(codec));
    // Below level 1.1 in one column: level 1.
    codec->parameters.h264.maxFs = 99;
    EXPECT_EQ(0u, sdtest::parametersOf(codec).find("profile-level-id=42e00a;max-mbps=2073600;"
                                                   "max-cpb=240000;max-dpb=184320;"));
    // A profile index outside the list prints as XX.
    codec->parameters.h264.profile = 8;
    EXPECT_EQ(0u, sdtest::parametersOf(codec).find("profile-level-id=XXe00a"));
    MediaCodec::free(codec);
}

TEST(MediaCodec, H263RunsOutOfCustomResolutionsOnce)
{
    MediaCodec* codec = byName("H263");
    testing::internal::CaptureStdout();
    for (unsigned i = 0; i < 11; ++i) {
        std::string value = std::to_string(100 + i) + ",100,1";
        EXPECT_TRUE(codec->setParameter("custom", 6, value.data(), value.size()));
    }
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ("Run out of custom resolution space for H.263\n", out);
    EXPECT_EQ(10u, codec->parameters.h263.numCustoms);
    EXPECT_EQ(109u, codec->parameters.h263.customs[9].width);
    MediaCodec::free(codec);

    MediaCodec* speex = byName("speex");
    testing::internal::CaptureStdout();
    EXPECT_FALSE(speex->setParameter("bogus", 5, "1", 1));
    EXPECT_EQ("Unknown Speex FMTP parameter 'bogus'\n", testing::internal::GetCapturedStdout());
    MediaCodec::free(speex);
}

TEST(MediaCodec, EngineNames)
{
    struct Case
    {
        const char* name;
        uint32_t clockRate; // 0 keeps the default
        const char* profileLevelId;
        uint32_t aacObject;
        const char* expected; // null: no engine name
    };
    const Case cases[] = {
        {"PCMU", 0, nullptr, 0, "g711u"},
        {"PCMA", 0, nullptr, 0, "g711a"},
        {"G722", 0, nullptr, 0, "g722"},
        {"G7231", 0, nullptr, 0, "g7231"},
        {"G728", 0, nullptr, 0, "g728"},
        {"G729", 0, nullptr, 0, "g729a"},
        {"G7221", 0, nullptr, 0, "g7221"},
        {"G7221", 32000, nullptr, 0, "g7221c"},
        {"G7221", 8000, nullptr, 0, nullptr},
        {"MP4A-LATM", 0, nullptr, 2, "aac_lc"},
        {"MP4A-LATM", 0, nullptr, 23, "aac_ld"},
        {"MP4A-LATM", 0, nullptr, 39, "aac_eld"},
        {"MP4A-LATM", 0, nullptr, 5, nullptr},
        {"mpeg4-generic", 0, nullptr, 0, "aac_tip"},
        {"speex", 0, nullptr, 0, "speex_nb"},
        {"speex", 16000, nullptr, 0, "speex_wb"},
        {"speex", 32000, nullptr, 0, "speex_uwb"},
        {"speex", 48000, nullptr, 0, nullptr},
        {"isac", 0, nullptr, 0, "isac_wb"},
        {"isac", 32000, nullptr, 0, "isac_swb"},
        {"isac", 8000, nullptr, 0, nullptr},
        {"opus", 0, nullptr, 0, "opus"},
        {"telephone-event", 0, nullptr, 0, "rfc2833"},
        {"CN", 0, nullptr, 0, "cn"},
        {"H261", 0, nullptr, 0, "h261"},
        {"H263-2000", 0, nullptr, 0, "h263"},
        {"H264", 0, "42e01f", 0, "h264"},
        {"H264", 0, "640028", 0, "h264hp"},
        {"X-H264UC", 0, nullptr, 0, "h264uc"},
        {"H265", 0, nullptr, 0, "h265"},
        {"VP8", 0, nullptr, 0, "webm"},
        {"VP9", 0, nullptr, 0, "vp9"},
        {"x-rtvc1", 0, nullptr, 0, "rtv"},
        {"orvik-whiteboard", 0, nullptr, 0, "o-wb"},
        {"G723", 0, nullptr, 0, nullptr},
        {"x-ulpfecuc", 0, nullptr, 0, nullptr},
        {"X-IO", 0, nullptr, 0, nullptr},
        {"google-data", 0, nullptr, 0, nullptr},
        {"X-BW", 0, nullptr, 0, nullptr},
        {"bogus", 0, nullptr, 0, nullptr},
    };
    for (const Case& c : cases) {
        MediaCodec* codec = byName(c.name);
        if (c.clockRate) {
            codec->clockRate = c.clockRate;
        }
        if (c.profileLevelId) {
            codec->setParameter("profile-level-id", 16, c.profileLevelId, 6);
        }
        codec->parameters.aac.object = codec->codec == MC::MEDIA_CODEC_CODEC_MP4A_LATM
                                           ? c.aacObject
                                           : codec->parameters.aac.object;
        char out[16];
        std::memset(out, '#', sizeof out);
        bool ok = codec->toDspCodec(out, sizeof out);
        EXPECT_EQ(c.expected != nullptr, ok) << c.name << " " << c.clockRate;
        if (c.expected && ok) {
            EXPECT_STREQ(c.expected, out);
        } else {
            EXPECT_EQ('#', out[0]) << c.name;
        }
        MediaCodec::free(codec);
    }
    // Buffers below 8 bytes, or too small for the name, are left untouched.
    MediaCodec* pcmu = MediaCodec::allocate(0);
    char seven[7] = {'#', '#', '#', '#', '#', '#', '#'};
    EXPECT_FALSE(pcmu->toDspCodec(seven, sizeof seven));
    EXPECT_EQ('#', seven[0]);
    MediaCodec::free(pcmu);
    MediaCodec* speex = byName("speex");
    speex->clockRate = 32000;
    char eight[8] = {'#'};
    EXPECT_FALSE(speex->toDspCodec(eight, sizeof eight));
    EXPECT_EQ('#', eight[0]);
    MediaCodec::free(speex);
}

TEST(MediaCodec, CloneCopiesEverything)
{
    MediaCodec* codec = byName("H263");
    codec->payloadType = 34;
    codec->feedback = MediaCodec::FEEDBACK_CCM_FIR;
    codec->numXCaps = 1;
    codec->xCaps[0] = {7, 1920, 1080, 30.0f};
    codec->setParameter("custom", 6, "640,480,1", 9);
    MediaCodec* copy = codec->clone();
    EXPECT_EQ(34, copy->payloadType);
    EXPECT_EQ(codec->codec, copy->codec);
    EXPECT_EQ(MediaCodec::FEEDBACK_CCM_FIR, copy->feedback);
    EXPECT_EQ(1u, copy->numXCaps);
    EXPECT_EQ(1080u, copy->xCaps[0].height);
    EXPECT_EQ(sdtest::parametersOf(codec), sdtest::parametersOf(copy));
    EXPECT_EQ(nullptr, copy->next);
    MediaCodec::free(codec);
    MediaCodec::free(copy);
}

TEST(MediaCodec, NegotiationNarrowsToWhatBothSidesHave)
{
    struct Case
    {
        const char* name;
        const char* parameter;
        const char* own;
        const char* other;
        const char* expected;
    };
    const Case cases[] = {
        {"G729", "annexb", "yes", "no", "annexb=no;"},
        {"G729", "annexb", "no", "yes", "annexb=no;"},
        {"G729", "annexb", "yes", "yes", "annexb=yes;"},
        {"X-BW", "mtu", "enabled", "disabled", "mtu=disabled;"},
        {"X-BW", "mtu", "enabled", "enabled", "mtu=enabled;"},
        {"H264", "packetization-mode", "1", "0", "profile-level-id=2C000a;packetization-mode=1;"},
    };
    for (const Case& c : cases) {
        MediaCodec* own = byName(c.name);
        MediaCodec* other = byName(c.name);
        size_t nameLength = std::strlen(c.parameter);
        own->setParameter(c.parameter, nameLength, c.own, std::strlen(c.own));
        other->setParameter(c.parameter, nameLength, c.other, std::strlen(c.other));
        MediaCodecInternal::getCodec(own->codec)->negotiate(own, other);
        EXPECT_EQ(c.expected, sdtest::parametersOf(own))
            << c.name << " " << c.own << "/" << c.other;
        MediaCodec::free(own);
        MediaCodec::free(other);
    }
}
