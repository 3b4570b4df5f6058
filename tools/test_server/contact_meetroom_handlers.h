// Contacts and meetrooms on the test conferencing server: a small store that answers the
// client's contact and meetroom requests and publishes what they change, as the conferencing
// service does: each contact as one item of the account's contacts node, the account's meetrooms
// as one item (the whole list) of its meetroom list node, and the members of each meetroom as one
// item of the meetroom's members node on the publish-subscribe component.
//
// How to use:
// 1. ContactMeetroomStore store(server) (the server outlives the store's use); then
//    server.update(MANAGEMENT, [&](ServerBehaviour& b) { store.install(&b); }) (or install into
//    the behaviour before addServer). The handlers run on the server's thread.
// 2. The requests addContact, modifyContact, removeContact, meetroomCreate, meetroomEdit,
//    meetroomDestroy, addMember, removeMember and uriQuery are answered from the store and their
//    changes published. setReply(kind, reply) makes the requests of one kind fail or go
//    unanswered (nothing changes then).
// 3. seedContact / seedMeetroom put starting data in the store (a demo server's).
// 4. contacts(account) and meetrooms() show the store; publishMeetroomList / publishMemberList
//    publish an item of the test's own (for cases the requests do not produce).
// 5. setObserver(f): f hears every meetroom of the store after each change to them (a meetroom
//    made, edited, destroyed, a member added or removed), once the change is published; on the
//    server's thread for a request, on the caller's for a seed.
#pragma once

#include "protocols/zv_management_client_messages/contact_messages.h"
#include "protocols/zv_meetroom_messages/meetroom_messages.h"
#include "tools/test_server/test_conferencing_server.h"

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace ZvTestServer {

struct StoredMember
{
    std::string m_jid; // bare JID
    std::string m_name;
    bool m_administrator = false;
};

struct StoredMeetroom
{
    ZvGuid m_guid;
    std::string m_name;
    std::string m_uri;
    std::string m_passcode;
    bool m_dialIn = false;
    std::vector<StoredMember> m_members;
};

class ContactMeetroomStore
{
public:
    // Meetroom nodes live on pubsubServer; the store names it in the meetroom list entries.
    explicit ContactMeetroomStore(TestConferencingServer* server,
                                  const std::string& pubsubServer = "pubsub.localhost");

    // Installs the request handlers (they refer to this store) on a server's behaviour.
    void install(ServerBehaviour* behaviour);
    void setReply(const std::string& kind, const Reply& reply);
    void setObserver(std::function<void(const std::vector<StoredMeetroom>&)> observer);

    // The node paths the client follows.
    static std::string contactsNode();
    static std::string meetroomListNode();
    static std::string memberListNode(const ZvGuid& meetroom);

    // Starting data, as if the account had added the contact (its GUID is replaced by a fresh
    // one) or made the meetroom on the server `serverJid` (its GUID is fresh, its members the
    // creator as administrator), published at once. Not from the server's thread; false when a
    // publication was refused.
    bool seedContact(const std::string& account, ZvManagementClientMessages::Contact contact);
    // Other members (bare JIDs) join the creator; every member's meetroom list names it.
    bool seedMeetroom(const std::string& serverJid, const std::string& creatorJid,
                      const std::string& name, const std::string& uri,
                      const std::vector<std::string>& otherMembers = {});

    std::map<std::string, ZvManagementClientMessages::Contact>
    contacts(const std::string& account) const; // keyed by the GUID's text
    std::vector<StoredMeetroom> meetrooms() const;

    // Publishes a meetroom list item of the test's own to an account: the given serverName and
    // entries, written as the service writes them.
    bool publishMeetroomList(const std::string& account, const std::string& serverName,
                             const std::vector<ZvMeetroomMessages::MeetroomListEntry>& entries);
    // Publishes a member list item of the test's own, from the component `from`.
    bool publishMemberList(const std::string& from, const ZvGuid& meetroom,
                           const std::vector<ZvMeetroomMessages::MeetroomMemberListEntry>& entries);

private:
    struct Contacts
    {
        std::map<std::string, ZvManagementClientMessages::Contact> m_byGuid;
    };
    // The request's reply as scripted (an answer by default).
    Reply replyFor(const std::string& kind) const;

    void addContact(RequestContext& context);
    void modifyContact(RequestContext& context);
    void removeContact(RequestContext& context);
    void createMeetroom(RequestContext& context);
    void editMeetroom(RequestContext& context);
    void destroyMeetroom(RequestContext& context);
    void addMember(RequestContext& context);
    void removeMember(RequestContext& context);
    // Adds or removes the member (as administrator, or a member leaving) and publishes both
    // lists that change.
    void changeMember(RequestContext& context, const ZvGuid& guid, const std::string& memberJid,
                      bool add);
    void uriQuery(RequestContext& context);

    // The item texts of the current store (under m_mutex).
    std::string meetroomListItem(const std::string& serverName, const std::string& bareJid) const;
    std::string memberListItem(const StoredMeetroom& meetroom) const;
    StoredMeetroom* findMeetroom(const ZvGuid& guid);
    // The meetroom whose URI is uri (ignoring case), or null.
    const StoredMeetroom* meetroomWithUri(const std::string& uri) const;
    // Publishing, from the server's thread or any other.
    void publishListTo(const std::string& bareJid, const std::string& item);
    // then (may be empty) hears whether the service took the item; false when nothing went out.
    bool publishMembers(const std::string& from, const ZvGuid& meetroom, const std::string& item,
                        std::function<void(bool)> then = nullptr);
    // Tells the observer of the meetrooms as they are now.
    void meetroomsChanged();
    // Creates the meetroom's (empty) message-board node, from the component `from`.
    bool createBoard(const std::string& from, const ZvGuid& meetroom);

    TestConferencingServer* m_server;
    std::string m_pubsubServer;
    mutable std::mutex m_mutex;
    std::map<std::string, Reply> m_replies;
    std::map<std::string, Contacts> m_contacts; // by account
    std::vector<StoredMeetroom> m_meetrooms;
    std::function<void(const std::vector<StoredMeetroom>&)> m_observer;
};

} // namespace ZvTestServer
