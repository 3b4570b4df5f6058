// The control-message grammar through a test receiver and the global receiver, and the global
// messages carried out on a bare instance.
#include "media/media_common/rtp/rtp_to_pcap.h"
#include "media/media_common/zv_media_util/media_memory.h"
#include "media/media_framework/mf_blob.h"
#include "media/media_framework/mf_control.h"
#include "media/media_framework/mf_objects.h"
#include "media/media_framework/mf_sync.h"
#include "tests/media/media_framework/mf_test_support.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace mftest;

namespace {

struct ProbeRecord
{
    const char* title;
    uint64_t handle;
    uint64_t handles[16];
    uint32_t handles_count;
    uint32_t width;
    uint32_t ssrc;
    uint16_t producer_index;
    int8_t level;
    uint8_t mode;
    uint8_t enabled;
    uint8_t fast;
    uint8_t width_present;
};

const char* const probe_modes[] = {"low", "mid", "high"};
const mf_param_desc_t probe_configure_params[] = {
    mf_param("width", MF_FORM_U32, offsetof(ProbeRecord, width),
             offsetof(ProbeRecord, width_present), 7),
    mf_param("producer_index", MF_FORM_U16, offsetof(ProbeRecord, producer_index)),
    mf_param("handle", MF_FORM_U64, offsetof(ProbeRecord, handle)),
    mf_param("ssrc", MF_FORM_X32, offsetof(ProbeRecord, ssrc)),
    mf_param("level", MF_FORM_S8, offsetof(ProbeRecord, level)),
    mf_param_list("handles", offsetof(ProbeRecord, handles), 16,
                  offsetof(ProbeRecord, handles_count)),
    mf_param_words("mode", probe_modes, 3, offsetof(ProbeRecord, mode)),
    mf_param_words("enabled", mf_words_yes_no, 2, offsetof(ProbeRecord, enabled)),
    mf_param("fast", MF_FORM_FLAG, offsetof(ProbeRecord, fast)),
};
const mf_message_desc_t probe_messages[] = {
    {"title", MF_FIRST_LINE_TEXT, offsetof(ProbeRecord, title), 0, nullptr, 0},
    {"configure", MF_FIRST_LINE_NONE, 0, 0, probe_configure_params,
     uint16_t(sizeof probe_configure_params / sizeof probe_configure_params[0])},
};
const mf_receiver_desc_t probe_receiver = {"probe", probe_messages, 2, sizeof(ProbeRecord)};

std::vector<std::string> errors()
{
    std::vector<std::string> out;
    for (auto& line : status_lines(MF_STATUS_ERROR)) {
        out.push_back(line.text);
    }
    return out;
}

unsigned parse(mf_global_context_t* mf, const std::string& text, ProbeRecord* record,
               bool quiet = false)
{
    std::vector<char> copy(text.begin(), text.end());
    copy.push_back(0);
    static std::vector<std::vector<char>> kept; // the record's text points into the copy
    kept.push_back(copy);
    return mf_parse_message(&probe_receiver, mf, 9, record, kept.back().data(),
                            unsigned(text.size()), quiet);
}

mf_global_context_t* instance()
{
    return control_instance();
}

void global(mf_global_context_t* mf, const std::string& text, const std::string& attachment = "")
{
    send_global(mf, text, attachment);
}

} // namespace

