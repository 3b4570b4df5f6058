#include "media/audio/audio_util/audio_util.h"

#include "common/text_utils/zv_printf.h"
#include "media/audio/include/audio_assert.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <emmintrin.h>

namespace {

// Saturation in float before the integer conversion keeps out-of-range and NaN values away from
// the conversion instruction (whose overflow answer is INT_MIN for either sign).
inline short truncateSaturate(float v)
{
    if (!(v > -32768.0f)) {
        return -32768;
    }
    if (v >= 32767.0f) {
        return 32767;
    }
    return static_cast<short>(static_cast<int>(v));
}

inline __m128 clampVector(__m128 v)
{
    // max first: a NaN lane takes the lower bound, as in truncateSaturate.
    return _mm_min_ps(_mm_max_ps(v, _mm_set1_ps(-32768.0f)), _mm_set1_ps(32767.0f));
}

inline short saturate16(int v)
{
    return static_cast<short>(v < -32768 ? -32768 : (v > 32767 ? 32767 : v));
}

// Float to Q16 the way the conversion instruction does it: out of range gives INT_MIN.
inline int32_t toQ16(float v)
{
    float scaled = v * 65536.0f;
    if (!(scaled >= -2147483648.0f && scaled < 2147483648.0f)) {
        return INT32_MIN;
    }
    return static_cast<int32_t>(scaled);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Raw conversion

void audio_copy_samples_float_to_s16(const float* src, short* dst, unsigned n)
{
    unsigned i = 0;
    for (; i + 8 <= n; i += 8) {
        __m128i lo = _mm_cvtps_epi32(clampVector(_mm_loadu_ps(src + i)));
        __m128i hi = _mm_cvtps_epi32(clampVector(_mm_loadu_ps(src + i + 4)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_packs_epi32(lo, hi));
    }
    for (; i < n; ++i) {
        dst[i] = truncateSaturate(src[i]);
    }
}

void audio_copy_samples_float_to_s16(const float* src, short* dst, unsigned n, float gain)
{
    if (gain == 1.0f) {
        audio_copy_samples_float_to_s16(src, dst, n);
        return;
    }
    unsigned i = 0;
    __m128 g = _mm_set1_ps(gain);
    for (; i + 8 <= n; i += 8) {
        __m128i lo = _mm_cvttps_epi32(clampVector(_mm_mul_ps(_mm_loadu_ps(src + i), g)));
        __m128i hi = _mm_cvttps_epi32(clampVector(_mm_mul_ps(_mm_loadu_ps(src + i + 4), g)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_packs_epi32(lo, hi));
    }
    for (; i < n; ++i) {
        dst[i] = truncateSaturate(src[i] * gain);
    }
}

void audio_copy_samples_float_to_s16(const float* src, short* dst, unsigned n, float gain0,
                                     float gain1)
{
    if (gain0 == gain1 || n == 0) {
        audio_copy_samples_float_to_s16(src, dst, n, gain0);
        return;
    }
    float step = (gain1 - gain0) / static_cast<float>(n);
    unsigned i = 0;
    __m128 g0 = _mm_set1_ps(gain0);
    __m128 s = _mm_set1_ps(step);
    __m128 index = _mm_set_ps(3.0f, 2.0f, 1.0f, 0.0f);
    const __m128 four = _mm_set1_ps(4.0f);
    for (; i + 4 <= n; i += 4) {
        __m128 g = _mm_add_ps(g0, _mm_mul_ps(s, index));
        __m128i v = _mm_cvttps_epi32(clampVector(_mm_mul_ps(_mm_loadu_ps(src + i), g)));
        __m128i packed = _mm_packs_epi32(v, v);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + i), packed);
        index = _mm_add_ps(index, four);
    }
    for (; i < n; ++i) {
        float g = gain0 + step * static_cast<float>(i);
        dst[i] = truncateSaturate(src[i] * g);
    }
}

void audio_copy_samples_s16_to_float(const short* src, float* dst, unsigned n)
{
    unsigned i = 0;
    for (; i + 8 <= n; i += 8) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        __m128i lo = _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16);
        __m128i hi = _mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16);
        _mm_storeu_ps(dst + i, _mm_cvtepi32_ps(lo));
        _mm_storeu_ps(dst + i + 4, _mm_cvtepi32_ps(hi));
    }
    for (; i < n; ++i) {
        dst[i] = static_cast<float>(src[i]);
    }
}

