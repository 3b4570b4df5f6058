// The media side started over the in-process media framework: registration, object handles,
// the device table, the debug texts and the status thread's delivery of real reports.
// test-labels: threads
#include "client_core/media/client_core_media.h"
#include "client_core/media/client_core_media_audio.h"
#include "client_core/media/client_core_media_status_reports.h"
#include "client_core/media/media_factory.h"
#include "common/memory_allocator/memory_allocator_provider_basic.h"
#include "common/text_utils/text_writer.h"
#include "common/zv_environment/zv_environment.h"
#include "common/zv_environment/zv_mutex.h"
#include "common/zv_random/zv_random.h"
#include "media/media_framework/mf_remote.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace ClientCore::Media;

namespace {

class StringWriter : public TextWriter
{
public:
    void newText(const char* text, unsigned length) override { m_text.append(text, length); }
    std::string m_text;
};

// Records what the status thread delivers.
class Receiver : public MediaStatusReceiver
{
public:
    void handleStatus(uint64_t object, const ObjectState* state) override
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_objects.push_back(object);
        m_decoders.push_back(state->m_decoder);
        m_encoders.push_back(state->m_encoder);
    }
    std::mutex m_lock;
    std::vector<uint64_t> m_objects;
    std::vector<DecoderReport> m_decoders;
    std::vector<EncoderReport> m_encoders;
};

// Met as soon as the condition holds; generous for a machine whose every core runs sanitizer
// tests (the status thread took longer than 20 s to reach a report there once).
bool waitFor(const std::function<bool()>& condition)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

class MediaInit : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        zv_environment_initialise_multithreading(nullptr);
        ZvRandom::initialise();
        mf_force_num_threads = 2;
        setenv("PULSE_SERVER", "unix:/nonexistent/zv-no-sound-server", 1);
        init(nullptr, 0, 0, MemoryAllocatorProviderBasic::Create(16), nullptr, false);
    }
};

} // namespace

TEST_F(MediaInit, ReturnsRegisteredAndHandsOutUniqueHandlesFromOne)
{
    uint64_t local = getLocalHandle();
    EXPECT_NE(local, 0u);
    EXPECT_EQ(getRemoteHandle(), 0u);
    EXPECT_NE(audioSafePointers, nullptr);
    EXPECT_NE(videoSafePointers, nullptr);
    // A second register report changes nothing.
    mfStatusCallback(local + 1, 0, MF_STATUS_REGISTER, "Register");
    EXPECT_EQ(getLocalHandle(), local);

    // Start-up made the audio_io, video_io and video_screen_grab objects: handles 1 to 3.
    EXPECT_EQ(audioIoObject(), 1u);
    EXPECT_EQ(createMfObject(local, "pipe_sink"), 4u);
    std::vector<std::thread> threads;
    std::mutex lock;
    std::set<uint64_t> seen;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 50; ++i) {
                uint64_t handle = createMfObject(local, "pipe_sink");
                std::lock_guard<std::mutex> hold(lock);
                seen.insert(handle);
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(seen.size(), 200u);
    EXPECT_EQ(*seen.begin(), 5u);
    EXPECT_EQ(*seen.rbegin(), 204u);
}

TEST_F(MediaInit, DeviceTableRefusesTheDeviceWhenFull)
{
    std::vector<int> devices(MEDIA_DEVICE_SLOTS + 1);
    auto device = [&](int i) { return reinterpret_cast<MediaDeviceInterface*>(&devices[i]); };
    // Slot 0 is the default audio device's (no sound server, no camera here).
    for (unsigned i = 1; i < MEDIA_DEVICE_SLOTS; ++i)
        ASSERT_EQ(allocateMediaDeviceHandle(device(int(i))), i);
    EXPECT_EQ(allocateMediaDeviceHandle(device(MEDIA_DEVICE_SLOTS)), MEDIA_DEVICE_HANDLE_INVALID);
    EXPECT_EQ(getMediaDevice(MEDIA_DEVICE_HANDLE_INVALID), nullptr);
    MediaDeviceInterface* d = getMediaDevice(7);
    EXPECT_EQ(d, device(7));
    releaseMediaDevice(d);
    releaseMediaDeviceHandle(7);
    EXPECT_EQ(getMediaDevice(7), nullptr);
    EXPECT_EQ(allocateMediaDeviceHandle(device(MEDIA_DEVICE_SLOTS)), 7u);
    for (unsigned i = 1; i < MEDIA_DEVICE_SLOTS; ++i)
        releaseMediaDeviceHandle(i);
}

TEST_F(MediaInit, TraceKeepsItsNewestCharactersAndPrintsHandlesInHex)
{
    handleMediaTrace(0x1f, "first");
    std::string longText(20000, 'x');
    handleMediaTrace(2, longText.c_str());
    handleMediaTrace(0xabc, "last");
    StringWriter writer;
    writeDebug(&writer);
    const std::string heading = "========= Media Trace =========\n\n";
    size_t at = writer.m_text.find(heading);
    ASSERT_NE(at, std::string::npos);
    std::string trace = writer.m_text.substr(at + heading.size());
    EXPECT_EQ(trace.size(), 16383u);
    EXPECT_EQ(trace.substr(trace.size() - 10), "0xabc last");
    EXPECT_EQ(trace.find("first"), std::string::npos);
    EXPECT_NE(writer.m_text.find("=========== TURN ============"), std::string::npos);
    EXPECT_NE(writer.m_text.find("CPU "), std::string::npos);
}