TEST(MfControlGrammar, ValueFormsAndEdgeCases)
{
    mf_global_context_t* mf = instance();
    struct Case
    {
        const char* text;
        std::function<void(const ProbeRecord&)> check;
        std::vector<std::string> errors;
    };
    const Case cases[] = {
        {"configure\nwidth 640 480", [](const ProbeRecord& r) { EXPECT_EQ(640u, r.width); }, {}},
        {"configure\nwidth",
         [](const ProbeRecord& r) {
             EXPECT_EQ(7u, r.width); // initial value kept
             EXPECT_EQ(1, r.width_present);
         },
         {}},
        {"configure\nwidth  640", [](const ProbeRecord& r) { EXPECT_EQ(0u, r.width); }, {}},
        {"configure\nproducer_index 70000",
         [](const ProbeRecord& r) { EXPECT_EQ(0, r.producer_index); },
         {"Unable to parse 70000 for parameter configure.producer_index"}},
        {"configure\nssrc 0x1f",
         [](const ProbeRecord& r) { EXPECT_EQ(0u, r.ssrc); },
         {"Unable to parse 0x1f for parameter configure.ssrc"}},
        {"configure\nssrc DeadBeef",
         [](const ProbeRecord& r) { EXPECT_EQ(0xdeadbeefu, r.ssrc); },
         {}},
        {"configure\nhandle 12x4",
         [](const ProbeRecord& r) { EXPECT_EQ(12u, r.handle); },
         {"Unable to parse 12x4 for parameter configure.handle"}},
        {"configure\nlevel -128\n\nlevel 128",
         [](const ProbeRecord& r) { EXPECT_EQ(-128, r.level); },
         {"Unable to parse 128 for parameter configure.level"}},
        {"configure\nhandles 1 2 3",
         [](const ProbeRecord& r) {
             ASSERT_EQ(3u, r.handles_count);
             EXPECT_EQ(3u, r.handles[2]);
         },
         {}},
        {"configure\nhandles 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20",
         [](const ProbeRecord& r) {
             EXPECT_EQ(16u, r.handles_count);
             EXPECT_EQ(16u, r.handles[15]);
         },
         {}},
        {"configure\nenabled yes\nmode high",
         [](const ProbeRecord& r) {
             EXPECT_EQ(1, r.enabled);
             EXPECT_EQ(3, r.mode);
         },
         {}},
        {"configure\nenabled no\nmode loud",
         [](const ProbeRecord& r) {
             EXPECT_EQ(2, r.enabled);
             EXPECT_EQ(4, r.mode); // an unknown word is the set's size + 1
         },
         {}},
        {"configure\nenabled maybe\nfast",
         [](const ProbeRecord& r) {
             EXPECT_EQ(3, r.enabled);
             EXPECT_EQ(1, r.fast);
             EXPECT_EQ(0, r.mode);
         },
         {}},
        {"configure\nbogus 1\nwidth 5",
         [](const ProbeRecord& r) { EXPECT_EQ(5u, r.width); },
         {"Unrecognised parameter bogus in configure to probe."}},
        {"configure\nwidth 5\0width 6", [](const ProbeRecord& r) { EXPECT_EQ(5u, r.width); }, {}},
        {"title A long title\nwidth 3",
         [](const ProbeRecord& r) { EXPECT_STREQ("A long title", r.title); },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        clear_recording();
        ProbeRecord record;
        EXPECT_NE(0u, parse(mf, c.text, &record));
        c.check(record);
        EXPECT_EQ(c.errors, errors());
    }
}

TEST(MfControlGrammar, UnrecognisedMessagesAndTheQuietVariant)
{
    mf_global_context_t* mf = instance();
    clear_recording();
    ProbeRecord record;
    EXPECT_EQ(0u, parse(mf, "configure\r\nwidth 5\r\n", &record));
    EXPECT_EQ(std::vector<std::string>{"Unrecognised message configure\r to probe."}, errors());
    clear_recording();
    EXPECT_EQ(0u, parse(mf, "resize\nwidth 5", &record, true));
    EXPECT_EQ(2u, parse(mf, "configure\nbogus 1\nwidth 12x", &record, true));
    EXPECT_EQ(7u, record.width); // a 32-bit field keeps its initial value
    EXPECT_TRUE(errors().empty());
    // The global receiver: its names and errors.
    global(mf, "destroy\nhandle x");
    global(mf, "frobnicate");
    EXPECT_EQ((std::vector<std::string>{"Unable to parse x for parameter destroy.handle",
                                        "Destroy of unknown object handle 0 ignored.",
                                        "Unrecognised message frobnicate to global.",
                                        "Unknown global message."}),
              errors());
}

TEST(MfGlobalMessages, CreateNamesThrottleAndHandleChecking)
{
    mf_global_context_t* mf = instance();
    register_test_kinds();
    clear_recording();
    global(mf, "create counter\nhandle 42");
    global(mf, "create counter Speaker view\nhandle 43\npriority -2\nmin_throttle_level 1");
    mf_object_t* a = mf_find_object(mf, 42);
    mf_object_t* b = mf_find_object(mf, 43);
    ASSERT_NE(nullptr, a);
    ASSERT_NE(nullptr, b);
    EXPECT_STREQ("counter_2a", a->name);
    EXPECT_EQ(6, a->max_throttle_level);
    EXPECT_STREQ("Speaker view", b->name);
    EXPECT_EQ(-2, b->throttle_priority);
    EXPECT_EQ(1, b->min_throttle_level);
    run_all_entries(mf);
    mf_run_entry(mf, &mf->workers[0], b, 43, 2);
    EXPECT_EQ(1, b->current_throttle_level); // 2 - 2, raised to its minimum
    mf_run_entry(mf, &mf->workers[0], b, 43, 5);
    EXPECT_EQ(3, b->current_throttle_level);

    // Handle checking: mismatches are reported and ignored.
    global(mf, "object_handle_checking\nmask ff00\nbits 0100");
    global(mf, "create counter\nhandle 44");
    EXPECT_EQ(nullptr, mf_find_object(mf, 44));
    global(mf, "create counter\nhandle 258");
    EXPECT_NE(nullptr, mf_find_object(mf, 258));
    global(mf, "object_handle_checking");
    EXPECT_EQ(0u, mf->handle_check_mask);
    auto lines = errors();
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ("mf create handle check failed 44 65280 256", lines[0]);

    global(mf, "destroy\nhandle 258");
    global(mf, "destroy\nhandle 258"); // its destruction is under way: reported once, ignored
    run_all_entries(mf);
    EXPECT_EQ(nullptr, mf_find_object(mf, 258));
    global(mf, "destroy\nhandle 999");
    EXPECT_EQ(2u, status_lines_starting(MF_STATUS_ERROR, "Destroy of unknown").size());
}

TEST(MfGlobalMessages, SwitchesBlobsActivityAndKeyValueRestore)
{
    mf_global_context_t* mf = instance();
    clear_recording();
    debug_new_rtp_write_pcap = true;
    global(mf, "recording");
    EXPECT_FALSE(debug_new_rtp_write_pcap);
    global(mf, "recording\nenabled yes");
    EXPECT_TRUE(debug_new_rtp_write_pcap);
    global(mf, "recording\nenabled on");
    EXPECT_FALSE(debug_new_rtp_write_pcap);

    global(mf, "extra_debug\nsynchronize_debug on");
    EXPECT_TRUE(mf->synchronize_debug);
    global(mf, "extra_debug");
    EXPECT_TRUE(mf->synchronize_debug);
    global(mf, "extra_debug\nsynchronize_debug off");
    EXPECT_FALSE(mf->synchronize_debug);

    global(mf, "key_value_restore\nanything here");
    global(mf, "set_activity\nstate dozing");
    global(mf, "recording_filename ../../etc/x");
    EXPECT_EQ((std::vector<std::string>{"Unknown global message.",
                                        "set_activity without a known state ignored.",
                                        "Recording file name refused: a plain name in the debug "
                                        "folder is needed."}),
              errors());

    clear_recording();
    global(mf, "blob_download\nhandle 7001");
    global(mf, "blob_upload\nhandle 7001\nformat audio_wav");
    EXPECT_EQ(std::vector<std::string>{"Mf blob upload with no data"}, errors());
    global(mf, "blob_upload\nhandle 7001\nformat other", "raw bytes");
    global(mf, "blob_download\nhandle 7001");
    {
        std::lock_guard<std::mutex> hold(recording().lock);
        ASSERT_EQ(1u, recording().data.size());
        EXPECT_EQ("Blob 1b59", recording().data[0].channel);
        EXPECT_EQ(0u, recording().data[0].object);
        EXPECT_EQ("raw bytes",
                  std::string(recording().data[0].bytes.begin(), recording().data[0].bytes.end()));
    }
    global(mf, "blob_copy\nsource_handle 7001\ndest_handle 7002");
    global(mf, "blob_destroy\nhandle 7001");
    EXPECT_NE(nullptr, mf_blob_lookup_original(7002));
    global(mf, "blob_destroy\nhandle 7002");
    EXPECT_EQ(nullptr, mf_blob_lookup(7001));

    // image_argb and audio_pcm16 need their sizes.
    clear_recording();
    std::string pixels(2 * 2 * 4, '\x7f');
    global(mf, "blob_upload\nhandle 7003\nformat image_argb\nimage_width 2", pixels);
    global(mf, "blob_upload\nhandle 7003\nformat audio_pcm16", pixels);
    EXPECT_EQ(nullptr, mf_blob_lookup(7003));
    EXPECT_EQ(2u, errors().size());
    global(mf,
           "blob_upload\nhandle 7003\nformat audio_pcm16\naudio_sample_rate 8000\n"
           "audio_num_channels 1",
           pixels);
    ASSERT_NE(nullptr, mf_blob_lookup(7003));
    EXPECT_EQ(8u, mf_blob_lookup(7003)->audio.sample_count);
    EXPECT_EQ(8000u, mf_blob_lookup(7003)->audio.sample_rate);
    global(mf, "blob_destroy\nhandle 7003");
}

TEST(MfGlobalMessages, AnEarlierAsynchronousTargetIsIgnored)
{
    uint64_t handle = started_instance();
    mf_global_context_t* mf = mf_get_global_context(handle);
    uint64_t target = mf->async_target.load() + 1000;
    std::string text = "asynchronous_run\ntarget_time " + std::to_string(target);
    mf_control_internal(handle, 0, text.data(), unsigned(text.size()), nullptr, 0);
    EXPECT_EQ(target, mf->async_target.load());
    text = "asynchronous_run\ntarget_time " + std::to_string(target - 500);
    mf_control_internal(handle, 0, text.data(), unsigned(text.size()), nullptr, 0);
    EXPECT_EQ(target, mf->async_target.load());
    run_instance_for(mf, 1);

    // Object messages to no live object are reported with their text.
    clear_recording();
    mf_control_internal(handle, 0x77, "configure\nx 1", 13, nullptr, 0);
    auto lines = status_lines(MF_STATUS_ERROR);
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ("Unknown Object handle 77 was sent a control message:\nconfigure\nx 1\n",
              lines[0].text);
}
