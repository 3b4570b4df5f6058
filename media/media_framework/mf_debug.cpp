// The debug command table, the command runner and the framework's commands.
#include "media/media_framework/mf_debug.h"

#include "common/zv_ntp/zv_ntp.h"
#include "media/audio/audio_device/webrtc_io_wrapper.h"
#include "media/audio/audio_encoder/audio_shared_encoder.h"
#include "media/audio/mixer/mixer.h"
#include "media/media_common/include/zv_media_debug.h"
#include "media/media_common/lipsync/lipsync.h"
#include "media/media_common/media_clock/media_clock.h"
#include "media/media_common/media_environment/media_environment.h"
#include "media/media_common/misc/simple_network_emulator.h"
#include "media/media_common/rtp/rtp_packet_pacing.h"
#include "media/media_common/zv_media_util/media_debug_file_name.h"
#include "media/media_common/zv_media_util/zv_configfile.h"
#include "media/media_common/zv_media_util/zv_media_util.h"
#include "media/media_framework/mf_blob.h"
#include "media/media_framework/mf_internal.h"
#include "media/video/docv/docv.h"
#include "media/video/h264/h264_encoder.h"
#include "media/video/include/snapshot_data.h"
#include "media/video/include/video_decoder.h"
#include "media/video/include/video_encoder.h"
#include "media/video/scale/scale.h"
#include "media/video/video_compose/video_compose_debug.h"
#include "media/video/video_compose/zv_font.h"
#include "media/video/videosurface/videosurface.h"
#include "platform/spin_lock/spin_lock.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

const char* mf_debug_string = "mf debug";
bool mf_debug_crash_commands_enabled = false;
// Automatic tuning of the video encoder objects' pacing rate to the far end's loss hints (on at
// start; the command "packet_packing_auto_tune" switches it).
bool packet_packing_auto_tune_enabled = true;