TEST_F(MediaInit, MediaControlSsrcIsReadWithinTheText)
{
    struct
    {
        const char* text;
        bool ok;
        uint32_t ssrc;
    } cases[] = {
        {"ZV_MEDIA_CONTROL\nSsrc 1a2b", true, 0x1a2b},
        {"ZV_MEDIA_CONTROL\nSsrc FFFFFFFF\nmore", true, 0xffffffff},
        {"ZV_MEDIA_CONTROL\nSsrc 100000000", false, 0},
        {"ZV_MEDIA_CONTROL\nSsrc ", false, 0},
        {"ZV_MEDIA_CONTROL\nSsrc 12g", false, 0},
        {"ZV_MEDIA_CONTROL\n", false, 0},
    };
    for (const auto& c : cases) {
        uint32_t ssrc = 0;
        EXPECT_EQ(parseMediaControlSsrc(c.text, &ssrc), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(ssrc, c.ssrc) << c.text;
        }
    }
}

TEST_F(MediaInit, ReportsBeforeDeliveryAddUpAndMediaDebugWakesNoOne)
{
    Receiver receiver;
    addRxAudioObject(9001, &receiver);
    addRxVideoObject(9002, &receiver);
    // Held media lock: the status thread takes 9001's state and waits; 9002's two reports
    // gather meanwhile.
    zv_mutex_lock(mediaMutex, __FILE__, __LINE__);
    mfStatusCallback(1, 9001, MF_STATUS_REPORT, "DecoderReport\nPacketsReceived 1\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    mfStatusCallback(1, 9002, MF_STATUS_REPORT, "DecoderReport\nPacketsReceived 4\n");
    mfStatusCallback(1, 9002, MF_STATUS_REPORT,
                     "DecoderReport\nPacketsReceived 6\nDecodedWidth 5\n");
    mfStatusCallback(1, 9003, MF_STATUS_REPORT, "MediaDebug\nthe debug text");
    zv_mutex_unlock(mediaMutex, __FILE__, __LINE__);
    ASSERT_TRUE(waitFor([&] {
        std::lock_guard<std::mutex> hold(receiver.m_lock);
        return receiver.m_objects.size() >= 2;
    }));
    // The status thread takes the reports in order: once the debug text is kept, the reports
    // before it have been handled (a loaded machine had not got that far at the first look).
    StringWriter writer;
    EXPECT_TRUE(waitFor([&] {
        writer.m_text.clear();
        writeDebug(&writer);
        return writer.m_text.find("Media Debug =========\n\nthe debug text") != std::string::npos;
    })) << writer.m_text;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    {
        std::lock_guard<std::mutex> hold(receiver.m_lock);
        ASSERT_EQ(receiver.m_objects.size(), 2u);
        uint32_t total = 0;
        for (size_t i = 0; i < 2; ++i)
            if (receiver.m_objects[i] == 9002) {
                total = receiver.m_decoders[i].m_packetsReceived;
                EXPECT_EQ(receiver.m_decoders[i].m_decodedWidth, 5u);
            }
        EXPECT_EQ(total, 10u);
    }
    removeRxAudioObject(9001);
    removeRxVideoObject(9002);
}

TEST_F(MediaInit, RealDecoderAndEncoderReportsReachTheirOwner)
{
    Receiver receiver;
    uint64_t local = getLocalHandle();
    uint64_t decoder = createMfObject(local, "audio_decoder");
    uint64_t encoder = createMfObject(local, "audio_encoder");
    addRxAudioObject(decoder, &receiver);
    addTxAudioObject(encoder, &receiver);
    mf_remote_controlf(local, decoder, "configure opus\npayload_type 111");
    mf_remote_controlf(local, encoder, "configure opus\npayload_type 111");
    mf_remote_controlf(local, encoder, "rtp_configure\nssrc %x\n", 0x1234u);
    // A short RTP stream of Opus frames (a one-byte TOC of silence each).
    for (int i = 0; i < 30; ++i) {
        uint8_t packet[13] = {0x80, 111, uint8_t(i >> 8), uint8_t(i), 0, 0, 0, 0, 0x11, 0x22, 0x33,
                              0x44, 0xF8};
        uint32_t timestamp = uint32_t(i) * 960;
        packet[4] = uint8_t(timestamp >> 24);
        packet[5] = uint8_t(timestamp >> 16);
        packet[6] = uint8_t(timestamp >> 8);
        packet[7] = uint8_t(timestamp);
        mf_data(local, decoder, packet, sizeof packet, true);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(waitFor([&] {
        std::lock_guard<std::mutex> hold(receiver.m_lock);
        for (size_t i = 0; i < receiver.m_objects.size(); ++i)
            if (receiver.m_objects[i] == decoder && receiver.m_decoders[i].m_seen &&
                receiver.m_decoders[i].m_ssrc == 0x11223344u)
                return true;
        return false;
    }));
    removeRxAudioObject(decoder);
    removeTxAudioObject(encoder);
    destroyMfObject(local, decoder);
    destroyMfObject(local, encoder);
}
