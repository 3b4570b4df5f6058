// Control text from another process: arbitrary text and attachment through mf_control_internal,
// as global messages, as object messages to a test kind whose parser table covers every value
// form, and as messages with data blocks to live objects of the built-in kinds (video and audio
// coding objects, mixer, audio file and streamer, video scaler, video file, video display). Each
// input is carried out before the next one; after each input the instance is put back (handle
// checking off, workers awake, objects other than the live ones destroyed), so inputs cannot
// starve later ones.
#include "media/media_common/zv_media_util/media_memory.h"
#include "media/media_framework/kinds/mf_kinds.h"
#include "media/media_framework/mf_control.h"
#include "media/media_framework/mf_debug.h"
#include "media/media_framework/mf_internal.h"
#include "media/media_framework/mf_objects.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

struct FuzzRecord
{
    const char* title;
    const char* extra;
    uint64_t big;
    uint64_t list[16];
    uint32_t list_count;
    uint32_t hex;
    uint16_t index;
    int16_t offset;
    int8_t small;
    uint8_t word;
    uint8_t flag;
    uint8_t byte;
    uint8_t byte_present;
};

const char* const fuzz_words[] = {"alpha", "beta", "gamma"};
const mf_param_desc_t fuzz_params[] = {
    mf_param("big", MF_FORM_U64, offsetof(FuzzRecord, big)),
    mf_param("hex", MF_FORM_X32, offsetof(FuzzRecord, hex)),
    mf_param("index", MF_FORM_U16, offsetof(FuzzRecord, index), -1, 3),
    mf_param("offset", MF_FORM_S16, offsetof(FuzzRecord, offset)),
    mf_param("small", MF_FORM_S8, offsetof(FuzzRecord, small)),
    mf_param("byte", MF_FORM_U8, offsetof(FuzzRecord, byte), offsetof(FuzzRecord, byte_present)),
    mf_param_list("list", offsetof(FuzzRecord, list), 16, offsetof(FuzzRecord, list_count)),
    mf_param_words("word", fuzz_words, 3, offsetof(FuzzRecord, word)),
    mf_param_words("on", mf_words_on_off, 2, offsetof(FuzzRecord, word)),
    mf_param("flag", MF_FORM_FLAG, offsetof(FuzzRecord, flag)),
};
const mf_message_desc_t fuzz_messages[] = {
    {"configure", MF_FIRST_LINE_NONE, 0, 0, fuzz_params, 10},
    {"title", MF_FIRST_LINE_TEXT, offsetof(FuzzRecord, title), 0, fuzz_params, 10},
    {"pair", MF_FIRST_LINE_WORD_AND_TEXT, offsetof(FuzzRecord, title), offsetof(FuzzRecord, extra),
     nullptr, 0},
};
const mf_receiver_desc_t fuzz_receiver = {"fuzz", fuzz_messages, 3, sizeof(FuzzRecord)};

void fuzz_message(mf_global_context_t* mf, mf_object_t* object, const char* text, unsigned length,
                  mf_data_block_t*)
{
    std::string copy(text, length);
    FuzzRecord record;
    unsigned number = mf_parse_message(&fuzz_receiver, mf, object->handle, &record, &copy[0],
                                       length, (length & 1) != 0);
    if (number == 2 && record.title != nullptr && strlen(record.title) > length) {
        __builtin_trap();
    }
    if (record.list_count > 16 && number == 1) {
        __builtin_trap();
    }
}

const mf_object_call_table_t fuzz_kind = {
    "fuzz_kind", 1,       0,       0,       fuzz_message, nullptr, nullptr, nullptr, nullptr,
    nullptr,     nullptr, nullptr, nullptr, nullptr,      nullptr, nullptr, 1};

const uint64_t FUZZ_OBJECT = 0x5eed;
// The live objects an input can address: the test kind first, then built-in kinds.
const struct
{
    uint64_t handle;
    const char* kind;
} fuzz_objects[] = {
    {FUZZ_OBJECT, "fuzz_kind"},    {0x5eee, "video_decoder"},     {0x5eef, "video_encoder"},
    {0x5ee0, "audio_decoder"},     {0x5ee1, "audio_encoder"},     {0x5ee2, "audio_mixer"},
    {0x5ee3, "audio_file"},        {0x5ee4, "audio_streamer"},    {0x5ef0, "video_scaler"},
    {0x5ef1, "video_file"},        {0x5ef2, "video_bitmapifier"}, {0x5ef3, "sync_pipe"},
    {0x5ef4, "video_screen_grab"}, {0x5ef5, "video_display"}};
