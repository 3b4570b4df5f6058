// The pipe sink object ("pipe_sink"): the consumer end of a pipe. The transport hands its
// receive side a metadata frame and the packed planes of each picture; the picture is rebuilt in
// one of 64 process-wide reassembly slots and posted to the sink object, whose runs deliver it,
// halved towards what each consumer wants, to the consumers on its outputs, and tell the pipe
// source what they want.
#pragma once

#include "media/media_framework/mf_object.h"
#include "media/media_framework/mf_pipe_shared_mem.h"

#include <cstdint>

static const int MF_PIPE_SINK_SLOTS = 64;
static const uint64_t MF_PIPE_SINK_STALE_MS = 151;

extern const mf_object_call_table_t mf_pipe_sink_call_table;

// The transport's receive callbacks.
void mf_pipe_sink_meta_rx(uint64_t destination, uint64_t source_instance, uint64_t pipe_handle,
                          const void* frame, uint32_t length);
void mf_pipe_sink_surface_rx(uint64_t destination, uint64_t source_instance, uint64_t pipe_handle,
                             const void* data, uint32_t length);
void mf_pipe_sink_get_stats(uint64_t* bytes_received, uint32_t* surfaces_posted, uint32_t* errors,
                            uint64_t* elapsed_us);
void mf_pipe_sink_global_init();
// The millisecond clock of the reassembly slots' ages (tests replace it).
extern unsigned long long (*mf_pipe_sink_clock_ms)();
// Whether a backchannel record goes out now: a changed record (sent count back to 0) with the
// next three pictures, otherwise once 500 ms have passed since the last send.
bool mf_pipe_sink_backchannel_due(const mf_pipe_backchannel_data* record,
                                  const mf_pipe_backchannel_data* last, uint32_t* sent_count,
                                  uint64_t last_sent_ms, uint64_t now_ms);
// The largest halving of width x height whose halves stay at least wanted (alignment a).
void mf_pipe_sink_halve(int width, int height, int wanted_width, int wanted_height, int alignment,
                        int* out_width, int* out_height);
