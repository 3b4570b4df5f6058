// A SIP stack's RTCP codec for the RTCP benchmark, behind plain functions so that its headers
// stay out of the benchmark's translation unit.
#pragma once

#include <cstddef>
#include <cstdint>

struct RtcpSipStackBinding;

RtcpSipStackBinding* rtcpSipStackCreate();
void rtcpSipStackDestroy(RtcpSipStackBinding* state);
// Builds an SR with `blocks` report blocks and an SDES with one CNAME, then decodes the compound
// packet by packet. Returns the compound's length (0 on failure).
size_t rtcpSipStackRound(RtcpSipStackBinding* state, unsigned blocks, const char* cname);
