#include "tools/test_server/contact_meetroom_handlers.h"

#include "common/text_utils/text_writer.h"
#include "common/text_utils/zv_printf.h"
#include "common/text_utils/zv_string.h"
#include "protocols/zv_meetroom_messages/meetroom_messages.h"
#include "protocols/zv_namespace.h"
#include "tools/test_server/server_text.h"
#include "tools/test_server/wall_handlers.h"

#include <atomic>
#include <cctype>
#include <chrono>
#include <functional>
#include <future>
#include <memory>

namespace ZvTestServer {

using namespace ZvManagementClientMessages;
using namespace ZvMeetroomMessages;

namespace {

const char* const PUBSUB_NAMESPACE = "http://jabber.org/protocol/pubsub";
// Contacts are one item each: the node keeps room for many.
const unsigned CONTACT_NODE_ITEMS = 256;

std::string xmlOf(const std::function<void(TextBuffer<char>*)>& write)
{
    std::vector<char> space(1 << 16);
    TextBuffer<char> buffer(space.data(), unsigned(space.size()));
    write(&buffer);
    return std::string(buffer.getBuffer(), buffer.getLength());
}

// The account of a JID on the test server's own domain, or "" for any other JID.
std::string accountOf(const std::string& jid)
{
    const std::string bare = bareJid(jid);
    const size_t at = bare.find('@');
    if (at == std::string::npos ||
        lowerCase(bare.substr(at + 1)) != TestConferencingServer::domain())
        return std::string();
    return bare.substr(0, at);
}

// A meetroom address is made of letters, digits, dots, dashes and underscores.
bool uriIsValid(const std::string& uri)
{
    if (uri.empty() || uri.size() > 64)
        return false;
    for (char c : uri)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_')
            return false;
    return true;
}

// A valid address made from a name offered as a hint: lower case, dots for everything else.
std::string uriFromName(const std::string& name)
{
    std::string uri;
    for (char c : name) {
        if (std::isalnum(static_cast<unsigned char>(c)))
            uri += char(std::tolower(static_cast<unsigned char>(c)));
        else if (!uri.empty() && uri.back() != '.')
            uri += '.';
    }
    while (!uri.empty() && uri.back() == '.')
        uri.pop_back();
    return uri.empty() ? "room" : uri.substr(0, 48);
}

bool isAdministrator(const StoredMeetroom& meetroom, const std::string& jid)
{
    for (const StoredMember& member : meetroom.m_members)
        if (lowerCase(member.m_jid) == lowerCase(jid))
            return member.m_administrator;
    return false;
}

std::vector<StoredMember>::iterator findMember(StoredMeetroom* meetroom, const std::string& jid)
{
    auto at = meetroom->m_members.begin();
    while (at != meetroom->m_members.end() && lowerCase(at->m_jid) != lowerCase(jid))
        ++at;
    return at;
}

} // namespace

ContactMeetroomStore::ContactMeetroomStore(TestConferencingServer* server,
                                           const std::string& pubsubServer)
    : m_server(server), m_pubsubServer(pubsubServer)
{
}

std::string ContactMeetroomStore::contactsNode()
{
    return ZV_SERVER_NAMESPACE_BASE "/client/contacts";
}

std::string ContactMeetroomStore::meetroomListNode()
{
    return ZV_NAMESPACE_MEETROOM "/list";
}

std::string ContactMeetroomStore::memberListNode(const ZvGuid& meetroom)
{
    return ZV_NAMESPACE_MEETROOM "/" + guidText(meetroom) + "/members";
}

void ContactMeetroomStore::install(ServerBehaviour* behaviour)
{
    typedef void (ContactMeetroomStore::*Handler)(RequestContext&);
    const std::pair<const char*, Handler> handlers[] = {
        {"addContact", &ContactMeetroomStore::addContact},
        {"modifyContact", &ContactMeetroomStore::modifyContact},
        {"removeContact", &ContactMeetroomStore::removeContact},
        {"meetroomCreate", &ContactMeetroomStore::createMeetroom},
        {"meetroomEdit", &ContactMeetroomStore::editMeetroom},
        {"meetroomDestroy", &ContactMeetroomStore::destroyMeetroom},
        {"addMember", &ContactMeetroomStore::addMember},
        {"removeMember", &ContactMeetroomStore::removeMember},
        {"uriQuery", &ContactMeetroomStore::uriQuery},
    };
    for (const auto& handler : handlers) {
        const std::string kind = handler.first;
        const Handler method = handler.second;
        behaviour->m_handlers[kind] = [this, kind, method](RequestContext& context) {
            const Reply how = replyFor(kind);
            if (how.m_mode != REPLY_MODE_ANSWER) {
                context.reply(how);
                return;
            }
            (this->*method)(context);
        };
    }
}

void ContactMeetroomStore::setReply(const std::string& kind, const Reply& reply)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_replies[kind] = reply;
}

