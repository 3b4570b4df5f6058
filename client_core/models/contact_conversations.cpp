// A contact's conversations: receiving a chat message into the conversation of the sender's
// resource and thread, sending an answer back to that resource, and forgetting the
// conversations of a resource that went offline.
#include "client_core/models/contact.h"

#include "client_core/models/events_lock.h"
#include "client_core/models/model_hub.h"
#include "protocols/xmpp/xmpp_client.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace ClientCore {
namespace Models {

namespace {
std::string conversationText(const char* text, unsigned long length)
{
    return text ? std::string(text, length) : std::string();
}
} // namespace

ConversationHandle::ConversationHandle(const char* resource, unsigned long resourceLength,
                                       const char* thread, unsigned long threadLength)
    : m_resource(conversationText(resource, resourceLength)),
      m_thread(conversationText(thread, threadLength))
{
}

bool ConversationHandle::matches(const char* resource, unsigned long resourceLength,
                                 const char* thread, unsigned long threadLength) const
{
    if (!resource)
        resourceLength = 0;
    if (!thread)
        threadLength = 0;
    return m_resource.size() == resourceLength && m_thread.size() == threadLength &&
           m_resource.compare(0, resourceLength, resource ? resource : "", resourceLength) == 0 &&
           m_thread.compare(0, threadLength, thread ? thread : "", threadLength) == 0;
}

void Contact::messageReceived(::Xmpp::CHAT_TYPE type, char* body, unsigned long bodyLength,
                              char* subject, unsigned long subjectLength, const char* resource,
                              unsigned long resourceLength, const char* thread,
                              unsigned long threadLength, long timeStamp)
{
    iMustHaveEventsMutexLocked();
    const ConversationHandle* conversation = nullptr;
    for (const auto& handle : m_conversations)
        if (handle->matches(resource, resourceLength, thread, threadLength)) {
            conversation = handle.get();
            break;
        }
    if (!conversation) {
        m_conversations.emplace_back(
            new ConversationHandle(resource, resourceLength, thread, threadLength));
        conversation = m_conversations.back().get();
    }
    pushEventImpl(ContactEvent::messageReceived(type, body, bodyLength, subject, subjectLength,
                                                timeStamp, conversation),
                  __FILE__, __LINE__);
}

void Contact::resourceOffline(const char* resource, unsigned long resourceLength)
{
    iMustHaveEventsMutexLocked();
    if (!resource || resourceLength == 0) {
        m_conversations.clear();
        return;
    }
    const std::string gone(resource, resourceLength);
    m_conversations.erase(std::remove_if(m_conversations.begin(), m_conversations.end(),
                                         [&](const std::unique_ptr<ConversationHandle>& handle) {
                                             return handle->getResource() == gone;
                                         }),
                          m_conversations.end());
}

bool Contact::sendMessage(const ConversationHandle* conversation, const char* text)
{
    iMustNotHaveEventsMutexLocked();
    if (!text)
        return false;
    char destination[322]; // the size of a full JID everywhere in the client
    {
        EventsLock lock(getModelHub()->m_eventsMutex);
        ContactMethod* xmpp = getContactMethod(CONTACT_METHOD_TYPE_XMPP);
        if (!xmpp)
            return false;
        const ConversationHandle* current = nullptr;
        for (const auto& handle : m_conversations)
            if (handle.get() == conversation)
                current = handle.get();
        // A conversation from the bare address (no resource) is answered at the bare address:
        // "jid/" names no resource.
        const int written =
            current && !current->getResource().empty()
                ? std::snprintf(destination, sizeof(destination), "%s/%s",
                                xmpp->getAddress().c_str(), current->getResource().c_str())
                : std::snprintf(destination, sizeof(destination), "%s", xmpp->getAddress().c_str());
        // A cut address would reach somebody else: nothing is sent.
        if (written < 0 || static_cast<size_t>(written) >= sizeof(destination))
            return false;
    }
    ::Xmpp::ClientInterface* client = getModelHub()->getXmppClient();
    if (!client || !client->sendMessage(destination, std::strlen(destination),
                                        ::Xmpp::CHAT_TYPE_NORMAL, text, std::strlen(text)))
        return false;
    addMessage(
        new ContactMessage(static_cast<int64_t>(std::time(nullptr)), std::string(text), false));
    return true;
}

} // namespace Models
} // namespace ClientCore