void audio_copy_samples_stereo_s16_to_mono_float(const short* src, float* dst, unsigned n)
{
    for (unsigned i = 0; i < n; ++i) {
        dst[i] = static_cast<float>((src[2 * i] + src[2 * i + 1]) / 2);
    }
}

void audio_copy_samples_float_to_float(const float* src, float* dst, unsigned n)
{
    std::memmove(dst, src, sizeof(float) * n);
}

void audio_copy_samples_s16_to_s16(const short* src, short* dst, unsigned n)
{
    std::memmove(dst, src, sizeof(short) * n);
}

void audio_util_zero_samples_float(float* buf, unsigned n)
{
    std::memset(buf, 0, sizeof(float) * n);
}

void audio_util_zero_samples_s16(short* buf, unsigned n)
{
    std::memset(buf, 0, sizeof(short) * n);
}

void audio_util_zero_samples(void* buf, audio_sample_type type, int n)
{
    ZV_AUDIO_ASSERT(audio_sample_type_valid(type), "audio_sample_type_valid(sample_type)");
    if (n > 0) {
        std::memset(buf, 0, static_cast<size_t>(n) * audio_sample_size_bytes_array[type]);
    }
}

const void* audio_util_const_zero_buf(int)
{
    static const unsigned char zeros[2048] = {};
    return zeros;
}

void audio_util_copy_change_channels_s16(short* src, unsigned src_channels, short* dst,
                                         unsigned dst_channels, unsigned n)
{
    ZV_AUDIO_ASSERT(src_channels > 0 && src_channels <= 2,
                    "(n_channel_src>0) && (n_channel_src<=2)");
    ZV_AUDIO_ASSERT(dst_channels > 0 && dst_channels <= 2,
                    "(n_channel_dst>0) && (n_channel_dst<=2)");
    if (src_channels == dst_channels) {
        std::memmove(dst, src, sizeof(short) * n * src_channels);
    } else if (src_channels == 1) {
        // Backwards, so that dst may be src.
        for (unsigned i = n; i-- > 0;) {
            short v = src[i];
            dst[2 * i] = v;
            dst[2 * i + 1] = v;
        }
    } else {
        for (unsigned i = 0; i < n; ++i) {
            dst[i] = static_cast<short>((src[2 * i] + src[2 * i + 1]) >> 1);
        }
    }
}

void audio_util_expand_mono_to_stereo(short* buf, unsigned n, int pan)
{
    if (pan == 0) {
        for (unsigned i = n; i-- > 0;) {
            short v = buf[i];
            buf[2 * i] = v;
            buf[2 * i + 1] = v;
        }
        return;
    }
    int right = (pan * 255 + 25500) / 200;
    int left = 255 - right;
    for (unsigned i = n; i-- > 0;) {
        int v = buf[i];
        buf[2 * i] = static_cast<short>((v * left) >> 8);
        buf[2 * i + 1] = static_cast<short>((v * right) >> 8);
    }
}

// ---------------------------------------------------------------------------------------------
// Channel maps (channel order L, C, R, A). 16-bit divisions truncate toward zero and results
// are cut to 16 bits without saturation, as the mixer's and encoders' peers expect.