namespace {

struct mf_debug_command_t
{
    const char* name;
    mf_debug_handler_fn handler;
    const char* help;
    const char* extended_help;
    void* switch_value;
};

struct mf_debug_table_t
{
    mf_debug_command_t commands[MF_DEBUG_MAX_COMMANDS];
    std::atomic<int> count;
    PlatformSpinLock lock;
};

mf_debug_table_t g_mfDebugTable;
std::atomic<int> g_mfDebugTableState{0}; // 0 untouched, 1 initialising, 2 ready

// A switch of either width: the engine's switches are bytes or ints.
struct mf_debug_switch_t
{
    void* value;
    unsigned size;
};

bool mf_switch_get(const mf_debug_switch_t* s)
{
    if (s->size == sizeof(int)) {
        return *static_cast<int*>(s->value) != 0;
    }
    return *static_cast<uint8_t*>(s->value) != 0;
}

void mf_switch_set(const mf_debug_switch_t* s, bool on)
{
    if (s->size == sizeof(int)) {
        *static_cast<int*>(s->value) = on ? 1 : 0;
    } else {
        *static_cast<uint8_t*>(s->value) = on ? 1 : 0;
    }
}

mf_debug_switch_t g_fecSwitch{&debug_tx_fec_enabled, sizeof(bool)};
mf_debug_switch_t g_lipsyncSwitch{&global_lipsync_enable, sizeof(uint8_t)};
mf_debug_switch_t g_pacingSwitch{&rtp_packet_pacing_enabled, sizeof(bool)};
mf_debug_switch_t g_passthroughSwitch{&encoded_video_passthrough_enable, sizeof(bool)};
mf_debug_switch_t g_decoderErrorsSwitch{&show_decoder_errors, sizeof(bool)};
mf_debug_switch_t g_showPassthroughSwitch{&show_passthrough_enable, sizeof(bool)};
mf_debug_switch_t g_rollingLoudestSwitch{&rolling_loudest, sizeof(int)};
mf_debug_switch_t g_subtractSelfSwitch{&mixer_subtract_self, sizeof(int)};
mf_debug_switch_t g_overlaySwitch{&global_overlay_mvs, sizeof(bool)};
mf_debug_switch_t g_whiteCrossSwitch{&magic_flying_white_cross, sizeof(bool)};
mf_debug_switch_t g_retransmissionSwitch{&allow_rtp_retransmission, sizeof(bool)};
mf_debug_switch_t g_autoTuneSwitch{&packet_packing_auto_tune_enabled, sizeof(bool)};

bool mf_parse_decimal(const char* text, long* value)
{
    if (text == nullptr || *text == 0) {
        return false;
    }
    char* end = nullptr;
    long v = strtol(text, &end, 10);
    if (*end != 0) {
        return false;
    }
    *value = v;
    return true;
}

bool mf_switch_command(uint64_t instance, mf_debug_print_fn print, int argc, const char** argv,
                       void* switch_value)
{
    auto* s = static_cast<mf_debug_switch_t*>(switch_value);
    if (s == nullptr) {
        return false;
    }
    if (argc >= 2) {
        bool off = strcmp(argv[1], "off") == 0 || strcmp(argv[1], "no") == 0;
        mf_switch_set(s, !off);
    }
    print(instance, "value set to: %s\n", mf_switch_get(s) ? "on" : "off");
    return true;
}

// "on" / "off" as the one argument; -1 otherwise.
int mf_on_off(int argc, const char** argv)
{
    if (argc < 2) {
        return -1;
    }
    if (strcmp(argv[1], "on") == 0) {
        return 1;
    }
    if (strcmp(argv[1], "off") == 0) {
        return 0;
    }
    return -1;
}

bool mf_cmd_keepalives(uint64_t instance, mf_debug_print_fn print, int argc, const char** argv,
                       void*)
{
    if (argc == 1) {
        print(instance, "mf_debug: current sequential keepalive failures before exit is %d\n",
              mf_get_sequential_keepalive_failures_before_exit());
        return true;
    }
    long n = 0;
    if (!mf_parse_decimal(argv[1], &n) || n < 0 || n > 1000000) {
        return false;
    }
    print(instance, "mf_debug: setting sequential keepalive failures before exit to %d\n", int(n));
    mf_set_sequential_keepalive_failures_before_exit(int(n));
    return true;
}

[[noreturn]] void mf_hold_thread()
{
    for (;;) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
}

bool mf_cmd_crash(uint64_t instance, mf_debug_print_fn print, int argc, const char** argv, void*)
{
    if (!mf_debug_crash_commands_enabled) {
        return false;
    }
    const char* how = argc >= 2 ? argv[1] : "assert";
    if (strcmp(how, "assert") == 0) {
        print(instance, "mf debug: forcing exit with zv_assert(0)\n");
        zv_media_assertf(false, "zv_assert(0)");
    } else if (strcmp(how, "assertf") == 0) {
        print(instance, "mf debug: forcing exit with zv_media_assertf(0)\n");
        zv_media_assertf(false, "forced assertf 0x%08x", 0xDEADBEEFu);
    } else if (strcmp(how, "segfault") == 0) {
        print(instance, "mf debug: forcing exit with segfault\n");
        signal(SIGSEGV, SIG_DFL);
        raise(SIGSEGV);
    } else if (strcmp(how, "exit") == 0) {
        print(instance, "mf debug: forcing exit with exit\n");
        exit(EXIT_FAILURE);
    } else if (strcmp(how, "_exit") == 0) {
        print(instance, "mf debug: forcing exit with _exit\n");
        _exit(EXIT_FAILURE);
    } else if (strcmp(how, "spin") == 0) {
        long ms = 0;
        if (argc >= 3 && mf_parse_decimal(argv[2], &ms) && ms >= 0) {
            print(instance, "mf debug: spinning for %d ms\n", int(ms));
            auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
            while (std::chrono::steady_clock::now() < until) {
            }
            print(instance, "mf debug: spin finished\n");
            return true;
        }
        print(instance, "mf debug: spinning forever\n");
        mf_hold_thread();
    } else if (strcmp(how, "recursive_lock") == 0) {
        print(instance, "mf debug: recursive_lock\n");
        mf_hold_thread();
    } else if (strcmp(how, "use_after_free") == 0) {
        print(instance, "mf debug: use_after_free\n");
        zv_media_assertf(false, "use_after_free");
    }
    return false;
}

bool mf_cmd_debug(uint64_t instance, mf_debug_print_fn print, int, const char**, void*)
{
    print(instance, "dumping mf debug state\n");
    mf_dump_debug(instance);
    print(instance, "dumping mf debug state done\n");
    return true;
}

bool mf_cmd_hud(uint64_t instance, mf_debug_print_fn print, int argc, const char** argv, void*)
{
    int on = mf_on_off(argc, argv);
    if (on < 0) {
        return false;
    }
    print(instance, on ? "mf debug: enabling hud\n" : "mf debug: disabling hud\n");
    video_compose_enable_hud(on != 0);
    video_decode_enable_surface_trace(on != 0);
    return true;
}

bool mf_cmd_font_cache(uint64_t instance, mf_debug_print_fn print, int argc, const char** argv,
                       void*)
{
    if (argc < 2 || strcmp(argv[1], "flush") != 0) {
        return false;
    }
    print(instance, "mf debug: flushing font cache\n");
    zv_font_cache_flush();
    return true;
}

bool mf_cmd_throttle(uint64_t instance, mf_debug_print_fn print, int argc, const char** argv, void*)
{
    if (argc >= 2 && strcmp(argv[1], "auto") == 0) {
        mf_auto_throttle.store(true);
        mf_fixed_throttle.store(0);
        print(instance, "setting mf to auto throttle\n");
        return true;
    }
    long n = 0;
    if (argc >= 3 && strcmp(argv[1], "fixed") == 0 && mf_parse_decimal(argv[2], &n) && n >= 0) {
        mf_auto_throttle.store(false);
        mf_fixed_throttle.store(uint32_t(n));
        print(instance, "setting mf to fixed throttle level %d\n", int(n));
        return true;
    }
    return false;
}

bool mf_cmd_autocrop(uint64_t instance, mf_debug_print_fn print, int argc, const char** argv, void*)
{
    int on = mf_on_off(argc, argv);
    if (on < 0) {
        return false;
    }
    print(instance,
          on ? "mf debug: enabling autocropping\n" : "mf debug: disabling autocropping\n");
    video_compose_enable_auto_cropping(on != 0);
    return true;
}

bool mf_cmd_decoder_scaling(uint64_t instance, mf_debug_print_fn print, int argc, const char** argv,
                            void*)
{
    int on = mf_on_off(argc, argv);
    if (on < 0) {
        return false;
    }
    print(instance,
          on ? "mf debug: enabling decoder scaling\n" : "mf debug: disabling decoder scaling\n");
    video_decoder_enable_output_scaling(on != 0);
    return true;
}

bool mf_cmd_frame_skipping(uint64_t instance, mf_debug_print_fn print, int argc, const char** argv,
                           void*)
{
    int on = mf_on_off(argc, argv);
    if (on < 0) {
        return false;
    }
    print(instance, on ? "mf debug: enabling video encoder frame skipping\n"
                       : "mf debug: disabling video encoder frame skipping\n");
    video_encoder_enable_frame_skipping(on != 0);
    return true;
}

// rxne and txne: the instance's receive or transmit network emulator.
bool mf_network_emulator_command(uint64_t instance, mf_debug_print_fn print, int argc,
                                 const char** argv, bool receive)
{
    const char* name = receive ? "rxne" : "txne";
    auto enable = receive ? mf_enable_rx_network_emulator : mf_enable_tx_network_emulator;
    auto get = receive ? mf_get_rx_ne : mf_get_tx_ne;
    if (argc >= 2 && strcmp(argv[1], "enable") == 0) {
        print(instance, "%s: enabling\n", name);
        enable(instance, true);
        simple_network_emulator* emulator = get(instance);
        if (emulator == nullptr) {
            return false;
        }
        if (argc >= 3) {
            simple_network_emulator_set_ssrc(emulator, true, zv_media_util_atoh(argv[2]));
        } else {
            simple_network_emulator_set_ssrc(emulator, false, 0);
        }
        simple_network_emulator_enable(emulator, true);
        return true;
    }
    simple_network_emulator* emulator = get(instance);
    if (emulator == nullptr) {
        print(instance, "%s: error, not enabled\n", name);
        return false;
    }
    if (argc == 2 && strcmp(argv[1], "disable") == 0) {
        print(instance, "%s: disabling\n", name);
        enable(instance, false);
        simple_network_emulator_enable(emulator, false);
        return true;
    }
    return simple_network_emulator_configure(emulator, argc - 1, argv + 1);
}

bool mf_cmd_rxne(uint64_t instance, mf_debug_print_fn print, int argc, const char** argv, void*)
{
    return mf_network_emulator_command(instance, print, argc, argv, true);
}

bool mf_cmd_txne(uint64_t instance, mf_debug_print_fn print, int argc, const char** argv, void*)
{
    return mf_network_emulator_command(instance, print, argc, argv, false);
}

bool mf_cmd_errorf(uint64_t instance, mf_debug_print_fn, int, const char**, void*)
{
    mf_errorf(mf_get_global_context(instance), 0, "test");
    return true;
}

int mf_clamp(long value, int low, int high)
{
    return int(value < low ? low : value > high ? high : value);
}

bool mf_cmd_audio(uint64_t instance, mf_debug_print_fn print, int argc, const char** argv, void*)
{
    mf_errorf(mf_get_global_context(instance), 0, "audio debug");
    if (argc < 3) {
        return false;
    }
    const char* setting = argv[1];
    const char* value = argv[2];
    long n = 0;
    if (strcmp(setting, "mixer_bypass") == 0 || strcmp(setting, "shared_encoders") == 0) {
        bool on;
        if (strcmp(value, "on") == 0) {
            on = true;
        } else if (strcmp(value, "off") == 0) {
            on = false;
        } else {
            return false;
        }
        if (setting[0] == 'm') {
            print(instance, "audio: mixer_bypass\n");
            print(instance, on ? ".....enabled\n" : ".....disabled\n");
            enable_mixer_bypass = on ? 1 : 0;
        } else {
            enable_shared_audio_encoders = on;
        }
        return true;
    }
    if (strcmp(setting, "write_wav") == 0) {
        // The name is a plain name inside the media debug folder.
        char path[sizeof global_audio_playback_filename];
        if (!media_debug_file_name(value, path, int(sizeof path))) {
            return false;
        }
        snprintf(global_audio_playback_filename, sizeof global_audio_playback_filename, "%s", path);
        return true;
    }
    if (strcmp(setting, "min_mix") == 0 || strcmp(setting, "min_min") == 0) {
        if (!mf_parse_decimal(value, &n)) {
            return false;
        }
        mixer_min_mix = mf_clamp(n, 1, 16);
        if (mixer_max_mix < mixer_min_mix) {
            mixer_max_mix = mixer_min_mix;
        }
        print(instance, "min_mix=%d max_mix=%d\n", mixer_min_mix, mixer_max_mix);
        return true;
    }
    if (strcmp(setting, "max_mix") == 0 || strcmp(setting, "max_min") == 0) {
        if (!mf_parse_decimal(value, &n)) {
            return false;
        }
        mixer_max_mix = mf_clamp(n, 1, 16);
        if (mixer_min_mix > mixer_max_mix) {
            mixer_min_mix = mixer_max_mix;
        }
        print(instance, "min_mix=%d max_mix=%d\n", mixer_min_mix, mixer_max_mix);
        return true;
    }
    if (strcmp(setting, "cut_thr") == 0) {
        if (!mf_parse_decimal(value, &n)) {
            return false;
        }
        mixer_min_max_threshold = mf_clamp(n, 1, 30);
        print(instance, "mxer mixer_min_max_threshold = %d dB\n", mixer_min_max_threshold);
        return true;
    }
    return false;
}

bool mf_cmd_ls_skew(uint64_t, mf_debug_print_fn, int argc, const char** argv, void*)
{
    long ms = 0;
    if (argc >= 2 && mf_parse_decimal(argv[1], &ms)) {
        debug_additional_ntp_skew = zv_ms_to_ntp(double(ms));
    }
    return true;
}

bool mf_cmd_video_delay_skew(uint64_t instance, mf_debug_print_fn print, int argc,
                             const char** argv, void*)
{
    long ms = 0;
    if (argc >= 2 && mf_parse_decimal(argv[1], &ms)) {
        video_delay_skew_ms = float(ms);
        print(instance, "setting video delay skew to %f\n", double(video_delay_skew_ms));
    }
    return true;
}

bool mf_cmd_min_qp(uint64_t instance, mf_debug_print_fn print, int argc, const char** argv, void*)
{
    long intra = 0;
    long inter = 0;
    if (argc >= 2 && mf_parse_decimal(argv[1], &intra)) {
        if (argc < 3 || !mf_parse_decimal(argv[2], &inter)) {
            inter = intra;
        }
        h264_intra_min_qp_offset = int(intra);
        h264_inter_min_qp_offset = int(inter);
        print(instance, "setting min_qp offsets to intra %d inter %d\n", int(intra), int(inter));
    }
    return true;
}

bool mf_cmd_blob_limit(uint64_t instance, mf_debug_print_fn print, int argc, const char** argv,
                       void*)
{
    long n = 0;
    if (argc < 2 || !mf_parse_decimal(argv[1], &n) || n < 0) {
        return false;
    }
    blob_limit.store(uint32_t(n));
    print(instance, "setting blob limit to %u\n", unsigned(n));
    return true;
}

bool mf_cmd_h264_tune(uint64_t, mf_debug_print_fn, int argc, const char** argv, void*)
{
    std::string text;
    for (int i = 1; i < argc; i++) {
        text += argv[i];
        text += ' ';
    }
    if (text.size() > 255) {
        text.resize(255);
    }
    return h264_encoder_set_default_tune_string(text.c_str());
}

bool mf_cmd_environment_info(uint64_t instance, mf_debug_print_fn print, int, const char**, void*)
{
    media_environment* env = zv_media_get_default_media_environment();
    if (env == nullptr) {
        return false;
    }
    media_environment_periodic_stuff(env);
    std::vector<char> stats(2048);
    media_environment_get_stats(env, stats.data(), unsigned(stats.size()));
    stats.back() = 0;
    print(instance, "%s", stats.data());
    return true;
}

const char* const MF_NE_HELP =
    "\n    enable               : enable it\n    disable              : disable it\n"
    "    packetloss <n>       : drop n/1024 packets randomly\n"
    "    corruption <n>       : corrupt n/1024 packets randomly\n"
    "    jitter     <n>       : add n ms of jitter\n    delay      <n>       : add n ms of delay\n"
    "    bandwidth  <n>       : add a fixed pipe with n bits/s BW\n"
    "    buffer     <n>       : give the pipe n BYES of buffer\n"
    "    delayspike <n>       : insert occasional delay spikes of up to n ms\n";

void mf_init_table()
{
    int expected = 0;
    if (g_mfDebugTableState.compare_exchange_strong(expected, 1)) {
        platform_spin_lock_init(&g_mfDebugTable.lock);
        g_mfDebugTable.count.store(0);
        g_mfDebugTableState.store(2);
        return;
    }
    while (g_mfDebugTableState.load() != 2) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Appends text to the help buffer while it fits in 1023 characters; false once it was cut.
bool mf_help_append(std::string* help, const std::string& text)
{
    const size_t limit = MF_DEBUG_HELP_SIZE - 1;
    if (help->size() + text.size() <= limit) {
        *help += text;
        return true;
    }
    help->append(text, 0, limit - help->size());
    return false;
}

std::string mf_format(const char* format, const char* a, const char* b = "")
{
    char buffer[2048];
    snprintf(buffer, sizeof buffer, format, a, b);
    return buffer;
}

const mf_debug_command_t* mf_find_command(const char* name)
{
    int n = g_mfDebugTable.count.load(std::memory_order_acquire);
    for (int i = 0; i < n; i++) {
        if (strcmp(g_mfDebugTable.commands[i].name, name) == 0) {
            return &g_mfDebugTable.commands[i];
        }
    }
    return nullptr;
}

} // namespace

bool mf_debug_register_command(const char* name, mf_debug_handler_fn handler, const char* help,
                               const char* extended_help, void* switch_value)
{
    mf_init_table();
    platform_spin_lock(&g_mfDebugTable.lock);
    int n = g_mfDebugTable.count.load();
    bool ok = true;
    if (mf_find_command(name) == nullptr) {
        if (n >= MF_DEBUG_MAX_COMMANDS) {
            ok = false;
        } else {
            g_mfDebugTable.commands[n] = {
                name, handler, help,
                extended_help != nullptr ? extended_help : "(no extended help)", switch_value};
            g_mfDebugTable.count.store(n + 1, std::memory_order_release);
        }
    }
    platform_spin_unlock(&g_mfDebugTable.lock);
    return ok;
}

void mf_register_debug_commands()
{
    bool crash = false;
    if (zv_configfile_get_bool_parameter("debug_crash_commands", &crash) && crash) {
        mf_debug_crash_commands_enabled = true;
    }
    auto add = [](const char* name, mf_debug_handler_fn handler, const char* help,
                  const char* extended, void* s = nullptr) {
        mf_debug_register_command(name, handler, help, extended != nullptr ? extended : help, s);
    };
    static const std::string rxne_help =
        std::string("set/control receive network emulator") + MF_NE_HELP;
    static const std::string txne_help =
        std::string("set/control transmit network emulator") + MF_NE_HELP;
    add("keepalives", mf_cmd_keepalives, "check or set sequential keepalive failures before exit",
        "check or set sequential keepalive failures before exit\n    keepalives    : check "
        "current value\n    keepalives <n>: set value to n\n                    each keepalive "
        "is 5 seconds\n                    n=0 means disable the exit");
    add("crash", mf_cmd_crash, "force a cpu crash",
        "force a cpu crash\n    crash or crash assert: crash with zv_assert(0)\n    crash "
        "assertf        : crash with zv_media_assertf(0,...)\n    crash segfault       : crash "
        "with segfault\n    crash exit           : crash with exit(EXIT_FAILURE)\n    crash "
        "_exit          : crash with _exit(EXIT_FAILURE)\n    crash spin [<time>]  : spin for "
        "time ms (omit time to spin forever)\n    crash recursive_lock : "
        "zv_lock(x),zv_lock(x),assert(0)\n    crash use_after_free : "
        "malloc,free,dereference(write),assert(0)");
    add("debug", mf_cmd_debug, "dump mf debug", "dump mf debug\n");
    add("hud", mf_cmd_hud, "compose debugging",
        "compose debugging\n  enable/disable visual debug on compositions");
    add("font_cache", mf_cmd_font_cache, "font cache debugging",
        "font cache debugging\n    font_cache flush: flush font cache");
    add("throttle", mf_cmd_throttle, "set mf thottle level",
        "set mf thottle level; throttle fixed <n> or throttle auto");
    add("autocrop", mf_cmd_autocrop, "enable/disable compose auto-cropping", nullptr);
    add("decoder_scaling", mf_cmd_decoder_scaling, "enable/disable decoder output scaling",
        nullptr);
    add("frame_skipping", mf_cmd_frame_skipping, "enable/disable video encoder frame skipping",
        nullptr);
    add("rxne", mf_cmd_rxne, "set/control receive network emulator", rxne_help.c_str());
    add("txne", mf_cmd_txne, "set/control transmit network emulator", txne_help.c_str());
    add("fec", mf_switch_command, "enable/disable tx fec", nullptr, &g_fecSwitch);
    add("mf_errorf", mf_cmd_errorf, "send an mf_errorf",
        "mf_errorf\n  causes an mf_errorf to be sent");
    add("audio", mf_cmd_audio, "set mf audio features",
        "set mf audio features\n    mixer_bypass <on/off>          : enable auto bypass of "
        "mixer\n    shared_encoders <on/off>       : enable sharing of audio encoders\n    "
        "min_mix <n>                    : minimum number of participants to mix\n    max_mix "
        "<n>                    : maximum number of participants to mix\n    cut_thr <n>      "
        "              : cutoff threshold below max volume in dB\n    write_wav <filename>     "
        "      : write playback audio at various points to a file\n");
    add("ls_skew", mf_cmd_ls_skew, "add addition outgoing lipsync skew",
        "ls_skew\n  add addition outgoing lipsync skew");
    add("ls_enable", mf_switch_command, "enable/disable lipsync", nullptr, &g_lipsyncSwitch);
    add("video_delay_skew", mf_cmd_video_delay_skew, "video_delay_skew",
        "video_delay_skew\n  set video_delay_skew");
    add("min_qp", mf_cmd_min_qp, "min_qp", "min_qp\n  set min_qp offsets");
    add("packet_pacing", mf_switch_command, "enable/disable packet pacing", nullptr,
        &g_pacingSwitch);
    add("passthrough_enable", mf_switch_command, "enable/disable passthrough", nullptr,
        &g_passthroughSwitch);
    add("show_decoder_errors", mf_switch_command, "enable/disable show decoder errors", nullptr,
        &g_decoderErrorsSwitch);
    add("show_passthrough", mf_switch_command, "enable/disable show passthrough", nullptr,
        &g_showPassthroughSwitch);
    add("rolling_loudest", mf_switch_command, "enable/disable rolling loudest", nullptr,
        &g_rollingLoudestSwitch);
    add("mixer_subtract_self", mf_switch_command, "enable/disable audio mixer subtracting self",
        nullptr, &g_subtractSelfSwitch);
    add("overlay_mvs", mf_switch_command, "enable/disable mv overlay", "enable/disable mv_overlay",
        &g_overlaySwitch);
    add("white_cross", mf_switch_command, "enable/disable encoder white cross", nullptr,
        &g_whiteCrossSwitch);
    add("rtp_retransmission", mf_switch_command, "enable/disable rtp retransmission", nullptr,
        &g_retransmissionSwitch);
    add("blob_limit", mf_cmd_blob_limit, "limit the number of blobs",
        "blob_limit\n  set a limit on the number of blobs");
    add("packet_packing_auto_tune", mf_switch_command, "enable/disable packet pacing auto tune",
        nullptr, &g_autoTuneSwitch);
    add("h264_tune", mf_cmd_h264_tune, "h264 encoder tune", nullptr);
    add("environment_info", mf_cmd_environment_info, "environment info", nullptr);
}

void mf_debug(uint64_t instance, const char* command, mf_debug_print_fn print)
{
    if (!mf_check_handle(instance)) {
        mf_catch_fire(static_cast<mf_status_callback_t>(nullptr), "mf_debug: unknown handle");
        return;
    }
    if (command == nullptr || command[0] == 0) {
        print(instance, "mf_debug with no arguments\n");
        return;
    }
    mf_init_table();
    print(instance, "mf_debug: command '%s'\n", command);
    std::string text = command;
    if (text[0] == '"') {
        text.erase(0, 1);
        size_t n = text.size();
        if (n >= 2 && text[n - 2] == '"') {
            text.resize(n - 2);
        } else if (n >= 1) {
            text.resize(n - 1);
        }
    }
    std::vector<std::string> tokens;
    const char* separators = " \t\n\v\f\r";
    for (size_t at = text.find_first_not_of(separators); at != std::string::npos;) {
        size_t end = text.find_first_of(separators, at);
        if (tokens.size() == size_t(MF_DEBUG_MAX_TOKENS)) {
            printf("mf_debug: truncating command that exceeds max of %d tokens ('%s')\n",
                   MF_DEBUG_MAX_TOKENS, command);
            break;
        }
        tokens.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end == std::string::npos ? end : text.find_first_not_of(separators, end);
    }
    bool done = false;
    int n = g_mfDebugTable.count.load(std::memory_order_acquire);
    if (tokens.size() == 1 && tokens[0] == "help") {
        std::string help;
        bool room = mf_help_append(
            &help, mf_format("---------------------------------\n          mf debug "
                             "help\n---------------------------------\nusage: %s <command>\n   "
                             "or: %s \"<command> <args>\"\nwhere <command> is one of:\n",
                             mf_debug_string, mf_debug_string));
        for (int i = 0; i < n && room; i++) {
            room = mf_help_append(&help, mf_format("  %s: %s\n", g_mfDebugTable.commands[i].name,
                                                   g_mfDebugTable.commands[i].help));
        }
        if (room) {
            mf_help_append(&help, mf_format("use %s \"help <command>\" for more "
                                            "info\n---------------------------------\n",
                                            mf_debug_string));
        }
        print(instance, "%s", help.c_str());
        done = true;
    } else if (tokens.size() == 2 && tokens[0] == "help") {
        const mf_debug_command_t* found = mf_find_command(tokens[1].c_str());
        if (found != nullptr) {
            std::string help = "---------------------------------\n  mf debug help on command " +
                               tokens[1] + "\n---------------------------------\n";
            help += mf_format("  %s: %s\n", found->name, found->extended_help);
            help += "---------------------------------\n";
            print(instance, "%s", help.c_str());
            done = true;
        }
    } else if (!tokens.empty()) {
        const mf_debug_command_t* found = mf_find_command(tokens[0].c_str());
        if (found != nullptr) {
            std::vector<const char*> argv;
            for (const std::string& token : tokens) {
                argv.push_back(token.c_str());
            }
            argv.push_back(nullptr);
            done = found->handler(instance, print, int(tokens.size()), argv.data(),
                                  found->switch_value);
        }
    }
    if (!done) {
        print(instance, "mf_debug: invalid command '%s'\n", command);
    }
}

long mf_do_snapshot(snapshot_data* request, videosurface* picture)
{
    if (picture == nullptr) {
        mf_dispatch_snapshot(request->instance, request->handle, nullptr, 0);
        return 0;
    }
    request->pending = 0;
    videosurface* source =
        request->width != 0 && request->height != 0
            ? videosurface_scale(picture, int(request->width), int(request->height),
                                 request->preserve_aspect_ratio != 0, request->crop != 0)
            : videosurface_reference(picture);
    if (source == nullptr) {
        return 0;
    }
    std::vector<uint8_t> buffer(MF_SNAPSHOT_BUFFER_SIZE);
    int size = jpeg_encode(source, buffer.data(), int(buffer.size()), request->quality);
    if (size > 0) {
        mf_dispatch_snapshot(request->instance, request->handle, buffer.data(), unsigned(size));
    }
    videosurface_destroy(source);
    return size;
}
