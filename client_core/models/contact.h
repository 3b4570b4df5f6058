// Contact: one person or system the user can reach: the user (the self contact), the server
// (the server contact, which receives server notices) and everybody the client learns of from
// the user's contact list on the server, the XMPP roster, a directory search, a chat message, a
// call or a meetroom. It gathers names, addresses (contact methods) with the data sources each
// came from, presence, the generated picture's parameters and the back-links of the lists,
// call participations and meetroom memberships that refer to it.
//
// How it is used:
// 1. The hub creates contacts under the events mutex (createContact, the desktop's factory);
//    the constructor puts the contact into the hub's contact set.
// 2. The receive thread, with the events mutex held, reports roster entries, contact-list
//    entries and their removal (update, remove, removeContact): each queues an event and
//    changes at once only the GUID sets, the on-roster flag and the source bits of existing
//    methods.
// 3. The UI thread calls processEvent until it returns null; each returned event has been
//    applied and is deleted by the caller with the events mutex held. Events that change
//    nothing are swallowed.
// 4. The readers (names, methods, picture parameters, matching) run on the UI thread without a
//    lock; the receive thread walks the method list only under the events mutex, which every
//    rewrite of the list holds.
// Reaches the hub through: HubEvents, HubSession, ModelRegistry (model_hub.h).
#pragma once

#include "client_core/models/contact_conversation.h"
#include "client_core/models/contact_method_type.h"
#include "client_core/models/model.h"
#include "client_core/models/user_picture_parameters.h"
#include "client_core/xmpp/roster_list_interface.h"
#include "client_core/zv_control/list_support.h"
#include "common/zv_random/zv_guid.h"
#include "protocols/xmpp/xmpp_types.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace ZvManagementClientMessages {
struct Contact;
struct DirectoryServiceRecord;
} // namespace ZvManagementClientMessages

namespace ClientCore {
namespace Models {

class Call;
class CallParticipation;
class ContactList;
class ConversationHandle;
class MeetRoom;
class MeetRoomParticipant;
class RecentCall;
class UserPicture;

// Where an address of a contact came from (bits).
enum CONTACT_METHOD_SOURCE : uint32_t {
    CONTACT_METHOD_SOURCE_ACCOUNT = 1,      // the user's own account (special contacts)
    CONTACT_METHOD_SOURCE_CONTACT_LIST = 2, // the server contact list, or typed by the user
    CONTACT_METHOD_SOURCE_DIRECTORY = 4,
    CONTACT_METHOD_SOURCE_ROSTER = 8,
    CONTACT_METHOD_SOURCE_PARTICIPANT = 16, // a member, participant or recent-call list
};

enum PRESENCE_STATUS {
    PRESENCE_STATUS_UNKNOWN = 0,
    PRESENCE_STATUS_OFFLINE = 1,
    PRESENCE_STATUS_BUSY = 2,
    PRESENCE_STATUS_ONLINE = 3,
};

// The contact status of a roster entry's best presence state.
PRESENCE_STATUS presenceStatusFromState(::Xmpp::PRESENCE_STATE state);

// One address of a contact. Owned by the contact; a method that came only from the directory
// is replaced on every directory update, so holders must not keep the pointer across updates.
// Whether a word of the text (at its start or after a blank) begins with the prefix's first
// length characters, ignoring ASCII case: the name search of contacts and meetrooms.
bool aWordBeginsWith(const std::string& text, const char* prefix, size_t length);

class ContactMethod
{
public:
    ContactMethod(uint32_t source, const std::string& label, CONTACT_METHOD_TYPE type,
                  const std::string& address, const ZvGuid* guid);

