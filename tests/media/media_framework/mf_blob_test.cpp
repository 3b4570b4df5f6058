// The blob store: limits, copies and references, WAV images, colliding handles, uploads.
#include "media/media_framework/mf_blob.h"
#include "media/video/videosurface/videosurface.h"
#include "tests/media/media_framework/mf_test_support.h"
#include "tests/support/audio_peer.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace mftest;

namespace {

unsigned slot_of(uint64_t h)
{
    return unsigned((h ^ (h >> 9) ^ (h >> 18) ^ (h >> 27)) & 511);
}

std::string argb_pixels(int stride, int height, uint32_t pixel)
{
    std::string bytes(size_t(stride) * size_t(height) * 4, '\0');
    for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        memcpy(&bytes[i], &pixel, 4);
    }
    return bytes;
}

} // namespace

TEST(MfBlobStore, LimitsOfTheTableAndOfBlobLimit)
{
    control_instance();
    uint32_t failures = mf_get_blob_creation_failures();
    uint8_t byte = 1;
    for (uint64_t h = 1; h <= 512; h++) {
        mf_blob_create(100000 + h, &byte, 1, BLOB_FORMAT_AUDIO_PCM16);
    }
    EXPECT_EQ(512u, mf_get_num_blobs());
    mf_blob_create(100513, &byte, 1, BLOB_FORMAT_AUDIO_PCM16);
    EXPECT_EQ(nullptr, mf_blob_lookup(100513));
    EXPECT_EQ(failures + 1, mf_get_blob_creation_failures());
    for (uint64_t h = 1; h <= 512; h++) {
        EXPECT_NE(nullptr, mf_blob_lookup(100000 + h));
        mf_blob_destroy(100000 + h);
    }
    EXPECT_EQ(0u, mf_get_num_blobs());
    EXPECT_EQ(512u, mf_get_max_blobs());

    blob_limit = 100;
    for (uint64_t h = 1; h <= 101; h++) {
        mf_blob_create(200000 + h, &byte, 1, BLOB_FORMAT_AUDIO_PCM16);
    }
    EXPECT_EQ(100u, mf_get_num_blobs());
    EXPECT_EQ(failures + 2, mf_get_blob_creation_failures());
    for (uint64_t h = 1; h <= 101; h++) {
        mf_blob_destroy(200000 + h);
    }
    blob_limit = MAX_BLOB;
    EXPECT_EQ(0u, mf_get_num_blobs());
}

TEST(MfBlobStore, CopiesReferencesAndDestroyOrder)
{
    control_instance();
    std::string pixels = argb_pixels(4, 4, 0xffffffffu);
    mf_blob_create(300, reinterpret_cast<const uint8_t*>(pixels.data()), uint32_t(pixels.size()),
                   BLOB_FORMAT_IMAGE_ARGB);
    ASSERT_TRUE(mf_blob_set_argb_data(300, 4, 4, 4));
    mf_blob_copy(300, 301);
    mf_blob_copy(301, 302);
    mf_blob_copy(999, 303); // no source: nothing
    EXPECT_EQ(nullptr, mf_blob_lookup(303));
    videosurface* surface = mf_blob_get_videosurface(302);
    ASSERT_NE(nullptr, surface);
    EXPECT_EQ(mf_blob_lookup(300)->image.surf, surface);
    EXPECT_EQ(mf_blob_lookup(300), mf_blob_lookup_original(302));
    videosurface_destroy(surface);

    EXPECT_FALSE(mf_blob_try_reference(304));
    EXPECT_EQ(3u, mf_get_num_blobs());
    EXPECT_TRUE(mf_blob_try_reference(302));
    mf_blob_destroy(302); // the reference just taken

    mf_blob_destroy(300); // the copy keeps it
    ASSERT_NE(nullptr, mf_blob_lookup(300));
    mf_blob_destroy(301); // still held by 302
    EXPECT_NE(nullptr, mf_blob_lookup(301));
    EXPECT_EQ(3u, mf_get_num_blobs());
    mf_blob_destroy(302); // frees the chain
    EXPECT_EQ(nullptr, mf_blob_lookup(300));
    EXPECT_EQ(nullptr, mf_blob_lookup(301));
    EXPECT_EQ(0u, mf_get_num_blobs());

    // A handle in use keeps its blob; the new one (and a copy's reference) goes.
    uint8_t a = 1;
    uint8_t b = 2;
    mf_blob_create(310, &a, 1, BLOB_FORMAT_AUDIO_PCM16);
    mf_blob_create(310, &b, 1, BLOB_FORMAT_AUDIO_PCM16);
    mf_blob_create(311, &b, 1, BLOB_FORMAT_AUDIO_PCM16);
    mf_blob_copy(311, 310);
    EXPECT_EQ(1, mf_blob_lookup(310)->data[0]);
    EXPECT_EQ(1, mf_blob_lookup(311)->reference_count);
    mf_blob_destroy(310);
    mf_blob_destroy(311);
    EXPECT_EQ(0u, mf_get_num_blobs());
}

