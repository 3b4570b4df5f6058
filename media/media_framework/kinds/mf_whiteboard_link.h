// What the whiteboard relay's ports and the whiteboard client share: bundles received from a
// video input (pushed on the producer's worker, taken on the object's own) and bundles waiting
// to leave through a video output, offered only while the consumer keeps up.
#pragma once

#include "common/whiteboard/message.h"
#include "platform/spin_lock/spin_lock.h"

#include <cstddef>
#include <deque>
#include <vector>

struct video_output;

// Received bundles. The push side appends, the run side takes them all; both under the lock.
class MfWhiteboardInbox
{
public:
    MfWhiteboardInbox() { platform_spin_lock_init(&m_lock); }
    // Appends a copy unless limit bundles are waiting (limit 0: no limit); false when full.
    bool append(const whiteboard::MessageBundle& bundle, size_t limit);
    std::vector<whiteboard::MessageBundle> take();
    size_t size();

private:
    PlatformSpinLock m_lock;
    std::vector<whiteboard::MessageBundle> m_bundles;
};

// Offers the oldest pending bundles to the consumer while its queue holds at most one surface:
// each leaves as a whiteboard surface of its own. Nothing happens while the output is free.
void mf_whiteboard_offer_pending(video_output* output,
                                 std::deque<whiteboard::MessageBundle>* pending);
