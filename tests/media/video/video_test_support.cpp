#include "tests/media/video/video_test_support.h"

#include "media/media_common/zv_media_util/zv_configfile.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const char* const MEDIA_CONFIG_COMPANY = "VideoTests";

class MediaConfigEnvironment : public testing::Environment
{
public:
    void SetUp() override
    {
        m_dir.reset(new zvtest::TempDir());
        media_set_debug_file_path(videotest::programDebugFolder().c_str());
        media_set_company_name(MEDIA_CONFIG_COMPANY);
        int unused = 0;
        zv_configfile_get_int_parameter("video_tests_fix_the_path", &unused);
    }
    void TearDown() override { m_dir.reset(); }
    ~MediaConfigEnvironment() override
    {
        // A test's forked child that leaves through exit() destroys the environments too: only
        // the process that made the folder removes it.
        if (getpid() != m_owner) {
            (void)m_dir.release();
        }
    }

    std::unique_ptr<zvtest::TempDir> m_dir;
    const pid_t m_owner = getpid();
};

MediaConfigEnvironment* const g_mediaConfig = static_cast<MediaConfigEnvironment*>(
    testing::AddGlobalTestEnvironment(new MediaConfigEnvironment));

} // namespace

namespace videotest {

std::string programDebugFolder()
{
    return g_mediaConfig->m_dir->path() + "/";
}

void writeMediaConfig(const std::string& text)
{
    g_mediaConfig->m_dir->write(std::string(MEDIA_CONFIG_COMPANY) + "config.txt", text);
}

void removeMediaConfig()
{
    std::remove(
        g_mediaConfig->m_dir->file(std::string(MEDIA_CONFIG_COMPANY) + "config.txt").c_str());
}

std::string childOutput(const std::function<void()>& body, bool* killed)
{
    char path[] = "/tmp/video_child_XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) {
        *killed = false;
        return std::string();
    }
    int status = zvtest::runInChild([&] {
        dup2(fd, 1);
        dup2(fd, 2);
        body();
        std::fflush(stdout);
    });
    close(fd);
    std::string out = zvtest::readFile(path);
    unlink(path);
    *killed = status != -1 && WIFSIGNALED(status);
    return out;
}

} // namespace videotest
