// test-labels: threads
// Rendezvous in object queues, connections and configuration groups: step by step on a bare
// instance, and through the global messages on a started instance with eight workers.
#include "media/audio/include/audio_connection.h"
#include "media/media_common/zv_media_util/media_memory.h"
#include "media/media_framework/mf_control.h"
#include "media/media_framework/mf_objects.h"
#include "media/media_framework/mf_sync.h"
#include "media/video/video_connection/video_connection.h"
#include "tests/media/media_framework/mf_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

using namespace mftest;

namespace {

// A kind with two audio outputs, one audio input, one video output and one video input.
struct AvProbe
{
    audio_output outs[2];
    audio_input in;
    video_output vout;
    video_input vin;
    std::atomic<int> messages{0};
    std::atomic<int> runs{0};
    std::atomic<int> before_seen{0};
    std::atomic<uint32_t> first_after{0};
    std::atomic<uint32_t> last_before{0};
    std::atomic<int> video_connected{0}; // notices after connecting, then after disconnecting
    std::atomic<int> video_disconnected{0};
};

std::atomic<uint32_t> g_sequence{0};

AvProbe* probe_of(mf_object_t* object)
{
    return static_cast<AvProbe*>(object->context);
}

void probe_message(mf_global_context_t*, mf_object_t* object, const char* text, unsigned,
                   mf_data_block_t*)
{
    AvProbe* p = probe_of(object);
    uint32_t at = ++g_sequence;
    if (strcmp(text, "before") == 0) {
        p->last_before = at;
    } else if (strcmp(text, "after") == 0 && p->first_after == 0) {
        p->first_after = at;
    }
    p->messages++;
}

void probe_run(mf_global_context_t*, mf_object_t* object)
{
    probe_of(object)->runs++;
}

void probe_video_notice(void* context, int connected, int phase)
{
    if (phase == 1) {
        (connected ? static_cast<AvProbe*>(context)->video_connected
                   : static_cast<AvProbe*>(context)->video_disconnected)++;
    }
}

void probe_create(mf_global_context_t*, mf_object_t* object)
{
    auto* p = new AvProbe;
    for (auto& out : p->outs) {
        audio_output_init(&out, p);
    }
    audio_input_init(&p->in, p);
    video_output_init(&p->vout);
    video_input_init(&p->vin);
    p->vin.notify = probe_video_notice;
    p->vin.notify_context = p;
    object->context = p;
}

void probe_destroy(mf_global_context_t*, mf_object_t* object)
{
    delete probe_of(object);
}

void* probe_audio_output(mf_global_context_t*, mf_object_t* object, uint16_t index)
{
    return index < 2 ? &probe_of(object)->outs[index] : nullptr;
}

void* probe_audio_input(mf_global_context_t*, mf_object_t* object, uint16_t index)
{
    return index == 0 ? &probe_of(object)->in : nullptr;
}

void* probe_video_output(mf_global_context_t*, mf_object_t* object, uint16_t index)
{
    return index == 0 ? &probe_of(object)->vout : nullptr;
}

void* probe_video_input(mf_global_context_t*, mf_object_t* object, uint16_t index)
{
    return index == 0 ? &probe_of(object)->vin : nullptr;
}

const mf_object_call_table_t av_probe_kind = {"av_probe",
                                              1,
                                              1,
                                              0,
                                              probe_message,
                                              nullptr,
                                              nullptr,
                                              probe_run,
                                              nullptr,
                                              nullptr,
                                              probe_create,
                                              probe_destroy,
                                              probe_audio_output,
                                              probe_audio_input,
                                              probe_video_output,
                                              probe_video_input,
                                              1};

void register_probe()
{
    static bool done = mf_register_object(&av_probe_kind);
    (void)done;
}

mf_global_context_t* bare()
{
    register_probe();
    return control_instance();
}

void global(mf_global_context_t* mf, const std::string& text)
{
    send_global(mf, text);
}

mf_object_t* make(mf_global_context_t* mf, uint64_t handle, const char* kind = "av_probe")
{
    global(mf, std::string("create ") + kind + "\nhandle " + std::to_string(handle));
    run_all_entries(mf);
    return mf_find_object(mf, handle);
}

void run(mf_global_context_t* mf, mf_object_t* object)
{
    mf_run_entry(mf, &mf->workers[0], object, object->handle, 0);
}

void post(mf_global_context_t* mf, mf_object_t* object, const char* text)
{
    mf_object_post_message(mf, object, MF_MESSAGE_CONTROL, text, unsigned(strlen(text)), nullptr);
}

int notify_nodes(mf_object_t* producer)
{
    int n = 0;
    for (mf_notify_node_t* node = producer->notify; node != nullptr; node = node->next) {
        n++;
    }
    return n;
}

} // namespace

