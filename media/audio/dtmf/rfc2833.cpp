// Telephone-event decoder (RFC 2833 section 3.5) and repeat filter.
#include "media/audio/dtmf/rfc2833.h"

#include "media/media_common/include/zv_media_debug.h"
#include "media/media_common/media_environment/media_heap.h"
#include "media/media_common/zv_media_util/zv_media_util.h"

#include <cstring>
#include <new>

namespace {

const char* const RFC2833_NAME = "rfc2833";
const int RFC2833_PAYLOAD_BYTES = 4;

struct zv_rfc2833_decoder
{
    uint32_t marker;
};

void zv_rfc2833_destroy(void* context)
{
    zv_rfc2833_decoder* d = static_cast<zv_rfc2833_decoder*>(context);
    zv_media_marker_destroy(&d->marker, "rfc2833 decoder");
    zv_free(d);
}

int zv_rfc2833_process(void* context, const void* input, int input_length, int* input_used,
                       void* output, int output_capacity, int* output_used)
{
    zv_rfc2833_decoder* d = static_cast<zv_rfc2833_decoder*>(context);
    zv_media_marker_check(&d->marker, "rfc2833 decoder");
    *input_used = 0;
    *output_used = 0;
    if (output_capacity < RFC2833_EVENT_BYTES || !output) {
        return 0;
    }
    rfc2833_event event = {};
    const uint8_t* p = static_cast<const uint8_t*>(input);
    if (p && input_length >= RFC2833_PAYLOAD_BYTES) {
        event.valid = 1;
        event.event = p[0];
        event.end = (p[1] & 0x80) ? 1 : 0;
        event.volume = p[1] & 0x3F;
        event.duration = static_cast<uint16_t>((p[2] << 8) | p[3]);
        *input_used = RFC2833_PAYLOAD_BYTES;
    }
    std::memcpy(output, &event, RFC2833_EVENT_BYTES);
    *output_used = RFC2833_EVENT_BYTES;
    return RFC2833_EVENT_BYTES;
}

} // namespace

void* rfc2833_decoder_create(const audio_codec_info* info)
{
    if (!info || !info->name || std::strcmp(info->name, RFC2833_NAME) != 0) {
        return nullptr;
    }
    zv_rfc2833_decoder* d =
        static_cast<zv_rfc2833_decoder*>(zv_calloc(sizeof(zv_rfc2833_decoder), "rfc2833 decoder"));
    zv_media_marker_init(&d->marker);
    return d;
}

audio_codec_fns rfc2833_audio_decoder_fns = {rfc2833_decoder_create,
                                             zv_rfc2833_destroy,
                                             zv_rfc2833_process,
                                             nullptr,
                                             nullptr,
                                             nullptr,
                                             RFC2833_NAME};

void DtmfValidation::reset()
{
    m_haveLast = false;
    m_last = {};
}

bool DtmfValidation::passDtmfEvent(const rfc2833_event* event, uint32_t audio_clock,
                                   uint32_t event_clock)
{
    if (!event || !event->valid) {
        reset();
        return false;
    }
    if (!m_haveLast) {
        m_last = *event;
        m_haveLast = true;
        return true;
    }
    int64_t g = static_cast<int64_t>(event->timestamp) - static_cast<int64_t>(m_last.timestamp);
    bool pass = false;
    bool same_event = event->event == m_last.event;
    switch (m_mode) {
    case MODE_SAME_TIMESTAMP:
        pass = event->timestamp != m_last.timestamp;
        break;
    case MODE_ADVANCING_TIMESTAMP:
        if (!same_event) {
            pass = true;
        } else if (audio_clock == 0 || event_clock == 0) {
            pass = false;
        } else {
            pass = static_cast<int64_t>(audio_clock) * event->duration / event_clock <= g;
        }
        break;
    default:
        if (!same_event) {
            pass = true;
        } else if (event->timestamp == m_last.timestamp) {
            m_mode = MODE_SAME_TIMESTAMP;
            pass = false;
        } else {
            int64_t d = static_cast<int64_t>(event->duration) - m_last.duration;
            if (d <= 0) {
                pass = event->duration != m_last.duration || g < event->duration;
            } else if (d == g) {
                pass = false;
            } else if (audio_clock != 0 && event_clock != 0 &&
                       static_cast<int64_t>(audio_clock) * d / event_clock == g) {
                m_mode = MODE_ADVANCING_TIMESTAMP;
                pass = false;
            } else {
                pass = d > g;
            }
        }
        break;
    }
    m_last = *event;
    return pass;
}

DtmfValidation* dtmf_validation_create()
{
    return new (std::nothrow) DtmfValidation();
}

void dtmf_validation_destroy(DtmfValidation* validation)
{
    delete validation;
}
