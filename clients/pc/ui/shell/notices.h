// The rules behind message notices: when the message sound plays, and how notices that come in
// a burst collapse into one summary notice. Plain functions so the rules are testable on their
// own clock.
#pragma once

#include <cstdint>

namespace PcClient {
namespace Ui {

enum NOTICE_DISPLAY {
    NOTICE_DISPLAY_NONE = 0,
    NOTICE_DISPLAY_OWN = 1,
    NOTICE_DISPLAY_SUMMARY = 2,
};

// Notices closer than this to the previous one continue its burst.
const uint64_t kNoticeBurstMilliseconds = 3000;
// The message sound plays after a quiet time longer than this.
const int64_t kMessageSoundQuietSeconds = 600;

struct NoticeBurst
{
    uint64_t lastTime; // ms of zv_timer_now; 0 before the first notice
    unsigned count;
};

// Records a notice at now: the first of a burst shows itself, the second the summary, the rest
// nothing.
NOTICE_DISPLAY noticeBurstStep(NoticeBurst* burst, uint64_t now);
// previous is 0 when the board or contact had no earlier message.
bool messageSoundDue(int64_t timestamp, int64_t previous);

} // namespace Ui
} // namespace PcClient
