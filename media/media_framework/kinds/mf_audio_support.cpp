#include "media/media_framework/kinds/mf_audio_support.h"

#include "media/media_common/zv_media_util/media_debug_file_name.h"
#include "media/media_framework/media_framework.h"

#include <cstdarg>
#include <cstdio>

namespace {

void mfAudioTraceMessage(void* context, const char* format, ...)
{
    auto* trace = static_cast<mf_audio_trace_t*>(context);
    char line[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    mf_tracef(trace->instance, trace->handle, "%s", line);
}

} // namespace

void mf_audio_trace_update(mf_audio_trace_t* trace, mf_global_context_t* mf, uint64_t handle,
                           bool enabled_given, bool enabled, uint32_t mask)
{
    trace->instance = mf;
    trace->handle = handle;
    if (!enabled_given) {
        return;
    }
    trace->stuff.user = trace;
    trace->stuff.id = mask;
    trace->stuff.message = enabled ? mfAudioTraceMessage : nullptr;
}

void mf_audio_send_report(mf_global_context_t* mf, uint64_t handle, const char* text,
                          unsigned length, const char* name)
{
    if (length >= MF_AUDIO_REPORT_SIZE - 1) {
        mf_errorf(mf, 0, "mf report overflow %s", name);
    }
    mf_send_report(mf, handle, text);
}

bool mf_audio_file_path(mf_global_context_t* mf, uint64_t handle, const char* name, char* path,
                        int size)
{
    path[0] = 0;
    if (name == nullptr || name[0] == 0) {
        return true;
    }
    if (!media_debug_file_name(name, path, size)) {
        mf_errorf(mf, handle, "File name refused: a plain name in the debug folder is needed.");
        return false;
    }
    return true;
}
