// Received audio payloads as a peer sends them: the first byte picks the decoder table and
// codec, the rest is one RTP payload handed to its process step (and to decode_frame where the
// table has one).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "media/audio/audio_codec/audio_codec.h"
#include "media/audio/audioframe/audioframe.h"
#include "media/ipp/ipp_stuff.h"
#include "media/media_common/media_environment/media_environment.h"

namespace {

struct FuzzCodec
{
    audio_codec_fns* fns;
    audio_codec_info info;
};

const FuzzCodec fuzz_codecs[] = {
    {&ipp_audio_decoder_fns, {"g711a", 8000, 8000, 64000, 10, 1, 4, 0, 0, 0, 1}},
    {&ipp_audio_decoder_fns, {"g711u", 8000, 8000, 64000, 10, 1, 4, 0, 0, 0, 1}},
    {&ipp_audio_decoder_fns, {"g722", 16000, 8000, 64000, 10, 2, 4, 0, 0, 0, 1}},
    {&ipp_audio_decoder_fns, {"g729a", 8000, 8000, 8000, 10, 1, 4, 0, 0, 0, 1}},
    {&ipp_audio_decoder_fns, {"g7231", 8000, 8000, 6300, 30, 1, 1, 0, 0, 0, 1}},
    {&ipp_audio_decoder_fns, {"amr", 8000, 8000, 12200, 20, 1, 1, 0, 0, 0, 1}},
    {&ipp_audio_decoder_fns, {"amr_wb", 16000, 16000, 18250, 20, 1, 1, 0, 0, 0, 1}},
    {&speex_audio_decoder_fns, {"speex_nb", 8000, 8000, 8000, 20, 1, 1, 0, 0, 0, 1}},
    {&speex_audio_decoder_fns, {"speex_wb", 16000, 16000, 16800, 20, 1, 1, 0, 0, 0, 1}},
    {&speex_audio_decoder_fns, {"speex_uwb", 32000, 32000, 18800, 20, 1, 1, 0, 0, 0, 1}},
    {&opus_audio_decoder_fns, {"opus", 48000, 48000, 64000, 20, 1, 1, 0, 0, 0, 2}},
    {&cn_audio_decoder_fns, {"cn", 8000, 8000, 1000, 20, 1, 1, 0, 1, 0, 1}},
    {&rfc2833_audio_decoder_fns, {"rfc2833", 8000, 8000, 1000, 20, 1, 1, 0, 2, 0, 1}},
};
const size_t fuzz_codec_count = sizeof fuzz_codecs / sizeof fuzz_codecs[0];

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    ipp_init(nullptr);
    const FuzzCodec& codec = fuzz_codecs[data[0] % fuzz_codec_count];
    void* context = codec.fns->create(&codec.info);
    if (!context)
        return 0;
    if (codec.fns->control) {
        audio_codec_control message = {};
        message.context_present = 1;
        message.audioframe_context = zv_media_get_default_afc();
        codec.fns->control(context, &message);
    }
    // The decoder may mend byte order in place: it gets a copy, as the decoder node gives it.
    std::vector<uint8_t> payload(data + 1, data + size);
    std::vector<short> out(8192);
    int used = 0;
    int written = 0;
    codec.fns->process(context, payload.empty() ? nullptr : payload.data(),
                       static_cast<int>(payload.size()), &used, out.data(),
                       static_cast<int>(out.size() * 2), &written);
    if (written < 0 || written > static_cast<int>(out.size() * 2))
        __builtin_trap();
    if (codec.fns->decode_frame) {
        audioframe* frame = codec.fns->decode_frame(context, payload.data(),
                                                    static_cast<int>(payload.size()), &used);
        audioframe_destroy(frame);
    }
    codec.fns->destroy(context);
    return 0;
}
