#include "tools/mf_peer/mf_peer.h"

#include "common/memory_allocator/memory_allocator_provider_basic.h"
#include "common/zv_environment/zv_environment.h"
#include "media/media_framework/kinds/mf_kinds.h"
#include "media/media_framework/mf_control.h"
#include "media/media_framework/mf_object.h"
#include "media/media_framework/mf_objects.h"
#include "tools/mf_peer/mf_peer_link.h"
#include "tools/mf_peer/mf_peer_output.h"
#include "tools/mf_peer/mf_peer_slave.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

namespace {

struct mf_peer_status_record
{
    mf_status_t kind;
    std::string text;
};

// One peer per process: the framework's callbacks carry no context of their own.
struct mf_peer_state
{
    std::mutex output_lock;
    std::mutex status_lock;
    std::condition_variable status_changed;
    std::vector<mf_peer_status_record> statuses;
    std::atomic<uint64_t> instance{0};
    std::atomic<bool> fired{false};
    mf_peer_link* link = nullptr;
    // Lines of standard input not yet taken by a wait_input step.
    std::mutex input_lock;
    std::condition_variable input_changed;
    std::vector<std::string> input_lines;
    bool input_reader = false;
    // The objects the script created or sent messages to (the script's thread only).
    std::vector<uint64_t> objects;
};

mf_peer_state& mf_peer_global()
{
    static mf_peer_state* state = new mf_peer_state;
    return *state;
}

void mf_peer_print(const std::string& line)
{
    mf_peer_state& s = mf_peer_global();
    std::lock_guard<std::mutex> guard(s.output_lock);
    fputs(line.c_str(), stdout);
    fputc('\n', stdout);
    fflush(stdout);
}

void mf_peer_status(uint64_t instance, uint64_t object, mf_status_t kind, const char* text)
{
    mf_peer_state& s = mf_peer_global();
    const char* t = text != nullptr ? text : "";
    mf_peer_print(mf_peer_format_status(kind, object, t));
    if (kind == MF_STATUS_REGISTER && object == 0 && strncmp(t, "Register", 8) == 0) {
        s.instance.store(instance);
    }
    if (kind == MF_STATUS_FIRE) {
        s.fired.store(true);
    }
    // A decoder's picture-refresh request reaches the far encoder as the client core's RTCP
    // feedback would.
    if (kind == MF_STATUS_PLEA && strncmp(t, "Fir\n", 4) == 0 && s.link != nullptr) {
        mf_peer_link_send_control(s.link, MF_PEER_CONTROL_FIR, nullptr, 0);
    }
    {
        std::lock_guard<std::mutex> guard(s.status_lock);
        s.statuses.push_back({kind, t});
    }
    s.status_changed.notify_all();
}

bool mf_peer_channel_is(const char* channel, const char* name)
{
    size_t n = strlen(name);
    return strncmp(channel, name, n) == 0 &&
           (channel[n] == 0 || channel[n] == '\n' || channel[n] == ' ');
}

void mf_peer_data(uint64_t, uint64_t object, const char* channel, uint8_t* data, unsigned length)
{
    mf_peer_state& s = mf_peer_global();
    const char* c = channel != nullptr ? channel : "";
    if (mf_peer_channel_is(c, "RTP") || mf_peer_channel_is(c, "FPRTP")) {
        mf_peer_link_send_rtp(s.link, object, data, length);
        return;
    }
    if (mf_peer_channel_is(c, "ZV_MEDIA_CONTROL")) {
        mf_peer_link_send_control(s.link, MF_PEER_CONTROL_MEDIA_CONTROL, data, length);
        return;
    }
    mf_peer_print(mf_peer_format_data(object, c, data, length));
}

void mf_peer_control(uint64_t object, const char* text, const uint8_t* data, unsigned length)
{
    mf_control(mf_peer_global().instance.load(), object, text, unsigned(strlen(text)), data, length,
               nullptr);
}

void mf_peer_receive(uint64_t object, bool rtp, const uint8_t* data, unsigned length)
{
    uint64_t instance = mf_peer_global().instance.load();
    if (rtp) {
        mf_data(instance, object, data, length, true);
        return;
    }
    if (length == 0) {
        return;
    }
    if (data[0] == MF_PEER_CONTROL_MEDIA_CONTROL && length > 1) {
        mf_peer_control(object, "zv_media_control", data + 1, length - 1);
    } else if (data[0] == MF_PEER_CONTROL_FIR) {
        mf_peer_control(object, "control\niframe", nullptr, 0);
    }
}

bool mf_peer_start_instance(const mf_peer_options& options)
{
    mf_peer_state& s = mf_peer_global();
    s.link = mf_peer_link_create(mf_peer_receive);
    if (options.role == MF_PEER_ROLE_SLAVE) {
        s.instance.store(mf_peer_start_slave(options.workers));
        return s.instance.load() != 0;
    }
    zv_environment_initialise_multithreading(nullptr);
    mf_load();
    if (options.workers > 0) {
        mf_force_num_threads = options.workers;
    }
    if (!options.debug_folder.empty()) {
        // File names in control messages (clips, recordings) are plain names in this folder.
        mf_set_debug_file_path((options.debug_folder + "/").c_str(), "MfPeer");
    }
    mf_init(MemoryAllocatorProviderBasic::Create(16), mf_peer_status, mf_peer_data, "mf_peer");
    std::unique_lock<std::mutex> guard(s.status_lock);
    return s.status_changed.wait_for(guard, std::chrono::seconds(30), [&] {
        return s.instance.load() != 0 || s.fired.load();
    }) && !s.fired.load();
}

unsigned mf_peer_count(mf_status_t kind, const std::string& text)
{
    mf_peer_state& s = mf_peer_global();
    unsigned n = 0;
    for (const mf_peer_status_record& r : s.statuses) {
        n += r.kind == kind && r.text.find(text) != std::string::npos ? 1 : 0;
    }
    return n;
}

bool mf_peer_wait_for(const mf_peer_step& step)
{
    mf_peer_state& s = mf_peer_global();
    std::unique_lock<std::mutex> guard(s.status_lock);
    return s.status_changed.wait_for(guard, std::chrono::milliseconds(step.milliseconds), [&] {
        return mf_peer_count(step.status_kind, step.text) >= step.count;
    });
}

void mf_peer_read_input()
{
    mf_peer_state& s = mf_peer_global();
    char line[4096];
    while (fgets(line, sizeof line, stdin) != nullptr) {
        std::string text = line;
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
            text.pop_back();
        }
        std::lock_guard<std::mutex> guard(s.input_lock);
        s.input_lines.push_back(text);
        s.input_changed.notify_all();
    }
}

