// Contact: one person or address the user can reach, and the two special contacts of the hub
// (the user's own, and the server's, which receives server notices). Declared here with what
// the hub uses; the contact's behaviour is built on top.
#pragma once

#include "client_core/models/model.h"
#include "protocols/xmpp/xmpp_types.h"

#include <cstdlib>
#include <string>

namespace ClientCore {
namespace Models {

class ContactEvent : public TypedModelEvent
{
public:
    enum EVENT_TYPE {
        EVENT_TYPE_PRESENCE_CHANGED = 0,
        EVENT_TYPE_CONTACT_LIST_CHANGED = 1,
        EVENT_TYPE_DISPLAY_NAME_CHANGED = 2,
        EVENT_TYPE_MESSAGE_RECEIVED = 3,
        EVENT_TYPE_CHAT_STATE = 4,
        EVENT_TYPE_SUBSCRIPTION_REQUEST = 5,
        EVENT_TYPE_RECENT_CALL = 6,
        EVENT_TYPE_LAST_READ_CHANGED = 7,
    };
    explicit ContactEvent(int32_t type) : TypedModelEvent(type) {}
};

class ContactDisplayNameChangedEvent : public ContactEvent
{
public:
    explicit ContactDisplayNameChangedEvent(const std::string& name)
        : ContactEvent(EVENT_TYPE_DISPLAY_NAME_CHANGED), m_name(name.substr(0, 255))
    {
    }
    const std::string& getDisplayName() const { return m_name; }

private:
    std::string m_name;
};

// Owns its body and subject (heap blocks, freed with the event).
class ContactMessageReceivedEvent : public ContactEvent
{
public:
    ContactMessageReceivedEvent(::Xmpp::CHAT_TYPE chatType, char* body, unsigned long bodyLength,
                                char* subject, unsigned long subjectLength, long time)
        : ContactEvent(EVENT_TYPE_MESSAGE_RECEIVED), m_chatType(chatType), m_body(body),
          m_bodyLength(bodyLength), m_subject(subject), m_subjectLength(subjectLength), m_time(time)
    {
    }
    ~ContactMessageReceivedEvent() override
    {
        std::free(m_body);
        std::free(m_subject);
    }
    ::Xmpp::CHAT_TYPE getChatType() const { return m_chatType; }
    std::string getBody() const { return std::string(m_body ? m_body : "", m_bodyLength); }
    long getTime() const { return m_time; }

private:
    ::Xmpp::CHAT_TYPE m_chatType;
    char* m_body;
    unsigned long m_bodyLength;
    char* m_subject;
    unsigned long m_subjectLength;
    long m_time;
};

class Contact : public Model
{
public:
    struct CreateAttributes
    {
        const char* localDisplayName; // only the self contact's
        bool server;
    };

    Contact(UserModels* user, const CreateAttributes* attributes);
    const std::string& getModelName() const override
    {
        static const std::string name("Contact");
        return name;
    }

    bool isLocal() const { return m_local; }
    bool isServer() const { return m_server; }
    std::string getFirstName() const { return m_firstName; }
    std::string getLastName() const { return m_lastName; }
    std::string getDisplayName() const { return m_displayName; }

    // Events mutex held. The names the hello answer gives the self contact; the display name
    // reaches the UI through an event.
    void setNamesFromServer(const char* first, const char* last, const char* display);
    // Sign-out on request: the self contact forgets its names.
    void clearNames();
    // Forgets the cached picture parameters so that the next update counts as a change.
    virtual void clearCachedPictures() {}
    // The special contacts read the account's address again.
    void refreshSpecialContact() {}
    // Events mutex held. A message for this contact; body and subject are handed over (heap
    // blocks).
    void messageReceived(::Xmpp::CHAT_TYPE type, char* body, unsigned long bodyLength,
                         char* subject, unsigned long subjectLength, long timeStamp);
    // Set by the hub just before it releases the special contacts.
    void setSafeToDestroySpecialContacts() { m_safeToDestroySpecialContacts = true; }

protected:
    bool m_local;
    bool m_server;
    std::string m_firstName;
    std::string m_lastName;
    std::string m_displayName;
    bool m_safeToDestroySpecialContacts = false;
};

Contact* createContact(UserModels* user, const ReferenceDetails& details,
                       const Contact::CreateAttributes* attributes);

} // namespace Models
} // namespace ClientCore
