// Starting and joining calls from the screens: the main window implements CallStarter and shows
// the starting-call screen while a call starts, so the screens that start calls need no more of
// the window than this.
#pragma once

#include <QString>

namespace ClientCore {
namespace Models {
class CallParticipation;
}
} // namespace ClientCore

namespace ZvManagementClientMessages {
struct ConferenceUriLookupResultRequest;
}

namespace PcClient {
namespace Models {
class Call;
struct CallParameters;
} // namespace Models

namespace Ui {

class CallStarter
{
public:
    virtual ~CallStarter() = default;

    // A new call inviting the participations (count of them).
    virtual void startCall(Models::Call* call, const Models::CallParameters& parameters,
                           ClientCore::Models::CallParticipation** participations,
                           unsigned count) = 0;
    // The conference a link's look-up found, at the address uri, with the passcode.
    virtual void
    joinCall(const ZvManagementClientMessages::ConferenceUriLookupResultRequest* result,
             const QString& uri, const QString& passcode,
             const Models::CallParameters& parameters) = 0;
    // presentationOnly: without this computer's audio and video.
    virtual void joinCallLocally(Models::Call* call, bool presentationOnly) = 0;
};

// The main window as the starter of calls; null before it exists.
CallStarter* callStarter();

} // namespace Ui
} // namespace PcClient
