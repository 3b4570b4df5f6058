// The details a pairing session is told of: its GUID (its key in the hub's map), its meetroom
// and the tavrin or generic endpoint of its JID. The generic endpoint search is the hub
// proper's (it takes the endpoint's own search attributes), so this part of the session
// includes user_models.h.
#include "client_core/models/pairing_session.h"

#include "client_core/models/generic_endpoint.h"
#include "client_core/models/meetroom.h"
#include "client_core/models/tavrin.h"
#include "client_core/models/user_models.h"

namespace ClientCore {
namespace Models {

void PairingSession::applyDetails(const ZvGuid& pairing, const ZvGuid& meetroom,
                                  const std::string& jid)
{
    iMustHaveEventsMutexLocked();
    ModelHub* user = getModelHub();
    forgetDetails();
    // A session answered with another GUID leaves its old entry.
    char key[40];
    zv_guid_to_string(key, &m_guid);
    auto old = user->m_pairingSessions.find(key);
    if (old != user->m_pairingSessions.end() && old->second == this &&
        !zv_guids_equal(&m_guid, &pairing))
        user->m_pairingSessions.erase(old);
    m_guid = pairing;
    m_meetroom = user->findOrCreateMeetroomByGuid({this, __FILE__, __LINE__}, &meetroom);
    if (!jid.empty()) {
        if (user->m_useGenericEndpointList) {
            GenericEndpoint::SearchAttributes search;
            search.type = ENDPOINT_TYPE_TAVRIN;
            search.tavrinEntry = nullptr;
            search.resourceEntry = nullptr;
            search.jid = jid;
            search.value = 0;
            m_endpoint = getUserModels()->findEndpoint(&search);
        } else {
            m_tavrin = user->findOrLookupTavrinByJid({this, __FILE__, __LINE__}, jid);
        }
    }
    // The first model of a GUID stays the one the lists find.
    zv_guid_to_string(key, &m_guid);
    user->m_pairingSessions.emplace(key, this);
    m_state = 3;
}

} // namespace Models
} // namespace ClientCore
