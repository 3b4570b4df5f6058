#include "tests/support/check_graph_config_fake.h"

#include "media/video/graph/graph.h"

#include <atomic>

namespace {

std::atomic<int> g_calls{0};

} // namespace

void check_graph_config()
{
    ++g_calls;
}

namespace zvtest {

int checkGraphConfigCalls()
{
    return g_calls.load();
}

} // namespace zvtest
