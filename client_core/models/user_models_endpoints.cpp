// The hub's tavrin lookups, its endpoint list models and its request to change the active
// pairing session.
#include "client_core/models/call.h"
#include "client_core/models/sip_endpoint.h"
#include "client_core/models/user_models.h"

#include "client_core/models/events_lock.h"
#include "client_core/models/pairing_session.h"
#include "client_core/models/server_object_list.h"
#include "client_core/models/tavrin.h"

#include <utility>
#include <vector>

namespace ClientCore {
namespace Models {

Tavrin* UserModels::lookupTavrin(const ReferenceDetails& details,
                                 const TavrinLookupParameters* parameters)
{
    iMustHaveEventsMutexLocked();
    const Tavrin::CreateAttributes attributes = {nullptr};
    Tavrin* tavrin = Models::createTavrin(this, details, &attributes);
    PendingTavrinLookup pending;
    if (tavrin->prepareLookup(parameters, &pending))
        m_pendingTavrinLookups.push_back(pending);
    return tavrin;
}

Tavrin* UserModels::lookupTavrinByJid(const ReferenceDetails& details, const std::string& jid)
{
    const TavrinLookupParameters parameters = {jid, 0, ZvTavrinMessages::TAVRIN_LOOKUP_KIND_JID};
    return lookupTavrin(details, &parameters);
}

Tavrin* UserModels::lookupTavrinByUid(const ReferenceDetails& details, uint32_t uid)
{
    const TavrinLookupParameters parameters = {std::string(), uid,
                                               ZvTavrinMessages::TAVRIN_LOOKUP_KIND_UID};
    return lookupTavrin(details, &parameters);
}

Tavrin* UserModels::findOrLookupTavrinByJid(const ReferenceDetails& details, const std::string& jid)
{
    iMustHaveEventsMutexLocked();
    if (Tavrin* tavrin = findTavrinByJid(jid)) {
        tavrin->signalReference(details.referrer, details.file, details.line);
        return tavrin;
    }
    return lookupTavrinByJid(details, jid);
}

Tavrin* UserModels::findOrLookupTavrinByUid(const ReferenceDetails& details, uint32_t uid)
{
    iMustHaveEventsMutexLocked();
    if (Tavrin* tavrin = findTavrinByUid(uid)) {
        tavrin->signalReference(details.referrer, details.file, details.line);
        return tavrin;
    }
    return lookupTavrinByUid(details, uid);
}

void UserModels::sendPendingTavrinLookups()
{
    std::vector<PendingTavrinLookup> pending;
    {
        EventsLock lock(m_eventsMutex);
        pending.swap(m_pendingTavrinLookups);
    }
    for (PendingTavrinLookup& lookup : pending)
        Tavrin::sendLookup(this, &lookup);
}

bool UserModels::requestSetActivePairingSession(PairingSession* session)
{
    if (m_activePairingSession)
        m_activePairingSession->leave();
    if (session)
        session->join();
    return true;
}

void UserModels::addToCallList(Call* call)
{
    iMustHaveEventsMutexLocked();
    if (m_callList)
        m_callList->addObject(call);
}

void UserModels::addToAppropriateList(SipEndpoint* endpoint)
{
    iMustHaveEventsMutexLocked();
    if (m_sipEndpointList)
        m_sipEndpointList->addObject(endpoint);
}

void UserModels::addToEndpointList(ServerObject* endpoint)
{
    iMustHaveEventsMutexLocked();
    if (m_useGenericEndpointList && m_endpointList)
        m_endpointList->addObject(endpoint);
}

void UserModels::possiblyRemoveFromEndpointList(ServerObject* endpoint)
{
    iMustHaveEventsMutexLocked();
    if (m_useGenericEndpointList && m_endpointList)
        m_endpointList->removeObject(endpoint);
}

void UserModels::possiblyRemoveFromAppropriateList(SipEndpoint* endpoint)
{
    iMustHaveEventsMutexLocked();
    if (!m_sipEndpointList || !zv_guid_null(endpoint->getConfiguredGuid()) ||
        endpoint->findActiveGuid(nullptr, false))
        return;
    m_sipEndpointList->removeObject(endpoint);
}

} // namespace Models
} // namespace ClientCore
