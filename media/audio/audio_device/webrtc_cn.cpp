// Comfort-noise decoder wrapper.
#include "media/audio/audio_device/webrtc_cn.h"

#include "common/text_utils/zv_printf.h"
#include "media/audio/audio_device/rfc3389_noise.h"
#include "media/media_common/include/zv_media_debug.h"
#include "media/media_common/media_environment/media_heap.h"
#include "media/media_common/zv_media_util/zv_media_util.h"

#include <cstring>

namespace {

struct zv_cn_decoder
{
    uint32_t marker;
    uint16_t new_period;
    rfc3389_noise* cng_inst;
};

const char* const CN_NAME = "cn";

void zv_cn_dec_destroy(void* context)
{
    zv_cn_decoder* d = static_cast<zv_cn_decoder*>(context);
    zv_media_marker_check(&d->marker, "cn decoder");
    rfc3389_noise_free(d->cng_inst);
    zv_media_marker_destroy(&d->marker, "cn decoder");
    zv_free(d);
}

int zv_cn_dec_process(void* context, const void* input, int input_length, int* input_used,
                      void* output, int output_capacity, int* output_used)
{
    zv_cn_decoder* d = static_cast<zv_cn_decoder*>(context);
    zv_media_marker_check(&d->marker, "cn decoder");
    const uint8_t* payload = static_cast<const uint8_t*>(input);
    if (payload && input_length > 0) {
        // A first byte with its top bit set is no silence descriptor: nothing to learn from it.
        if ((payload[0] & 0x80) == 0) {
            int error = rfc3389_noise_update_sid(d->cng_inst, payload, input_length);
            if (error != 0) {
                zv_printf("webrtc cng: update error %d\n", error);
            }
        }
        d->new_period = 1;
    }
    *output_used = 0;
    if (output_capacity > 0) {
        int error = rfc3389_noise_generate(d->cng_inst, static_cast<int16_t*>(output),
                                           output_capacity / 2, d->new_period);
        if (error != 0) {
            zv_printf("webrtc cng: generate error\n");
        } else {
            *output_used = output_capacity;
        }
        d->new_period = 0;
    }
    return *output_used;
}

} // namespace

void* cn_decoder_create(const audio_codec_info* info)
{
    if (!info || !info->name || std::strcmp(info->name, CN_NAME) != 0) {
        return nullptr;
    }
    static_assert(sizeof(zv_cn_decoder) <= 16, "cn decoder context is 16 bytes");
    zv_cn_decoder* d = static_cast<zv_cn_decoder*>(zv_calloc(16, "cn decoder"));
    zv_media_marker_init(&d->marker);
    zv_media_assertf(rfc3389_noise_create(&d->cng_inst) == 0,
                     "0==rfc3389_noise_create(&d->cng_inst)");
    zv_media_assertf(rfc3389_noise_init(d->cng_inst) == 0, "0==rfc3389_noise_init(d->cng_inst)");
    return d;
}

audio_codec_fns cn_audio_decoder_fns = {
    cn_decoder_create, zv_cn_dec_destroy, zv_cn_dec_process, nullptr, nullptr, nullptr, CN_NAME};