const unsigned FUZZ_OBJECT_COUNT = sizeof fuzz_objects / sizeof fuzz_objects[0];
std::atomic<uint64_t> g_instance{0};

void status(uint64_t instance, uint64_t, mf_status_t kind, const char*)
{
    if (kind == MF_STATUS_REGISTER) {
        g_instance = instance;
    }
}

void data(uint64_t, uint64_t, const char*, uint8_t*, unsigned) {}

void send(uint64_t instance, uint64_t object, const std::string& text)
{
    mf_control_internal(instance, object, text.data(), unsigned(text.size()), nullptr, 0);
}

uint64_t instance()
{
    static uint64_t handle = [] {
        mf_register_object(&fuzz_kind);
        mf_load();
        // File names in messages (clips, recordings) land in a folder of the run's own.
        char folder[] = "/tmp/mf_control_fuzz.XXXXXX";
        if (mkdtemp(folder) != nullptr) {
            mf_set_debug_file_path((std::string(folder) + "/").c_str(), "Fuzz");
        }
        mf_force_num_threads = 2;
        mf_init(zv_media_get_default_allocator(), status, data, "mf fuzz");
        while (g_instance.load() == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return g_instance.load();
    }();
    return handle;
}

// Waits (up to two seconds) until every object has taken its messages and no worker runs one:
// the process may end after any input, and OpenSSL's clean-up at exit must not meet a worker
// still applying an SRTP key.
void settle(uint64_t handle)
{
    mf_global_context_t* mf = mf_get_global_context(handle);
    for (int waited = 0; waited < 2000; waited++) {
        bool busy = false;
        for (auto& object : mf->objects) {
            int32_t s = object.status.load();
            if (s == MF_OBJECT_FREE) {
                continue;
            }
            busy = busy || object.message_read.load() != object.message_write.load() ||
                   object.run.load() != MF_OBJECT_IDLE;
        }
        if (!busy) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Back to the live objects, handle checking off, workers awake, no open group.
void restore(uint64_t handle)
{
    mf_global_context_t* mf = mf_get_global_context(handle);
    mf->handle_check_mask = 0;
    mf->handle_check_bits = 0;
    if (mf->activity_level.load() != MF_ACTIVITY_RUNNING) {
        mf_set_activity_level(mf, MF_ACTIVITY_RUNNING);
    }
    mf_set_sequential_keepalive_failures_before_exit(0);
    mf_debug_crash_commands_enabled = false;
    bool live[FUZZ_OBJECT_COUNT] = {};
    for (auto& object : mf->objects) {
        int32_t s = object.status.load();
        if (s == MF_OBJECT_FREE || s == MF_OBJECT_DESTROYING) {
            continue;
        }
        unsigned i = 0;
        while (i < FUZZ_OBJECT_COUNT &&
               (object.handle != fuzz_objects[i].handle || live[i] ||
                strcmp(object.call_table.object_type, fuzz_objects[i].kind) != 0)) {
            i++;
        }
        if (i < FUZZ_OBJECT_COUNT) {
            live[i] = true;
            continue;
        }
        send(handle, 0, "destroy\nhandle " + std::to_string(object.handle));
    }
    for (unsigned i = 0; i < FUZZ_OBJECT_COUNT; i++) {
        if (!live[i]) {
            send(handle, 0,
                 std::string("create ") + fuzz_objects[i].kind + "\nhandle " +
                     std::to_string(fuzz_objects[i].handle));
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    if (size < 1 || size > 8192) {
        return 0;
    }
    uint64_t handle = instance();
    restore(handle);
    // First byte: bit 0 sends to a live object, the other bits choose which; the rest splits at
    // the first 0x01 into the text and the attachment.
    bool object = (bytes[0] & 1) != 0;
    uint64_t target = fuzz_objects[unsigned(bytes[0] >> 1) % FUZZ_OBJECT_COUNT].handle;
    const uint8_t* rest = bytes + 1;
    size_t length = size - 1;
    const void* split = memchr(rest, 1, length);
    size_t text_length =
        split != nullptr ? size_t(static_cast<const uint8_t*>(split) - rest) : length;
    std::string text(reinterpret_cast<const char*>(rest), text_length);
    const uint8_t* attachment = split != nullptr ? rest + text_length + 1 : nullptr;
    unsigned attachment_length = split != nullptr ? unsigned(length - text_length - 1) : 0;
    mf_control_internal(handle, object ? target : 0, text.data(), unsigned(text.size()), attachment,
                        attachment_length);
    settle(handle);
    return 0;
}
