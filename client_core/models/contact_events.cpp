// The contact's events: what each kind carries, and how the UI thread applies them.
#include "client_core/models/contact.h"

#include "client_core/models/contact_list.h"
#include "client_core/models/events_lock.h"
#include "client_core/models/model_hub.h"
#include "client_core/models/recent_call.h"
#include "common/text_utils/zv_printf.h"
#include "protocols/xmpp/xmpp_client.h"
#include "protocols/xmpp/xmpp_jid.h"
#include "protocols/zv_management_client_messages/contact_messages.h"

#include <cstdlib>
#include <cstring>
#include <ctime>

namespace ClientCore {
namespace Models {

ContactEvent::ContactEvent(EVENT_TYPE type)
    : TypedModelEvent(type), m_timestamp(static_cast<long>(std::time(nullptr)))
{
}

ContactEvent::~ContactEvent()
{
    std::free(m_body);
    std::free(m_subject);
    releaseModelImpl(m_recentCall, __FILE__, __LINE__);
}

ContactEvent* ContactEvent::presenceChanged(PRESENCE_STATUS presence,
                                            ::Xmpp::CLIENT_TYPE clientType)
{
    ContactEvent* event = new ContactEvent(EVENT_TYPE_PRESENCE_CHANGED);
    event->m_presence = presence;
    event->m_clientType = clientType;
    return event;
}

ContactEvent* ContactEvent::contactListEntry(const ZvManagementClientMessages::Contact* entry)
{
    ContactEvent* event = new ContactEvent(EVENT_TYPE_CONTACT_LIST_CHANGED);
    event->m_inList = true;
    event->m_entry.reset(new ZvManagementClientMessages::Contact(*entry));
    return event;
}

ContactEvent* ContactEvent::contactListRemoval(const ZvGuid* guid)
{
    ContactEvent* event = new ContactEvent(EVENT_TYPE_CONTACT_LIST_CHANGED);
    event->m_removedGuid = *guid;
    return event;
}

ContactEvent* ContactEvent::rosterRemoval(const std::string& jid)
{
    ContactEvent* event = new ContactEvent(EVENT_TYPE_CONTACT_LIST_CHANGED);
    event->m_removedJid = jid.substr(0, MAX_JID);
    return event;
}

ContactEvent* ContactEvent::displayNameChanged(const std::string& name)
{
    ContactEvent* event = new ContactEvent(EVENT_TYPE_DISPLAY_NAME_CHANGED);
    event->m_displayName = name.substr(0, MAX_DISPLAY_NAME);
    return event;
}

ContactEvent* ContactEvent::messageReceived(::Xmpp::CHAT_TYPE chatType, char* body,
                                            unsigned long bodyLength, char* subject,
                                            unsigned long subjectLength, long time,
                                            const ConversationHandle* conversation)
{
    ContactEvent* event = new ContactEvent(EVENT_TYPE_MESSAGE_RECEIVED);
    event->m_chatType = chatType;
    event->m_body = body;
    event->m_bodyLength = body ? bodyLength : 0;
    event->m_subject = subject;
    event->m_subjectLength = subject ? subjectLength : 0;
    event->m_timestamp = time;
    event->m_conversation = conversation;
    return event;
}

ContactEvent* ContactEvent::chatState(::Xmpp::CHAT_STATE state, long time)
{
    ContactEvent* event = new ContactEvent(EVENT_TYPE_CHAT_STATE);
    event->m_chatState = state;
    event->m_timestamp = time;
    return event;
}

ContactEvent* ContactEvent::subscriptionRequest()
{
    return new ContactEvent(EVENT_TYPE_SUBSCRIPTION_REQUEST);
}

ContactEvent* ContactEvent::recentCall(RecentCall* call, bool oneToOne)
{
    ContactEvent* event = new ContactEvent(EVENT_TYPE_RECENT_CALL);
    event->m_recentCall = call;
    event->m_oneToOne = oneToOne;
    event->referenceModelImpl(call, __FILE__, __LINE__);
    return event;
}

ContactEvent* ContactEvent::lastReadChanged(long time)
{
    ContactEvent* event = new ContactEvent(EVENT_TYPE_LAST_READ_CHANGED);
    event->m_timestamp = time;
    return event;
}

const ConversationHandle* ContactEvent::getMessage(long* time, const char** body,
                                                   unsigned long* bodyLength, const char** subject,
                                                   unsigned long* subjectLength,
                                                   ::Xmpp::CHAT_TYPE* chatType) const
{
    if (time)
        *time = m_timestamp;
    if (body)
        *body = m_body;
    if (bodyLength)
        *bodyLength = m_bodyLength;
    if (subject)
        *subject = m_subject;
    if (subjectLength)
        *subjectLength = m_subjectLength;
    if (chatType)
        *chatType = m_chatType;
    return m_conversation;
}

::Xmpp::CHAT_STATE ContactEvent::getChatState(long* time) const
{
    if (time)
        *time = m_timestamp;
    return m_chatState;
}

RecentCall* ContactEvent::getRecentCall(bool* oneToOne) const
{
    if (oneToOne)
        *oneToOne = m_oneToOne;
    return m_recentCall;
}

ContactEvent* Contact::processEvent()
{
    iMustNotHaveEventsMutexLocked();
    ModelHub* user = getModelHub();
    for (;;) {
        ContactEvent* event;
        {
            EventsLock lock(user->m_eventsMutex);
            event = popEvent<ContactEvent>();
        }
        if (!event)
            return nullptr;
        if (applyEvent(event))
            return event;
        EventsLock lock(user->m_eventsMutex);
        delete event;
    }
}

bool Contact::applyEvent(ContactEvent* event)
{
    ModelHub* user = getModelHub();
    switch (event->getEventType()) {
    case ContactEvent::EVENT_TYPE_PRESENCE_CHANGED:
        if (event->getPresence() == m_presence && event->getClientType() == m_clientType)
            return false;
        m_presence = event->getPresence();
        m_clientType = event->getClientType();
        return true;
    case ContactEvent::EVENT_TYPE_CONTACT_LIST_CHANGED:
        if (event->getInList()) {
            // The receive thread walks the method list under the mutex: the rewrite holds it.
            EventsLock lock(user->m_eventsMutex);
            updateSynchronous(event->getContact());
            if (shouldBeOnContactList() && user->getContactList())
                user->getContactList()->addContact(this);
        } else if (!zv_guid_null(event->getRemovedGuid())) {
            EventsLock lock(user->m_eventsMutex);
            m_favouriteListGuids.erase(*event->getRemovedGuid());
            leaveContactListIfUnlisted();
        } else {
            // Server data: an empty JID names no roster item.
            if (event->getRemovedJid().empty()) {
                zv_printf("Contact: roster removal without a JID dropped\n");
                return false;
            }
            applyRosterRemoval(event->getRemovedJid());
        }
        return true;
    case ContactEvent::EVENT_TYPE_DISPLAY_NAME_CHANGED: {
        EventsLock lock(user->m_eventsMutex);
        m_displayName = event->getDisplayName();
        updateUserPicture();
        return true;
    }
    case ContactEvent::EVENT_TYPE_MESSAGE_RECEIVED:
        applyMessageReceived(event);
        return true;
    case ContactEvent::EVENT_TYPE_RECENT_CALL:
        applyRecentCall(event);
        return true;
    case ContactEvent::EVENT_TYPE_LAST_READ_CHANGED:
        applyLastReadChanged(event);
        return true;
    case ContactEvent::EVENT_TYPE_CHAT_STATE:
        return true;
    case ContactEvent::EVENT_TYPE_SUBSCRIPTION_REQUEST:
        m_requestedOurSubscription = true;
        acceptSubscription();
        return true;
    }
    return true;
}

void Contact::applyRosterRemoval(const std::string& jid)
{
    EventsLock lock(getModelHub()->m_eventsMutex);
    m_onRoster = false;
    for (auto it = m_methods.begin(); it != m_methods.end(); ++it) {
        ContactMethod* method = it->get();
        if (method->m_type != CONTACT_METHOD_TYPE_XMPP ||
            ::Xmpp::compareJids(method->m_address.c_str(), jid.c_str()) != 0)
            continue;
        method->m_source &= ~static_cast<uint32_t>(CONTACT_METHOD_SOURCE_ROSTER);
        if (method->m_source == 0) {
            m_methods.erase(it);
            methodsChanged();
            break;
        }
    }
    leaveContactListIfUnlisted();
}

void Contact::leaveContactListIfUnlisted()
{
    iMustHaveEventsMutexLocked();
    ContactList* list = getModelHub()->getContactList();
    if (!shouldBeOnContactList() && list)
        list->removeContact(this);
}

void Contact::acceptSubscription()
{
    // Accepting lets the requester see the user's presence: only people the user keeps, on
    // the roster or the server contact list, are accepted without asking; for anybody else the
    // UI asks the user first.
    std::string address;
    {
        EventsLock lock(getModelHub()->m_eventsMutex);
        if (!shouldBeOnContactList())
            return;
        ContactMethod* xmpp = getContactMethod(CONTACT_METHOD_TYPE_XMPP);
        if (!xmpp)
            return;
        address = xmpp->getAddress();
    }
    char id[::Xmpp::CommonInterface::IQ_ID_LENGTH + 1];
    ::Xmpp::CommonInterface::generateId(id, ::Xmpp::CommonInterface::IQ_ID_LENGTH);
    id[::Xmpp::CommonInterface::IQ_ID_LENGTH] = 0;
    getModelHub()->getXmppClient()->sendPresenceSubscriptionResponse(
        address.c_str(), address.size(), id, ::Xmpp::CommonInterface::IQ_ID_LENGTH, true);
}

} // namespace Models
} // namespace ClientCore