namespace {

void mapChannelsFloat(const float* src, int sc, float* dst, int dc, int n)
{
    for (int i = 0; i < n; ++i) {
        const float* s = src + i * sc;
        float* d = dst + i * dc;
        switch (sc * 10 + dc) {
        case 21:
            d[0] = (s[0] + s[1]) * 0.5f;
            break;
        case 31:
            d[0] = (s[0] + s[1] + s[2]) * 0.333333f;
            break;
        case 41:
            d[0] = (s[0] + s[1] + s[2] + s[3]) * 0.25f;
            break;
        case 12:
            d[0] = d[1] = s[0];
            break;
        case 32:
            d[0] = s[0] * 0.666666f + s[1] * 0.333333f;
            d[1] = s[2] * 0.666666f + s[1] * 0.333333f;
            break;
        case 42:
            d[0] = s[0] * 0.666666f + s[1] * 0.333333f + s[3];
            d[1] = s[2] * 0.666666f + s[1] * 0.333333f + s[3];
            break;
        case 13:
            d[0] = d[1] = d[2] = s[0];
            break;
        case 23:
            d[0] = s[0];
            d[1] = s[1] * 0.5f + s[0] * 0.5f;
            d[2] = s[1];
            break;
        case 43:
            d[0] = s[0];
            d[1] = s[1];
            d[2] = s[2];
            break;
        case 14:
            d[0] = d[1] = d[2] = s[0];
            d[3] = 0.0f;
            break;
        case 24:
            d[0] = s[0];
            d[1] = (s[0] + s[1]) * 0.5f;
            d[2] = s[1];
            d[3] = 0.0f;
            break;
        case 34:
            d[0] = s[0];
            d[1] = s[1];
            d[2] = s[2];
            d[3] = 0.0f;
            break;
        default:
            ZV_AUDIO_ASSERT(false, "0");
        }
    }
}

void mapChannelsS16(const short* src, int sc, short* dst, int dc, int n)
{
    for (int i = 0; i < n; ++i) {
        const short* s = src + i * sc;
        short* d = dst + i * dc;
        switch (sc * 10 + dc) {
        case 21:
            d[0] = static_cast<short>((s[0] + s[1] + 1) >> 1);
            break;
        case 31:
            d[0] = static_cast<short>((s[0] + s[1] + s[2] + 2) / 3);
            break;
        case 41:
            d[0] = static_cast<short>((s[0] + s[1] + s[2] + 2) / 3 + s[3]);
            break;
        case 12:
            d[0] = d[1] = s[0];
            break;
        case 32:
        case 42: {
            int extra = sc == 4 ? s[3] : 0;
            int left = (s[1] + 2 * s[0] + 2) / 3 + extra;
            int right = (s[1] + 2 * s[2] + 2) / 3 + extra;
            d[0] = static_cast<short>(left);
            d[1] = static_cast<short>(right);
            break;
        }
        case 13:
            d[0] = d[1] = d[2] = s[0];
            break;
        case 23: {
            short l = s[0];
            short r = s[1];
            d[0] = l;
            d[1] = static_cast<short>((l + r + 1) >> 1);
            d[2] = r;
            break;
        }
        case 43:
            d[0] = s[0];
            d[1] = static_cast<short>(s[1] + s[3]);
            d[2] = s[2];
            break;
        case 14:
            d[0] = d[1] = d[2] = s[0];
            d[3] = 0;
            break;
        case 24: {
            short l = s[0];
            short r = s[1];
            d[0] = l;
            d[1] = static_cast<short>((l + r + 1) >> 1);
            d[2] = r;
            d[3] = 0;
            break;
        }
        case 34:
            d[0] = s[0];
            d[1] = s[1];
            d[2] = s[2];
            d[3] = 0;
            break;
        default:
            ZV_AUDIO_ASSERT(false, "0");
        }
    }
}

// Sample frames per pass through the temporary buffer of a mixed conversion.
const int COPY_SAMPLES_CHUNK = 256;

} // namespace

