// The SIP stack's STUN codec for the STUN benchmark, behind plain functions: its headers and
// the ICE agent's cannot share a translation unit.
#pragma once

#include <cstddef>
#include <cstdint>

struct StunSipStackBinding;

// Keeps the buffers one round uses; made once per benchmark run.
StunSipStackBinding* stunSipStackCreate();
void stunSipStackDestroy(StunSipStackBinding* state);
// Encodes an ICE Binding request (USERNAME, PRIORITY, ICE-CONTROLLING, USE-CANDIDATE,
// MESSAGE-INTEGRITY, FINGERPRINT), decodes it and checks integrity and fingerprint; true when
// both verify.
bool stunSipStackRound(StunSipStackBinding* state, const char* username, const uint8_t* key,
                       size_t keyLength, uint32_t priority, uint64_t tieBreaker);
