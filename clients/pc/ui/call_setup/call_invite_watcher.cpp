#include "clients/pc/ui/call_setup/call_invite_watcher.h"

#include "clients/pc/models/call_bridges.h"
#include "clients/pc/models/models_facade.h"
#include "clients/pc/ui/call_setup/call_alert.h"
#include "clients/pc/ui/startup/call_starter.h"
#include "clients/pc/ui/startup/main_window_access.h"

namespace PcClient {
namespace Ui {

using CallState = ClientCore::Models::Call::CALL_STATE;

CallInviteWatcher::CallInviteWatcher(Models::Call* call) : m_call(call)
{
    m_call->reference(this, __FILE__, __LINE__);
    connect(m_call, &Models::Call::signalStateChanged, this, &CallInviteWatcher::callStateChanged);
    connect(m_call, &Models::Call::signalInfoChanged, this, &CallInviteWatcher::callInfoChanged);
}

CallInviteWatcher::~CallInviteWatcher()
{
    m_call->release(this, __FILE__, __LINE__);
}

void CallInviteWatcher::callStateChanged(CallState state, CallState oldState)
{
    if (!getMainWindow())
        return;
    if (guestSession()) {
        Models::CallParameters parameters;
        parameters.m_endpoint = Models::getActiveEndpoint(nullptr);
        parameters.m_presentationOnly = false;
        joinCall(m_call, parameters);
        return;
    }
    // Only a call coming to ringing from a state before it (not one put on hold or ended).
    if (state == ClientCore::Models::Call::CALL_STATE_INVITED &&
        oldState <= ClientCore::Models::Call::CALL_STATE_INVITED && m_call->shouldAlertUser() &&
        m_call != Models::getActiveCall(nullptr))
        callAlertBox()->addCall(m_call);
}

void CallInviteWatcher::callInfoChanged()
{
    // The ringing flag may arrive after the state: the box keeps one alert per call.
    if (getMainWindow() && m_call->getCallState() == ClientCore::Models::Call::CALL_STATE_INVITED &&
        m_call->shouldAlertUser())
        callAlertBox()->addCall(m_call);
}

} // namespace Ui
} // namespace PcClient
