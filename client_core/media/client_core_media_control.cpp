// The media debug window's and the main window's commands to the framework instance, in a file
// of their own: a program that records them instead links no other part of the media side.
#include "client_core/media/client_core_media.h"
#include "client_core/media/media_factory.h"
#include "client_core/media/media_stand_in.h"
#include "media/media_framework/mf_remote.h"

#include <cstring>

namespace ClientCore {
namespace Media {

void setActivityState(MEDIA_ACTIVITY_STATE state)
{
    if (MediaStandIn* standIn = mediaStandIn())
        return standIn->setActivityState(state);
    static const char* const k_states[] = {"running", "idle", "sleep"};
    if (unsigned(state) >= 3)
        return;
    mf_remote_controlf(getLocalHandle(), 0, "set_activity\nstate %s\n", k_states[state]);
}

void sendMfDebug(const char* command)
{
    if (MediaStandIn* standIn = mediaStandIn())
        return standIn->sendMfDebug(command);
    mf_remote_control(getLocalHandle(), getLocalHandle(), 0, command, unsigned(strlen(command)));
}

} // namespace Media
} // namespace ClientCore
