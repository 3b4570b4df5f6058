#include "media/audio/audio_util/audio_sola.h"

#include "media/audio/audioframe/audioframe_convert.h"
#include "media/audio/include/audio_assert.h"

#include <cstring>

float audio_sola_corr(const short* a, const short* b, int n)
{
    if (n <= 0) {
        return 0.0f;
    }
    float sum = 0.0f;
    float step = 1.0f / static_cast<float>(n);
    for (int i = 0; i < n; ++i) {
        float x = static_cast<float>(i) * step;
        sum += static_cast<float>(a[i]) * static_cast<float>(b[i]) * x * (1.0f - x);
    }
    return sum;
}

namespace {

// The first offset in [0, count) with the highest positive score; 0 when none is positive.
template <typename Score> int solaBestOffset(int count, Score score)
{
    int best = 0;
    float bestScore = 0.0f;
    for (int k = 0; k < count; ++k) {
        float s = score(k);
        if (s > bestScore) {
            bestScore = s;
            best = k;
        }
    }
    return best;
}

// out[j] = from[j] faded into to[j] over n samples.
void solaCrossFade(const short* from, const short* to, short* out, int n)
{
    for (int j = 0; j < n; ++j) {
        float w = static_cast<float>(j) / static_cast<float>(n);
        out[j] = static_cast<short>(static_cast<float>(to[j]) * w +
                                    (1.0f - w) * static_cast<float>(from[j]));
    }
}

} // namespace

void audio_sola_shrink(const short* src, short* dst, int n, int r)
{
    if (n < 2 * r) {
        ZV_AUDIO_ASSERT(n >= r, "num_samples>=num_to_remove");
        std::memcpy(dst, src, sizeof(short) * static_cast<size_t>(n - r));
        return;
    }
    int h = r / 2;
    int k = solaBestOffset(n - 3 * h,
                           [&](int at) { return audio_sola_corr(src + at, src + at + 2 * h, h); });
    std::memcpy(dst, src, sizeof(short) * static_cast<size_t>(k));
    solaCrossFade(src + k, src + k + 2 * h, dst + k, h);
    int right = n - r - h - k;
    ZV_AUDIO_ASSERT(right >= 0, "right_samples>=0");
    std::memcpy(dst + k + h, src + k + 3 * h, sizeof(short) * static_cast<size_t>(right));
}

void audio_sola_stretch(const short* src, short* dst, int n, int a)
{
    ZV_AUDIO_ASSERT(n >= a, "num_samples>=(num_to_add)");
    if (n < 2 * a) {
        std::memcpy(dst, src, sizeof(short) * static_cast<size_t>(n));
        std::memcpy(dst + n, src, sizeof(short) * static_cast<size_t>(a));
        return;
    }
    int h = a / 2;
    const short* m = src + (n - a) / 2;
    int k = solaBestOffset(n - 2 * h, [&](int at) {
        return audio_sola_corr(src + at, m - h, h) + audio_sola_corr(src + at + h, m + a, h);
    });
    short* out = dst;
    std::memcpy(out, src, sizeof(short) * static_cast<size_t>(k));
    out += k;
    solaCrossFade(src + k, m - h, out, h);
    out += h;
    std::memcpy(out, m, sizeof(short) * static_cast<size_t>(a));
    out += a;
    solaCrossFade(m + a, src + k + h, out, h);
    out += h;
    std::memcpy(out, src + k + 2 * h, sizeof(short) * static_cast<size_t>(n - k - 2 * h));
}

namespace {

audioframe* solaFrame(audioframe* frame, int ms, bool shrink)
{
    if (!frame) {
        return nullptr;
    }
    int count = static_cast<int>(static_cast<float>(ms) *
                                 static_cast<float>(frame->metadata.sample_rate) * 0.001f);
    if (shrink && frame->num_samples < count) {
        return nullptr;
    }
    audioframe_validate(frame, shrink ? "sola shrink input" : "sola stretch");
    audioframe* mono = audioframe_convert(frame, AS_S16);
    int n = mono->num_samples;
    int outCount = shrink ? n - count : n + count;
    audioframe* processed = audioframe_create(frame->context, AS_S16, outCount);
    const short* src = static_cast<const short*>(mono->samples);
    short* dst = static_cast<short*>(processed->samples);
    if (shrink) {
        audio_sola_shrink(src, dst, n, count);
    } else {
        audio_sola_stretch(src, dst, n, count);
    }
    audioframe_destroy(mono);
    audioframe_validate(processed, shrink ? "sola shrink1" : "sola stretch");
    audioframe* out = audioframe_convert(processed, frame->sample_type);
    audioframe_destroy(processed);
    // The block keeps the input's timing and audio-level marks: later joins take the marks of
    // the older block, so a block without them would drop them from the stream for good.
    out->metadata = frame->metadata;
    out->metadata.flags &= ~AUDIOFRAME_METADATA_STREAM_ID_SET;
    out->metadata.sample_rate = frame->metadata.sample_rate;
    out->metadata.energy = frame->metadata.energy;
    // The duration follows the new length: the FIFOs count buffered time by durations.
    out->metadata.duration_ms = frame->metadata.sample_rate
                                    ? static_cast<float>(outCount) * 1000.0f /
                                          static_cast<float>(frame->metadata.sample_rate)
                                    : 0.0f;
    out->metadata.flags |= AUDIOFRAME_METADATA_DURATION_SET;
    out->metadata.frame_type = shrink ? AUDIOFRAME_TYPE_SHRUNK : AUDIOFRAME_TYPE_STRETCHED;
    return out;
}

} // namespace

audioframe* audio_sola_shrink_frame(audioframe* frame, int ms)
{
    return solaFrame(frame, ms, true);
}

audioframe* audio_sola_stretch_frame(audioframe* frame, int ms)
{
    return solaFrame(frame, ms, false);
}
