#include "client_core/zv_control/meetroom_member_list.h"

#include "client_core/zv_control/control_request.h"
#include "client_core/zv_control/pubsub_server.h"
#include "common/text_utils/zv_printf.h"
#include "common/text_utils/zv_string.h"
#include "protocols/xmpp/xmpp_common_interface.h"
#include "protocols/zv_messages_common/message_set_reader.h"

#include <cassert>
#include <cstdint>
#include <cstring>

namespace ClientCore {
namespace ZvControl {

// ---- Entries -------------------------------------------------------------------------------

MeetroomMemberListEntry::MeetroomMemberListEntry(
    const ZvMeetroomMessages::MeetroomMemberListEntry& record)
    : m_seen(false), m_added(false), m_name(), m_jid(), m_member(false), m_administrator(false)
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

namespace {

inline unsigned char memberJidUpper(char c)
{
    const unsigned char u = static_cast<unsigned char>(c);
    return u >= 'a' && u <= 'z' ? u - ('a' - 'A') : u;
}

bool memberJidsMatch(const char* a, std::size_t aLength, const char* b, std::size_t bLength)
{
    if (aLength != bLength)
        return false;
    for (std::size_t i = 0; i < aLength; ++i)
        if (memberJidUpper(a[i]) != memberJidUpper(b[i]))
            return false;
    return true;
}

} // namespace

bool MeetroomMemberListEntry::matchesJid(const char* jid) const
{
    return jid && memberJidsMatch(m_jid, std::strlen(m_jid), jid, std::strlen(jid));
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

void ZvMeetroomMemberListReceiver::itemReceived(::Xmpp::PubSubReceiverRegistrationInterface*,
                                                const char*, unsigned long, const char*,
                                                unsigned long)
{
    m_list->itemStarted();
    m_reader.begin(true);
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

MeetroomMemberList::JidKey::JidKey(const char* jid) : m_text(jid), m_length(0), m_hash(0)
{
    // 64-bit FNV-1a over the bytes with ASCII letters upper-cased, as memberJidsMatch sees them.
    uint64_t hash = 14695981039346656037ull;
    for (; jid[m_length] != '\0'; ++m_length) {
        hash ^= memberJidUpper(jid[m_length]);
        hash *= 1099511628211ull;
    }
    m_hash = std::size_t(hash);
}

bool MeetroomMemberList::JidKeyEqual::operator()(const JidKey& a, const JidKey& b) const
{
    return memberJidsMatch(a.m_text, a.m_length, b.m_text, b.m_length);
}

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
    m_byJid.clear();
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
    if (!jid)
        return nullptr;
    JidIndex::const_iterator found = m_byJid.find(JidKey(jid));
    return found == m_byJid.end() ? nullptr : found->second.m_first;
}

void MeetroomMemberList::addMember(const MeetroomMemberListEntry* entry)
{
    MeetroomMemberListEntry* added = new MeetroomMemberListEntry(*entry);
    m_entries.push_back(added);
    JidSlot& slot = m_byJid.try_emplace(JidKey(added->jid()), JidSlot{added, 0}).first->second;
    ++slot.m_count;
    added->m_added = true;
    print();
    m_handler->memberAdded(added);
}

MeetroomMemberList::Entries::iterator MeetroomMemberList::remove(Entries::iterator at)
{
    MeetroomMemberListEntry* entry = *at;
    // Still listed while the handler hears of it, as it was before.
    m_handler->memberRemoved(entry);
    JidIndex::iterator slot = m_byJid.find(JidKey(entry->jid()));
    if (slot != m_byJid.end()) {
        if (--slot->second.m_count == 0) {
            m_byJid.erase(slot);
        } else if (slot->second.m_first == entry) {
            // The next one to have joined with that JID is found from now on; the key points
            // into the entry going, so it moves to the next one's JID.
            for (Entries::iterator later = std::next(at); later != m_entries.end(); ++later) {
                if ((*later)->matchesJid(entry->jid())) {
                    slot->first.m_text = (*later)->jid();
                    slot->second.m_first = *later;
                    break;
                }
            }
        }
    }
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
    // One search of the index whether the member is new or known.
    const std::pair<JidIndex::iterator, bool> placed =
        m_byJid.try_emplace(JidKey(record.m_jid), JidSlot{nullptr, 1});
    if (!placed.second) {
        MeetroomMemberListEntry* known = placed.first->second.m_first;
        known->m_seen = true;
        known->update(record);
        m_handler->memberModified(known);
        return;
    }
    MeetroomMemberListEntry* added = new MeetroomMemberListEntry(record);
    // The key held the record's JID; the entry keeps the same text for as long as it is listed.
    placed.first->first.m_text = added->jid();
    placed.first->second.m_first = added;
    m_entries.push_back(added);
    added->m_seen = true;
    print();
    m_handler->memberAdded(added);
}

void MeetroomMemberList::itemStarted()
{
    for (MeetroomMemberListEntry* entry : m_entries)
        entry->m_seen = false;
}

void MeetroomMemberList::itemComplete()
{
    for (auto at = m_entries.begin(); at != m_entries.end();) {
        if ((*at)->m_seen || (*at)->m_added) {
            (*at)->m_seen = false;
            (*at)->m_added = false;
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