    uint32_t getSource() const { return m_source; }
    const std::string& getLabel() const { return m_label; }
    CONTACT_METHOD_TYPE getType() const { return m_type; }
    const std::string& getAddress() const { return m_address; }
    const ZvGuid* getGuid() const { return &m_guid; }
    // The address with the scheme of its type ("xmpp:", "sip:", "phone:", "mailto:"); unknown
    // and meeting addresses as they are.
    std::string getUri() const;
    // Events mutex held: a holder that found this method in another source adds its bit.
    void addSource(uint32_t source) { m_source |= source; }
    // The owning contact's updates, events mutex held: a source that no longer lists the
    // address takes its bit back, and a contact-list entry renames it and marks what it still
    // lists (the mark lasts only while the entry is applied).
    void removeSource(uint32_t source) { m_source &= ~source; }
    void setLabel(const std::string& label) { m_label = label; }
    bool seenInUpdate() const { return m_seenInUpdate; }
    void setSeenInUpdate(bool seen) { m_seenInUpdate = seen; }

private:
    uint32_t m_source;
    std::string m_label;
    CONTACT_METHOD_TYPE m_type;
    std::string m_address; // without a scheme
    ZvGuid m_guid;         // the conference of a meeting method, otherwise null
    bool m_seenInUpdate;   // only while a contact-list entry is applied
};

class ContactMethodEnumerator
{
public:
    virtual ~ContactMethodEnumerator() = default;
    virtual void contactMethod(ContactMethod* method) = 0;
};

// One change of a contact. The kinds and what they carry:
//   0 presence changed: presence, client type;
//   1 contact list changed: in the list with a copy of the entry, or out of it with the
//     removed entry's GUID or (GUID null) the bare JID of the removed roster item;
//   2 display name changed: the name (at most 255 characters);
//   3 message received: chat type, body and subject (owned), time, the conversation;
//   4 chat state: the state and its time;
//   5 subscription request: nothing;
//   6 recent call: the call (referenced while queued) and whether it was one-to-one;
//   7 last read changed: the time.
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
    static const unsigned MAX_DISPLAY_NAME = 255;
    static const unsigned MAX_JID = 256;

    static ContactEvent* presenceChanged(PRESENCE_STATUS presence, ::Xmpp::CLIENT_TYPE clientType);
    static ContactEvent* contactListEntry(const ZvManagementClientMessages::Contact* entry);
    static ContactEvent* contactListRemoval(const ZvGuid* guid);
    static ContactEvent* rosterRemoval(const std::string& jid);
    static ContactEvent* displayNameChanged(const std::string& name);
    // Body and subject are handed over (C heap blocks, freed with the event).
    static ContactEvent* messageReceived(::Xmpp::CHAT_TYPE chatType, char* body,
                                         unsigned long bodyLength, char* subject,
                                         unsigned long subjectLength, long time,
                                         const ConversationHandle* conversation);
    static ContactEvent* chatState(::Xmpp::CHAT_STATE state, long time);
    static ContactEvent* subscriptionRequest();
    static ContactEvent* recentCall(RecentCall* call, bool oneToOne);
    static ContactEvent* lastReadChanged(long time);
    ~ContactEvent() override;

    EVENT_TYPE getEventType() const { return static_cast<EVENT_TYPE>(getType()); }
    long getTimestamp() const { return m_timestamp; }
    PRESENCE_STATUS getPresence() const { return m_presence; }
    ::Xmpp::CLIENT_TYPE getClientType() const { return m_clientType; }
    // The contact-list entry when the in-list flag is set, else null.
    const ZvManagementClientMessages::Contact* getContact() const { return m_entry.get(); }
    bool getInList() const { return m_inList; }
    // The removed entry's GUID (null GUID for a roster removal) and the removed roster JID.
    const ZvGuid* getRemovedGuid() const { return &m_removedGuid; }
    const std::string& getRemovedJid() const { return m_removedJid; }
    const std::string& getDisplayName() const { return m_displayName; }
    // Each output is optional; returns the conversation.
    const ConversationHandle* getMessage(long* time, const char** body, unsigned long* bodyLength,
                                         const char** subject, unsigned long* subjectLength,
                                         ::Xmpp::CHAT_TYPE* chatType) const;
    ::Xmpp::CHAT_STATE getChatState(long* time) const;
    RecentCall* getRecentCall(bool* oneToOne) const;

private:
    explicit ContactEvent(EVENT_TYPE type);

    long m_timestamp = 0;
    PRESENCE_STATUS m_presence = PRESENCE_STATUS_UNKNOWN;
    ::Xmpp::CLIENT_TYPE m_clientType = ::Xmpp::CLIENT_TYPE_UNKNOWN;
    bool m_inList = false;
    std::unique_ptr<ZvManagementClientMessages::Contact> m_entry;
    ZvGuid m_removedGuid = {};
    std::string m_removedJid;
    std::string m_displayName;
    ::Xmpp::CHAT_TYPE m_chatType = ::Xmpp::CHAT_TYPE_NORMAL;
    char* m_body = nullptr;
    unsigned long m_bodyLength = 0;
    char* m_subject = nullptr;
    unsigned long m_subjectLength = 0;
    const ConversationHandle* m_conversation = nullptr;
    ::Xmpp::CHAT_STATE m_chatState = ::Xmpp::CHAT_STATE_NONE;
    RecentCall* m_recentCall = nullptr;
    bool m_oneToOne = false;
};

class Contact : public Model
{
public:
    struct CreateAttributes
    {
        const char* localDisplayName; // only the self contact's
        bool server;
    };

