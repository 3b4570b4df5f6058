// The audio objects' cost on top of their nodes, in the same run: one second of 20 ms frames
// through an audio_encoder object ("opus"), the framework's RTP dispatch, an audio_decoder object
// and an audio_file object writing nowhere, all on one instance; against the same nodes (audio
// encoder over an RTP sender, audio decoder, WAV writer without a file) driven directly. Both
// copy each packet once on the way, as the client's data callback does, and both move the
// simulated media clock by 20 ms a frame. The goal: the objects take at most 1.1 times the
// nodes' time per frame.
#include "media/audio/audio_decoder/audio_decoder.h"
#include "media/audio/audio_encoder/audio_encoder.h"
#include "media/audio/audioframe/audioframe.h"
#include "media/audio/wav_file/zv_wav_file.h"
#include "media/media_common/rtp/rtp.h"
#include "media/media_common/rtp/rtp_packet_builder.h"
#include "media/media_common/rtp/rtp_tx.h"
#include "media/media_framework/kinds/mf_audio_decoder.h"
#include "media/media_framework/kinds/mf_audio_encoder.h"
#include "media/media_framework/kinds/mf_kinds.h"
#include "media/media_framework/mf_objects.h"
#include "media/media_framework/mf_tx_packet_pacing.h"
#include "tests/media/media_framework/mf_test_support.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <ctime>
#include <string>
#include <vector>

namespace {

const int kFrames = 50; // one second
const audio_codec_info kOpus = {"opus", 48000, 48000, 64000, 20, 1, 1, 0, 0, 0, 1};

std::vector<std::vector<uint8_t>> g_wire; // the packets of the current frame

std::vector<audioframe*> speechFrames(audioframe_context* afc)
{
    std::vector<audioframe*> frames;
    std::vector<short> s(960);
    unsigned seed = 1;
    for (int f = 0; f < kFrames; ++f) {
        for (int i = 0; i < 960; ++i) {
            seed = seed * 1103515245u + 12345u;
            double t = double(f * 960 + i) / 48000;
            s[size_t(i)] =
                short(6000 * std::sin(2 * M_PI * 220 * t) + 2000 * std::sin(2 * M_PI * 1870 * t) +
                      int((seed >> 16) & 0x1FF) - 256);
        }
        audioframe* frame = audioframe_create_from_s16(afc, s.data(), 960, 1);
        frame->metadata.sample_rate = 48000;
        frames.push_back(frame);
    }
    return frames;
}

void copyData(uint64_t, uint64_t, const char* channel, uint8_t* data, unsigned length)
{
    if (channel[0] == 'R') {
        g_wire.emplace_back(data, data + length);
    }
}

rtp_output_errorcode copyPacket(void*, rtp_packet* packet)
{
    uint8_t* start = packet->data - packet->used_prefix_bytes;
    g_wire.emplace_back(start, start + packet->length + packet->used_prefix_bytes);
    return RTP_OUTPUT_OK;
}

mf_global_context_t* benchInstance()
{
    static mf_global_context_t* mf = [] {
        mf_load();
        mf_global_context_t* m = mftest::bare_instance();
        m->data_callback = copyData;
        mf_tx_packet_pacing_init(&m->tx_pacing, copyData, m->handle, &m->environment);
        return m;
    }();
    return mf;
}

mf_object_t* makeObject(mf_global_context_t* mf, uint64_t handle, const char* kind,
                        const std::string& message)
{
    mf_object_t* object = mftest::create_object(mf, handle, kind);
    mftest::run_all_entries(mf);
    if (!message.empty()) {
        object->call_table.process_message(mf, object, message.c_str(), unsigned(message.size()),
                                           nullptr);
    }
    return object;
}

double threadCpuUs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
}

// The processor time a frame in microseconds, as a plain figure (the benchmark library's
// inverted rates are seconds and print as such).
benchmark::Counter usPerFrame(const benchmark::State& state, double startUs)
{
    return benchmark::Counter((threadCpuUs() - startUs) / (double(state.iterations()) * kFrames));
}

