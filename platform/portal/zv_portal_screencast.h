// Screen sharing through the desktop portal's screen casts (org.freedesktop.portal.ScreenCast on
// the session bus), the way a Wayland desktop lets a program share its screen: the portal's own
// chooser picks a monitor or a window, and the pictures come as a PipeWire stream
// (zv_pipewire_capture.h). Every portal request waits for its answer on a thread of its own.
//
// 1. zv_portal_probe(): asks, on a thread of its own, whether the portal offers screen casts;
//    zv_portal_state() says UNKNOWN until the first answer comes. Asked again while the last
//    answer was an absence or a failed share, so a portal that came since is found.
// 2. zv_portal_share_start(done, user): a session, its source chosen through the portal's
//    chooser, the stream started and its PipeWire remote opened, on the share's thread; done
//    runs there with the outcome. One share at a time: a start ends the share before it. The
//    choice's restore token (zv_portal_set_restore_token, zv_portal_restore_token) is sent with
//    the next start, and dropped when the portal refuses it.
// 3. zv_portal_share_stream: the grabber's copy of the stream's PipeWire remote and node.
// 4. zv_portal_share_stop(id) closes the session (without waiting). When the compositor or the
//    grabber finds the share ended first (zv_portal_share_report_ended), the ended handler runs
//    once, on the thread that found it, saying what was missing when no picture came.
#pragma once

#include "platform/portal/zv_screen_share_backend.h"

#include <stdint.h>

enum ZV_PORTAL_OUTCOME {
    ZV_PORTAL_OUTCOME_STARTED = 0,
    ZV_PORTAL_OUTCOME_CANCELLED, // the user closed the chooser
    ZV_PORTAL_OUTCOME_REFUSED,   // the portal answered with an error
    ZV_PORTAL_OUTCOME_ABSENT,    // no session bus, no portal or no screen casts there
};

// Source types of the portal's chooser.
static const uint32_t ZV_PORTAL_SOURCE_MONITOR = 1;
static const uint32_t ZV_PORTAL_SOURCE_WINDOW = 2;
// The display id of the one source a share menu lists where the portal chooses: no monitor of
// the X server has it, so a grabber that finds no share for it takes the whole X screen.
static const uint32_t ZV_PORTAL_CHOOSER_DISPLAY_ID = 0x7a760001;

typedef void (*ZvPortalDoneFn)(ZV_PORTAL_OUTCOME outcome, void* user);
// missing: NOTHING for a share the desktop ended, else why no picture could come.
typedef void (*ZvPortalEndedFn)(ZV_SCREEN_SHARE_MISSING missing, void* user);

// The stream of a started share. fd: a descriptor of the PipeWire remote, the caller's to
// close.
struct ZvPortalStream
{
    uint32_t share; // the share's id (zv_portal_share_id)
    int fd;
    uint32_t node;
    int width; // as the portal announced it; 0 when it did not
    int height;
    uint32_t sourceType;
};

void zv_portal_probe();
ZV_PORTAL_STATE zv_portal_state();
// What the last answer or share found missing; NOTHING while the portal answers.
ZV_SCREEN_SHARE_MISSING zv_portal_missing();

// Asks the chooser for a monitor or a window, with the cursor beside the pictures where the
// portal can send it so, else drawn into them. Returns at once.
void zv_portal_share_start(ZvPortalDoneFn done, void* user);
// The id of the started share that has not ended (ids rise from 1), 0 without one.
uint32_t zv_portal_share_id();
// False without an active share.
bool zv_portal_share_stream(ZvPortalStream* out);
// Ends the share of that id; nothing when another one is current.
void zv_portal_share_stop(uint32_t share);

// The handler of a share that the desktop ended (a closed session, a stopped stream); one for
// the process, null to remove it.
void zv_portal_set_ended_handler(ZvPortalEndedFn ended, void* user);
// The share of that id ended (missing as for the ended handler); nothing for another one. A
// share whose cast gave no picture leaves the portal REFUSED.
void zv_portal_share_report_ended(uint32_t share, ZV_SCREEN_SHARE_MISSING missing);
// A grab of the X server's screen, shared where no portal answered, cannot read it: the ended
// handler runs with ZV_SCREEN_SHARE_MISSING_X_SCREEN.
void zv_portal_report_x_screen_unreadable();

// The restore token of the last choice, empty without one. A token is no secret: it names a
// choice that only this program's connection to the same desktop can use again.
void zv_portal_restore_token(char* out, unsigned size);
// The token a start sends (kept from an earlier run); null or empty for none.
void zv_portal_set_restore_token(const char* token);
