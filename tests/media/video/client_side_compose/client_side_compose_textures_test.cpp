// Textures of the client-side compositor: uploads through the owner, purges, surface swaps and
// the reference count.
#include "media/video/client_side_compose/client_side_compose_textures.h"
#include "tests/media/video/client_side_compose/csc_test_support.h"

#include <gtest/gtest.h>

namespace {

using namespace csctest;

class CscTexturesTest : public ::testing::Test
{
protected:
    void SetUp() override { csc = makeCompositor(&rec, true); }
    void TearDown() override { client_side_compose_destroy(csc); }
    FakeClock clock;
    Recorder rec;
    client_side_compose* csc = nullptr;
};

TEST_F(CscTexturesTest, NullSurfaceGivesNullAndSafeDestroyOfNullKeepsNull)
{
    EXPECT_EQ(nullptr, client_side_compose_texture_create(csc, nullptr, true, false, false, 0));
    client_side_compose_texture* t = nullptr;
    client_side_compose_texture_safe_destroy(&t);
    EXPECT_EQ(nullptr, t);
    EXPECT_EQ(nullptr, client_side_compose_texture_reference(nullptr));
    EXPECT_FALSE(client_side_compose_texture_check_valid_for_use(nullptr, 0));
}

TEST_F(CscTexturesTest, FailedUploadStaysSurfaceOnlyAndIsTriedAgain)
{
    client_side_compose_texture* t = pictureTexture(csc, 64, 32);
    ASSERT_NE(nullptr, t);
    EXPECT_EQ(64, t->width);
    EXPECT_EQ(1, t->aspect_num);
    rec.fail_uploads = true;
    int before = rec.uploads;
    EXPECT_FALSE(client_side_compose_texture_check_valid_for_use(t, 0));
    EXPECT_EQ(CLIENT_SIDE_COMPOSE_TEXTURE_TYPE_SURFACE_ONLY, t->type);
    EXPECT_TRUE(t->dirty);
    rec.fail_uploads = false;
    EXPECT_TRUE(client_side_compose_texture_check_valid_for_use(t, 0));
    EXPECT_EQ(before + 2, rec.uploads);
    EXPECT_FALSE(t->dirty);
    // Uploaded and clean: no further upload.
    EXPECT_TRUE(client_side_compose_texture_check_valid_for_use(t, 0));
    EXPECT_EQ(before + 2, rec.uploads);
    client_side_compose_texture_safe_destroy(&t);
    EXPECT_EQ(nullptr, t);
}

TEST_F(CscTexturesTest, ReplacedSurfaceKeepsGpuObjectsUntilTheNextCheck)
{
    client_side_compose_texture* t = pictureTexture(csc, 64, 32);
    ASSERT_TRUE(client_side_compose_texture_check_valid_for_use(t, 0));
    int uploads = rec.uploads;
    int purges = rec.purges;
    videosurface* other = solidPicture(128, 96, 1, 2, 3);
    client_side_compose_texture_replace_surface(t, other, 2.0f);
    videosurface_destroy(other);
    EXPECT_EQ(purges, rec.purges) << "the swap itself touches no GPU object";
    EXPECT_EQ(CLIENT_SIDE_COMPOSE_TEXTURE_TYPE_OPENGL_YUV420, t->type);
    EXPECT_EQ(1u, t->native_texture_0);
    EXPECT_EQ(128, t->width);
    EXPECT_EQ(96, t->height);
    EXPECT_EQ(2.0f, t->scale);
    EXPECT_TRUE(client_side_compose_texture_check_valid_for_use(t, 0));
    EXPECT_EQ(purges + 1, rec.purges);
    EXPECT_EQ(uploads + 1, rec.uploads);
    client_side_compose_texture_destroy(t);
    EXPECT_EQ(purges + 2, rec.purges) << "the last reference gives back the GPU objects";
}

TEST_F(CscTexturesTest, WrongWantedTypeIsInvalidWithoutUploading)
{
    client_side_compose_texture* t = pictureTexture(csc, 16, 16);
    ASSERT_TRUE(client_side_compose_texture_check_valid_for_use(t, 0));
    ASSERT_EQ(CLIENT_SIDE_COMPOSE_TEXTURE_TYPE_OPENGL_YUV420, t->type);
    int uploads = rec.uploads;
    EXPECT_FALSE(client_side_compose_texture_check_valid_for_use(
        t, CLIENT_SIDE_COMPOSE_TEXTURE_TYPE_OPENGL_RGBA));
    EXPECT_TRUE(client_side_compose_texture_check_valid_for_use(
        t, CLIENT_SIDE_COMPOSE_TEXTURE_TYPE_OPENGL_YUV420));
    EXPECT_EQ(uploads, rec.uploads);
    // A second holder keeps the texture alive past the first destroy.
    client_side_compose_texture* again = client_side_compose_texture_reference(t);
    client_side_compose_texture_destroy(t);
    EXPECT_EQ(2, again->reference_count + 1);
    client_side_compose_texture_destroy(again);
}

TEST_F(CscTexturesTest, PurgeOfSurfaceOnlyTextureCallsNothing)
{
    client_side_compose_texture* t = pictureTexture(csc, 16, 16);
    int purges = rec.purges;
    client_side_compose_texture_purge(t);
    client_side_compose_texture_purge(nullptr);
    EXPECT_EQ(purges, rec.purges);
    client_side_compose_texture_destroy(t);
    EXPECT_EQ(purges, rec.purges);
}

} // namespace