void audio_util_copy_samples(void* src, audio_sample_type src_type, void* dst,
                             audio_sample_type dst_type, int n)
{
    ZV_AUDIO_ASSERT(audio_sample_type_valid(src_type), "audio_sample_type_valid(src_type)");
    ZV_AUDIO_ASSERT(audio_sample_type_valid(dst_type), "audio_sample_type_valid(dest_type)");
    if (n <= 0) {
        return;
    }
    if (src_type != dst_type && (src_type == AS_ENCODED || dst_type == AS_ENCODED)) {
        // Encoded bytes are no samples: reading them as 16-bit values would run past the block.
        ZV_AUDIO_ASSERT(audio_sample_size_bytes_array[src_type] ==
                            audio_sample_size_bytes_array[dst_type],
                        "encoded samples keep their size");
    }
    int sc = audio_sample_num_channels_array[src_type];
    int dc = audio_sample_num_channels_array[dst_type];
    bool sf = audio_sample_is_float_type_array[src_type];
    bool df = audio_sample_is_float_type_array[dst_type];
    unsigned values = static_cast<unsigned>(n) * static_cast<unsigned>(sc);
    if (sc == dc) {
        if (sf == df) {
            std::memmove(dst, src,
                         static_cast<size_t>(n) * audio_sample_size_bytes_array[src_type]);
        } else if (sf) {
            audio_copy_samples_float_to_s16(static_cast<const float*>(src),
                                            static_cast<short*>(dst), values);
        } else {
            audio_copy_samples_s16_to_float(static_cast<const short*>(src),
                                            static_cast<float*>(dst), values);
        }
        return;
    }
    if (sf && df) {
        mapChannelsFloat(static_cast<const float*>(src), sc, static_cast<float*>(dst), dc, n);
        return;
    }
    if (!sf && !df) {
        mapChannelsS16(static_cast<const short*>(src), sc, static_cast<short*>(dst), dc, n);
        return;
    }
    for (int done = 0; done < n; done += COPY_SAMPLES_CHUNK) {
        int count = n - done < COPY_SAMPLES_CHUNK ? n - done : COPY_SAMPLES_CHUNK;
        unsigned chunkValues = static_cast<unsigned>(count * sc);
        if (sf) {
            short temp[COPY_SAMPLES_CHUNK * 4];
            audio_copy_samples_float_to_s16(static_cast<const float*>(src) + done * sc, temp,
                                            chunkValues);
            mapChannelsS16(temp, sc, static_cast<short*>(dst) + done * dc, dc, count);
        } else {
            float temp[COPY_SAMPLES_CHUNK * 4];
            audio_copy_samples_s16_to_float(static_cast<const short*>(src) + done * sc, temp,
                                            chunkValues);
            mapChannelsFloat(temp, sc, static_cast<float*>(dst) + done * dc, dc, count);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Gains, levels and mixing

void audio_util_scale_samples_float(float* buf, int n, float gain)
{
    if (gain == 1.0f || n <= 0) {
        return;
    }
    int i = 0;
    __m128 g = _mm_set1_ps(gain);
    for (; i + 4 <= n; i += 4) {
        _mm_storeu_ps(buf + i, _mm_mul_ps(_mm_loadu_ps(buf + i), g));
    }
    for (; i < n; ++i) {
        buf[i] *= gain;
    }
}

void audio_util_scale_samples_s16(short* buf, int n, float gain)
{
    if (gain == 1.0f || n <= 0) {
        return;
    }
    int g = static_cast<int>(gain * 1024.0f);
    int i = 0;
    if (g >= -32768 && g <= 32767) {
        __m128i gv = _mm_set1_epi16(static_cast<short>(g));
        for (; i + 8 <= n; i += 8) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + i));
            __m128i low = _mm_mullo_epi16(v, gv);
            __m128i high = _mm_mulhi_epi16(v, gv);
            __m128i p0 = _mm_srai_epi32(_mm_unpacklo_epi16(low, high), 10);
            __m128i p1 = _mm_srai_epi32(_mm_unpackhi_epi16(low, high), 10);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(buf + i), _mm_packs_epi32(p0, p1));
        }
    }
    for (; i < n; ++i) {
        int64_t p = static_cast<int64_t>(g) * buf[i];
        p >>= 10;
        buf[i] = static_cast<short>(p < -32768 ? -32768 : (p > 32767 ? 32767 : p));
    }
}

void audio_util_scale_samples(void* buf, audio_sample_type type, int n, float gain)
{
    ZV_AUDIO_ASSERT(audio_sample_type_valid(type), "audio_sample_type_valid(sample_type)");
    int values = n * audio_sample_num_channels_array[type];
    if (audio_sample_is_s16_type_array[type]) {
        audio_util_scale_samples_s16(static_cast<short*>(buf), values, gain);
    } else if (audio_sample_is_float_type_array[type]) {
        audio_util_scale_samples_float(static_cast<float*>(buf), values, gain);
    }
}

