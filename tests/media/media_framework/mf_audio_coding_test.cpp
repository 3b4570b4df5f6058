// The audio decoder and encoder objects on the started instance: configure messages against
// the codec table, the refused messages, the encoder's packets and reports, RFC 2833 events and
// recording decoded audio into a WAV blob.
#include "media/audio/audio_decoder/audio_decoder.h"
#include "media/audio/audio_encoder/audio_encoder.h"
#include "media/media_common/rtp/rtp_packet_builder.h"
#include "media/media_common/rtp/rtp_tx.h"
#include "media/media_framework/kinds/mf_audio_decoder.h"
#include "media/media_framework/kinds/mf_audio_encoder.h"
#include "media/media_framework/mf_blob.h"
#include "tests/media/media_framework/mf_audio_test_support.h"
#include "tests/support/audio_peer.h"

#include <fstream>

using namespace mftest;

namespace {

class AudioCoding : public AudioObjectTest
{
protected:
    audio_decoder* decoderNode(uint64_t h) { return contextOf<mf_audio_decoder_context>(h)->node; }
    audio_encoder* encoderNode(uint64_t h) { return contextOf<mf_audio_encoder_context>(h)->node; }
    // The decoder's binding of a payload type, or null.
    const audio_codec_info* binding(uint64_t h, unsigned payload_type)
    {
        for (const auto& slot : decoderNode(h)->slots) {
            if (slot.payload_type == payload_type) {
                return &slot.info;
            }
        }
        return nullptr;
    }
    // A playing tone file joined to a new encoder configured with the text.
    uint64_t sendingEncoder(const std::string& configure, const std::string& tone, uint64_t* file)
    {
        *file = create("audio_file");
        control(*file, "input " + tone + "\nloop yes");
        uint64_t encoder = create("audio_encoder");
        control(encoder, configure);
        connect(*file, 0, encoder, 0);
        return encoder;
    }
};

} // namespace

TEST_F(AudioCoding, DecoderConfigureBindsCopiesOfTheTableRows)
{
    uint64_t dec = create("audio_decoder");
    struct Case
    {
        std::string text;
        unsigned payload_type;
        uint32_t rate, clock, frame_ms, frames, channels;
        const char* error;
    } cases[] = {
        {"configure g722\npayload_type 9", 9, 16000, 8000, 10, 2, 1, nullptr},
        {"configure opus\npayload_type 111\nmax_channels 258\nframe_size_ms 40", 111, 48000, 48000,
         40, 1, 2, nullptr},
        {"configure aac_ld\npayload_type 96\nrtp_clock_rate 48000", 96, 48000, 48000, 20, 1, 1,
         nullptr},
        {"configure nosuch\npayload_type 97", 97, 0, 0, 0, 0, 0,
         "Unknown codec nosuch in audio decoder."},
        {"configure\npayload_type 98", 98, 0, 0, 0, 0, 0,
         "No codec name in audio decoder configure."},
    };
    for (const Case& c : cases) {
        clear_recording();
        control(dec, c.text);
        run(10);
        const audio_codec_info* info = binding(dec, c.payload_type);
        if (c.error != nullptr) {
            EXPECT_EQ(nullptr, info) << c.text;
            EXPECT_EQ(std::vector<std::string>{c.error}, errors(dec)) << c.text;
            continue;
        }
        ASSERT_NE(nullptr, info) << c.text;
        EXPECT_TRUE(errors(dec).empty()) << c.text;
        EXPECT_EQ(c.rate, info->sample_rate) << c.text;
        EXPECT_EQ(c.clock, info->rtp_clock_rate) << c.text;
        EXPECT_EQ(c.frame_ms, info->frame_size_ms) << c.text;
        EXPECT_EQ(c.frames, info->frames_per_rtp_packet) << c.text;
        EXPECT_EQ(c.channels, info->max_channels) << c.text;
    }
    // The table itself never changes.
    EXPECT_EQ(1u, mf_find_audio_codec("opus")->max_channels);
    EXPECT_EQ(20u, mf_find_audio_codec("opus")->frame_size_ms);

    // "none" unbinds and leaves the TIP setting alone; a configure without a payload type still
    // applies the TIP byte.
    clear_recording();
    control(dec, "configure opus\ntip_audio_activity_byte yes");
    run(10);
    EXPECT_EQ(std::vector<std::string>{"Payload load type not set in audio decoder configure."},
              errors(dec));
    EXPECT_TRUE(decoderNode(dec)->tip_enabled);
    control(dec, "configure none\npayload_type 9\ntip_audio_activity_byte no");
    run(10);
    EXPECT_EQ(nullptr, binding(dec, 9));
    EXPECT_TRUE(decoderNode(dec)->tip_enabled);
}

