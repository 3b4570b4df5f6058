#include "client_core/zv_control/conference_list.h"

#include "client_core/zv_control/control_request.h"
#include "common/text_utils/zv_printf.h"
#include "common/text_utils/zv_string.h"
#include "protocols/xmpp/xmpp_common_interface.h"
#include "protocols/zv_messages_common/message_set_reader.h"
#include "protocols/zv_namespace.h"

#include <climits>
#include <cstring>
#include <vector>

namespace ClientCore {
namespace ZvControl {

namespace {

const char* const CONFERENCE_LIST_NODE = ZV_SERVER_NAMESPACE_BASE "/management/conferences";
const char* const CONFERENCE_LIST_NOTIFY =
    ZV_SERVER_NAMESPACE_BASE "/management/conferences+notify";

void copyOut(char* out, unsigned long size, const char* text)
{
    if (size == 0)
        return;
    zv_string_copy(out, size > UINT_MAX ? UINT_MAX : unsigned(size), text);
}

bool guidOut(const ZvGuid& guid, ZvGuid* out)
{
    if (zv_guid_null(&guid))
        return false;
    *out = guid;
    return true;
}

} // namespace

// ConferenceListEntry.

ConferenceListEntry::ConferenceListEntry(
    const ZvManagementClientMessages::ConferenceListEntry* record)
    : m_seen(false), m_configuredGuid(record->m_configuredGuid), m_instanceGuid(), m_name(),
      m_pubsubServer(), m_meetRoomGuid()
{
    update(record);
}

void ConferenceListEntry::update(const ZvManagementClientMessages::ConferenceListEntry* record)
{
    m_instanceGuid = record->m_instanceGuid;
    zv_string_copy(m_name, sizeof(m_name), record->m_name);
    zv_string_copy(m_pubsubServer, sizeof(m_pubsubServer), record->m_pubsub);
    m_meetRoomGuid = record->m_meetroomGuid;
}

void ConferenceListEntry::getName(char* out, unsigned long size) const
{
    copyOut(out, size, m_name);
}

void ConferenceListEntry::getPubsubServerAddress(char* out, unsigned long size) const
{
    copyOut(out, size, m_pubsubServer);
}

bool ConferenceListEntry::getConfiguredGuid(ZvGuid* out) const
{
    return guidOut(m_configuredGuid, out);
}

bool ConferenceListEntry::getInstanceGuid(ZvGuid* out) const
{
    return guidOut(m_instanceGuid, out);
}

bool ConferenceListEntry::getMeetRoomGuid(ZvGuid* out) const
{
    return guidOut(m_meetRoomGuid, out);
}

// ZvConferenceListReceiver.

ZvConferenceListReceiver::ZvConferenceListReceiver(ConferenceList* list)
    : m_state(RECEIVER_STATE_IDLE), m_reader(), m_depth(0), m_list(list), m_suspended(false)
{
}

void ZvConferenceListReceiver::getFeatures(const ::Xmpp::ServiceDiscoveryInterface* discovery,
                                           void* context) const
{
    if (!m_suspended)
        discovery->node(CONFERENCE_LIST_NOTIFY, context);
}

void ZvConferenceListReceiver::itemReceived(::Xmpp::PubSubReceiverRegistrationInterface*,
                                            const char* from, unsigned long fromLength, const char*,
                                            unsigned long)
{
    if (isOwnAccount(m_list->client(), from, fromLength)) {
        m_list->itemStarted();
        m_state = RECEIVER_STATE_GOT_ITEM;
        return;
    }
    int n = fromLength > 1024 ? 1024 : int(fromLength);
    zv_printf("Received %*.*s's conference list; todo: make sure this doesn't happen\n", n, n,
              from);
}

void ZvConferenceListReceiver::elementStart(const char* nameSpace, unsigned long nameSpaceLength,
                                            const char* name, unsigned long nameLength,
                                            const ElementAttribute* attributes,
                                            unsigned int attributeCount)
{
    using ZvMessageSet::textIs;
    switch (m_state) {
    case RECEIVER_STATE_IDLE:
        break;
    case RECEIVER_STATE_GOT_ITEM:
        if (textIs(name, nameLength, "conferenceList")) {
            m_state = RECEIVER_STATE_IN_LIST;
            for (unsigned i = 0; i < attributeCount; ++i)
                if (ZvMessageSet::attributeIs(attributes[i], "serverName"))
                    m_list->setServerName(attributes[i].m_value, attributes[i].m_valueLength);
        }
        break;
    case RECEIVER_STATE_IN_LIST:
        if (textIs(name, nameLength, "conferenceListEntry")) {
            m_state = RECEIVER_STATE_IN_ENTRY;
            m_depth = 1;
            m_reader.elementStart(nameSpace, nameSpaceLength, name, nameLength, attributes,
                                  attributeCount);
        }
        break;
    case RECEIVER_STATE_IN_ENTRY:
        ++m_depth;
        m_reader.elementStart(nameSpace, nameSpaceLength, name, nameLength, attributes,
                              attributeCount);
        break;
    }
}

void ZvConferenceListReceiver::bodyData(const char* text, unsigned long length)
{
    if (m_state == RECEIVER_STATE_IN_ENTRY)
        m_reader.bodyData(text, length);
}

void ZvConferenceListReceiver::elementEnd(const char* nameSpace, unsigned long nameSpaceLength,
                                          const char* name, unsigned long nameLength)
{
    if (m_state == RECEIVER_STATE_IN_ENTRY) {
        m_reader.elementEnd(nameSpace, nameSpaceLength, name, nameLength);
        if (--m_depth == 0) {
            m_state = RECEIVER_STATE_IN_LIST;
            ZvManagementClientMessages::ConferenceListEntry record;
            if (m_reader.getEntry(&record))
                m_list->entryReceived(&record);
        }
    } else if (m_state == RECEIVER_STATE_IN_LIST &&
               ZvMessageSet::textIs(name, nameLength, "conferenceList")) {
        m_state = RECEIVER_STATE_GOT_ITEM;
    }
}

void ZvConferenceListReceiver::payloadComplete()
{
    // Only a whole item is a snapshot; the parser pairs every tag, so an item that ends while a
    // list or entry is still open cannot be one.
    const bool whole = m_state == RECEIVER_STATE_GOT_ITEM;
    m_state = RECEIVER_STATE_IDLE;
    m_depth = 0;
    if (whole)
        m_list->itemComplete();
}

void ZvConferenceListReceiver::payloadAborted()
{
    if (m_state == RECEIVER_STATE_IN_ENTRY)
        m_reader.payloadAborted();
    m_state = RECEIVER_STATE_IDLE;
    m_depth = 0;
}

void ZvConferenceListReceiver::xmppConnectionDown(::Xmpp::DISCONNECT_REASON reason)
{
    m_list->connectionDown(reason);
}

// ConferenceList.

ConferenceList::ConferenceList(ConferenceListEventHandler* handler, ::Xmpp::CommonInterface* client)
    : m_handler(handler), m_client(client), m_entries(), m_byInstance(),
      m_receiver(new ZvConferenceListReceiver(this)), m_registration(nullptr),
      m_providerRegistration(nullptr), m_serverName()
{
    // No service: the user's own personal node; no past items.
    m_registration = m_client->addPubSubReceiveImpl(m_receiver.get(), CONFERENCE_LIST_NODE, nullptr,
                                                    0, __FILE__, __LINE__);
    m_providerRegistration = m_client->addServiceDiscoveryFeatureProvider(m_receiver.get(), true);
}

ConferenceList::~ConferenceList()
{
    if (m_registration)
        m_client->removePubSubReceive(m_registration, false);
    if (m_providerRegistration)
        m_client->removeServiceDiscoveryFeatureProvider(m_providerRegistration, true);
    m_receiver.reset();
    m_byInstance.clear();
    m_entries.clear();
}

void ConferenceList::suspend(bool suspended)
{
    m_receiver->setSuspended(suspended);
}

ConferenceListEntry* ConferenceList::lookupEntryByConfiguredGuid(const ZvGuid* guid) const
{
    EntrySet::const_iterator found = m_entries.find(*guid);
    return found == m_entries.end() ? nullptr : found->second.get();
}

ConferenceListEntry* ConferenceList::lookupEntryByActiveGuid(const ZvGuid* guid) const
{
    auto found = m_byInstance.find(*guid);
    return found == m_byInstance.end() ? nullptr : found->second;
}

void ConferenceList::setServerName(const char* name, unsigned long length)
{
    // Compared as it would be stored, so that a name longer than the field is not reported as
    // a change with every item.
    char incoming[sizeof(m_serverName)];
    ZvMessageSet::copyText(incoming, sizeof(incoming), name, length);
    if (std::strcmp(incoming, m_serverName) == 0)
        return;
    std::memcpy(m_serverName, incoming, sizeof(m_serverName));
    m_handler->conferenceListServerChanged(m_serverName);
}

void ConferenceList::setInstanceIndex(ConferenceListEntry* entry, const ZvGuid* instanceGuid)
{
    unindexInstance(entry);
    entry->m_instanceGuid = *instanceGuid;
    if (!zv_guid_null(instanceGuid))
        m_byInstance[*instanceGuid] = entry;
}

void ConferenceList::unindexInstance(ConferenceListEntry* entry)
{
    // Two conferences may name the same instance; the index keeps the later one, and only the
    // entry it points at may take it out.
    auto found = m_byInstance.find(entry->m_instanceGuid);
    if (found != m_byInstance.end() && found->second == entry)
        m_byInstance.erase(found);
}

void ConferenceList::entryReceived(const ZvManagementClientMessages::ConferenceListEntry* record)
{
    if (zv_guid_null(&record->m_configuredGuid)) {
        // The models key every conference by its configured GUID.
        zv_printf("Conference list entry without a configured GUID ignored\n");
        return;
    }
    EntrySet::iterator found = m_entries.find(record->m_configuredGuid);
    if (found != m_entries.end()) {
        ConferenceListEntry* entry = found->second.get();
        entry->m_seen = true;
        setInstanceIndex(entry, &record->m_instanceGuid);
        entry->update(record);
        m_handler->conferenceModified(entry);
        return;
    }
    ConferenceListEntry* entry = new ConferenceListEntry(record);
    m_entries[entry->m_configuredGuid].reset(entry);
    if (!zv_guid_null(&entry->m_instanceGuid))
        m_byInstance[entry->m_instanceGuid] = entry;
    print();
    m_handler->conferenceAdded(entry);
    entry->m_seen = true;
}

void ConferenceList::remove(EntrySet::iterator at)
{
    std::unique_ptr<ConferenceListEntry> entry(std::move(at->second));
    unindexInstance(entry.get());
    m_entries.erase(at);
    m_handler->conferenceRemoved(entry.get());
}

void ConferenceList::itemStarted()
{
    for (auto& held : m_entries)
        held.second->m_seen = false;
}

void ConferenceList::itemComplete()
{
    for (EntrySet::iterator it = m_entries.begin(); it != m_entries.end();) {
        EntrySet::iterator next = std::next(it);
        if (it->second->m_seen)
            it->second->m_seen = false;
        else
            remove(it);
        it = next;
    }
    print();
}

void ConferenceList::connectionDown(::Xmpp::DISCONNECT_REASON reason)
{
    m_serverName[0] = 0;
    if (reason != ::Xmpp::DISCONNECT_REASON_NONE)
        return; // the next item after reconnection modifies the survivors and sweeps the rest
    while (!m_entries.empty())
        remove(m_entries.begin());
    m_byInstance.clear();
    print();
}

void ConferenceList::print() const
{
    if (!consoleLogging)
        return;
    zv_printf("=== Conference list ====================\n");
    for (const auto& item : m_entries) {
        const ConferenceListEntry* entry = item.second.get();
        zv_printf("Conference '%s'\n", entry->m_name);
        if (!zv_guid_null(&entry->m_configuredGuid))
            zv_printf("\tConfigured GUID %G\n", &entry->m_configuredGuid);
        if (!zv_guid_null(&entry->m_instanceGuid))
            zv_printf("\tInstance GUID %G\n", &entry->m_instanceGuid);
    }
    zv_printf("========================================\n");
}

ConferenceListInterface* createConferenceList(ConferenceListEventHandler* handler,
                                              ::Xmpp::CommonInterface* client)
{
    return new ConferenceList(handler, client);
}

} // namespace ZvControl
} // namespace ClientCore
