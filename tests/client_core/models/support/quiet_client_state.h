// The shared client state's handler of a second client of the same user that hears nothing;
// a suite that looks at one kind of notice overrides just that one.
#pragma once

#include "client_core/zv_control/shared_client_state.h"

namespace modeltest {

class QuietClientState : public ClientCore::Xmpp::ClientStateEventHandler
{
public:
    void activeEndpointChanged(const ClientCore::Xmpp::ActiveEndpointState*) override {}
    void activeCallRemoved(const ClientCore::Xmpp::ActiveCallState*, const char*) override {}
    void activeCallAdded(const ClientCore::Xmpp::ActiveCallState*, const char*) override {}
    void activeCallModified(const ClientCore::Xmpp::ActiveCallState*, const char*) override {}
    void callParticipationRemoved(const ClientCore::Xmpp::ParticipationState*) override {}
    void callParticipationAdded(const ClientCore::Xmpp::ParticipationState*) override {}
    void callParticipationModified(const ClientCore::Xmpp::ParticipationState*) override {}
    void meetroomMessageBoardRead(const ZvGuid*, long) override {}
    void conferenceMessageBoardRead(const ZvGuid*, long) override {}
};

} // namespace modeltest