    // Events mutex held.
    Contact(ModelHub* user, const CreateAttributes* attributes);
    ~Contact() override;
    void writeDebug(TextWriter* writer) const override;
    const std::string& getModelName() const override
    {
        static const std::string name("Contact");
        return name;
    }
    // Forgets the stored picture parameters so that the next updateUserPicture counts as a
    // change; the desktop class also drops its cached pictures.
    virtual void clearCachedPictures();

    // Reading (UI thread).
    std::string getFirstName() const { return m_firstName; }
    std::string getLastName() const { return m_lastName; }
    std::string getDisplayName() const { return m_displayName; }
    std::string getJobTitle() const { return m_jobTitle; }
    std::string getOrganisation() const { return m_organisation; }
    std::string getDirectoryKey() const { return m_directoryKey; }
    // The name to show, cut to the buffer and terminated; returns its length.
    unsigned long getDisplayName(char* buffer, unsigned long size) const;
    PRESENCE_STATUS getPresence() const { return m_presence; }
    ::Xmpp::CLIENT_TYPE getClientType() const { return m_clientType; }
    bool getRequestedOurSubscription() const { return m_requestedOurSubscription; }
    bool isLocal() const { return m_local; }
    bool isServer() const { return m_server; }
    bool isGuest() const { return m_guest; }
    void setGuest(bool guest) { m_guest = guest; }
    // Events mutex held: a name to show for a contact found by an address; a contact with no
    // name yet queues it as a display-name change.
    void offerDisplayName(const char* displayName);
    // Events mutex held: the name a contact made from an address starts with (no event).
    void setInitialDisplayName(const char* displayName) { m_displayName = displayName; }
    bool isOnRoster() const { return m_onRoster; }
    // On the server contact list or on the roster.
    bool shouldBeOnContactList() const;
    bool canCall() const;
    bool canChat() const;
    bool canJoinMeetRoom() const;
    // The primary method: the smallest non-zero type, the earlier of equal ones; a method of
    // type 0 only when all are.
    ContactMethod* getContactMethod() const;
    ContactMethod* getContactMethod(CONTACT_METHOD_TYPE type) const;
    // Address compared ignoring ASCII case over its whole length.
    ContactMethod* getContactMethod(CONTACT_METHOD_TYPE type, const char* address) const;
    // Meeting methods only (asserted).
    ContactMethod* getContactMethod(CONTACT_METHOD_TYPE type, const ZvGuid* guid) const;
    // A null enumerator only counts.
    unsigned enumerateContactMethods(ContactMethodEnumerator* enumerator) const;
    unsigned enumerateCallableContactMethods(ContactMethodEnumerator* enumerator) const;
    // The contact's own picture, or null. Nothing in the core sets one: without it the desktop
    // draws the generated picture of the parameters.
    const UserPicture* getUserPicture() const { return m_userPicture.get(); }
    // Takes the picture over (null: none); UI thread.
    void setUserPicture(std::unique_ptr<UserPicture> picture);
    const UserPictureParameters* getUserPictureParameters() const { return &m_pictureParameters; }
    // The contact's participation in the call, or its member model in the meetroom; null when it
    // has none. They take the events mutex (UI thread, not held).
    CallParticipation* getCallParticipation(Call* call) const;
    MeetRoomParticipant* getMeetroomMembership(MeetRoom* meetroom) const;
    const std::set<ZvGuid, ZvControl::GuidLess>& getFavouriteListGuids() const
    {
        return m_favouriteListGuids;
    }
    const ZvGuid* getPendingGuid() const { return &m_pendingGuid; }
    void setPendingGuid(const ZvGuid* guid) { m_pendingGuid = *guid; }
    bool findJingleAudioResource() const { return false; }
    bool findJingleVideoResource() const { return false; }

    // Matching. The empty text matches every contact.
    bool matchesSearchString(const char* text) const;
    // Events mutex held. length 0: the address is terminated; type 0 matches every type. The
    // first method in list order whose address equals the text ignoring ASCII case.
    bool matchesContactMethod(CONTACT_METHOD_TYPE type, const char* address, unsigned long length,
                              ContactMethod** found) const;
    // Takes the events mutex: the record's JID against the XMPP methods.
    bool
    matchesDirectoryRecord(const ZvManagementClientMessages::DirectoryServiceRecord* record) const;

