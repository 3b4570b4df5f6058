#include "media/media_framework/kinds/mf_whiteboard_link.h"

#include "media/video/video_connection/video_connection.h"
#include "media/video/videosurface/videosurface.h"
#include "media/video/whiteboard/whiteboard_codec.h"

#include <utility>

bool MfWhiteboardInbox::append(const whiteboard::MessageBundle& bundle, size_t limit)
{
    // The surface may have gone to other consumers too: their models must not share paths.
    whiteboard::MessageBundle copy = whiteboard_bundle_copy(bundle);
    platform_spin_lock(&m_lock);
    bool full = limit != 0 && m_bundles.size() >= limit;
    if (!full) {
        m_bundles.push_back(std::move(copy));
    }
    platform_spin_unlock(&m_lock);
    return !full;
}

std::vector<whiteboard::MessageBundle> MfWhiteboardInbox::take()
{
    std::vector<whiteboard::MessageBundle> out;
    platform_spin_lock(&m_lock);
    out.swap(m_bundles);
    platform_spin_unlock(&m_lock);
    return out;
}

size_t MfWhiteboardInbox::size()
{
    platform_spin_lock(&m_lock);
    size_t n = m_bundles.size();
    platform_spin_unlock(&m_lock);
    return n;
}

void mf_whiteboard_offer_pending(video_output* output,
                                 std::deque<whiteboard::MessageBundle>* pending)
{
    if (output->connected_to == nullptr || pending->empty() || output->push == nullptr) {
        return;
    }
    // A push without a surface asks the consumer how many surfaces it holds.
    if (output->push(output->consumer_context, nullptr) > 1) {
        return;
    }
    while (!pending->empty()) {
        videosurface* surface = whiteboard_surface_create(std::move(pending->front()));
        pending->pop_front();
        if (surface == nullptr) {
            return;
        }
        int queued = output->push(output->consumer_context, surface);
        videosurface_destroy(surface);
        if (queued > 1) {
            return;
        }
    }
}
