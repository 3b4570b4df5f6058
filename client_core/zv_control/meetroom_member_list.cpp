#include "client_core/zv_control/meetroom_member_list.h"

#include "client_core/zv_control/control_request.h"
#include "client_core/zv_control/pubsub_server.h"
#include "common/text_utils/zv_printf.h"
#include "common/text_utils/zv_string.h"
#include "protocols/xmpp/xmpp_common_interface.h"
#include "protocols/zv_messages_common/message_set_reader.h"

#include <cassert>

namespace ClientCore {
namespace ZvControl {

// ---- Entries -------------------------------------------------------------------------------

MeetroomMemberListEntry::MeetroomMemberListEntry(
    const ZvMeetroomMessages::MeetroomMemberListEntry& record)
    : m_seen(false), m_name(), m_jid(), m_member(false), m_administrator(false)
{
    zv_string_copy(m_jid, sizeof(m_jid), record.m_jid);
    update(record);
}

void MeetroomMemberListEntry::update(const ZvMeetroomMessages::MeetroomMemberListEntry& record)
{
    zv_string_copy(m_name, sizeof(m_name), record.m_name);
    m_member = record.m_member;
    m_administrator = record.m_administrator;
}

bool MeetroomMemberListEntry::getName(char* out, unsigned long size) const
{
    return copyEntryText(out, size, m_name);
}

bool MeetroomMemberListEntry::getJid(char* out, unsigned long size) const
{
    return copyEntryText(out, size, m_jid);
}

bool MeetroomMemberListEntry::matchesJid(const char* jid) const
{
    return jid && zv_string_compare_case_insensitive(m_jid, jid) == 0;
}

// ---- Receiver ------------------------------------------------------------------------------

ZvMeetroomMemberListReceiver::ZvMeetroomMemberListReceiver(MeetroomMemberList* list,
                                                           const ZvGuid* meetroom,
                                                           ::Xmpp::CommonInterface* client,
                                                           const char* pubsubServer)
    : m_list(list), m_client(client),
      m_reader(this, ZV_NAMESPACE_MEETROOM, "memberList", "memberListEntry"), m_meetroom(*meetroom),
      m_pubsubServer(), m_listRegistration(nullptr)
{
    zv_string_copy(m_pubsubServer, sizeof(m_pubsubServer), pubsubServer ? pubsubServer : "");
    // No service would mean the user's own account, which does not hold meetroom nodes.
    if (m_pubsubServer[0] == '\0')
        copyPubsubServerAddress(nullptr, m_pubsubServer, sizeof(m_pubsubServer));
}

ZvMeetroomMemberListReceiver::~ZvMeetroomMemberListReceiver()
{
    assert(!m_listRegistration);
}

void ZvMeetroomMemberListReceiver::registerForNode()
{
    if (m_listRegistration)
        return;
    char node[256];
    zv_sprintf(node, sizeof(node), "%s/%G/%s", ZV_NAMESPACE_MEETROOM, &m_meetroom, "members");
    // No past items: the subscription brings the current list.
    m_listRegistration =
        m_client->addPubSubReceiveImpl(this, node, m_pubsubServer, 0, __FILE__, __LINE__);
}

void ZvMeetroomMemberListReceiver::unregister()
{
    if (!m_listRegistration)
        return;
    m_client->removePubSubReceive(m_listRegistration, true);
    m_listRegistration = nullptr;
}

void ZvMeetroomMemberListReceiver::entry(const ZvMeetroomMessages::MeetroomMemberListEntry& record)
{
    m_list->entryReceived(record);
}

void ZvMeetroomMemberListReceiver::complete()
{
    m_list->itemComplete();
}

// ---- List ----------------------------------------------------------------------------------

MeetroomMemberList::MeetroomMemberList(MeetroomMemberListEventHandler* handler,
                                       const ZvGuid* meetroom, ::Xmpp::CommonInterface* client,
                                       const char* pubsubServer, bool startSuspended)
    : m_handler(handler), m_meetroom(*meetroom), m_receiver(this, meetroom, client, pubsubServer)
{
    if (!startSuspended)
        m_receiver.registerForNode();
}

MeetroomMemberList::~MeetroomMemberList()
{
    for (MeetroomMemberListEntry* entry : m_entries)
        delete entry;
}

void MeetroomMemberList::suspend(bool suspended)
{
    if (suspended)
        m_receiver.unregister();
    else
        m_receiver.registerForNode();
}

MeetroomMemberListEntry* MeetroomMemberList::lookupEntry(const char* jid)
{
    for (MeetroomMemberListEntry* entry : m_entries)
        if (entry->matchesJid(jid))
            return entry;
    return nullptr;
}

void MeetroomMemberList::addMember(const MeetroomMemberListEntry* entry)
{
    MeetroomMemberListEntry* added = new MeetroomMemberListEntry(*entry);
    added->m_seen = true;
    m_entries.push_back(added);
    print();
    m_handler->memberAdded(added);
}

MeetroomMemberList::Entries::iterator MeetroomMemberList::remove(Entries::iterator at)
{
    MeetroomMemberListEntry* entry = *at;
    m_handler->memberRemoved(entry);
    delete entry;
    return m_entries.erase(at);
}

void MeetroomMemberList::enumerateEntries(MeetroomMemberListEnumeratorModifier* modifier)
{
    for (auto at = m_entries.begin(); at != m_entries.end();) {
        bool removeIt = false;
        const bool changed = modifier->entry(*at, &removeIt);
        if (removeIt) {
            at = remove(at);
            continue;
        }
        if (changed)
            m_handler->memberModified(*at);
        ++at;
    }
}

void MeetroomMemberList::print() const
{
    if (!consoleLogging)
        return;
    zv_printf("=== Meetroom member list for %G ===============\n", &m_meetroom);
    for (const MeetroomMemberListEntry* entry : m_entries)
        zv_printf("%s (%s)%s%s\n", entry->name(), entry->jid(), entry->isMember() ? " m" : "",
                  entry->isAdministrator() ? " a" : "");
    zv_printf("==============================================\n");
}

void MeetroomMemberList::entryReceived(const ZvMeetroomMessages::MeetroomMemberListEntry& record)
{
    MeetroomMemberListEntry* known = lookupEntry(record.m_jid);
    if (!known) {
        MeetroomMemberListEntry entry(record);
        addMember(&entry);
        return;
    }
    known->m_seen = true;
    known->update(record);
    m_handler->memberModified(known);
}

void MeetroomMemberList::itemComplete()
{
    for (auto at = m_entries.begin(); at != m_entries.end();) {
        if ((*at)->m_seen) {
            (*at)->m_seen = false;
            ++at;
        } else {
            at = remove(at);
        }
    }
    print();
}

MeetroomMemberList* createMeetroomMemberList(MeetroomMemberListEventHandler* handler,
                                             const ZvGuid* meetroom,
                                             ::Xmpp::CommonInterface* client,
                                             const char* pubsubServer, bool startSuspended)
{
    return new MeetroomMemberList(handler, meetroom, client, pubsubServer, startSuspended);
}

} // namespace ZvControl
} // namespace ClientCore
