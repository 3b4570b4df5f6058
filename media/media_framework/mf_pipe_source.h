// The pipe source object ("pipe_source"): the producer end of a pipe. It lives in the
// producer's instance under the pipe handle, takes the pictures of one producer output and sends
// each to every destination instance through the pipe transport; the pipe sinks' wishes come
// back as backchannel records, which it combines for the producer.
#pragma once

#include "media/media_framework/mf_control.h"
#include "media/media_framework/mf_object.h"
#include "media/media_framework/mf_pipe_shared_mem.h"

#include <cstdint>

struct video_backchannel_data;

static const int MF_PIPE_SOURCE_MAX_DESTS = 64;

struct mf_pipe_source_message_t
{
    uint64_t mf_handle;
};

enum mf_pipe_source_message_number_t : unsigned {
    MF_PIPE_SOURCE_ADD_DEST = 1,
    MF_PIPE_SOURCE_REMOVE_DEST = 2
};

extern const mf_object_call_table_t mf_pipe_source_call_table;

unsigned mf_process_pipe_source_message(mf_global_context_t* mf, uint64_t object,
                                        mf_pipe_source_message_t* record, char* text,
                                        unsigned length);
// A sink's record for the destination key; dropped when the object is gone or busy.
void mf_pipe_source_backchannel_rx(uint64_t source_instance, uint64_t pipe_handle,
                                   uint64_t destination_key,
                                   const mf_pipe_backchannel_data* record);
// The process-wide counters since the previous call, then reset.
void mf_pipe_source_get_stats(uint64_t* bytes_sent, uint32_t* surfaces_sent,
                              uint32_t* surfaces_dropped, uint64_t* elapsed_us);
void mf_pipe_source_global_init();
// The record the producer sees for these destinations' records: every flag only when every
// record gives it; largest size and rate (at least 64000); the sum of the counts.
void mf_pipe_source_combine(const mf_pipe_backchannel_data* records, int count,
                            video_backchannel_data* combined);
// The live object of a handle in an instance of this process, or null (no assertion for
// handles that name no instance here).
mf_object_t* mf_pipe_find_object(uint64_t instance, uint64_t handle);
