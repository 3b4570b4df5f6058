// The hub's joins of a conference by URI or numeric id: a call made for the join, started with
// the passcode (empty for the first attempt).
#include "client_core/models/user_models.h"

#include "client_core/models/call.h"
#include "client_core/models/events_lock.h"

namespace ClientCore {
namespace Models {

Call* UserModels::joinConferenceImpl(const ZvGuid* configuredGuid, const char* uri,
                                     const char* numericId, const char* passcode)
{
    iMustNotHaveEventsMutexLocked();
    Call* call;
    {
        EventsLock lock(m_eventsMutex);
        if (ServerObject* known = findServerObjectByConfiguredGuid(configuredGuid, &m_calls))
            return static_cast<Call*>(known);
        const Call::CreateAttributes attributes = {nullptr, nullptr, nullptr};
        call = ClientCore::Models::createCall(this, {this, __FILE__, __LINE__}, &attributes);
        // The join request keeps the call alive while it runs.
        call->signalRelease(this, __FILE__, __LINE__);
        call->setJoinTarget(configuredGuid, uri ? uri : "", numericId);
    }
    call->providePasscode(passcode);
    return call;
}

Call* UserModels::joinConference(const ZvGuid* configuredGuid, const char* uri,
                                 const char* passcode)
{
    return joinConferenceImpl(configuredGuid, uri, nullptr, passcode);
}

Call* UserModels::joinConferenceByNumericId(const ZvGuid* configuredGuid, const char* numericId,
                                            const char* passcode)
{
    return joinConferenceImpl(configuredGuid, nullptr, numericId, passcode);
}

} // namespace Models
} // namespace ClientCore
