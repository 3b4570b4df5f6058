#include "clients/pc/ui/shell/notices.h"

namespace PcClient {
namespace Ui {

NOTICE_DISPLAY noticeBurstStep(NoticeBurst* burst, uint64_t now)
{
    const bool first = burst->count == 0;
    const uint64_t gap = now >= burst->lastTime ? now - burst->lastTime : 0;
    burst->lastTime = now;
    if (first || gap >= kNoticeBurstMilliseconds) {
        burst->count = 1;
        return NOTICE_DISPLAY_OWN;
    }
    if (burst->count < 3)
        ++burst->count;
    return burst->count == 2 ? NOTICE_DISPLAY_SUMMARY : NOTICE_DISPLAY_NONE;
}

bool messageSoundDue(int64_t timestamp, int64_t previous)
{
    return timestamp - previous > kMessageSoundQuietSeconds;
}

} // namespace Ui
} // namespace PcClient
