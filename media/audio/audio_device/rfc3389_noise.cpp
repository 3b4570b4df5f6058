// RFC 3389 comfort-noise generation (section 3: level byte and reflection coefficients).
#include "media/audio/audio_device/rfc3389_noise.h"

#include "media/media_common/media_environment/media_heap.h"
#include "media/media_common/zv_media_util/zv_media_util.h"

#include <cmath>
#include <cstring>

struct rfc3389_noise
{
    // Parameters of the latest SID, adopted at the start of a period.
    double target_power;
    double target_refl[RFC3389_MAX_ORDER];
    int target_order;
    // Parameters in use and the synthesis filter's memory.
    double power;
    double lpc[RFC3389_MAX_ORDER + 1];
    double excitation_gain;
    int order;
    double history[RFC3389_MAX_ORDER];
    zv_rand_state rand;
};

namespace {

// 0 dBov: the power of a full-scale square wave of 16-bit audio.
const double RFC3389_FULL_SCALE_POWER = 32768.0 * 32768.0;
// A quantised coefficient of +-1 would make the synthesis filter unstable.
const double RFC3389_MAX_REFLECTION = 0.995;

void rfc3389_adopt_target(rfc3389_noise* n)
{
    n->power = n->target_power;
    n->order = n->target_order;
    // Step-up recursion from reflection coefficients to A(z) = 1 + sum a[j] z^-j.
    double a[RFC3389_MAX_ORDER + 1] = {1.0};
    double residual = 1.0;
    for (int i = 0; i < n->order; ++i) {
        double k = n->target_refl[i];
        double next[RFC3389_MAX_ORDER + 1];
        std::memcpy(next, a, sizeof next);
        for (int j = 1; j <= i; ++j) {
            next[j] = a[j] + k * a[i + 1 - j];
        }
        next[i + 1] = k;
        std::memcpy(a, next, sizeof a);
        residual *= 1.0 - k * k;
    }
    std::memcpy(n->lpc, a, sizeof a);
    // Uniform noise in [-1, 1) has variance 1/3; the prediction error power of the filter is
    // the residual share of the output power.
    n->excitation_gain = std::sqrt(3.0 * n->power * residual);
}

} // namespace

int rfc3389_noise_create(rfc3389_noise** instance)
{
    *instance = static_cast<rfc3389_noise*>(zv_calloc(sizeof(rfc3389_noise), "cn generator"));
    return *instance ? 0 : -1;
}

int rfc3389_noise_init(rfc3389_noise* n)
{
    if (!n) {
        return -1;
    }
    std::memset(n, 0, sizeof *n);
    zv_rand_state_init(&n->rand, 0x1357, 0x2468);
    rfc3389_adopt_target(n);
    return 0;
}

int rfc3389_noise_update_sid(rfc3389_noise* n, const uint8_t* sid, int length)
{
    if (!n || !sid || length < 1 || (sid[0] & 0x80) != 0) {
        return -1;
    }
    n->target_power =
        RFC3389_FULL_SCALE_POWER * std::pow(10.0, -static_cast<double>(sid[0]) / 10.0);
    int order = length - 1;
    n->target_order = order > RFC3389_MAX_ORDER ? RFC3389_MAX_ORDER : order;
    for (int i = 0; i < n->target_order; ++i) {
        double k = (static_cast<double>(sid[1 + i]) - 127.0) / 128.0;
        if (k > RFC3389_MAX_REFLECTION) {
            k = RFC3389_MAX_REFLECTION;
        } else if (k < -RFC3389_MAX_REFLECTION) {
            k = -RFC3389_MAX_REFLECTION;
        }
        n->target_refl[i] = k;
    }
    return 0;
}

int rfc3389_noise_generate(rfc3389_noise* n, int16_t* out, int count, int new_period)
{
    if (!n || count < 0 || (count > 0 && !out)) {
        return -1;
    }
    if (new_period) {
        rfc3389_adopt_target(n);
    }
    for (int s = 0; s < count; ++s) {
        double e = (static_cast<double>(zv_rand(&n->rand) & 0xFFFF) - 32768.0) / 32768.0;
        double y = e * n->excitation_gain;
        for (int j = 1; j <= n->order; ++j) {
            y -= n->lpc[j] * n->history[j - 1];
        }
        for (int j = n->order - 1; j > 0; --j) {
            n->history[j] = n->history[j - 1];
        }
        if (n->order > 0) {
            n->history[0] = y;
        }
        double clipped = y > 32767.0 ? 32767.0 : (y < -32768.0 ? -32768.0 : y);
        out[s] = static_cast<int16_t>(std::lrint(clipped));
    }
    return 0;
}

void rfc3389_noise_free(rfc3389_noise* n)
{
    zv_free(n);
}
