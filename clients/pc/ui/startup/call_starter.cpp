#include "clients/pc/ui/startup/call_starter.h"

#include "clients/pc/models/models_facade.h"

namespace PcClient {
namespace Ui {

namespace {

CallStarter* g_starter = nullptr;

} // namespace

void setCallStarter(CallStarter* starter)
{
    g_starter = starter;
}

CallStarter* callStarter()
{
    return g_starter;
}

void joinCallLocally(PcClient::Models::Call* call, bool withMedia)
{
    callStarter()->joinCallLocally(call, withMedia);
}

void joinCall(PcClient::Models::Call* call, const PcClient::Models::CallParameters& parameters)
{
    callStarter()->joinCall(call, parameters);
}

void joinCall(const ZvManagementClientMessages::ConferenceUriLookupResultRequest* result,
              const QString& uri, const QString& passcode,
              const PcClient::Models::CallParameters& parameters)
{
    callStarter()->joinCall(result, uri, passcode, parameters);
}

void startCall(PcClient::Models::Contact* contact, const ClientCore::Models::ContactMethod* method,
               const PcClient::Models::CallParameters& parameters)
{
    ClientCore::Models::CallCreateParameters create = {};
    create.pointToPoint = true;
    PcClient::Models::Call* call =
        PcClient::Models::createCall({nullptr, __FILE__, __LINE__}, &create);
    if (!call)
        return;
    // The core invites contacts only: without one the call starts with nobody invited.
    ClientCore::Models::CallParticipation* participation = nullptr;
    if (contact) {
        ClientCore::Models::ParticipantInvitation invitation = {
            static_cast<ClientCore::Models::Contact*>(contact),
            const_cast<ClientCore::Models::ContactMethod*>(method)};
        call->invite({nullptr, __FILE__, __LINE__}, &invitation, &participation, 1);
    }
    callStarter()->startCall(call, parameters, &participation, participation ? 1 : 0);
    if (participation)
        static_cast<PcClient::Models::CallParticipation*>(participation)
            ->release(nullptr, __FILE__, __LINE__);
    call->release(nullptr, __FILE__, __LINE__);
}

} // namespace Ui
} // namespace PcClient