TEST(MfBlobStore, WavImagesAndCollidingHandles)
{
    control_instance();
    std::vector<int16_t> samples(8000);
    for (size_t i = 0; i < samples.size(); i++) {
        samples[i] = int16_t(i * 7);
    }
    mf_blob_create_wav(400, 16000, samples.data(), 8000);
    mf_blob_create_wav(401, 16000, samples.data(), 0);
    EXPECT_EQ(nullptr, mf_blob_lookup(401));
    mf_blob* wav = mf_blob_lookup(400);
    ASSERT_NE(nullptr, wav);
    ASSERT_EQ(16044u, wav->data_size);
    uint32_t riff = 0;
    uint32_t data = 0;
    memcpy(&riff, wav->data + 4, 4);
    memcpy(&data, wav->data + 40, 4);
    EXPECT_EQ(16036u, riff);
    EXPECT_EQ(16000u, data);
    EXPECT_EQ(8000u, wav->audio.sample_count);
    EXPECT_EQ(16000u, wav->audio.sample_rate);
    EXPECT_EQ(1, wav->audio.channels);
    EXPECT_EQ(7, wav->audio.samples[1]);
    mf_blob_destroy(400);

    // Four handles of one slot: consecutive slots, all found, also after one goes.
    std::vector<uint64_t> handles;
    for (uint64_t h = 5000; handles.size() < 4; h++) {
        if (slot_of(h) == slot_of(5000)) {
            handles.push_back(h);
        }
    }
    uint8_t byte = 0;
    for (uint64_t h : handles) {
        byte++;
        mf_blob_create(h, &byte, 1, BLOB_FORMAT_AUDIO_PCM16);
    }
    mf_blob_destroy(handles[1]);
    EXPECT_EQ(nullptr, mf_blob_lookup(handles[1]));
    EXPECT_EQ(1, mf_blob_lookup(handles[0])->data[0]);
    EXPECT_EQ(3, mf_blob_lookup(handles[2])->data[0]);
    EXPECT_EQ(4, mf_blob_lookup(handles[3])->data[0]);
    byte = 9;
    mf_blob_create(handles[3], &byte, 1, BLOB_FORMAT_AUDIO_PCM16); // in use further on
    EXPECT_EQ(4, mf_blob_lookup(handles[3])->data[0]);
    mf_blob_create(handles[1], &byte, 1, BLOB_FORMAT_AUDIO_PCM16);
    EXPECT_EQ(9, mf_blob_lookup(handles[1])->data[0]);
    for (uint64_t h : handles) {
        mf_blob_destroy(h);
    }
    EXPECT_EQ(0u, mf_get_num_blobs());
}

TEST(MfBlobStore, UploadsOfSoxWavAndArgbStrides)
{
    mf_global_context_t* mf = control_instance();
    zvtest::TempDir dir;
    int status = 0;
    zvtest::runPeer("sox -n -r 22050 -c 1 -b 16 " + dir.file("tone.wav") + " synth 0.1 sine 440",
                    &status);
    ASSERT_EQ(0, status);
    send_global(mf, "blob_upload\nhandle 500\nformat audio_wav",
                zvtest::readFile(dir.file("tone.wav")));
    mf_blob* wav = mf_blob_lookup(500);
    ASSERT_NE(nullptr, wav);
    EXPECT_EQ(22050u, wav->audio.sample_rate);
    EXPECT_EQ(2205u, wav->audio.sample_count);
    mf_blob_destroy(500);
    send_global(mf, "blob_upload\nhandle 501\nformat audio_wav", "RIFF....WAVEjunk");
    ASSERT_NE(nullptr, mf_blob_lookup(501));
    EXPECT_EQ(0u, mf_blob_lookup(501)->audio.sample_count);
    mf_blob_destroy(501);

    struct Case
    {
        int width, height, stride;
        size_t bytes;
        bool surface;
    } cases[] = {
        {4, 4, 4, 64, true},  {4, 4, 8, 128, true}, {4, 4, 3, 64, false}, {4, 4, 8, 64, false},
        {4, 4, 4, 63, false}, {0, 4, 4, 64, false}, {2, 2, 6, 48, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " stride " << c.stride);
        clear_recording();
        // White pixels, black padding: the surface must come from the pixels only.
        std::string bytes = argb_pixels(c.stride, c.height, 0xff000000u);
        bytes.resize(c.bytes, '\0');
        for (int y = 0; y < c.height; y++) {
            for (int x = 0; x < c.width && size_t(y * c.stride + x + 1) * 4 <= bytes.size(); x++) {
                memset(&bytes[size_t(y * c.stride + x) * 4], 0xff, 4);
            }
        }
        send_global(mf,
                    "blob_upload\nhandle 502\nformat image_argb\nimage_width " +
                        std::to_string(c.width) + "\nimage_height " + std::to_string(c.height) +
                        "\nimage_stride " + std::to_string(c.stride),
                    bytes);
        videosurface* surface = mf_blob_get_videosurface(502);
        EXPECT_EQ(c.surface, surface != nullptr);
        EXPECT_EQ(c.surface, status_lines(MF_STATUS_ERROR).empty());
        if (surface != nullptr) {
            EXPECT_EQ(c.width, surface->width);
            EXPECT_GT(surface->y[surface->stride_y * (c.height - 1) + c.width - 1], 200);
            videosurface_destroy(surface);
        }
        mf_blob_destroy(502);
        EXPECT_EQ(0u, mf_get_num_blobs());
    }
}
