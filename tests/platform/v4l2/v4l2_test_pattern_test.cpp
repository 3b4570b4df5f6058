// The test-pattern camera behind the capture operations table: listing, the driver calls a
// camera makes, one stream owner at a time, and unplugging while open.
#include "platform/v4l2/v4l2_device.h"
#include "platform/v4l2/v4l2_test_pattern.h"

#include <linux/videodev2.h>

#include <fcntl.h>
#include <sys/mman.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace {

TEST(V4l2TestPattern, AnswersLikeADriverAndGoesAwayCleanly)
{
    v4l2_test_pattern_config config;
    v4l2_test_pattern_default_config(&config, "Pattern", V4L2_TEST_PATTERN_KIND_BARS);
    std::string path = v4l2_test_pattern_add(&config);
    ASSERT_TRUE(v4l2_test_pattern_is_device(path.c_str()));

    // Listed only when asked for.
    v4l2_device_info info[4];
    int without = v4l2_list_devices(info, 4, false);
    ASSERT_EQ(without + 1, v4l2_list_devices(info, 4, true));
    EXPECT_EQ(path, info[without].path);
    EXPECT_STREQ("Pattern", info[without].card);

    const v4l2_ops* ops = v4l2_ops_for_path(path.c_str());
    ASSERT_NE(v4l2_system_ops(), ops);
    int fd = ops->open(path.c_str(), O_RDWR | O_NONBLOCK);
    int other = ops->open(path.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    ASSERT_GE(other, 0);

    struct Query
    {
        const char* title;
        uint32_t fourcc;
        uint32_t index;
        int expected; // 0 or an errno
    };
    const Query sizes[] = {{"NV12 first size", V4L2_PIX_FMT_NV12, 0, 0},
                           {"YUYV last size", V4L2_PIX_FMT_YUYV, 3, 0},
                           {"past the end", V4L2_PIX_FMT_NV12, 4, EINVAL},
                           {"unknown format", V4L2_PIX_FMT_MJPEG, 0, EINVAL}};
    for (const Query& q : sizes) {
        SCOPED_TRACE(q.title);
        v4l2_frmsizeenum fs{};
        fs.index = q.index;
        fs.pixel_format = q.fourcc;
        int r = ops->ioctl(fd, VIDIOC_ENUM_FRAMESIZES, &fs);
        EXPECT_EQ(q.expected == 0 ? 0 : -1, r);
        if (q.expected != 0) {
            EXPECT_EQ(q.expected, errno);
        }
    }
    v4l2_frmivalenum iv{};
    iv.pixel_format = V4L2_PIX_FMT_NV12;
    iv.width = 1280;
    iv.height = 720;
    ASSERT_EQ(0, ops->ioctl(fd, VIDIOC_ENUM_FRAMEINTERVALS, &iv));
    EXPECT_EQ(30u, iv.discrete.denominator);
    EXPECT_EQ(-1, ops->ioctl(fd, VIDIOC_LOG_STATUS, nullptr));
    EXPECT_EQ(ENOTTY, errno);

    // The first descriptor to set a format owns the stream.
    v4l2_format f{};
    f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    f.fmt.pix.pixelformat = V4L2_PIX_FMT_NV12;
    f.fmt.pix.width = 640;
    f.fmt.pix.height = 480;
    ASSERT_EQ(0, ops->ioctl(fd, VIDIOC_S_FMT, &f));
    EXPECT_EQ(640u * 480 * 3 / 2, f.fmt.pix.sizeimage);
    EXPECT_EQ(-1, ops->ioctl(other, VIDIOC_S_FMT, &f));
    EXPECT_EQ(EBUSY, errno);

    v4l2_requestbuffers rb{};
    rb.count = 2;
    rb.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    rb.memory = V4L2_MEMORY_MMAP;
    ASSERT_EQ(0, ops->ioctl(fd, VIDIOC_REQBUFS, &rb));
    v4l2_buffer b{};
    b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    b.memory = V4L2_MEMORY_MMAP;
    b.index = 1;
    ASSERT_EQ(0, ops->ioctl(fd, VIDIOC_QUERYBUF, &b));
    EXPECT_NE(MAP_FAILED, ops->mmap(nullptr, b.length, PROT_READ, MAP_SHARED, fd, b.m.offset));
    EXPECT_EQ(MAP_FAILED, ops->mmap(nullptr, b.length, PROT_READ, MAP_SHARED, other, b.m.offset));
    ASSERT_EQ(0, ops->ioctl(fd, VIDIOC_QBUF, &b));
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    ASSERT_EQ(0, ops->ioctl(fd, VIDIOC_STREAMON, &type));
    pollfd p{fd, POLLIN, 0};
    ASSERT_EQ(1, ops->poll(&p, 1, 1000));
    ASSERT_EQ(0, ops->ioctl(fd, VIDIOC_DQBUF, &b));
    EXPECT_EQ(640u * 480 * 3 / 2, b.bytesused);

    // Unplugged while open: calls fail, closing still works.
    ASSERT_TRUE(v4l2_test_pattern_remove(path.c_str()));
    EXPECT_FALSE(v4l2_test_pattern_remove(path.c_str()));
    EXPECT_EQ(-1, ops->ioctl(fd, VIDIOC_QBUF, &b));
    EXPECT_EQ(ENODEV, errno);
    EXPECT_EQ(1, ops->poll(&p, 1, 0));
    EXPECT_EQ(POLLERR, p.revents);
    EXPECT_EQ(without, v4l2_list_devices(info, 4, true));
    EXPECT_EQ(0, ops->close(fd));
    EXPECT_EQ(0, ops->close(other));
    EXPECT_EQ(-1, ops->close(fd));
}

} // namespace
