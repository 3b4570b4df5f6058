#include "client_core/media/media_stand_in.h"

#include <atomic>

namespace ClientCore {
namespace Media {

namespace {
std::atomic<MediaStandIn*> g_standIn{nullptr};
} // namespace

void setMediaStandIn(MediaStandIn* standIn)
{
    g_standIn = standIn;
}

MediaStandIn* mediaStandIn()
{
    return g_standIn.load(std::memory_order_relaxed);
}

} // namespace Media
} // namespace ClientCore