void BM_AudioObjects(benchmark::State& state)
{
    mf_global_context_t* mf = benchInstance();
    static uint64_t handle = 0x9200;
    handle += 3;
    mf_object_t* enc = makeObject(mf, handle, "audio_encoder", "configure opus\npayload_type 111");
    mf_object_t* dec =
        makeObject(mf, handle + 1, "audio_decoder", "configure opus\npayload_type 111");
    mf_object_t* file = makeObject(mf, handle + 2, "audio_file", "");
    audio_output source;
    audio_output_init(&source, nullptr);
    audio_connect(&source, static_cast<audio_input*>(enc->call_table.audio_get_input(mf, enc, 0)));
    auto* decoded = static_cast<audio_output*>(dec->call_table.audio_get_output(mf, dec, 0));
    audio_connect(decoded,
                  static_cast<audio_input*>(file->call_table.audio_get_input(mf, file, 0)));
    std::vector<audioframe*> frames = speechFrames(mf->afc);
    const double startUs = threadCpuUs();
    for (auto _ : state) {
        for (audioframe* frame : frames) {
            mftest::advance_ms(20);
            g_wire.clear();
            source.add_frame(source.consumer_owner, frame);
            enc->call_table.run(mf, enc);
            for (const auto& w : g_wire) {
                rtp_packet* p =
                    rtp_packet_create_copy(mf->rtp, w.data(), int(w.size()), "b", false);
                dec->call_table.process_rtp(mf, dec, p, dec);
                rtp_packet_destroy(p);
            }
            dec->call_table.run(mf, dec);
        }
    }
    state.counters["us_per_frame"] = usPerFrame(state, startUs);
    audio_disconnect(decoded);
    audio_disconnect(&source);
    audio_output_destroy(&source);
    for (mf_object_t* o : {enc, dec, file}) {
        o->call_table.destroy(mf, o);
    }
    for (audioframe* f : frames) {
        audioframe_destroy(f);
    }
}

void BM_AudioNodes(benchmark::State& state)
{
    mf_global_context_t* mf = benchInstance();
    media_environment* env = &mf->environment;
    rtp_tx* tx = rtp_tx_create(env, "bench");
    rtp_tx_set_output_callback(tx, nullptr, copyPacket);
    rtp_tx_set_is_audio(tx, true);
    rtp_packet_builder* pb = rtp_tx_get_packet_builder(tx);
    rtp_packet_builder_set_payload_type(pb, 111);
    rtp_packet_builder_set_max_size(pb, 512);
    rtp_packet_builder_set_is_audio(pb, true);
    audio_encoder* enc = audio_encoder_create(env, pb, "bench");
    audio_encoder_configure(enc, 111, &kOpus);
    audio_decoder* dec = audio_decoder_create(env, "bench");
    audio_decoder_configure(dec, 111, &kOpus);
    wav_writer* writer = wav_writer_create(nullptr);
    audio_output source;
    audio_output_init(&source, nullptr);
    audio_connect(&source, audio_encoder_get_input(enc));
    audio_connect(audio_decoder_get_output(dec, 0), wav_writer_get_input(writer));
    std::vector<audioframe*> frames = speechFrames(mf->afc);
    const double startUs = threadCpuUs();
    for (auto _ : state) {
        for (audioframe* frame : frames) {
            mftest::advance_ms(20);
            g_wire.clear();
            source.add_frame(source.consumer_owner, frame);
            audio_encoder_process(enc);
            for (const auto& w : g_wire) {
                rtp_packet* p =
                    rtp_packet_create_copy(env->rtp, w.data(), int(w.size()), "b", false);
                audio_decoder_packet_rx(dec, p);
                rtp_packet_destroy(p);
            }
            audio_decoder_process(dec, 0);
        }
    }
    state.counters["us_per_frame"] = usPerFrame(state, startUs);
    audio_disconnect(audio_decoder_get_output(dec, 0));
    audio_disconnect(&source);
    audio_output_destroy(&source);
    wav_writer_destroy(writer);
    audio_decoder_destroy(dec);
    audio_encoder_destroy(enc);
    rtp_tx_destroy(tx);
    for (audioframe* f : frames) {
        audioframe_destroy(f);
    }
}

} // namespace

BENCHMARK(BM_AudioNodes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AudioObjects)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AudioNodes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AudioObjects)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
