// The built-in kinds, in their registration order.
#include "media/media_framework/kinds/mf_kinds.h"

#include "media/media_common/include/zv_media_debug.h"
#include "media/media_framework/kinds/mf_analysis.h"
#include "media/media_framework/kinds/mf_audio_decoder.h"
#include "media/media_framework/kinds/mf_audio_encoder.h"
#include "media/media_framework/kinds/mf_audio_file.h"
#include "media/media_framework/kinds/mf_audio_mixer.h"
#include "media/media_framework/kinds/mf_audio_streamer.h"
#include "media/media_framework/kinds/mf_sync_pipe.h"
#include "media/media_framework/kinds/mf_video_bitmapifier.h"
#include "media/media_framework/kinds/mf_video_canvas.h"
#include "media/media_framework/kinds/mf_video_compose.h"
#include "media/media_framework/kinds/mf_video_decoder.h"
#include "media/media_framework/kinds/mf_video_display.h"
#include "media/media_framework/kinds/mf_video_encoder.h"
#include "media/media_framework/kinds/mf_video_file.h"
#include "media/media_framework/kinds/mf_video_scaler.h"
#include "media/media_framework/kinds/mf_video_screen_grab.h"
#include "media/media_framework/kinds/mf_whiteboard.h"
#include "media/media_framework/kinds/mf_whiteboard_client.h"
#include "media/media_framework/kinds/mf_whiteboard_rasterizer.h"
#include "media/media_framework/mf_object.h"
#include "media/media_framework/mf_pipe_sink.h"
#include "media/media_framework/mf_pipe_source.h"
#include "media/video/display/debug_display.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// The built-in kinds, registered by mf_load in this order. A kind adds its row by one line at
// its place: { &mf_<kind>_call_table, nullptr } (or with the global start-up it needs first,
// as the pipe kinds do). Rows whose kind is not built yet are left out.
//
//  1 audio_file           2 audio_streamer      3 audio_decoder       4 audio_encoder
//  5 audio_mixer          6 video_canvas        7 video_compose       8 video_display
//  9 video_scaler        10 video_decoder      11 video_encoder      12 video_file
// 13 video_bitmapifier   14 analysis           15 sync_pipe          16 video_screen_grab
// 17 whiteboard          18 whiteboard_client  19 whiteboard_rasterizer
// 20 pipe_source (after mf_pipe_source_global_init and mf_pipe_sink_global_init)
// 21 pipe_sink
void mf_pipe_globals_init()
{
    mf_pipe_source_global_init();
    mf_pipe_sink_global_init();
}

struct mf_builtin_kind_t
{
    const mf_object_call_table_t* table;
    void (*global_init)();
};

const mf_builtin_kind_t mf_builtin_kinds[] = {
    {&mf_audio_file_call_table, nullptr},
    {&mf_audio_streamer_call_table, nullptr},
    {&mf_audio_decoder_call_table, nullptr},
    {&mf_audio_encoder_call_table, nullptr},
    {&mf_audio_mixer_call_table, nullptr},
    {&mf_video_canvas_call_table, nullptr},
    {&mf_video_compose_call_table, nullptr},
    {&mf_video_display_call_table, nullptr},
    {&mf_video_scaler_call_table, nullptr},
    {&mf_video_decoder_call_table, nullptr},
    {&mf_video_encoder_call_table, nullptr},
    {&mf_video_file_call_table, nullptr},
    {&mf_video_bitmapifier_call_table, nullptr},
    {&mf_analysis_call_table, nullptr},
    {&mf_sync_pipe_call_table, nullptr},
    {&mf_video_screen_grab_call_table, nullptr},
    {&mf_whiteboard_call_table, nullptr},
    {&mf_whiteboard_client_call_table, nullptr},
    {&mf_whiteboard_rasterizer_call_table, nullptr},
    {&mf_pipe_source_call_table, mf_pipe_globals_init},
    {&mf_pipe_sink_call_table, nullptr},
    {nullptr, nullptr}, // end of the rows
};

std::atomic<int> g_mfLoadState{0}; // 0 not started, 1 registering, 2 complete

} // namespace

void mf_load()
{
    int expected = 0;
    if (!g_mfLoadState.compare_exchange_strong(expected, 1)) {
        while (g_mfLoadState.load() != 2) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return;
    }
    // The debug graphs sit below the display: their window is handed to them from here.
    display_show_graphs();
    for (const mf_builtin_kind_t& row : mf_builtin_kinds) {
        if (row.global_init != nullptr) {
            row.global_init();
        }
        if (row.table != nullptr) {
            bool registered = mf_register_object(row.table);
            zv_media_assertf(registered, "mf_load: cannot register %s", row.table->object_type);
        }
    }
    g_mfLoadState.store(2);
}
