// Comfort-noise generator for RFC 3389 silence descriptors: a SID carries the noise level in
// -dBov and up to 12 quantised reflection coefficients of its spectral envelope. The generator
// shapes white noise through the all-pole synthesis filter of those coefficients, scaled so that
// the output power is the SID's level.
//
// 1. rfc3389_noise_create, rfc3389_noise_init.
// 2. rfc3389_noise_update_sid for every SID payload (outside input: checked, never trusted).
// 3. rfc3389_noise_generate per block; new_period adopts the latest SID.
// 4. rfc3389_noise_free.
#pragma once

#include <cstdint>

struct rfc3389_noise;

static const int RFC3389_MAX_ORDER = 12;

int rfc3389_noise_create(rfc3389_noise** instance);
int rfc3389_noise_init(rfc3389_noise* instance);
// -1 for an empty payload or a level byte with its reserved top bit set.
int rfc3389_noise_update_sid(rfc3389_noise* instance, const uint8_t* sid, int length);
// -1 for a negative count.
int rfc3389_noise_generate(rfc3389_noise* instance, int16_t* out, int count, int new_period);
void rfc3389_noise_free(rfc3389_noise* instance);