Reply ContactMeetroomStore::replyFor(const std::string& kind) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto at = m_replies.find(kind);
    return at == m_replies.end() ? Reply::answer() : at->second;
}

std::map<std::string, Contact> ContactMeetroomStore::contacts(const std::string& account) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto at = m_contacts.find(account);
    return at == m_contacts.end() ? std::map<std::string, Contact>() : at->second.m_byGuid;
}

std::vector<StoredMeetroom> ContactMeetroomStore::meetrooms() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_meetrooms;
}

// ---- Contacts ------------------------------------------------------------------------------

namespace {

Contact contactFrom(const ZvGuid& guid, const AddContactRequest& request)
{
    Contact contact = Contact();
    contact.m_guid = guid;
    zv_string_copy(contact.m_first, sizeof(contact.m_first), request.m_first);
    zv_string_copy(contact.m_last, sizeof(contact.m_last), request.m_last);
    zv_string_copy(contact.m_display, sizeof(contact.m_display), request.m_display);
    zv_string_copy(contact.m_jobTitle, sizeof(contact.m_jobTitle), request.m_jobTitle);
    zv_string_copy(contact.m_organisation, sizeof(contact.m_organisation), request.m_organisation);
    contact.m_methodCount = request.m_methodCount;
    for (uint32_t i = 0; i < request.m_methodCount && i < CONTACT_MAX_METHODS; ++i)
        contact.m_methods[i] = request.m_methods[i];
    return contact;
}

template <typename Reader, typename Record>
bool readRequest(const XmlElement& payload, Reader* reader, Record* record)
{
    payload.replay(reader);
    reader->payloadComplete();
    return reader->getRequest(record);
}

} // namespace

void ContactMeetroomStore::addContact(RequestContext& context)
{
    AddContactRequestReader reader;
    AddContactRequest request;
    const std::string account = accountOf(context.client());
    if (account.empty() || !readRequest(context.payload(), &reader, &request)) {
        context.fail(Xmpp::ERROR_CONDITION_BAD_REQUEST);
        return;
    }
    AddContactResponse response;
    zv_guid_generate(&response.m_guid);
    const Contact contact = contactFrom(response.m_guid, request);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_contacts[account].m_byGuid[guidText(response.m_guid)] = contact;
    }
    const std::string item = xmlOf([&](TextBuffer<char>* out) { writeContact(out, &contact); });
    TestConferencingServer* server = m_server;
    context.answer(xmlOf([&](TextBuffer<char>* out) { writeAddContactResponse(out, &response); }),
                   [server, account, contact, item] {
                       server->publishToUser(account, contactsNode(), guidText(contact.m_guid),
                                             item, CONTACT_NODE_ITEMS);
                   });
}

bool ContactMeetroomStore::seedContact(const std::string& account, Contact contact)
{
    zv_guid_generate(&contact.m_guid);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_contacts[account].m_byGuid[guidText(contact.m_guid)] = contact;
    }
    const std::string item = xmlOf([&](TextBuffer<char>* out) { writeContact(out, &contact); });
    return m_server->publishToUser(account, contactsNode(), guidText(contact.m_guid), item,
                                   CONTACT_NODE_ITEMS);
}

bool ContactMeetroomStore::seedMeetroom(const std::string& serverJid, const std::string& creatorJid,
                                        const std::string& name, const std::string& uri,
                                        const std::vector<std::string>& otherMembers)
{
    StoredMeetroom meetroom;
    zv_guid_generate(&meetroom.m_guid);
    meetroom.m_name = name;
    meetroom.m_uri = uri;
    meetroom.m_members.push_back({creatorJid, accountOf(creatorJid), true});
    for (const std::string& jid : otherMembers)
        meetroom.m_members.push_back({jid, accountOf(jid), false});
    std::vector<std::pair<std::string, std::string>> lists; // account, item
    std::string members;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_meetrooms.push_back(meetroom);
        for (const StoredMember& member : meetroom.m_members)
            lists.push_back({accountOf(member.m_jid), meetroomListItem(serverJid, member.m_jid)});
        members = memberListItem(meetroom);
    }
    // As for a created meetroom: its nodes exist before the list names it.
    auto published = std::make_shared<std::promise<bool>>();
    std::future<bool> answer = published->get_future();
    if (!publishMembers(serverJid, meetroom.m_guid, members,
                        [published](bool ok) { published->set_value(ok); }))
        return false;
    const bool ok =
        answer.wait_for(std::chrono::seconds(10)) == std::future_status::ready && answer.get();
    createBoard(serverJid, meetroom.m_guid);
    bool listed = ok;
    for (const auto& list : lists)
        listed = listed && !list.first.empty() &&
                 m_server->publishToUser(list.first, meetroomListNode(), "current", list.second);
    meetroomsChanged();
    return listed;
}

void ContactMeetroomStore::modifyContact(RequestContext& context)
{
    AddContactRequestReader contactReader;
    ModifyContactRequestReader reader(&contactReader);
    ModifyContactRequest request;
    const std::string account = accountOf(context.client());
    if (account.empty() || !readRequest(context.payload(), &reader, &request)) {
        context.fail(Xmpp::ERROR_CONDITION_BAD_REQUEST);
        return;
    }
    const Contact contact = contactFrom(request.m_guid, request.m_contact);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto& contacts = m_contacts[account].m_byGuid;
        auto at = contacts.find(guidText(request.m_guid));
        if (at == contacts.end()) {
            context.fail(Xmpp::ERROR_CONDITION_ITEM_NOT_FOUND);
            return;
        }
        at->second = contact;
    }
    const std::string item = xmlOf([&](TextBuffer<char>* out) { writeContact(out, &contact); });
    TestConferencingServer* server = m_server;
    context.answer("", [server, account, contact, item] {
        server->publishToUser(account, contactsNode(), guidText(contact.m_guid), item,
                              CONTACT_NODE_ITEMS);
    });
}

void ContactMeetroomStore::removeContact(RequestContext& context)
{
    RemoveContactRequestReader reader;
    RemoveContactRequest request;
    const std::string account = accountOf(context.client());
    if (account.empty() || !readRequest(context.payload(), &reader, &request)) {
        context.fail(Xmpp::ERROR_CONDITION_BAD_REQUEST);
        return;
    }
    const std::string id = guidText(request.m_guid);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_contacts[account].m_byGuid.erase(id) == 0) {
            context.fail(Xmpp::ERROR_CONDITION_ITEM_NOT_FOUND);
            return;
        }
    }
    TestConferencingServer* server = m_server;
    context.answer("",
                   [server, account, id] { server->retractFromUser(account, contactsNode(), id); });
}

// ---- Meetrooms -----------------------------------------------------------------------------

StoredMeetroom* ContactMeetroomStore::findMeetroom(const ZvGuid& guid)
{
    for (StoredMeetroom& meetroom : m_meetrooms)
        if (zv_guids_equal(&meetroom.m_guid, &guid))
            return &meetroom;
    return nullptr;
}

const StoredMeetroom* ContactMeetroomStore::meetroomWithUri(const std::string& uri) const
{
    for (const StoredMeetroom& meetroom : m_meetrooms)
        if (lowerCase(meetroom.m_uri) == lowerCase(uri))
            return &meetroom;
    return nullptr;
}

std::string ContactMeetroomStore::meetroomListItem(const std::string& serverName,
                                                   const std::string& jid) const
{
    return xmlOf([&](TextBuffer<char>* out) {
        writeMeetroomListEntryHeader(out, serverName.c_str());
        for (const StoredMeetroom& meetroom : m_meetrooms) {
            bool member = false;
            for (const StoredMember& m : meetroom.m_members)
                member = member || lowerCase(m.m_jid) == lowerCase(jid);
            if (!member)
                continue;
            MeetroomListEntry entry = MeetroomListEntry();
            zv_string_copy(entry.m_name, sizeof(entry.m_name), meetroom.m_name.c_str());
            entry.m_guid = meetroom.m_guid;
            zv_string_copy(entry.m_pubsub, sizeof(entry.m_pubsub), m_pubsubServer.c_str());
            entry.m_member = true;
            entry.m_administrator = isAdministrator(meetroom, jid);
            entry.m_permissionsPresent = true;
            const bool admin = entry.m_administrator;
            entry.m_permissions = {admin, admin, admin, admin, admin, admin, true, true, admin};
            entry.m_messageBoardEnabled = true;
            writeMeetroomListEntry(out, &entry);
        }
        writeMeetroomListEntryFooter(out);
    });
}

std::string ContactMeetroomStore::memberListItem(const StoredMeetroom& meetroom) const
{
    return xmlOf([&](TextBuffer<char>* out) {
        writeMeetroomMemberListHeader(out);
        for (const StoredMember& member : meetroom.m_members) {
            MeetroomMemberListEntry entry = MeetroomMemberListEntry();
            zv_string_copy(entry.m_name, sizeof(entry.m_name), member.m_name.c_str());
            zv_string_copy(entry.m_jid, sizeof(entry.m_jid), member.m_jid.c_str());
            entry.m_member = true;
            entry.m_administrator = member.m_administrator;
            writeMeetroomMemberListEntry(out, &entry);
        }
        writeMeetroomMemberListFooter(out);
    });
}

void ContactMeetroomStore::publishListTo(const std::string& jid, const std::string& item)
{
    const std::string account = accountOf(jid);
    if (!account.empty())
        m_server->publishToUser(account, meetroomListNode(), "current", item);
}

bool ContactMeetroomStore::publishMembers(const std::string& from, const ZvGuid& meetroom,
                                          const std::string& item, std::function<void(bool)> then)
{
    // Subscribers get the node's last item when they subscribe, as from the service's own
    // nodes (the publish options configure the node when the publication creates it).
    const std::string request =
        std::string("<pubsub xmlns=\"") + PUBSUB_NAMESPACE + "\"><publish node=\"" +
        xmlEscape(memberListNode(meetroom)) + "\"><item id=\"current\">" + item +
        "</item></publish><publish-options><x xmlns=\"jabber:x:data\" type=\"submit\">"
        "<field var=\"FORM_TYPE\" type=\"hidden\"><value>" +
        PUBSUB_NAMESPACE +
        "#publish-options</value></field><field var=\"pubsub#send_last_published_item\">"
        "<value>on_sub</value></field></x></publish-options></pubsub>";
    return m_server->sendRequest(from, m_pubsubServer, request, [then](const XmlElement& answer) {
        const bool published = answer.attribute("type") == "result";
        if (!published)
            zv_printf("Test server: member list publication refused\n");
        if (then)
            then(published);
    });
}

void ContactMeetroomStore::setObserver(
    std::function<void(const std::vector<StoredMeetroom>&)> observer)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_observer = std::move(observer);
}

void ContactMeetroomStore::meetroomsChanged()
{
    std::function<void(const std::vector<StoredMeetroom>&)> observer;
    std::vector<StoredMeetroom> meetrooms;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        observer = m_observer;
        meetrooms = m_meetrooms;
    }
    if (observer)
        observer(meetrooms);
}

bool ContactMeetroomStore::createBoard(const std::string& from, const ZvGuid& meetroom)
{
    const std::string request =
        std::string("<pubsub xmlns=\"") + PUBSUB_NAMESPACE + "\"><create node=\"" +
        xmlEscape(WallScript::boardNode(guidText(meetroom))) + "\"/></pubsub>";
    return m_server->sendRequest(from, m_pubsubServer, request, [](const XmlElement& answer) {
        if (answer.attribute("type") != "result")
            zv_printf("Test server: message board creation refused\n");
    });
}

void ContactMeetroomStore::createMeetroom(RequestContext& context)
{
    MeetroomCreateRequestReader reader;
    MeetroomCreateRequest request;
    const std::string creator = bareJid(context.client());
    if (!readRequest(context.payload(), &reader, &request)) {
        context.fail(Xmpp::ERROR_CONDITION_BAD_REQUEST);
        return;
    }
    StoredMeetroom meetroom;
    zv_guid_generate(&meetroom.m_guid);
    meetroom.m_name = request.m_name;
    meetroom.m_passcode = request.m_passcode;
    meetroom.m_dialIn = request.m_assignDialIn;
    meetroom.m_members.push_back({creator, accountOf(creator), true});
    std::string list, members;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (request.m_uriPresent && request.m_uri[0] != '\0') {
            if (!uriIsValid(request.m_uri) || meetroomWithUri(request.m_uri)) {
                context.fail(Xmpp::ERROR_CONDITION_CONFLICT);
                return;
            }
            meetroom.m_uri = request.m_uri;
        } else {
            const std::string base = uriFromName(meetroom.m_name);
            meetroom.m_uri = base;
            for (unsigned n = 2; meetroomWithUri(meetroom.m_uri); ++n)
                meetroom.m_uri = base + std::to_string(n);
        }
        m_meetrooms.push_back(meetroom);
        list = meetroomListItem(context.serverJid(), creator);
        members = memberListItem(meetroom);
    }
    // The members and board nodes exist before the client hears of the meetroom and subscribes
    // to them: the service refuses a subscription to a node that does not exist yet.
    publishMembers(context.serverJid(), meetroom.m_guid, members);
    createBoard(context.serverJid(), meetroom.m_guid);
    MeetroomCreateResponse response;
    response.m_guid = meetroom.m_guid;
    context.answer(
        xmlOf([&](TextBuffer<char>* out) { writeMeetroomCreateResponse(out, &response); }),
        [this, creator, list] {
            publishListTo(creator, list);
            meetroomsChanged();
        });
}

void ContactMeetroomStore::editMeetroom(RequestContext& context)
{
    MeetroomEditRequestReader reader;
    MeetroomEditRequest request;
    const std::string editor = bareJid(context.client());
    if (!readRequest(context.payload(), &reader, &request)) {
        context.fail(Xmpp::ERROR_CONDITION_BAD_REQUEST);
        return;
    }
    std::vector<std::pair<std::string, std::string>> lists; // member, item
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        StoredMeetroom* meetroom = findMeetroom(request.m_guid);
        if (!meetroom) {
            context.fail(Xmpp::ERROR_CONDITION_ITEM_NOT_FOUND);
            return;
        }
        if (!isAdministrator(*meetroom, editor)) {
            context.fail(Xmpp::ERROR_CONDITION_FORBIDDEN);
            return;
        }
        if (request.m_uriPresent && request.m_uri[0] != '\0') {
            const StoredMeetroom* holder = meetroomWithUri(request.m_uri);
            if (!uriIsValid(request.m_uri) || (holder && holder != meetroom)) {
                context.fail(Xmpp::ERROR_CONDITION_CONFLICT);
                return;
            }
            meetroom->m_uri = request.m_uri;
        }
        if (request.m_name[0] != '\0')
            meetroom->m_name = request.m_name;
        if (request.m_passcodePresent)
            meetroom->m_passcode = request.m_passcode;
        meetroom->m_dialIn = meetroom->m_dialIn || request.m_assignDialIn;
        for (const StoredMember& member : meetroom->m_members)
            lists.push_back({member.m_jid, meetroomListItem(context.serverJid(), member.m_jid)});
    }
    context.answer("", [this, lists] {
        for (const auto& list : lists)
            publishListTo(list.first, list.second);
        meetroomsChanged();
    });
}

