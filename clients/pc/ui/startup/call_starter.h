// Starting and joining calls from the screens: the main window implements CallStarter, registers
// it while it is built and shows the starting-call screen while a call starts, so the screens that
// start calls need no more of the window than this.
#pragma once

#include <QString>

namespace ClientCore {
namespace Models {
class CallParticipation;
struct ContactMethod;
} // namespace Models
} // namespace ClientCore

namespace ZvManagementClientMessages {
struct ConferenceUriLookupResultRequest;
}

namespace PcClient {
namespace Models {
class Call;
class Contact;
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
    // A call that exists already (an incoming or active one).
    virtual void joinCall(Models::Call* call, const Models::CallParameters& parameters) = 0;
    // presentationOnly: without this computer's audio and video.
    virtual void joinCallLocally(Models::Call* call, bool presentationOnly) = 0;
};

// The main window as the starter of calls, registered by the window (null to unregister); null
// before it exists.
void setCallStarter(CallStarter* starter);
CallStarter* callStarter();

// The same through the window that must exist.
void joinCallLocally(PcClient::Models::Call* call, bool withMedia);
void joinCall(PcClient::Models::Call* call, const PcClient::Models::CallParameters& parameters);
void joinCall(const ZvManagementClientMessages::ConferenceUriLookupResultRequest* result,
              const QString& uri, const QString& passcode,
              const PcClient::Models::CallParameters& parameters);
// A new point-to-point call inviting the contact (by method; null for the contact's best one),
// shown by the main window while it starts.
void startCall(PcClient::Models::Contact* contact, const ClientCore::Models::ContactMethod* method,
               const PcClient::Models::CallParameters& parameters);

} // namespace Ui
} // namespace PcClient
