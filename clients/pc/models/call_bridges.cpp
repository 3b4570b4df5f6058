#include "clients/pc/models/call_bridges.h"

#include "clients/pc/models/bridge_support.h"

namespace PcClient {
namespace Models {

Call::Call(ClientCore::Models::UserModels* user,
           const ClientCore::Models::ReferenceDetails& details,
           const ClientCore::Models::Call::CreateAttributes* attributes)
    : ModelBase(details), ClientCore::Models::Call(user, attributes)
{
    moveToApplicationThread(this);
}

Call::~Call() = default;

bool Call::event(QEvent* e)
{
    return takeModelEvent(this, e);
}

void Call::event()
{
    postModelEvent(this);
}

void Call::userModelsReference(const ClientCore::Models::ReferenceDetails& details)
{
    createUserModelsReferenceEvent(details);
}

void Call::userModelsRelease(const ClientCore::Models::ReferenceDetails& details)
{
    createUserModelsReleaseEvent(details);
}

void Call::emitEventSignals(ClientCore::Models::ServerObjectEvent*) {}

void Call::connectionCreated(
    SipEndpoint* destination,
    const ZvManagementClientMessages::ResourceConnectionParameters* parameters)
{
    Q_EMIT signalConnectionCreated(destination, parameters);
}

void Call::connectionDestroyed(SipEndpoint* destination)
{
    Q_EMIT signalConnectionDestroyed(destination);
}

void Call::incomingConnectionCreated()
{
    Q_EMIT signalIncomingConnectionCreated();
}

void Call::incomingConnectionDestroyed()
{
    Q_EMIT signalIncomingConnectionDestroyed();
}

CallList::CallList(ClientCore::Models::UserModels* user,
                   const ClientCore::Models::ReferenceDetails& details)
    : ModelBase(details), ClientCore::Models::ServerObjectList(user)
{
    moveToApplicationThread(this);
}

CallList::~CallList() = default;

bool CallList::event(QEvent* e)
{
    return takeModelEvent(this, e);
}

void CallList::event()
{
    postModelEvent(this);
}

void CallList::userModelsReference(const ClientCore::Models::ReferenceDetails& details)
{
    createUserModelsReferenceEvent(details);
}

void CallList::userModelsRelease(const ClientCore::Models::ReferenceDetails& details)
{
    createUserModelsReleaseEvent(details);
}

void CallList::emitEventSignals(ClientCore::Models::ServerObjectListEvent*) {}

CallParticipation::CallParticipation(
    ClientCore::Models::UserModels* user, const ClientCore::Models::ReferenceDetails& details,
    const ClientCore::Models::CallParticipation::CreateAttributes* attributes)
    : ModelBase(details), ClientCore::Models::CallParticipation(user, attributes)
{
    moveToApplicationThread(this);
}

CallParticipation::~CallParticipation() = default;

bool CallParticipation::event(QEvent* e)
{
    return takeModelEvent(this, e);
}

void CallParticipation::event()
{
    postModelEvent(this);
}

void CallParticipation::userModelsReference(const ClientCore::Models::ReferenceDetails& details)
{
    createUserModelsReferenceEvent(details);
}

void CallParticipation::userModelsRelease(const ClientCore::Models::ReferenceDetails& details)
{
    createUserModelsReleaseEvent(details);
}

void CallParticipation::emitEventSignals(ClientCore::Models::CallParticipationEvent*) {}

ParticipantList::ParticipantList(
    ClientCore::Models::UserModels* user, const ClientCore::Models::ReferenceDetails& details,
    const ClientCore::Models::ParticipantList::CreateAttributes* attributes)
    : ModelBase(details), ClientCore::Models::ParticipantList(user, attributes)
{
    moveToApplicationThread(this);
}

ParticipantList::~ParticipantList() = default;

bool ParticipantList::event(QEvent* e)
{
    return takeModelEvent(this, e);
}

void ParticipantList::event()
{
    postModelEvent(this);
}

void ParticipantList::userModelsReference(const ClientCore::Models::ReferenceDetails& details)
{
    createUserModelsReferenceEvent(details);
}

void ParticipantList::userModelsRelease(const ClientCore::Models::ReferenceDetails& details)
{
    createUserModelsReleaseEvent(details);
}

void ParticipantList::emitEventSignals(ClientCore::Models::ParticipantListEvent*) {}

ActivityList::ActivityList(ClientCore::Models::UserModels* user,
                           const ClientCore::Models::ReferenceDetails& details)
    : ModelBase(details), ClientCore::Models::ActivityList(user)
{
    moveToApplicationThread(this);
}

ActivityList::~ActivityList() = default;

bool ActivityList::event(QEvent* e)
{
    return takeModelEvent(this, e);
}

void ActivityList::event()
{
    postModelEvent(this);
}

void ActivityList::userModelsReference(const ClientCore::Models::ReferenceDetails& details)
{
    createUserModelsReferenceEvent(details);
}

void ActivityList::userModelsRelease(const ClientCore::Models::ReferenceDetails& details)
{
    createUserModelsReleaseEvent(details);
}

void ActivityList::emitEventSignals(ClientCore::Models::ActivityListEvent*) {}

ActivityListItem::ActivityListItem(
    ClientCore::Models::UserModels* user, const ClientCore::Models::ReferenceDetails& details,
    const ClientCore::Models::ActivityListItem::CreateAttributes* attributes)
    : ModelBase(details), ClientCore::Models::ActivityListItem(user, attributes)
{
    moveToApplicationThread(this);
}

ActivityListItem::~ActivityListItem() = default;

bool ActivityListItem::event(QEvent* e)
{
    return takeModelEvent(this, e);
}

void ActivityListItem::event()
{
    postModelEvent(this);
}

void ActivityListItem::userModelsReference(const ClientCore::Models::ReferenceDetails& details)
{
    createUserModelsReferenceEvent(details);
}

void ActivityListItem::userModelsRelease(const ClientCore::Models::ReferenceDetails& details)
{
    createUserModelsReleaseEvent(details);
}

void ActivityListItem::emitEventSignals(ClientCore::Models::ActivityListItemEvent*) {}

} // namespace Models
} // namespace PcClient

namespace ClientCore {
namespace Models {

Call* createCall(UserModels* user, const ReferenceDetails& details,
                 const Call::CreateAttributes* attributes)
{
    return new PcClient::Models::Call(user, details, attributes);
}

ServerObjectList* createCallList(UserModels* user, const ReferenceDetails& details)
{
    return new PcClient::Models::CallList(user, details);
}

CallParticipation* createCallParticipation(UserModels* user, const ReferenceDetails& details,
                                           const CallParticipation::CreateAttributes* attributes)
{
    return new PcClient::Models::CallParticipation(user, details, attributes);
}

ParticipantList* createParticipantList(UserModels* user, const ReferenceDetails& details,
                                       const ParticipantList::CreateAttributes* attributes)
{
    return new PcClient::Models::ParticipantList(user, details, attributes);
}

ActivityList* createActivityList(UserModels* user, const ReferenceDetails& details)
{
    return new PcClient::Models::ActivityList(user, details);
}

ActivityListItem* createActivityListItem(UserModels* user, const ReferenceDetails& details,
                                         const ActivityListItem::CreateAttributes* attributes)
{
    return new PcClient::Models::ActivityListItem(user, details, attributes);
}

} // namespace Models
} // namespace ClientCore
