#include "media/media_framework/zv_media_app_init.h"

#include "media/media_common/media_clock/media_clock.h"
#include "media/media_common/media_environment/media_environment.h"
#include "media/media_common/zv_media_util/zv_media_util.h"
#include "tests/support/check_graph_config_fake.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(MediaAppDeathTest, StartUpRunsOnceAndGraphsEveryTime)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            bool before = zv_is_media_app();
            zv_media_app_init(-1);
            zv_media_app_init(0);
            bool ok = !before && zv_is_media_app() && zvtest::checkGraphConfigCalls() == 2 &&
                      media_clock_asynchronous_mode(get_default_media_clock());
            std::exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace
