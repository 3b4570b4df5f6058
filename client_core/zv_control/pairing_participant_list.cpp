#include "client_core/zv_control/pairing_participant_list.h"

#include "client_core/zv_control/control_request.h"
#include "common/text_utils/zv_printf.h"
#include "common/text_utils/zv_string.h"
#include "protocols/xmpp/xmpp_common_interface.h"
#include "protocols/zv_messages_common/message_set_reader.h"
#include "protocols/zv_namespace.h"

#include <cassert>
#include <cstring>

namespace ClientCore {
namespace ZvControl {

ZvPairingParticipantListReceiver::ZvPairingParticipantListReceiver(PairingParticipantList* list,
                                                                   const ZvGuid* pairing,
                                                                   ::Xmpp::CommonInterface* client,
                                                                   const char* pubsubServer)
    : m_state(RECEIVE_STATE_IDLE), m_entryDepth(0), m_foreignDepth(0), m_listComplete(false),
      m_list(list), m_pairing(*pairing), m_client(client), m_registration(nullptr)
{
    m_pubsubServer[0] = '\0';
    if (pubsubServer && zv_string_length(pubsubServer) < sizeof(m_pubsubServer))
        zv_string_copy(m_pubsubServer, sizeof(m_pubsubServer), pubsubServer);
    else
        zv_printf("Pairing participant list for %G has no usable publish-subscribe server\n",
                  pairing);
    zv_sprintf(m_node, sizeof(m_node), "%s/%G/%s", ZV_NAMESPACE_TAVRIN, pairing, "members");
}

ZvPairingParticipantListReceiver::~ZvPairingParticipantListReceiver()
{
    assert(!m_registration);
}

void ZvPairingParticipantListReceiver::subscribe()
{
    // A server address that did not fit is not cut down: it would name another service.
    if (m_registration || m_pubsubServer[0] == '\0')
        return;
    m_registration =
        m_client->addPubSubReceiveImpl(this, m_node, m_pubsubServer, 0, __FILE__, __LINE__);
}

void ZvPairingParticipantListReceiver::unsubscribe()
{
    if (!m_registration)
        return;
    m_client->removePubSubReceive(m_registration, true);
    m_registration = nullptr;
}

void ZvPairingParticipantListReceiver::itemReceived(::Xmpp::PubSubReceiverRegistrationInterface*,
                                                    const char*, unsigned long, const char*,
                                                    unsigned long)
{
    m_list->itemStarted();
    m_state = RECEIVE_STATE_ITEM;
    m_entryDepth = 0;
    m_foreignDepth = 0;
    m_listComplete = false;
}

void ZvPairingParticipantListReceiver::elementStart(const char* nameSpace,
                                                    unsigned long nameSpaceLength, const char* name,
                                                    unsigned long nameLength,
                                                    const ElementAttribute* attributes,
                                                    unsigned int attributeCount)
{
    if (m_foreignDepth > 0) {
        ++m_foreignDepth;
        return;
    }
    switch (m_state) {
    case RECEIVE_STATE_ITEM:
        if (!m_listComplete && ZvMessageSet::elementIs(nameSpace, nameSpaceLength, name, nameLength,
                                                       ZV_NAMESPACE_TAVRIN, "memberList")) {
            m_state = RECEIVE_STATE_MEMBER_LIST;
            return;
        }
        break;
    case RECEIVE_STATE_MEMBER_LIST:
        // The entry reader checks the namespace (and says so when it is another one).
        if (nameLength == std::strlen("memberListEntry") &&
            std::memcmp(name, "memberListEntry", nameLength) == 0) {
            m_state = RECEIVE_STATE_ENTRY;
            m_entryDepth = 1;
            m_entryReader.elementStart(nameSpace, nameSpaceLength, name, nameLength, attributes,
                                       attributeCount);
            return;
        }
        break;
    case RECEIVE_STATE_ENTRY:
        ++m_entryDepth;
        m_entryReader.elementStart(nameSpace, nameSpaceLength, name, nameLength, attributes,
                                   attributeCount);
        return;
    case RECEIVE_STATE_IDLE:
        break;
    }
    // Not part of a participant list: the element and all it holds are skipped.
    m_foreignDepth = 1;
}

void ZvPairingParticipantListReceiver::bodyData(const char* text, unsigned long length)
{
    if (m_foreignDepth == 0 && m_state == RECEIVE_STATE_ENTRY)
        m_entryReader.bodyData(text, length);
}

void ZvPairingParticipantListReceiver::elementEnd(const char* nameSpace,
                                                  unsigned long nameSpaceLength, const char* name,
                                                  unsigned long nameLength)
{
    if (m_foreignDepth > 0) {
        --m_foreignDepth;
        return;
    }
    if (m_state == RECEIVE_STATE_ENTRY) {
        m_entryReader.elementEnd(nameSpace, nameSpaceLength, name, nameLength);
        if (--m_entryDepth > 0)
            return;
        m_entryReader.payloadComplete();
        ZvTavrinMessages::PairingParticipantListEntry record;
        // A refused entry is dropped; a participant it named goes at the item's sweep.
        if (m_entryReader.getEntry(&record))
            m_list->addMember(&record);
        m_state = RECEIVE_STATE_MEMBER_LIST;
    } else if (m_state == RECEIVE_STATE_MEMBER_LIST) {
        m_state = RECEIVE_STATE_ITEM;
        m_listComplete = true;
    }
}

void ZvPairingParticipantListReceiver::payloadComplete()
{
    // Only an item holding a whole memberList is a snapshot; any other item leaves the list as
    // it was (sweeping after it would report every participant removed).
    const bool snapshot = m_state == RECEIVE_STATE_ITEM && m_listComplete;
    if (m_state == RECEIVE_STATE_ENTRY)
        m_entryReader.payloadAborted();
    m_state = RECEIVE_STATE_IDLE;
    m_foreignDepth = 0;
    m_listComplete = false;
    if (snapshot) {
        m_list->sweep();
        m_list->print();
    }
}

void ZvPairingParticipantListReceiver::payloadAborted()
{
    if (m_state == RECEIVE_STATE_ENTRY)
        m_entryReader.payloadAborted();
    m_state = RECEIVE_STATE_IDLE;
    m_foreignDepth = 0;
    m_listComplete = false;
}

PairingParticipantList::PairingParticipantList(PairingParticipantListEventHandler* handler,
                                               const ZvGuid* pairing,
                                               ::Xmpp::CommonInterface* client,
                                               const char* pubsubServer, bool startSuspended)
    : m_handler(handler), m_pairing(*pairing), m_receiver(this, pairing, client, pubsubServer)
{
    if (!startSuspended)
        m_receiver.subscribe();
}

PairingParticipantList::~PairingParticipantList()
{
    assert(!m_receiver.registered());
}

void PairingParticipantList::suspend(bool suspended)
{
    if (suspended)
        m_receiver.unsubscribe();
    else
        m_receiver.subscribe();
}

PairingParticipantListEntry* PairingParticipantList::lookupEntry(const std::string& jid)
{
    auto it = m_entries.find(jid);
    return it == m_entries.end() ? nullptr : it->second.get();
}

void PairingParticipantList::addMember(const ZvTavrinMessages::PairingParticipantListEntry* record)
{
    std::unique_ptr<PairingParticipantListEntry> fresh(new PairingParticipantListEntry(*record));
    fresh->m_seen = true;
    if (PairingParticipantListEntry* known = lookupEntry(record->m_jid)) {
        known->m_seen = true;
        known->update(fresh.get());
        m_handler->participantModified(known);
        return;
    }
    PairingParticipantListEntry* entry = fresh.get();
    m_entries[record->m_jid] = std::move(fresh);
    print();
    m_handler->participantAdded(entry);
}

void PairingParticipantList::enumerateEntries(PairingParticipantListEnumeratorModifier* modifier)
{
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        bool remove = false;
        const bool changed = modifier->modify(it->second.get(), &remove);
        if (remove) {
            m_handler->participantRemoved(it->second.get());
            it = m_entries.erase(it);
            continue;
        }
        if (changed)
            m_handler->participantModified(it->second.get());
        ++it;
    }
}

void PairingParticipantList::itemStarted()
{
    for (auto& held : m_entries)
        held.second->m_seen = false;
}

void PairingParticipantList::sweep()
{
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (it->second->m_seen) {
            it->second->m_seen = false;
            ++it;
            continue;
        }
        m_handler->participantRemoved(it->second.get());
        it = m_entries.erase(it);
    }
}

void PairingParticipantList::print() const
{
    if (!consoleLogging)
        return;
    zv_printf("=== Pairing Participant list for %G ===============\n", &m_pairing);
    for (const auto& entry : m_entries)
        zv_printf("%s (%s)\n", entry.second->getName().c_str(), entry.second->getJid().c_str());
    zv_printf("==============================================\n");
}

PairingParticipantList* createPairingParticipantList(PairingParticipantListEventHandler* handler,
                                                     const ZvGuid* pairing,
                                                     ::Xmpp::CommonInterface* client,
                                                     const char* pubsubServer, bool startSuspended)
{
    return new PairingParticipantList(handler, pairing, client, pubsubServer, startSuspended);
}

} // namespace ZvControl
} // namespace ClientCore