int audio_util_max_level_s16(const short* buf, int n)
{
    __m128i peak = _mm_setzero_si128();
    const __m128i zero = _mm_setzero_si128();
    for (int i = 0; i + 8 <= n; i += 8) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + i));
        // The saturating negation turns -32768 into 32767.
        __m128i magnitude = _mm_max_epi16(v, _mm_subs_epi16(zero, v));
        peak = _mm_max_epi16(peak, magnitude);
    }
    peak = _mm_max_epi16(peak, _mm_srli_si128(peak, 8));
    peak = _mm_max_epi16(peak, _mm_srli_si128(peak, 4));
    peak = _mm_max_epi16(peak, _mm_srli_si128(peak, 2));
    return static_cast<short>(_mm_cvtsi128_si32(peak));
}

float audio_util_max_level(void* buf, audio_sample_type type, int n)
{
    ZV_AUDIO_ASSERT(audio_sample_type_valid(type), "audio_sample_type_valid(sample_type)");
    int values = n * audio_sample_num_channels_array[type];
    if (!audio_sample_is_float_type_array[type]) {
        if (type == AS_ENCODED) {
            return 0.0f;
        }
        return static_cast<float>(audio_util_max_level_s16(static_cast<const short*>(buf), values));
    }
    const float* f = static_cast<const float*>(buf);
    __m128 peak = _mm_setzero_ps();
    const __m128 signMask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    for (int i = 0; i + 4 <= values; i += 4) {
        peak = _mm_max_ps(peak, _mm_and_ps(_mm_loadu_ps(f + i), signMask));
    }
    float lanes[4];
    _mm_storeu_ps(lanes, peak);
    float best = lanes[0];
    for (int k = 1; k < 4; ++k) {
        best = lanes[k] > best ? lanes[k] : best;
    }
    return best;
}

bool audio_util_clipped_scale_samples(void* buf, audio_sample_type type, int n, float* gain,
                                      float limit)
{
    if (*gain == 1.0f) {
        return false;
    }
    float peak = audio_util_max_level(buf, type, n);
    float g = *gain;
    bool lowered = false;
    if (peak * g > limit) {
        g = limit / peak;
        lowered = true;
    }
    audio_util_scale_samples(buf, type, n, g);
    *gain = g;
    return lowered;
}

void audio_util_linear_fade(void* buf, audio_sample_type type, int n, float from, float to)
{
    if (n == 0) {
        return;
    }
    ZV_AUDIO_ASSERT(audio_sample_type_valid(type), "audio_sample_type_valid(sample_type)");
    int count = n * audio_sample_num_channels_array[type];
    if (audio_sample_is_float_type_array[type]) {
        float* f = static_cast<float*>(buf);
        float step = (to - from) / static_cast<float>(count);
        float g = from;
        for (int i = 0; i < count; ++i) {
            f[i] *= g;
            g += step;
        }
        return;
    }
    if (type == AS_ENCODED) {
        return;
    }
    short* s = static_cast<short*>(buf);
    int64_t g = toQ16(from);
    int64_t step = toQ16((to - from) / static_cast<float>(count));
    for (int i = 0; i < count; ++i) {
        s[i] = static_cast<short>((g * s[i]) >> 16);
        g += step;
    }
}

uint32_t audio_util_sumsq_s16(const short* buf, int n)
{
    if (!buf || n <= 0) {
        return 0;
    }
    __m128i acc = _mm_setzero_si128();
    for (int i = 0; i + 8 <= n; i += 8) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + i));
        acc = _mm_add_epi32(acc, _mm_madd_epi16(v, v));
    }
    uint32_t lanes[4];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), acc);
    return lanes[0] + lanes[1] + lanes[2] + lanes[3];
}

void audio_util_add_samples_float(float* acc, const float* src, unsigned n)
{
    unsigned i = 0;
    for (; i + 4 <= n; i += 4) {
        _mm_storeu_ps(acc + i, _mm_add_ps(_mm_loadu_ps(acc + i), _mm_loadu_ps(src + i)));
    }
    for (; i < n; ++i) {
        acc[i] += src[i];
    }
}

