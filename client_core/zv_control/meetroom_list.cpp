#include "client_core/zv_control/meetroom_list.h"

#include "client_core/zv_control/control_request.h"
#include "client_core/zv_control/list_support.h"
#include "client_core/zv_control/pubsub_server.h"
#include "common/text_utils/zv_printf.h"
#include "common/text_utils/zv_string.h"
#include "protocols/xmpp/xmpp_common_interface.h"
#include "protocols/zv_messages_common/message_set_reader.h"

namespace ClientCore {
namespace ZvControl {

using namespace ZvMeetroomMessages;

namespace {

const char* const MEETROOM_LIST_NODE = ZV_NAMESPACE_MEETROOM "/list";
const char* const MEETROOM_LIST_NOTIFY = ZV_NAMESPACE_MEETROOM "/list+notify";

} // namespace

// ---- Entries -------------------------------------------------------------------------------

MeetroomListEntry::MeetroomListEntry(const ZvGuid* guid)
    : m_seen(false), m_guid(*guid), m_name(), m_pubsubServer(), m_permissions(),
      m_permissionsPresent(false), m_administrator(false), m_messageBoardEnabled(true),
      m_brandingId()
{
}

void MeetroomListEntry::update(const ZvMeetroomMessages::MeetroomListEntry& record)
{
    if (record.m_brandingPresent)
        m_brandingId = record.m_callBrandingId;
    else
        zv_guid_clear(&m_brandingId);
    zv_string_copy(m_name, sizeof(m_name), record.m_name);
    zv_string_copy(m_pubsubServer, sizeof(m_pubsubServer), record.m_pubsub);
    m_permissions = record.m_permissions;
    m_permissionsPresent = record.m_permissionsPresent;
    m_administrator = record.m_administrator;
    m_messageBoardEnabled = record.m_messageBoardEnabled;
}

bool MeetroomListEntry::getName(char* out, unsigned long size) const
{
    return copyEntryText(out, size, m_name);
}

bool MeetroomListEntry::getPubsubServerAddress(char* out, unsigned long size) const
{
    if (size == 0)
        return false;
    copyPubsubServerAddress(m_pubsubServer, out, size);
    return true;
}

bool MeetroomListEntry::getGuid(ZvGuid* guid) const
{
    *guid = m_guid;
    return !zv_guid_null(&m_guid);
}

bool MeetroomListEntry::getBrandingId(ZvGuid* guid) const
{
    if (zv_guid_null(&m_brandingId))
        return false;
    *guid = m_brandingId;
    return true;
}

void MeetroomListEntry::getPermissions(MeetroomMemberPermissions* out) const
{
    if (m_permissionsPresent) {
        *out = m_permissions;
        return;
    }
    // Without explicit permissions an administrator may do everything to the meetroom and a
    // member only leave it and post; deleting all messages stays as the caller had it.
    out->m_destroy = m_administrator;
    out->m_changeName = m_administrator;
    out->m_changeUri = m_administrator;
    out->m_changeDialInNumber = m_administrator;
    out->m_changePasscode = m_administrator;
    out->m_addRemoveMembers = m_administrator;
    out->m_removeSelf = true;
    out->m_postMessages = true;
}

// ---- Receiver ------------------------------------------------------------------------------

ZvMeetroomListReceiver::ZvMeetroomListReceiver(MeetroomList* list, ::Xmpp::CommonInterface* client)
    : m_list(list), m_client(client),
      m_reader(this, ZV_NAMESPACE_MEETROOM, "meetroomList", "meetroomListEntry"), m_suspended(false)
{
}

void ZvMeetroomListReceiver::getFeatures(const ::Xmpp::ServiceDiscoveryInterface* discovery,
                                         void* context) const
{
    if (!m_suspended)
        discovery->node(MEETROOM_LIST_NOTIFY, context);
}

void ZvMeetroomListReceiver::itemReceived(::Xmpp::PubSubReceiverRegistrationInterface*,
                                          const char* from, unsigned long fromLength, const char*,
                                          unsigned long)
{
    const bool own = isOwnAccount(m_client, from, fromLength);
    if (own)
        m_list->itemStarted();
    m_reader.begin(own);
    if (!own)
        ZvMessageSet::printNamed(
            "Received %*.*s's meetroom list; todo: make sure this doesn't happen\n", from,
            fromLength);
}

void ZvMeetroomListReceiver::listStart(const ElementAttribute* attributes, unsigned attributeCount)
{
    char serverName[256] = "";
    for (unsigned i = 0; i < attributeCount; ++i)
        if (ZvMessageSet::attributeIs(attributes[i], "serverName"))
            ZvMessageSet::copyText(serverName, sizeof(serverName), attributes[i].m_value,
                                   attributes[i].m_valueLength);
    m_list->serverName(serverName);
}

void ZvMeetroomListReceiver::entry(const ZvMeetroomMessages::MeetroomListEntry& record)
{
    m_list->entryReceived(record);
}

void ZvMeetroomListReceiver::complete()
{
    m_list->itemComplete();
}

void ZvMeetroomListReceiver::xmppConnectionDown(::Xmpp::DISCONNECT_REASON reason)
{
    payloadAborted();
    m_list->connectionDown(reason);
}

// ---- List ----------------------------------------------------------------------------------

MeetroomList::MeetroomList(MeetroomListEventHandler* handler, ::Xmpp::CommonInterface* client)
    : m_handler(handler), m_client(client), m_serverName(), m_receiver(this, client),
      m_registration(nullptr), m_providerRegistration(nullptr)
{
    // No service: the user's own node. No past items: the "+notify" feature makes the server
    // send the current list.
    m_registration = m_client->addPubSubReceiveImpl(&m_receiver, MEETROOM_LIST_NODE, nullptr, 0,
                                                    __FILE__, __LINE__);
    m_providerRegistration = m_client->addServiceDiscoveryFeatureProvider(&m_receiver, true);
}

MeetroomList::~MeetroomList()
{
    if (m_registration)
        m_client->removePubSubReceive(m_registration, false);
    if (m_providerRegistration)
        m_client->removeServiceDiscoveryFeatureProvider(m_providerRegistration, true);
    for (auto& entry : m_entries)
        delete entry.second;
}

void MeetroomList::suspend(bool suspended)
{
    m_receiver.setSuspended(suspended);
}

MeetroomListEntry* MeetroomList::lookupEntryByGuid(const ZvGuid* guid)
{
    auto at = m_entries.find(*guid);
    return at == m_entries.end() ? nullptr : at->second;
}

MeetroomList::Entries::iterator MeetroomList::remove(Entries::iterator at)
{
    MeetroomListEntry* entry = at->second;
    m_handler->meetroomRemoved(entry);
    delete entry;
    return m_entries.erase(at);
}

void MeetroomList::enumerateEntries(MeetroomListEnumeratorModifier* modifier)
{
    for (auto at = m_entries.begin(); at != m_entries.end();) {
        bool removeIt = false;
        const bool changed = modifier->entry(at->second, &removeIt);
        if (removeIt) {
            at = remove(at);
            continue;
        }
        if (changed)
            m_handler->meetroomModified(at->second);
        ++at;
    }
}

void MeetroomList::print() const
{
    if (!consoleLogging)
        return;
    zv_printf("=== Meetroom list ====================\n");
    for (const auto& entry : m_entries) {
        zv_printf("Meetroom '%s'\n", entry.second->name());
        zv_printf("\tGUID %G\n", &entry.first);
    }
    zv_printf("========================================\n");
}

void MeetroomList::serverName(const char* name)
{
    if (zv_string_compare_case_sensitive(name, m_serverName) == 0)
        return;
    zv_string_copy(m_serverName, sizeof(m_serverName), name);
    m_handler->meetroomListServerChanged(m_serverName);
}

void MeetroomList::entryReceived(const ZvMeetroomMessages::MeetroomListEntry& record)
{
    // Entries not marked as the user's leave the list (the sweep at the item's end).
    if (!record.m_member)
        return;
    auto at = m_entries.find(record.m_guid);
    if (at == m_entries.end()) {
        MeetroomListEntry* entry = new MeetroomListEntry(&record.m_guid);
        entry->update(record);
        entry->m_seen = true;
        m_entries[record.m_guid] = entry;
        print();
        m_handler->meetroomAdded(entry);
        return;
    }
    at->second->update(record);
    at->second->m_seen = true;
    m_handler->meetroomModified(at->second);
}

void MeetroomList::itemStarted()
{
    for (auto& entry : m_entries)
        entry.second->m_seen = false;
}

void MeetroomList::itemComplete()
{
    for (auto at = m_entries.begin(); at != m_entries.end();) {
        if (at->second->m_seen) {
            at->second->m_seen = false;
            ++at;
        } else {
            at = remove(at);
        }
    }
    print();
}

void MeetroomList::connectionDown(::Xmpp::DISCONNECT_REASON reason)
{
    m_serverName[0] = '\0';
    // After a requested disconnect the list ends; after a loss it waits for the next one.
    if (reason != ::Xmpp::DISCONNECT_REASON_NONE)
        return;
    for (auto at = m_entries.begin(); at != m_entries.end();)
        at = remove(at);
    print();
}

MeetroomList* createMeetroomList(MeetroomListEventHandler* handler, ::Xmpp::CommonInterface* client)
{
    return new MeetroomList(handler, client);
}

} // namespace ZvControl
} // namespace ClientCore