    // Receive side (events mutex held): queue an event, change little at once.
    void update(const ZvManagementClientMessages::Contact* entry);
    void removeContact(const ZvGuid* guid);
    void update(const ClientCore::Xmpp::RosterListEntryInterface* entry);
    void remove(const ClientCore::Xmpp::RosterListEntryInterface* entry);
    // Applied at once (events mutex held).
    void update(const ZvManagementClientMessages::DirectoryServiceRecord* record);
    void updateSynchronous(const ZvManagementClientMessages::Contact* entry);
    // Events mutex held: adds a method (label, type, source, address; no GUID).
    ContactMethod* addMethod(const std::string& label, CONTACT_METHOD_TYPE type, uint32_t source,
                             const std::string& address);

    // Back-links kept by the lists, participations and memberships (events mutex held).
    void addedToList(ContactList* list);
    void removedFromList(ContactList* list);
    void addedToCallParticipation(CallParticipation* participation);
    void removedFromCallParticipation(CallParticipation* participation);
    void addedToMeetroom(MeetRoomParticipant* membership);
    void removedFromMeetroom(MeetRoomParticipant* membership);

    // Events mutex held. The special contacts read the account's address again.
    void refreshSpecialContact();
    // Events mutex held. The names the hello answer gives the self contact; the display name
    // reaches the UI through an event.
    void setNamesFromServer(const char* first, const char* last, const char* display);
    // Sign-out on request: the self contact forgets its names.
    void clearNames();
    // Events mutex held. A message for this contact; body and subject are handed over (heap
    // blocks). The conversation is the one of the sender's resource and thread (made when
    // new); the short form is a message from the bare address without a thread.
    void messageReceived(::Xmpp::CHAT_TYPE type, char* body, unsigned long bodyLength,
                         char* subject, unsigned long subjectLength, const char* resource,
                         unsigned long resourceLength, const char* thread,
                         unsigned long threadLength, long timeStamp);
    void messageReceived(::Xmpp::CHAT_TYPE type, char* body, unsigned long bodyLength,
                         char* subject, unsigned long subjectLength, long timeStamp)
    {
        messageReceived(type, body, bodyLength, subject, subjectLength, nullptr, 0, nullptr, 0,
                        timeStamp);
    }
    // Events mutex held. Deletes the conversations of that resource (every one for a null or
    // empty resource).
    void resourceOffline(const char* resource, unsigned long resourceLength);
    // Events mutex held. Somebody asked to see the user's presence.
    void subscriptionRequested();
    // Set by the hub just before it releases the special contacts.
    void setSafeToDestroySpecialContacts() { m_safeToDestroySpecialContacts = true; }

    // UI thread: applies the oldest event that changes something and returns it (the caller
    // deletes it with the events mutex held), or null.
    ContactEvent* processEvent();

    // Chat. UI thread unless said otherwise.
    // Sends text to the handle's resource when the handle is one of the contact's current
    // conversations, else to the bare address; stores it once sent. False when the contact has
    // no XMPP address, the address does not fit, or the client refused (not connected).
    bool sendMessage(const ConversationHandle* conversation, const char* text);
    // Each walk returns the number of messages; a null enumerator only counts.
    unsigned enumerateMessagesNewestToOldest(ContactMessageEnumerator* enumerator) const;
    unsigned enumerateMessagesOldestToNewest(ContactMessageEnumerator* enumerator) const;
    bool enumerateNewestMessage(ContactMessageEnumerator* enumerator) const;
    // Any thread, takes the events mutex: marks messages up to that time read.
    void setLastSeenTimestamp(long time);
    void setSeenAllMessages();
    // Events mutex held: frees the history (sign-out).
    void clearStoredMessages();
    // Takes the events mutex: the contact becomes current on the activity list.
    void getOnActivityList();
    int64_t getActivityTime() const { return m_activityTime; }
    unsigned enumerateRecentCalls(ContactRecentCallEnumerator* enumerator) const;
    // Events mutex held: a recent call names this contact (oneToOne asks for call lines), or
    // no longer does.
    void addedToRecents(RecentCall* call, bool oneToOne);
    void removedFromRecents(RecentCall* call);
    // Any thread, events mutex not held: stores a message in time order (equal times keep
    // their arrival order); the message holds a reference on the contact.
    void addMessage(ContactMessage* message);

