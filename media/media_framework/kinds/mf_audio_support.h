// Pieces the audio object kinds share: their trace hook into the framework's trace status and
// the sending of a report built in a fixed buffer.
#pragma once

#include "media/media_common/rtp/rtp_rx.h"

#include <cstdint>

struct mf_global_context_t;

static const unsigned MF_AUDIO_REPORT_SIZE = 16384;

// A node's trace settings that send its lines as trace statuses of the object.
struct mf_audio_trace_t
{
    zv_trace_stuff stuff;
    mf_global_context_t* instance;
    uint64_t handle;
};

// "trace" message: enabled given yes installs the hook, no removes it; mask is kept as the id.
void mf_audio_trace_update(mf_audio_trace_t* trace, mf_global_context_t* mf, uint64_t handle,
                           bool enabled_given, bool enabled, uint32_t mask);

// Sends text (length characters used) as a report of handle; a length of 16383 or more raises
// "mf report overflow <name>" on handle 0 first.
void mf_audio_send_report(mf_global_context_t* mf, uint64_t handle, const char* text,
                          unsigned length, const char* name);

// A file name from a control message as a path in the media debug folder (empty for no name).
// False, with an error on handle, when the name is not a plain file name.
bool mf_audio_file_path(mf_global_context_t* mf, uint64_t handle, const char* name, char* path,
                        int size);
