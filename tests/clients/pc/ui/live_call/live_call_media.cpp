// The live-call tests' media side: the real one, started inside a network namespace of the
// program's own (a dummy interface carries the hall's and our candidates), over the sound server
// PULSE_SERVER names when initDesktop() runs.
#include "live_call_fixture.h"

#include "tests/client_core/media/rtp_session_test_network.h"
#include "tests/clients/pc/ui/ui_test_support.h"

namespace livecall {

namespace {
bool g_network = false;
} // namespace

bool network()
{
    return g_network;
}

} // namespace livecall

namespace uitest {

void initDesktopMedia()
{
    static bool tried = false;
    if (tried)
        return;
    tried = true;
    static zvtest::TestNetns namespaceOfProgram;
    zvtest::TestNetns* netns = &namespaceOfProgram;
    const std::string first = rtptest::kFirstAddress;
    if (!netns->ok() || !netns->ip("link set lo up") ||
        !netns->ip("link add d0 type veth peer name d1") ||
        !netns->ip("addr add " + first + "/24 dev d0") || !netns->ip("link set d0 up") ||
        !netns->ip("link set d1 up") || !netns->enter())
        return;
    livecall::g_network = true;
    MemoryAllocator* allocator = MemoryAllocatorProviderBasic::Create(16);
    NetworkSocket::initialise(allocator, nullptr);
    mf_force_num_threads = 2;
    InterfaceStatus status = rtptest::interfaceOf(rtptest::kFirstAddress);
    ClientCore::Media::init(&status, 1, 0, allocator, nullptr, false);
}

} // namespace uitest