void audio_util_add_samples_s16(short* acc, const short* src, unsigned n)
{
    unsigned i = 0;
    for (; i + 8 <= n; i += 8) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(acc + i));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(acc + i), _mm_adds_epi16(a, b));
    }
    for (; i < n; ++i) {
        acc[i] = saturate16(acc[i] + src[i]);
    }
}

void audio_util_add_samples_s16(float* acc, const short* src, unsigned n)
{
    unsigned i = 0;
    for (; i + 8 <= n; i += 8) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        __m128 lo = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16));
        __m128 hi = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16));
        _mm_storeu_ps(acc + i, _mm_add_ps(_mm_loadu_ps(acc + i), lo));
        _mm_storeu_ps(acc + i + 4, _mm_add_ps(_mm_loadu_ps(acc + i + 4), hi));
    }
    for (; i < n; ++i) {
        acc[i] += static_cast<float>(src[i]);
    }
}

void audio_util_subtract_samples_float(const float* a, const float* b, float* out, unsigned n)
{
    unsigned i = 0;
    for (; i + 4 <= n; i += 4) {
        _mm_storeu_ps(out + i, _mm_sub_ps(_mm_loadu_ps(a + i), _mm_loadu_ps(b + i)));
    }
    for (; i < n; ++i) {
        out[i] = a[i] - b[i];
    }
}

void audio_util_subtract_samples_s16(const short* a, const short* b, short* out, unsigned n)
{
    unsigned i = 0;
    for (; i + 8 <= n; i += 8) {
        __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
        __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_subs_epi16(va, vb));
    }
    for (; i < n; ++i) {
        out[i] = saturate16(a[i] - b[i]);
    }
}

// ---------------------------------------------------------------------------------------------
// Energy

namespace {

// Groups of eight per lane before the 32-bit partial sums are folded into 64 bits: each square
// of a value shifted right by 3 is at most 2^24, so 128 of them stay below 2^31.
const int ENERGY_GROUPS_PER_FOLD = 128;

} // namespace

float audio_util_energy_s16(const short* buf, int n)
{
    if (!buf || n < 8) {
        return AUDIO_UTIL_ENERGY_FLOOR;
    }
    int m = n & ~7;
    // Eight partial sums, value k of each group into sum k. They are folded into 64-bit sums
    // now and then so long loud buffers cannot wrap them; the shift by 2 of each partial sum
    // comes at the end, so the result equals that of plain 32-bit sums whenever those hold.
    uint64_t wide[8] = {};
    int i = 0;
    while (i < m) {
        __m128i acc0 = _mm_setzero_si128();
        __m128i acc1 = _mm_setzero_si128();
        for (int g = 0; g < ENERGY_GROUPS_PER_FOLD && i < m; ++g, i += 8) {
            __m128i v =
                _mm_srai_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + i)), 3);
            __m128i low = _mm_mullo_epi16(v, v);
            __m128i high = _mm_mulhi_epi16(v, v);
            acc0 = _mm_add_epi32(acc0, _mm_unpacklo_epi16(low, high));
            acc1 = _mm_add_epi32(acc1, _mm_unpackhi_epi16(low, high));
        }
        uint32_t lanes[8];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), acc0);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes + 4), acc1);
        for (int k = 0; k < 8; ++k) {
            wide[k] += lanes[k];
        }
    }
    uint64_t sum = 0;
    for (int k = 0; k < 8; ++k) {
        sum += wide[k] >> 2;
    }
    double numerator = static_cast<double>(sum) * (1.0 / 32768.0) * 256.0 * (1.0 / 32768.0);
    if (!(numerator > 0.0)) {
        return AUDIO_UTIL_ENERGY_FLOOR;
    }
    float energy = static_cast<float>(5.0 * std::log10(numerator / m));
    if (!std::isfinite(energy)) {
        return AUDIO_UTIL_ENERGY_FLOOR;
    }
    if (energy < AUDIO_UTIL_ENERGY_FLOOR) {
        return AUDIO_UTIL_ENERGY_FLOOR;
    }
    return energy > 0.0f ? 0.0f : energy;
}

