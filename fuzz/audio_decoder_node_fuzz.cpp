// Received RTP datagrams of an audio stream as a peer sends them, through the audio decoder
// node: its receivers, payload-type binding, gap handling, RFC 6464 levels, comfort noise,
// telephone events and in-band tone detection. The input is a series of datagrams, each led by
// a two-byte big-endian length and a byte of process flags.
// The receiver's trace record (rtp_rx.h) and the video decoder's share a name: this file
// compiles on its own, not in a batch with the video targets.
// test-build: alone
#include <cstddef>
#include <cstdint>

#include "media/audio/audio_decoder/audio_decoder.h"
#include "media/ipp/ipp_stuff.h"
#include "media/media_common/media_environment/media_environment.h"
#include "media/media_common/rtp/rtp.h"

namespace {

const audio_codec_info fuzz_opus = {"opus", 48000, 48000, 64000, 20, 1, 1, 0, 0, 0, 2};
const audio_codec_info fuzz_pcmu = {"g711u", 8000, 8000, 64000, 10, 1, 4, 0, 0, 0, 1};
const audio_codec_info fuzz_g722 = {"g722", 16000, 8000, 64000, 10, 2, 4, 0, 0, 0, 1};
const audio_codec_info fuzz_cn = {"cn", 16000, 16000, 1000, 20, 1, 1, 0, 1, 0, 1};
const audio_codec_info fuzz_events = {"rfc2833", 8000, 8000, 1000, 20, 1, 1, 0, 2, 0, 1};
const audio_codec_info fuzz_g728 = {"g728", 8000, 8000, 16000, 10, 1, 4, 0, 0, 0, 1};

bool fuzzAccept(void*, audioframe*)
{
    return true;
}

void fuzzTone(void*, int) {}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ipp_init(nullptr);
    media_environment* env = zv_media_get_default_media_environment();
    audio_decoder* dec = audio_decoder_create(env, "fuzz");
    audio_decoder_configure(dec, 111, &fuzz_opus);
    audio_decoder_configure(dec, 0, &fuzz_pcmu);
    audio_decoder_configure(dec, 9, &fuzz_g722);
    audio_decoder_configure(dec, 13, &fuzz_cn);
    audio_decoder_configure(dec, 101, &fuzz_events);
    audio_decoder_configure(dec, 15, &fuzz_g728);
    audio_decoder_set_rfc6464_id(dec, 1);
    audio_decoder_dtmf_detection(dec, fuzzTone, nullptr, true, true, false);
    audio_input sink;
    audio_input_init(&sink, nullptr);
    sink.add_frame = fuzzAccept;
    audio_connect(audio_decoder_get_output(dec, 0), &sink);
    size_t at = 0;
    while (at + 3 <= size) {
        size_t length = (size_t(data[at]) << 8) | data[at + 1];
        unsigned flags = data[at + 2] & 3u;
        at += 3;
        if (length > size - at) {
            length = size - at;
        }
        rtp_packet* pkt = rtp_packet_create_copy(env->rtp, data + at, int(length), "fuzz", false);
        audio_decoder_packet_rx(dec, pkt);
        rtp_packet_destroy(pkt);
        audio_decoder_process(dec, flags);
        at += length;
    }
    char report[4096];
    audio_decoder_get_report(dec, report, sizeof report, true);
    audio_disconnect(audio_decoder_get_output(dec, 0));
    audio_input_destroy(&sink);
    audio_decoder_destroy(dec);
    return 0;
}