// Notes the object a message step creates or addresses.
void mf_peer_note_object(const mf_peer_step& step)
{
    mf_peer_state& s = mf_peer_global();
    uint64_t handle = step.object;
    const size_t at = step.text.find("\nhandle ");
    if (handle == 0 && step.text.compare(0, 7, "create ") == 0 && at != std::string::npos) {
        handle = std::strtoull(step.text.c_str() + at + 8, nullptr, 0);
    }
    if (handle != 0 && std::find(s.objects.begin(), s.objects.end(), handle) == s.objects.end()) {
        s.objects.push_back(handle);
    }
}

// True once every object of the script exists and has carried out each message sent to it so
// far (within `limit`): an object still being created drops the packets that reach it, and its
// worker may take its messages long after they were sent on a loaded machine.
bool mf_peer_settle(std::chrono::milliseconds limit)
{
    mf_peer_state& s = mf_peer_global();
    mf_global_context_t* mf = mf_find_global_context(s.instance.load());
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        bool settled = true;
        for (uint64_t handle : s.objects) {
            mf_object_t* object = mf != nullptr ? mf_find_object(mf, handle) : nullptr;
            settled = settled && (object == nullptr ||
                                  (object->status.load() != MF_OBJECT_CREATING &&
                                   object->message_read.load() == object->message_write.load()));
        }
        if (settled || std::chrono::steady_clock::now() >= end) {
            return settled;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

bool mf_peer_wait_input(const mf_peer_step& step)
{
    mf_peer_state& s = mf_peer_global();
    // "waiting" tells the driver that this side is ready for what the input starts.
    if (!mf_peer_settle(std::chrono::milliseconds(std::min(step.milliseconds, 60000u)))) {
        mf_peer_print("peer objects not settled before waiting " + step.text);
    }
    std::unique_lock<std::mutex> guard(s.input_lock);
    if (!s.input_reader) {
        s.input_reader = true;
        std::thread(mf_peer_read_input).detach();
    }
    guard.unlock();
    mf_peer_print("peer waiting " + step.text);
    guard.lock();
    auto found = s.input_lines.end();
    bool seen = s.input_changed.wait_for(guard, std::chrono::milliseconds(step.milliseconds), [&] {
        found = std::find(s.input_lines.begin(), s.input_lines.end(), step.text);
        return found != s.input_lines.end();
    });
    if (seen) {
        s.input_lines.erase(found);
    }
    return seen;
}

// Carries out one step; false ends the run with *code.
bool mf_peer_step_run(const mf_peer_step& step, int* code)
{
    mf_peer_state& s = mf_peer_global();
    std::string error;
    switch (step.kind) {
    case MF_PEER_STEP_LISTEN_RTP:
    case MF_PEER_STEP_LISTEN_CONTROL:
        if (!mf_peer_link_listen(s.link, step.kind == MF_PEER_STEP_LISTEN_RTP, step.port,
                                 step.object, &error)) {
            mf_peer_print("peer error line " + std::to_string(step.line) + ": " + error);
            *code = 1;
            return false;
        }
        return true;
    case MF_PEER_STEP_SEND_RTP:
        mf_peer_link_route_rtp(s.link, {step.any_object, step.object, step.port});
        return true;
    case MF_PEER_STEP_SEND_CONTROL:
        mf_peer_link_route_control(s.link, step.port);
        return true;
    case MF_PEER_STEP_MESSAGE:
        mf_peer_note_object(step);
        mf_control(s.instance.load(), step.object, step.text.c_str(), unsigned(step.text.size()),
                   step.has_data ? step.data.data() : nullptr, unsigned(step.data.size()), nullptr);
        return true;
    case MF_PEER_STEP_SLEEP:
        std::this_thread::sleep_for(std::chrono::milliseconds(step.milliseconds));
        return true;
    case MF_PEER_STEP_WAIT_FOR:
        if (!mf_peer_wait_for(step)) {
            mf_peer_print("peer timeout line " + std::to_string(step.line) + ": " +
                          mf_peer_status_kind_word(step.status_kind) + " " +
                          mf_peer_escape(step.text.data(), step.text.size()));
            *code = 2;
            return false;
        }
        mf_peer_print("peer reached line " + std::to_string(step.line));
        return true;
    case MF_PEER_STEP_WAIT_INPUT:
        if (!mf_peer_wait_input(step)) {
            mf_peer_print("peer timeout line " + std::to_string(step.line) + ": input " +
                          step.text);
            *code = 2;
            return false;
        }
        return true;
    case MF_PEER_STEP_EXIT:
        *code = step.exit_code;
        return false;
    }
    return true;
}

} // namespace

bool mf_peer_parse_command_line(int argc, const char* const* argv, mf_peer_options* options,
                                std::string* error)
{
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        if ((arg == "--set" || arg == "--workers" || arg == "--debug-folder") && i + 1 == argc) {
            *error = arg + " needs a value";
            return false;
        }
        if (arg == "--set") {
            std::string pair = argv[++i];
            size_t equals = pair.find('=');
            if (equals == std::string::npos || equals == 0) {
                *error = "--set needs NAME=VALUE, not " + pair;
                return false;
            }
            options->variables[pair.substr(0, equals)] = pair.substr(equals + 1);
        } else if (arg == "--debug-folder") {
            options->debug_folder = argv[++i];
        } else if (arg == "--workers") {
            char* end = nullptr;
            long n = strtol(argv[++i], &end, 10);
            if (*end != 0 || n < 1 || n > 64) {
                *error = "--workers needs a count from 1 to 64";
                return false;
            }
            options->workers = int(n);
        } else if (arg == "--slave") {
            options->role = MF_PEER_ROLE_SLAVE;
        } else if (!arg.empty() && arg[0] == '-') {
            *error = "unknown option " + arg;
            return false;
        } else if (options->script_path.empty()) {
            options->script_path = arg;
        } else {
            *error = "one script only";
            return false;
        }
    }
    if (options->script_path.empty()) {
        *error =
            "usage: mf_peer [--set NAME=VALUE]... [--workers N] [--debug-folder DIR] [--slave] "
            "SCRIPT";
        return false;
    }
    return true;
}