TEST(MfRendezvous, ThreeObjectsWaitForTheLastArrival)
{
    mf_global_context_t* mf = bare();
    mf_object_t* a = make(mf, 501);
    mf_object_t* b = make(mf, 502);
    mf_object_t* c = make(mf, 503);
    global(mf, "synchronize\nhandles 501 502 503 9999");
    for (mf_object_t* o : {a, b, c}) {
        post(mf, o, "after");
    }
    run(mf, a);
    run(mf, b);
    run(mf, a);
    EXPECT_TRUE(a->synchronizing);
    EXPECT_TRUE(b->synchronizing);
    EXPECT_EQ(0, probe_of(a)->messages + probe_of(b)->messages);
    EXPECT_EQ(2u, a->synchronize_passes.load());
    run(mf, c); // the last arrival passes at once
    EXPECT_EQ(1, probe_of(c)->messages);
    run(mf, a);
    run(mf, b);
    EXPECT_EQ(1, probe_of(a)->messages);
    EXPECT_EQ(1, probe_of(b)->messages);
    EXPECT_FALSE(a->synchronizing || b->synchronizing || c->synchronizing);
    EXPECT_EQ(0u, a->synchronize_passes.load());
}

TEST(MfRendezvous, ConnectionsAudioAndVideo)
{
    mf_global_context_t* mf = bare();
    mf_object_t* p = make(mf, 601);
    mf_object_t* q = make(mf, 602);
    clear_recording();
    global(mf, "connect\nproducer_handle 601\nconsumer_handle 602");
    run(mf, p);
    EXPECT_TRUE(p->synchronizing);
    run(mf, q);
    run(mf, p);
    EXPECT_EQ(&probe_of(q)->in, audio_output_connected_to(&probe_of(p)->outs[0]));
    EXPECT_EQ(&probe_of(q)->vin, probe_of(p)->vout.connected_to);
    EXPECT_EQ(1, probe_of(p)->vout.connect_counter);
    EXPECT_EQ(1, notify_nodes(p));

    // A second connection of the pair through the other audio output adds no notify node; the
    // already connected video output and audio input are reported and left alone.
    global(mf, "connect\nproducer_handle 601\nproducer_index 1\nconsumer_handle 602");
    run_all_entries(mf);
    run(mf, p);
    run(mf, q);
    EXPECT_EQ(1, notify_nodes(p));
    EXPECT_EQ(nullptr, audio_output_connected_to(&probe_of(p)->outs[1]));
    EXPECT_EQ(2u, status_lines(MF_STATUS_ERROR).size());

    // Disconnect: a speculative one of an output the kind does not have stays silent.
    clear_recording();
    global(mf, "disconnect\nproducer_handle 601\nproducer_index 5\nconsumer_handle 602\n"
               "speculative");
    run(mf, p);
    run(mf, q);
    run(mf, p);
    EXPECT_TRUE(status_lines(MF_STATUS_ERROR).empty());
    EXPECT_EQ(0, notify_nodes(p));
    global(mf, "disconnect\nproducer_handle 601\nconsumer_handle 602");
    run(mf, p);
    run(mf, q);
    run(mf, p);
    EXPECT_EQ(nullptr, audio_output_connected_to(&probe_of(p)->outs[0]));
    EXPECT_EQ(nullptr, probe_of(p)->vout.connected_to);
    EXPECT_EQ(1, probe_of(p)->vout.disconnect_counter);
    EXPECT_EQ(2, probe_of(q)->vin.change_counter);
    EXPECT_TRUE(status_lines(MF_STATUS_ERROR).empty());
    // Disconnecting again is reported and ignored; so is a non-speculative missing output.
    global(mf, "disconnect\nproducer_handle 601\nproducer_index 5\nconsumer_handle 602");
    run(mf, p);
    run(mf, q);
    run(mf, p);
    EXPECT_EQ((std::vector<std::string>{"Disconnect sync: no audio output.", "No video output."}),
              [] {
                  std::vector<std::string> texts;
                  for (auto& line : status_lines(MF_STATUS_ERROR)) {
                      texts.push_back(line.text);
                  }
                  return texts;
              }());
    // A connect naming no live object is reported and queues nothing.
    run_all_entries(mf);
    clear_recording();
    global(mf, "connect\nproducer_handle 601\nconsumer_handle 4242");
    EXPECT_EQ(1u, status_lines(MF_STATUS_ERROR).size());
    EXPECT_EQ(0, run_all_entries(mf));
}

