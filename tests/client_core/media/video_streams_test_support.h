// What the video and whiteboard stream tests share: a recorder of the texts the streams send
// to framework objects, a source around any framework object, and a video session with a codec
// table of the test's choosing that hands its objects' reports to its streams.
#pragma once

#include "client_core/media/client_core_media_commands.h"
#include "client_core/media/client_core_media_video_streams.h"

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace videotest {

using namespace ClientCore::Media;

// Every text the streams send, by object.
struct Commands
{
    Commands() { setMfCommandObserver(&Commands::observe, this); }
    ~Commands() { setMfCommandObserver(nullptr, nullptr); }
    static void observe(void* user, uint64_t object, const char* text, const uint8_t*, uint32_t)
    {
        Commands* self = static_cast<Commands*>(user);
        std::lock_guard<std::mutex> hold(self->m_lock);
        self->m_sent.emplace_back(object, text);
    }
    std::vector<std::string> to(uint64_t object)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        std::vector<std::string> texts;
        for (auto& sent : m_sent)
            if (sent.first == object)
                texts.push_back(sent.second);
        return texts;
    }
    // Texts to the object that start with the prefix.
    std::vector<std::string> to(uint64_t object, const std::string& prefix)
    {
        std::vector<std::string> texts;
        for (std::string& text : to(object))
            if (text.compare(0, prefix.size(), prefix) == 0)
                texts.push_back(text);
        return texts;
    }
    void clear()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_sent.clear();
    }
    std::mutex m_lock;
    std::vector<std::pair<uint64_t, std::string>> m_sent;
};

struct TestSource : MediaSource
{
    explicit TestSource(const char* kind = "video_compose")
    {
        m_source = createMfObject(getLocalHandle(), kind);
    }
    void mute(bool) override {}
    void start() override { ++m_starts; }
    void stop() override {}
    unsigned m_starts = 0;
};

// The video session as the streams see it, with a codec table of the test's choosing.
struct Owner : VideoStreamOwner, VideoEventHandler
{
    // The status thread, mediaMutex held.
    void handleStatus(uint64_t object, const ObjectState* state) override
    {
        if (m_rx && (object == m_rx->m_decoder || object == m_rx->m_bitmapifier))
            m_rx->handleStatus(object, state);
        if (m_tx && m_tx->ownsObject(object))
            m_tx->handleStatus(object, state);
        if (m_rxData && object == m_rxData->m_decoder) {
            m_rxData->handleStatus(object, state);
            if (state->m_decoder.m_seen)
                m_decryptionFailures += state->m_decoder.m_packetsDroppedDecryptionFailed;
        }
        if (m_txData && m_txData->ownsObject(object)) {
            m_txData->handleStatus(object, state);
            if (state->m_encoder.m_reportTime != 0) {
                m_resends += state->m_encoder.m_rtxPackets;
                m_failedResends += state->m_encoder.m_rtxFailed;
            }
        }
    }
    VideoEventHandler* videoEventHandler() override { return this; }
    MediaSource* videoSource(bool) override { return m_source; }
    void setCameraCallEventHandler(VideoEventHandler* handler) override
    {
        m_cameraHandler = handler;
    }
    void enumerateVideoCodecs(CodecVisitor* visitor) override
    {
        for (const CodecConfiguration& row : m_rows)
            visitor->visit(&row);
    }
    void videoMuteChange(bool) override {}

    std::vector<CodecConfiguration> m_rows = {
        {"H.264", MediaCodec::MEDIA_CODEC_CODEC_H264, 90000, 255, 4000000, 8, true, true},
        {"H.263+", MediaCodec::MEDIA_CODEC_CODEC_H263_1998, 90000, 255, 2000000, 8, false, false},
        {"VP8", MediaCodec::MEDIA_CODEC_CODEC_VP8, 90000, 255, 4000000, 8, true, false},
    };
    MediaSource* m_source = nullptr;
    VideoEventHandler* m_cameraHandler = nullptr;
    RxVideo* m_rx = nullptr;
    TxVideo* m_tx = nullptr;
    // Other streams of the session whose statistics a test reads (the whiteboard's).
    RxMedia* m_rxData = nullptr;
    TxMedia* m_txData = nullptr;
    // Summed over their reports (each counts since the one before).
    uint64_t m_decryptionFailures = 0;
    uint64_t m_resends = 0;
    uint64_t m_failedResends = 0;
};

} // namespace videotest