int mf_peer_run(const mf_peer_options& options, const mf_peer_script& script)
{
    mf_peer_state& s = mf_peer_global();
    if (!mf_peer_start_instance(options)) {
        mf_peer_print("peer error the instance did not start");
        return 3;
    }
    char ready[64];
    snprintf(ready, sizeof ready, "peer ready instance %llu",
             (unsigned long long)s.instance.load());
    mf_peer_print(ready);
    int code = 0;
    for (const mf_peer_step& step : script.steps) {
        if (!mf_peer_step_run(step, &code)) {
            break;
        }
        if (s.fired.load()) {
            code = 3;
            break;
        }
    }
    std::ostringstream summary;
    summary << "peer summary rtp_sent " << s.link->rtp_sent.load() << " rtp_received "
            << s.link->rtp_received.load() << " rtp_unrouted " << s.link->rtp_unrouted.load()
            << " control_sent " << s.link->control_sent.load() << " control_received "
            << s.link->control_received.load() << " exit " << code;
    mf_peer_print(summary.str());
    return code;
}

int mf_peer_main(int argc, const char* const* argv)
{
    mf_peer_options options;
    std::string error;
    if (!mf_peer_parse_command_line(argc, argv, &options, &error)) {
        fprintf(stderr, "mf_peer: %s\n", error.c_str());
        return 1;
    }
    std::ifstream in(options.script_path);
    if (!in) {
        fprintf(stderr, "mf_peer: cannot read %s\n", options.script_path.c_str());
        return 1;
    }
    std::stringstream text;
    text << in.rdbuf();
    mf_peer_script script;
    if (!mf_peer_parse_script(text.str(), options.variables, &script, &error)) {
        fprintf(stderr, "mf_peer: %s: %s\n", options.script_path.c_str(), error.c_str());
        return 1;
    }
    return mf_peer_run(options, script);
}