TEST(MfRendezvous, ConnectToItselfGoesToThatObjectOnly)
{
    mf_global_context_t* mf = bare();
    mf_object_t* s = make(mf, 701);
    global(mf, "connect\nproducer_handle 701\nproducer_index 1\nconsumer_handle 701");
    run(mf, s); // the only participant carries it out on arrival
    EXPECT_FALSE(s->synchronizing);
    EXPECT_EQ(&probe_of(s)->in, audio_output_connected_to(&probe_of(s)->outs[1]));
    EXPECT_EQ(1, notify_nodes(s));
    global(mf, "disconnect\nproducer_handle 701\nproducer_index 1\nconsumer_handle 701");
    run(mf, s);
    EXPECT_EQ(nullptr, audio_output_connected_to(&probe_of(s)->outs[1]));
}

TEST(MfRendezvous, ConfigurationGroupDiscardsRunsUntilItsEnd)
{
    mf_global_context_t* mf = bare();
    mf_object_t* g = make(mf, 801);
    mf_object_t* h = make(mf, 802);
    clear_recording();
    global(mf, "end_configuration");
    global(mf, "start_configuration\nhandles 801 802");
    global(mf, "start_configuration\nhandles 801");
    EXPECT_EQ(2u, status_lines(MF_STATUS_ERROR).size()); // unpaired: reported, ignored
    run_all_entries(mf);
    int runs = probe_of(g)->runs;
    mf_object_post_run(mf, g);
    run_all_entries(mf);
    EXPECT_EQ(runs, probe_of(g)->runs);
    global(mf, "end_configuration");
    run(mf, g);
    EXPECT_TRUE(g->discard_runs == false && g->synchronizing);
    EXPECT_EQ(runs, probe_of(g)->runs); // still at the record
    run(mf, h);
    run(mf, g);
    EXPECT_FALSE(h->discard_runs);
    EXPECT_GT(probe_of(g)->runs, runs);
}

TEST(MfRendezvous, EightWorkersNoLaterMessageBeforeAllArrive)
{
    mf_force_num_threads = 8;
    register_probe();
    uint64_t handle = started_instance();
    mf_global_context_t* mf = mf_get_global_context(handle);
    auto send = [&](uint64_t object, const std::string& text) {
        mf_control_internal(handle, object, text.data(), unsigned(text.size()), nullptr, 0);
    };
    for (int round = 0; round < 20; round++) {
        uint64_t base = 10000 + uint64_t(round) * 10;
        std::vector<uint64_t> handles = {base + 1, base + 2, base + 3};
        for (uint64_t h : handles) {
            send(0, "create av_probe\nhandle " + std::to_string(h));
        }
        ASSERT_TRUE(wait_until([&] {
            for (uint64_t h : handles) {
                mf_object_t* o = mf_find_object(mf, h);
                if (o == nullptr || o->status.load() != MF_OBJECT_NORMAL) {
                    return false;
                }
            }
            return true;
        }));
        for (uint64_t h : handles) {
            for (int i = 0; i < 3; i++) {
                send(h, "before");
            }
        }
        send(0, "synchronize\nhandles " + std::to_string(handles[0]) + " " +
                    std::to_string(handles[1]) + " " + std::to_string(handles[2]));
        for (uint64_t h : handles) {
            send(h, "after");
        }
        std::vector<AvProbe*> probes;
        for (uint64_t h : handles) {
            probes.push_back(probe_of(mf_find_object(mf, h)));
        }
        ASSERT_TRUE(wait_until(
            [&] {
                run_instance_for(mf, 5);
                for (AvProbe* p : probes) {
                    if (p->messages.load() != 4) {
                        return false;
                    }
                }
                return true;
            },
            10000));
        uint32_t last_before = 0;
        for (AvProbe* p : probes) {
            last_before = std::max(last_before, p->last_before.load());
        }
        for (AvProbe* p : probes) {
            EXPECT_GT(p->first_after.load(), last_before);
        }
        for (uint64_t h : handles) {
            send(0, "destroy\nhandle " + std::to_string(h));
        }
    }
    // Connect and disconnect through the workers; the consumer's notices say when.
    send(0, "create av_probe\nhandle 20001");
    send(0, "create av_probe\nhandle 20002");
    ASSERT_TRUE(wait_until([&] {
        mf_object_t* o = mf_find_object(mf, 20002);
        return o != nullptr && o->status.load() == MF_OBJECT_NORMAL;
    }));
    AvProbe* consumer = probe_of(mf_find_object(mf, 20002));
    send(0, "connect\nproducer_handle 20001\nconsumer_handle 20002");
    EXPECT_TRUE(wait_until([&] { return consumer->video_connected.load() == 1; }));
    send(0, "disconnect\nproducer_handle 20001\nconsumer_handle 20002");
    EXPECT_TRUE(wait_until([&] { return consumer->video_disconnected.load() == 1; }));
}