void ContactMeetroomStore::destroyMeetroom(RequestContext& context)
{
    MeetroomDestroyRequestReader reader;
    MeetroomDestroyRequest request;
    const std::string destroyer = bareJid(context.client());
    if (!readRequest(context.payload(), &reader, &request)) {
        context.fail(Xmpp::ERROR_CONDITION_BAD_REQUEST);
        return;
    }
    std::vector<std::pair<std::string, std::string>> lists;
    std::string members;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        StoredMeetroom* meetroom = findMeetroom(request.m_guid);
        if (!meetroom) {
            context.fail(Xmpp::ERROR_CONDITION_ITEM_NOT_FOUND);
            return;
        }
        if (!isAdministrator(*meetroom, destroyer)) {
            context.fail(Xmpp::ERROR_CONDITION_FORBIDDEN);
            return;
        }
        const StoredMeetroom gone = *meetroom;
        m_meetrooms.erase(m_meetrooms.begin() + (meetroom - m_meetrooms.data()));
        for (const StoredMember& member : gone.m_members)
            lists.push_back({member.m_jid, meetroomListItem(context.serverJid(), member.m_jid)});
        StoredMeetroom empty = gone;
        empty.m_members.clear();
        members = memberListItem(empty);
    }
    const std::string from = context.serverJid();
    const ZvGuid guid = request.m_guid;
    context.answer("", [this, lists, from, guid, members] {
        for (const auto& list : lists)
            publishListTo(list.first, list.second);
        publishMembers(from, guid, members);
        meetroomsChanged();
    });
}

void ContactMeetroomStore::addMember(RequestContext& context)
{
    AddMeetroomMemberRequestReader reader;
    AddMeetroomMemberRequest request;
    if (!readRequest(context.payload(), &reader, &request) || request.m_jid[0] == '\0') {
        context.fail(Xmpp::ERROR_CONDITION_BAD_REQUEST);
        return;
    }
    changeMember(context, request.m_meetroomGuid, request.m_jid, true);
}

void ContactMeetroomStore::removeMember(RequestContext& context)
{
    RemoveMeetroomMemberRequestReader reader;
    RemoveMeetroomMemberRequest request;
    if (!readRequest(context.payload(), &reader, &request)) {
        context.fail(Xmpp::ERROR_CONDITION_BAD_REQUEST);
        return;
    }
    changeMember(context, request.m_meetroomGuid, request.m_jid, false);
}

void ContactMeetroomStore::changeMember(RequestContext& context, const ZvGuid& guid,
                                        const std::string& memberJid, bool add)
{
    const std::string requester = bareJid(context.client());
    const std::string jid = bareJid(memberJid);
    std::string list, members;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        StoredMeetroom* meetroom = findMeetroom(guid);
        if (!meetroom) {
            context.fail(Xmpp::ERROR_CONDITION_ITEM_NOT_FOUND);
            return;
        }
        // Administrators add and remove anybody; a member may leave.
        if (!isAdministrator(*meetroom, requester) &&
            (add || lowerCase(requester) != lowerCase(jid))) {
            context.fail(Xmpp::ERROR_CONDITION_FORBIDDEN);
            return;
        }
        auto member = findMember(meetroom, jid);
        if (add && member == meetroom->m_members.end()) {
            const std::string account = accountOf(jid);
            meetroom->m_members.push_back({jid, account.empty() ? jid : account, false});
        } else if (!add && member == meetroom->m_members.end()) {
            context.fail(Xmpp::ERROR_CONDITION_ITEM_NOT_FOUND);
            return;
        } else if (!add) {
            meetroom->m_members.erase(member);
        }
        list = meetroomListItem(context.serverJid(), jid);
        members = memberListItem(*meetroom);
    }
    const std::string from = context.serverJid();
    context.answer("", [this, jid, list, from, guid, members] {
        publishMembers(from, guid, members);
        publishListTo(jid, list);
        meetroomsChanged();
    });
}