    // Editing (contact_editing), UI thread. Each edit ends in updateDataStores(false) unless
    // the data store is locked; lock, edit several fields, unlock to send one update.
    void lockDataStore();
    void unlockDataStore();
    void setName(const char* first, const char* last, const char* display);
    void setOrganisation(const char* jobTitle, const char* organisation);
    // length 0: the address is terminated. The GUID form is for meeting methods only.
    ContactMethod* addContactMethod(const char* label, CONTACT_METHOD_TYPE type, uint32_t source,
                                    const char* address, unsigned long length);
    ContactMethod* addContactMethod(const char* label, CONTACT_METHOD_TYPE type, uint32_t source,
                                    const ZvGuid* guid, const char* address, unsigned long length);
    void removeContactMethod(const ContactMethod* method);
    // Deletes every method that is not XMPP.
    void clearContactMethods();
    void setInContactList(bool inList);
    // Pushes the contact's state to the roster and the server contact list; inList says it is
    // to be on the contact list even when no list model holds it yet.
    void updateDataStores(bool inList);
    // Takes the contact off the roster and the server contact list.
    void removeFromLists();
    bool isDataStoreLocked() const { return m_dataStoreLocked; }

    // Picture parameters. Any text may be null.
    static void generateUserPictureParameters(UserPictureParameters* parameters,
                                              const char* address, const char* first,
                                              const char* last);
    static void
    generateUserPictureParameters(UserPictureParameters* parameters,
                                  const ZvManagementClientMessages::DirectoryServiceRecord* record);
    // Recomputes the stored parameters after a change of names or addresses.
    void updateUserPicture();

protected:
    // The hub fills the contacts it makes from an address.
    bool m_local;
    bool m_server;
    std::string m_firstName;
    std::string m_lastName;
    std::string m_displayName;
    std::string m_jobTitle;
    std::string m_organisation;
    UserPictureParameters m_pictureParameters;
    std::unique_ptr<UserPicture> m_userPicture;
    PRESENCE_STATUS m_presence = PRESENCE_STATUS_UNKNOWN;
    ::Xmpp::CLIENT_TYPE m_clientType = ::Xmpp::CLIENT_TYPE_UNKNOWN;
    bool m_requestedOurSubscription = false;
    std::vector<std::unique_ptr<ContactMethod>> m_methods; // insertion order
    std::vector<RecentCall*> m_recentCalls;
    std::string m_directoryKey;
    bool m_safeToDestroySpecialContacts = false;
    ZvGuid m_pendingGuid;
    std::set<ZvGuid, ZvControl::GuidLess> m_favouriteListGuids;
    // Set on the receive thread at once; read by the UI without the lock.
    std::atomic<bool> m_onRoster{false};
    std::set<CallParticipation*> m_callParticipations;
    std::set<MeetRoomParticipant*> m_meetroomMemberships;
    std::set<ContactList*> m_lists;
    bool m_guest = false;
    // The history, owned; changed and read on the UI thread.
    ContactMessage* m_newestMessage = nullptr;
    ContactMessage* m_oldestMessage = nullptr;
    int64_t m_activityTime = 0;
    std::vector<std::unique_ptr<ConversationHandle>> m_conversations;
    std::vector<RecentCall*> m_pendingRecentCalls; // queued, not yet applied
    bool m_dataStoreLocked = false;

private:
    // Applying one event; false when it changed nothing and is dropped.
    bool applyEvent(ContactEvent* event);
    void applyRosterRemoval(const std::string& jid);
    // Events mutex held: off the "Contact list" once neither list nor roster names it.
    void leaveContactListIfUnlisted();
    void acceptSubscription();
    // The chat history's share of event processing (message, recent call, last read).
    void applyMessageReceived(ContactEvent* event);
    void applyRecentCall(ContactEvent* event);
    void applyLastReadChanged(ContactEvent* event);
    // Deletes every method without a source bit left (events mutex held).
    void deleteMethodsWithoutSource();
    // The call lines of a one-to-one recent call.
    void addCallMessages(const RecentCall* call);
    // Events mutex held: the hub's address index follows every change of the method list.
    void methodsChanged();
};

Contact* createContact(ModelHub* user, const ReferenceDetails& details,
                       const Contact::CreateAttributes* attributes);

} // namespace Models
} // namespace ClientCore
