// test-labels: threads
// Shared encoder entries reached from encoder nodes and a decoder on several threads at once.
#include "media/audio/audio_decoder/audio_decoder.h"
#include "media/audio/audio_encoder/audio_encoder.h"
#include "media/audio/audio_encoder/audio_shared_encoder.h"
#include "media/audio/audioframe/audioframe.h"
#include "media/media_common/media_environment/media_environment.h"
#include "media/media_common/rtp/rtp.h"
#include "media/media_common/rtp/rtp_packet_builder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace {

const audio_codec_info kSharedOpus = {"opus", 48000, 48000, 64000, 20, 1, 1, 0, 0, 0, 1};

rtp_output_errorcode countPacket(void* context, rtp_packet*)
{
    static_cast<std::atomic<int>*>(context)->fetch_add(1);
    return RTP_OUTPUT_OK;
}

TEST(AudioSharedEncoderThreads, NodesOnSeveralThreadsShareOneEntry)
{
    enable_shared_audio_encoders = true;
    media_environment* env = zv_media_get_default_media_environment();
    const int kNodes = 3;
    const int kFrames = 60;
    const uint32_t streamId = audioframe_allocate_stream_id();
    std::vector<audioframe*> frames;
    std::vector<short> pcm(960);
    for (int f = 0; f < kFrames; ++f) {
        for (int i = 0; i < 960; ++i) {
            pcm[static_cast<size_t>(i)] =
                static_cast<short>(3000 * std::sin(2 * M_PI * 440 * (f * 960 + i) / 48000.0));
        }
        audioframe* frame = audioframe_create_from_s16(nullptr, pcm.data(), 960, 1);
        frame->metadata.sample_rate = 48000;
        frame->metadata.stream_id = streamId;
        frame->metadata.flags |= AUDIOFRAME_METADATA_STREAM_ID_SET;
        // Complete before handing the frame to several threads, as the mixer does.
        audioframe_ensure_metadata_set(frame, AUDIOFRAME_METADATA_ENERGY_SET |
                                                  AUDIOFRAME_METADATA_DURATION_SET);
        frames.push_back(frame);
    }
    std::vector<std::atomic<int>> counts(kNodes);
    std::vector<std::thread> workers;
    for (int n = 0; n < kNodes; ++n) {
        workers.emplace_back([&, n] {
            rtp_packet_builder* pb = rtp_packet_builder_create(env);
            rtp_packet_builder_set_output_callback(pb, &counts[static_cast<size_t>(n)],
                                                   countPacket);
            audio_encoder* enc = audio_encoder_create(env, pb, "threads");
            audio_encoder_configure(enc, 111, &kSharedOpus);
            audio_output source;
            audio_output_init(&source, nullptr);
            audio_connect(&source, audio_encoder_get_input(enc));
            for (audioframe* frame : frames) {
                source.add_frame(source.consumer_owner, frame);
                audio_encoder_process(enc);
            }
            audio_disconnect(&source);
            audio_output_destroy(&source);
            audio_encoder_destroy(enc);
            rtp_packet_builder_destroy(pb);
        });
    }
    // A decoder offering its received bytes to the same kind of entry meanwhile.
    workers.emplace_back([&] {
        std::vector<uint8_t> payload(40, 0x5A);
        payload[0] = 0x78; // an Opus TOC byte
        for (audioframe* frame : frames) {
            shared_encoder_decoder_input(streamId, &kSharedOpus, frame, payload.data(),
                                         static_cast<int>(payload.size()));
        }
    });
    for (std::thread& w : workers) {
        w.join();
    }
    for (int n = 0; n < kNodes; ++n) {
        EXPECT_EQ(counts[static_cast<size_t>(n)].load(), kFrames) << n;
    }
    for (audioframe* frame : frames) {
        audioframe_destroy(frame);
    }
    enable_shared_audio_encoders = false;
}

} // namespace