float audio_util_energy_float(const float* buf, int n)
{
    if (!buf || n <= 0) {
        return AUDIO_UTIL_ENERGY_FLOOR;
    }
    __m128 acc = _mm_setzero_ps();
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        __m128 v = _mm_loadu_ps(buf + i);
        acc = _mm_add_ps(acc, _mm_mul_ps(v, v));
    }
    float lanes[4];
    _mm_storeu_ps(lanes, acc);
    float sum = (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
    for (; i < n; ++i) {
        sum += buf[i] * buf[i];
    }
    if (sum == 0.0f) {
        return AUDIO_UTIL_ENERGY_FLOOR;
    }
    float energy = static_cast<float>(
        5.0 * std::log10(static_cast<double>(sum) * (1.0 / 32768.0) * (1.0 / 32768.0) / n));
    return energy < AUDIO_UTIL_ENERGY_FLOOR ? AUDIO_UTIL_ENERGY_FLOOR : energy;
}

float audio_util_energy(void* buf, audio_sample_type type, int n)
{
    ZV_AUDIO_ASSERT(audio_sample_type_valid(type), "audio_sample_type_valid(sample_type)");
    int values = n * audio_sample_num_channels_array[type];
    if (audio_sample_is_float_type_array[type]) {
        return audio_util_energy_float(static_cast<const float*>(buf), values);
    }
    if (type == AS_ENCODED) {
        return AUDIO_UTIL_ENERGY_FLOOR;
    }
    return audio_util_energy_s16(static_cast<const short*>(buf), values);
}

float dB_to_linear_gain_amplitude(float x)
{
    return std::pow(10.0f, x / 20.0f);
}

float linear_to_dB_gain_amplitude(float x)
{
    return 20.0f * std::log10(x);
}

float dB_to_linear_gain_power(float x)
{
    return std::pow(10.0f, x / 10.0f);
}

float linear_to_dB_gain_power(float x)
{
    return 10.0f * std::log10(x);
}

// ---------------------------------------------------------------------------------------------
// Volume meter

void audio_volume_init(audio_volume_state* state, const char* name)
{
    std::memset(state, 0, sizeof *state);
    state->name = name;
    state->setting_a = 7.5f;
    state->setting_b = 50.0f;
}

void audio_volume_update(audio_volume_state* state, short* block, int n, int window)
{
    float sumsq = 0.0f;
    bool quiet = true;
    for (int i = 0; i < n; ++i) {
        int v = block[i];
        sumsq += static_cast<float>(v * v);
        if (v * v > 4) {
            quiet = false;
        }
    }
    state->quiet_run = quiet ? state->quiet_run + 1 : 0;
    state->window_sumsq += sumsq;
    state->window_samples += static_cast<uint32_t>(n > 0 ? n : 0);
    state->window_blocks += 1;
    if (sumsq > state->window_max_block_sumsq) {
        state->window_max_block_sumsq = sumsq;
    }
    state->silent = state->quiet_run > 20;
    state->active = state->quiet_run < 21;
    if (window >= 0 && state->window_samples > static_cast<uint32_t>(window)) {
        state->last_rms =
            std::sqrt(state->window_sumsq / static_cast<float>(state->window_samples));
        state->window_sumsq = 0.0f;
        state->window_samples = 0;
        state->window_blocks = 0;
        state->window_max_block_sumsq = 0.0f;
    }
}

// ---------------------------------------------------------------------------------------------
// Debug files

bool audio_util_write_samples(const char* path, short* buf, int n)
{
    FILE* file = std::fopen(path, "wb");
    if (!file) {
        return false;
    }
    size_t count = n > 0 ? static_cast<size_t>(n) : 0;
    bool ok = std::fwrite(buf, sizeof(short), count, file) == count;
    return std::fclose(file) == 0 && ok;
}

bool audio_util_write_samples(const char* format, int value, short* buf, int n)
{
    char path[257];
    zv_sprintf(path, sizeof path, format, value);
    return audio_util_write_samples(path, buf, n);
}
