// A contact's entries in the hub's contact index: reindexed when its methods change, removed when
// the contact goes (with its methods, pictures and place in the hub's set).
#include "client_core/models/contact.h"

#include "client_core/models/contact_index.h"
#include "client_core/models/model_hub.h"
#include "client_core/models/user_picture.h"

namespace ClientCore {
namespace Models {

void Contact::methodsChanged()
{
    iMustHaveEventsMutexLocked();
    ModelHub* user = getModelHub();
    if (!user->m_contactIndex)
        user->m_contactIndex.reset(new ContactIndex);
    user->m_contactIndex->reindex(this);
}

Contact::~Contact()
{
    ZV_ASSERT((!m_local && !m_server) || m_safeToDestroySpecialContacts);
    m_methods.clear();
    if (getModelHub()->m_contactIndex)
        getModelHub()->m_contactIndex->remove(this);
    getModelHub()->m_contacts.erase(this);
}

} // namespace Models
} // namespace ClientCore
