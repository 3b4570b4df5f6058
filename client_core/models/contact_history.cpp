// The chat history's share of a contact: storing messages in time order, the walks over them,
// marking them read, the call lines of one-to-one recent calls, and the contact's recent calls.
#include "client_core/models/contact.h"

#include "client_core/models/activity_list.h"
#include "client_core/models/contact_list.h"
#include "client_core/models/events_lock.h"
#include "client_core/models/model_hub.h"
#include "client_core/models/recent_call.h"

#include <algorithm>
#include <ctime>

namespace ClientCore {
namespace Models {

ContactMessage::ContactMessage(int64_t time, const std::string& text, bool incoming)
    : m_type(CONTACT_MESSAGE_TEXT), m_text(text), m_incoming(incoming), m_time(time),
      m_seen(!incoming)
{
}

ContactMessage::ContactMessage(int64_t time, bool incoming, bool failed)
    : m_type(failed ? CONTACT_MESSAGE_CALL_FAILED : CONTACT_MESSAGE_CALL_START),
      m_incoming(incoming), m_time(time), m_seen(true)
{
}

ContactMessage::ContactMessage(int64_t time, bool incoming, int64_t duration)
    : m_type(CONTACT_MESSAGE_CALL_END), m_incoming(incoming), m_time(time), m_seen(true),
      m_duration(duration)
{
}

void Contact::addMessage(ContactMessage* message)
{
    iMustNotHaveEventsMutexLocked();
    ModelHub* user = getModelHub();
    {
        EventsLock lock(user->m_eventsMutex);
        signalReference(message, __FILE__, __LINE__);
    }
    // Messages mostly arrive in order: the walk from the newest end is short.
    ContactMessage* older = m_newestMessage;
    while (older && older->m_time > message->m_time)
        older = older->m_older;
    message->m_older = older;
    message->m_newer = older ? older->m_newer : m_oldestMessage;
    if (message->m_older)
        message->m_older->m_newer = message;
    else
        m_oldestMessage = message;
    if (message->m_newer)
        message->m_newer->m_older = message;
    else
        m_newestMessage = message;
    EventsLock lock(user->m_eventsMutex);
    if (ActivityList* activities = user->getActivityList())
        activities->contactMessage(this);
}

unsigned Contact::enumerateMessagesNewestToOldest(ContactMessageEnumerator* enumerator) const
{
    unsigned count = 0;
    for (const ContactMessage* message = m_newestMessage; message; message = message->m_older) {
        if (enumerator)
            enumerator->message(message);
        ++count;
    }
    return count;
}

unsigned Contact::enumerateMessagesOldestToNewest(ContactMessageEnumerator* enumerator) const
{
    unsigned count = 0;
    for (const ContactMessage* message = m_oldestMessage; message; message = message->m_newer) {
        if (enumerator)
            enumerator->message(message);
        ++count;
    }
    return count;
}

bool Contact::enumerateNewestMessage(ContactMessageEnumerator* enumerator) const
{
    if (!m_newestMessage)
        return false;
    if (enumerator)
        enumerator->message(m_newestMessage);
    return true;
}

void Contact::setLastSeenTimestamp(long time)
{
    EventsLock lock(getModelHub()->m_eventsMutex);
    pushEventImpl(ContactEvent::lastReadChanged(time), __FILE__, __LINE__);
}

void Contact::setSeenAllMessages()
{
    if (m_newestMessage)
        setLastSeenTimestamp(static_cast<long>(m_newestMessage->m_time));
}

void Contact::clearStoredMessages()
{
    iMustHaveEventsMutexLocked();
    ContactMessage* message = m_oldestMessage;
    m_oldestMessage = m_newestMessage = nullptr;
    while (message) {
        ContactMessage* newer = message->m_newer;
        signalRelease(message, __FILE__, __LINE__);
        delete message;
        message = newer;
    }
    if (ActivityList* activities = getModelHub()->getActivityList())
        activities->contactDestroyed(this);
}

void Contact::getOnActivityList()
{
    EventsLock lock(getModelHub()->m_eventsMutex);
    m_activityTime = static_cast<int64_t>(std::time(nullptr));
    if (ActivityList* activities = getModelHub()->getActivityList()) {
        activities->contactMessage(this);
        activities->promote(this);
    }
}

unsigned Contact::enumerateRecentCalls(ContactRecentCallEnumerator* enumerator) const
{
    if (enumerator)
        for (RecentCall* call : m_recentCalls)
            enumerator->recentCall(call);
    return static_cast<unsigned>(m_recentCalls.size());
}

void Contact::addedToRecents(RecentCall* call, bool oneToOne)
{
    iMustHaveEventsMutexLocked();
    m_pendingRecentCalls.push_back(call);
    pushEventImpl(ContactEvent::recentCall(call, oneToOne), __FILE__, __LINE__);
}

void Contact::removedFromRecents(RecentCall* call)
{
    iMustHaveEventsMutexLocked();
    ZV_ASSERT(!isDestroyed());
    bool found = false;
    auto applied = std::find(m_recentCalls.begin(), m_recentCalls.end(), call);
    if (applied != m_recentCalls.end()) {
        m_recentCalls.erase(applied);
        found = true;
    }
    auto pending = std::find(m_pendingRecentCalls.begin(), m_pendingRecentCalls.end(), call);
    if (pending != m_pendingRecentCalls.end()) {
        m_pendingRecentCalls.erase(pending);
        found = true;
    }
    ZV_ASSERT(found);
    if (m_recentCalls.empty())
        if (ContactList* recents = getModelHub()->getRecentContactsList())
            recents->removeContact(this);
}

void Contact::applyMessageReceived(ContactEvent* event)
{
    long time = 0;
    const char* body = nullptr;
    unsigned long length = 0;
    event->getMessage(&time, &body, &length, nullptr, nullptr, nullptr);
    addMessage(new ContactMessage(time, body ? std::string(body, length) : std::string(), true));
}

void Contact::applyRecentCall(ContactEvent* event)
{
    ModelHub* user = getModelHub();
    bool oneToOne = false;
    RecentCall* call = event->getRecentCall(&oneToOne);
    {
        EventsLock lock(user->m_eventsMutex);
        m_pendingRecentCalls.erase(
            std::remove(m_pendingRecentCalls.begin(), m_pendingRecentCalls.end(), call),
            m_pendingRecentCalls.end());
        // The receive thread takes calls off this list under the mutex.
        m_recentCalls.push_back(call);
    }
    if (oneToOne)
        addCallMessages(call);
    EventsLock lock(user->m_eventsMutex);
    if (m_recentCalls.size() == 1)
        if (ContactList* recents = user->getRecentContactsList())
            recents->addContact(this);
}

void Contact::addCallMessages(const RecentCall* call)
{
    const bool outgoing = call->getDirection() != 0;
    const bool accepted = outgoing ? call->getAnyParticipantsAccepted() : call->getAccepted();
    const bool incoming = !outgoing;
    addMessage(new ContactMessage(call->getStartTime(), incoming, !accepted));
    if (accepted)
        addMessage(new ContactMessage(call->getEndTime(), incoming,
                                      call->getEndTime() - call->getStartTime()));
}

void Contact::applyLastReadChanged(ContactEvent* event)
{
    const long time = event->getTimestamp();
    for (ContactMessage* message = m_oldestMessage; message && message->m_time <= time;
         message = message->m_newer)
        message->m_seen = true;
}

} // namespace Models
} // namespace ClientCore
