// The one-to-one chat kept by a contact: its conversations (the remote resource and thread a
// message came from, so that an answer goes back to the same resource) and its history of text
// messages and call lines, oldest to newest.
//
// How it is used:
// 1. The hub hands every received chat message to the sender's contact (Contact::messageReceived,
//    receive thread): the contact finds or makes the conversation and queues the message.
// 2. The UI thread applies the queued message (Contact::processEvent), which stores it in the
//    history; Contact::sendMessage sends and stores on the UI thread.
// 3. The UI walks the history with the contact's enumerators and answers through the
//    conversation handle the message event carried. Handles are identifiers only: one whose
//    resource went offline is no longer the contact's, and an answer through it goes to the bare
//    address.
#pragma once

#include <cstdint>
#include <string>

namespace ClientCore {
namespace Models {

class RecentCall;

// One conversation: the sender's resource (empty for the bare JID) and the thread (empty for
// none). Owned by the contact.
class ConversationHandle
{
public:
    ConversationHandle(const char* resource, unsigned long resourceLength, const char* thread,
                       unsigned long threadLength);
    const std::string& getResource() const { return m_resource; }
    const std::string& getThread() const { return m_thread; }
    // Null or empty texts match empty fields.
    bool matches(const char* resource, unsigned long resourceLength, const char* thread,
                 unsigned long threadLength) const;

private:
    std::string m_resource;
    std::string m_thread;
};

enum CONTACT_MESSAGE_TYPE {
    CONTACT_MESSAGE_TEXT = 0,
    CONTACT_MESSAGE_CALL_START = 1,
    CONTACT_MESSAGE_CALL_END = 2,
    CONTACT_MESSAGE_CALL_FAILED = 3,
};

// One entry of the history; owned by the contact, linked to its older and newer neighbours.
class ContactMessage
{
public:
    // A text message, seen exactly when it is the local user's.
    ContactMessage(int64_t time, const std::string& text, bool incoming);
    // A call start (failed false) or a failed call, seen.
    ContactMessage(int64_t time, bool incoming, bool failed);
    // A call end with its duration in seconds, seen.
    ContactMessage(int64_t time, bool incoming, int64_t duration);

    CONTACT_MESSAGE_TYPE getType() const { return m_type; }
    const std::string& getText() const { return m_text; }
    bool getIncoming() const { return m_incoming; }
    int64_t getTime() const { return m_time; }
    bool getSeen() const { return m_seen; }
    int64_t getDuration() const { return m_duration; }
    const ContactMessage* getOlder() const { return m_older; }
    const ContactMessage* getNewer() const { return m_newer; }

    // The contact's history links its messages through these (UI thread, where the history is
    // written): takes its place between the two (either may be null) and links them to it.
    ContactMessage* older() const { return m_older; }
    ContactMessage* newer() const { return m_newer; }
    void linkBetween(ContactMessage* older, ContactMessage* newer);
    void markSeen() { m_seen = true; }

private:
    CONTACT_MESSAGE_TYPE m_type;
    std::string m_text;
    bool m_incoming;
    int64_t m_time;
    bool m_seen;
    int64_t m_duration = 0;
    ContactMessage* m_older = nullptr;
    ContactMessage* m_newer = nullptr;
};

class ContactMessageEnumerator
{
public:
    virtual ~ContactMessageEnumerator() = default;
    virtual void message(const ContactMessage* message) = 0;
};

class ContactRecentCallEnumerator
{
public:
    virtual ~ContactRecentCallEnumerator() = default;
    virtual void recentCall(RecentCall* call) = 0;
};

} // namespace Models
} // namespace ClientCore