TEST_F(AudioCoding, EncoderConfigureSetsCodecEventsAndVad)
{
    uint64_t enc = create("audio_encoder");
    control(enc, "configure speex_wb\npayload_type 100\nvad_enabled yes\nrfc2833_payload_type 101\n"
                 "max_channels 258");
    run(10);
    audio_encoder* node = encoderNode(enc);
    ASSERT_TRUE(node->has_codec_info);
    EXPECT_EQ(1, node->info.vad_enabled);
    EXPECT_EQ(2u, node->info.max_channels);
    EXPECT_EQ(101, node->event_payload_type);
    EXPECT_EQ(8000u, node->event_clock_rate);
    control(enc, "configure speex_wb\npayload_type 100\nvad_enabled no");
    run(10);
    EXPECT_EQ(0, node->info.vad_enabled);
    // Without a payload type neither the codec nor the events change; the TIP byte does.
    control(enc, "configure opus\nrfc2833_payload_type 102\ntip_audio_activity_byte yes");
    run(10);
    EXPECT_STREQ("speex_wb", node->info.name);
    EXPECT_EQ(101, node->event_payload_type);
    EXPECT_TRUE(node->tip_enabled);
    EXPECT_EQ(std::vector<std::string>{"Payload load type not set in audio encoder configure."},
              errors(enc));
}

TEST_F(AudioCoding, RefusedMessagesApplyNothing)
{
    uint64_t enc = create("audio_encoder");
    uint64_t dec = create("audio_decoder");
    mf_audio_encoder_context* c = contextOf<mf_audio_encoder_context>(enc);
    const std::string key(30, 'k');
    struct Case
    {
        uint64_t object;
        std::string text;
        std::string block;
    } cases[] = {
        {enc, "rtp_configure\nssrc 1234\nnum_csrc 2", std::string(7, 'c')},
        {enc, "rtp_configure\nssrc 1234\nnum_csrc 16", std::string(64, 'c')},
        {enc, "srtp_configure\nprofile SRTP_AES_128_CM_SHA1_80", ""},
        {enc, "srtp_configure\nroc 5", key},
        {enc, "dtmf_string\nmethod rfc2833", ""},
        {dec, "srtp_configure\nprofile SRTP_AES_128_CM_SHA1_80\nssrc 99", ""},
        {dec, "srtp_configure\nroc 7", ""},
    };
    for (const Case& k : cases) {
        clear_recording();
        control(k.object, k.text, k.block);
        run(10);
        EXPECT_EQ(1u, errors(k.object).size()) << k.text;
    }
    EXPECT_EQ(0, c->sender->builder->csrc_count);
    EXPECT_NE(0x1234u, c->sender->ssrc);
    EXPECT_EQ(0, encoderNode(enc)->events_length);
    // Within the limits the same messages apply.
    clear_recording();
    control(enc, "rtp_configure\nssrc 1234\nnum_csrc 2", std::string(8, 'c'));
    control(enc, "dtmf_string\nmethod rfc2833", "1#");
    run(10);
    EXPECT_TRUE(errors(enc).empty());
    EXPECT_EQ(2, c->sender->builder->csrc_count);
    EXPECT_EQ(2, encoderNode(enc)->events_length);
}

