// HubActiveState: the call, SIP endpoint and pairing session this user's clients have made
// active, and the mute state of the active call. Lock rule: the setters and readers run on the UI
// thread (the changes themselves arrive through the shared client state); the forget functions,
// which a model calls as it goes, and refreshMuteStatus(false) run with the events mutex held.
#pragma once

namespace ClientCore {
namespace Models {

class Call;
class PairingSession;
class SipEndpoint;

enum MUTE_STATE {
    MUTE_STATE_DISABLED_FOR_ENDPOINT = 0,
    MUTE_STATE_UNMUTED = 1,
    MUTE_STATE_MUTED = 2,
};

class HubActiveState
{
public:
    virtual bool setActiveCall(Call* call) = 0;
    virtual Call* getActiveCall(bool* setByThisClient) const = 0;
    virtual bool setActiveEndpoint(SipEndpoint* endpoint) = 0;
    virtual SipEndpoint* getActiveEndpoint(bool* setByThisClient) const = 0;
    virtual PairingSession* getActivePairingSession() const = 0;
    // A model that goes stops being active, without an event.
    virtual void forgetActiveCall(Call* call) = 0;
    virtual void forgetActiveEndpoint(SipEndpoint* endpoint) = 0;
    virtual void forgetActivePairingSession(PairingSession* session) = 0;

    virtual MUTE_STATE audioMuted() const = 0;
    virtual MUTE_STATE videoMuted() const = 0;
    virtual void muteVideo(bool mute) = 0;
    // With signal: takes the events mutex and queues the changes; without: stores them.
    virtual void refreshMuteStatus(bool signal) = 0;

protected:
    ~HubActiveState() = default;
};

} // namespace Models
} // namespace ClientCore