void ContactMeetroomStore::uriQuery(RequestContext& context)
{
    UriQueryRequestReader reader;
    UriQueryRequest request;
    if (!readRequest(context.payload(), &reader, &request)) {
        context.fail(Xmpp::ERROR_CONDITION_BAD_REQUEST);
        return;
    }
    UriQueryResponse response = UriQueryResponse();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (uint32_t i = 0; i < request.m_count && i < UriQueryRequest::MAX_SLOTS; ++i) {
            const UriQuerySlot& slot = request.m_slots[i];
            UriQueryAnswer& answer = response.m_slots[response.m_count++];
            // A name offered as a hint becomes the first free address made from it.
            std::string uri = slot.m_uri;
            if (slot.m_uriIsHint) {
                const std::string base = uriFromName(uri);
                uri = base;
                for (unsigned n = 2; meetroomWithUri(uri); ++n)
                    uri = base + std::to_string(n);
            }
            const StoredMeetroom* holder = meetroomWithUri(uri);
            if (!uriIsValid(uri))
                answer.m_status = URI_STATUS_INVALID;
            else if (!holder)
                answer.m_status = URI_STATUS_AVAILABLE;
            else if (zv_guids_equal(&holder->m_guid, &request.m_meetroomGuid))
                answer.m_status = URI_STATUS_CLASH_SAME_MEETROOM;
            else
                answer.m_status = URI_STATUS_CLASH_OTHER_MEETROOM;
            if (answer.m_status == URI_STATUS_INVALID)
                continue;
            zv_string_copy(answer.m_snippet, sizeof(answer.m_snippet), uri.c_str());
            zv_string_copy(answer.m_snippetBase, sizeof(answer.m_snippetBase),
                           "https://localhost/meet/");
            zv_string_copy(answer.m_hyperlink, sizeof(answer.m_hyperlink),
                           ("https://localhost/meet/" + uri).c_str());
            zv_string_copy(answer.m_sipAddress, sizeof(answer.m_sipAddress),
                           (uri + "@localhost").c_str());
        }
    }
    context.answer(xmlOf([&](TextBuffer<char>* out) { writeUriQueryResponse(out, &response); }));
}

// ---- Items of the test's own ---------------------------------------------------------------

bool ContactMeetroomStore::publishMeetroomList(const std::string& account,
                                               const std::string& serverName,
                                               const std::vector<MeetroomListEntry>& entries)
{
    const std::string item = xmlOf([&](TextBuffer<char>* out) {
        writeMeetroomListEntryHeader(out, serverName.c_str());
        for (const MeetroomListEntry& entry : entries)
            writeMeetroomListEntry(out, &entry);
        writeMeetroomListEntryFooter(out);
    });
    return m_server->publishToUser(account, meetroomListNode(), "current", item);
}

bool ContactMeetroomStore::publishMemberList(const std::string& from, const ZvGuid& meetroom,
                                             const std::vector<MeetroomMemberListEntry>& entries)
{
    const std::string item = xmlOf([&](TextBuffer<char>* out) {
        writeMeetroomMemberListHeader(out);
        for (const MeetroomMemberListEntry& entry : entries)
            writeMeetroomMemberListEntry(out, &entry);
        writeMeetroomMemberListFooter(out);
    });
    // 0 while waiting, then 1 published or 2 refused.
    auto outcome = std::make_shared<std::atomic<int>>(0);
    if (!publishMembers(from, meetroom, item,
                        [outcome](bool published) { *outcome = published ? 1 : 2; }))
        return false;
    return m_server->waitFor([&] { return outcome->load() != 0; },
                             TestConferencingServer::ANSWER_WAIT_MS) &&
           *outcome == 1;
}

} // namespace ZvTestServer