TEST_F(AudioCoding, G722SendsTwentyMillisecondPacketsAndReportsOnSchedule)
{
    makeTone("g722_tone.wav", 16000, 440, 1.0);
    uint64_t file = 0;
    uint64_t enc = sendingEncoder("configure g722\npayload_type 9", "g722_tone.wav", &file);
    control(enc, "rtp_configure\nssrc 5eed");
    ASSERT_TRUE(runUntil([&] { return packets(enc).size() >= 20; }, 2000));
    auto sent = packets(enc);
    for (size_t i = 1; i < sent.size(); i++) {
        EXPECT_EQ(9, sent[i].payload_type);
        EXPECT_EQ(160u, sent[i].timestamp - sent[i - 1].timestamp);
        EXPECT_EQ(uint16_t(sent[i - 1].sequence + 1), sent[i].sequence);
        EXPECT_EQ(12u + 160u, sent[i].bytes.size()); // 20 ms at 64 kbit/s
    }
    // Reports every second four more times, then every 2.5 s; the counts cover one period.
    ASSERT_TRUE(runUntil([&] { return reports(enc, "EncoderReport").size() >= 7; }, 12000, 100));
    auto all = reports(enc, "EncoderReport");
    std::vector<long long> periods;
    for (const auto& r : all) {
        periods.push_back(report_value(r, "ReportPeriod"));
        EXPECT_EQ(0x5eed, report_value(r, "Ssrc", 16)) << r;
    }
    for (size_t i = 1; i < 5; i++) {
        EXPECT_NEAR(1000, periods[i], 150) << i;
    }
    EXPECT_NEAR(2500, periods[5], 150);
    EXPECT_NEAR(2500, periods[6], 150);
    long long per_second = report_value(all[2], "PacketsSent");
    EXPECT_NEAR(50, per_second, 5);
    EXPECT_NEAR(160 * per_second, report_value(all[2], "OctetsSent"), 10);
}

TEST_F(AudioCoding, FecPacketsCountWholeInOctetsSent)
{
    makeTone("fec_tone.wav", 8000, 600, 1.0);
    uint64_t file = 0;
    uint64_t enc = sendingEncoder("configure g711u\npayload_type 0", "fec_tone.wav", &file);
    run(30);
    rtp_tx_fec_enable(contextOf<mf_audio_encoder_context>(enc)->sender, 2);
    run(1500);
    // Once the input stops, the next report covers the last packets.
    disconnect(file, 0, enc, 0);
    run(100);
    size_t sent = packets(enc).size();
    ASSERT_TRUE(runUntil(
        [&] { return report_value(reports(enc, "EncoderReport").back(), "PacketsSent") == 0; },
        4000, 100));
    ASSERT_EQ(sent, packets(enc).size());
    long long media = 0, fec = 0, octets = 0;
    for (const auto& p : packets(enc)) {
        if (p.payload_type == 0) {
            media++;
            octets += static_cast<long long>(p.bytes.size()) - 12;
        } else {
            // The FEC packet whole, without the prefix that marks it on the wire.
            fec++;
            octets += static_cast<long long>(p.bytes.size()) - NUM_ZV_EXTRA_FEC_BYTES;
        }
    }
    long long reported_packets = 0, reported_octets = 0;
    for (const auto& r : reports(enc, "EncoderReport")) {
        reported_packets += report_value(r, "PacketsSent");
        reported_octets += report_value(r, "OctetsSent");
    }
    EXPECT_GT(fec, 10);
    EXPECT_EQ(media + fec, reported_packets);
    EXPECT_EQ(octets, reported_octets);
}

namespace {

// sox's "stat" figure of a WAV file ("Rough   frequency", "RMS     amplitude", ...).
double soxStat(const std::string& path, const std::string& name)
{
    int status = 1;
    std::string out = zvtest::runPeer("sox " + path + " -n stat", &status);
    size_t at = out.find(name);
    if (status != 0 || at == std::string::npos) {
        return -1;
    }
    return strtod(out.c_str() + out.find(':', at) + 1, nullptr);
}

const std::string SRTP_KEY = "0123456789abcdef0123456789abcd"; // 16-byte key, 14-byte salt

class AudioCall : public AudioCoding
{
protected:
    // tone file -> opus encoder with SRTP -> (packets through the test) -> decoder
    void start(const std::string& tone)
    {
        uint64_t file = 0;
        m_encoder = sendingEncoder("configure opus\npayload_type 111\nrfc2833_payload_type 101",
                                   tone, &file);
        control(m_encoder, "rtp_configure\nssrc 1111");
        control(m_encoder, "srtp_configure\nssrc 1111\nprofile SRTP_AES_128_CM_SHA1_80", SRTP_KEY);
        m_decoder = create("audio_decoder");
        control(m_decoder, "configure opus\npayload_type 111");
        control(m_decoder, "configure rfc2833\npayload_type 101");
        control(m_decoder, "srtp_configure\nprofile SRTP_AES_128_CM_SHA1_80", SRTP_KEY);
    }
    // Simulated time in 20 ms steps; the encoder's new packets go to the decoder, but for every
    // drop_every-th.
    void carry(unsigned ms, unsigned drop_every = 0)
    {
        for (unsigned t = 0; t < ms; t += 20) {
            run(20);
            auto sent = packets(m_encoder);
            for (; m_carried < sent.size(); m_carried++) {
                if (drop_every == 0 || m_carried % drop_every != drop_every - 1) {
                    feed(m_decoder, {sent[m_carried]});
                }
            }
        }
    }
    uint64_t m_encoder = 0;
    uint64_t m_decoder = 0;
    size_t m_carried = 0;
};

} // namespace

TEST_F(AudioCall, ToneEventsAndLossMasksArriveThroughSrtp)
{
    makeTone("call_tone.wav", 16000, 700, 3.0, 0, 0.25);
    start("call_tone.wav");
    uint64_t out = create("audio_file");
    control(out, "output call_received.wav");
    connect(m_decoder, 0, out, 0);
    control(m_decoder, "report_rtp_loss_mask\nenabled yes");
    carry(1000);
    control(m_encoder, "dtmf_string\nmethod rfc2833", "1#");
    carry(1500, 25); // 4 % loss
    disconnect(m_decoder, 0, out, 0);
    control(out, "output");
    run(20);

    std::vector<long long> events;
    for (const auto& r : reports(m_decoder, "DecoderRFC2833")) {
        if (events.empty() || events.back() != report_value(r, "Event")) {
            events.push_back(report_value(r, "Event"));
        }
    }
    EXPECT_EQ((std::vector<long long>{1, 11}), events);
    EXPECT_FALSE(reports(m_decoder, "DecoderLossMask").empty());
    EXPECT_EQ(0x1111, report_value(reports(m_decoder, "DecoderLossMask")[0], "Ssrc", 16));
    std::string wav = debugFile("call_received.wav");
    EXPECT_NEAR(700, soxStat(wav, "Rough   frequency"), 35);
    // vol 0.25: a sine of RMS amplitude 0.177; the codec keeps it within 2 dB.
    EXPECT_NEAR(0.177, soxStat(wav, "RMS     amplitude"), 0.05);
}

TEST_F(AudioCall, RecordingFillsAWavBlobAfterTheLeadingSilence)
{
    makeTone("lead_tone.wav", 16000, 500, 5.5, 0.5, 0.5);
    start("lead_tone.wav");
    control(m_decoder, "record_to_wav_blob_start\nblob_handle 920\nsample_rate 16000\n"
                       "max_length_milliseconds 5000");
    carry(200);
    ASSERT_NE(nullptr, contextOf<mf_audio_decoder_context>(m_decoder)->buffer);
    EXPECT_EQ(80000, contextOf<mf_audio_decoder_context>(m_decoder)->capacity);
    carry(6200);
    // Full: the recording stopped by itself and stored what it held.
    mf_blob* blob = mf_blob_lookup(920);
    ASSERT_NE(nullptr, blob);
    EXPECT_EQ(nullptr, contextOf<mf_audio_decoder_context>(m_decoder)->buffer);
    EXPECT_EQ(80000u, blob->audio.sample_count);
    EXPECT_EQ(16000u, blob->audio.sample_rate);
    // The leading silence was skipped: the tone starts at once.
    EXPECT_GT(std::abs(blob->audio.samples[400]) + std::abs(blob->audio.samples[401]), 1000);

    clear_recording();
    control(0, "blob_download\nhandle 920");
    std::vector<uint8_t> bytes;
    {
        std::lock_guard<std::mutex> hold(recording().lock);
        for (const auto& d : recording().data) {
            if (d.channel == "Blob 398") {
                bytes = d.bytes;
            }
        }
    }
    ASSERT_FALSE(bytes.empty());
    std::string path = debugFile("downloaded.wav");
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    int status = 1;
    std::string soxi = zvtest::runPeer("soxi " + path, &status);
    EXPECT_EQ(0, status) << soxi;
    EXPECT_NE(std::string::npos, soxi.find("80000 samples")) << soxi;
    control(0, "blob_destroy\nhandle 920");

    // Outside 8000-48000 Hz or ten minutes the start is refused and nothing is allocated.
    for (const char* text : {"record_to_wav_blob_start\nsample_rate 4000",
                             "record_to_wav_blob_start\nsample_rate 48000\n"
                             "max_length_milliseconds 4294967295"}) {
        clear_recording();
        control(m_decoder, text);
        run(10);
        EXPECT_EQ(1u, errors(m_decoder).size()) << text;
        EXPECT_EQ(nullptr, contextOf<mf_audio_decoder_context>(m_decoder)->buffer) << text;
    }
}
