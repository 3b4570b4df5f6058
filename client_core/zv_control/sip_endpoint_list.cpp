#include "client_core/zv_control/sip_endpoint_list.h"

#include "client_core/zv_control/control_request.h"
#include "common/text_utils/zv_printf.h"
#include "protocols/xmpp/xmpp_common_interface.h"
#include "protocols/zv_messages_common/message_set_reader.h"
#include "protocols/zv_namespace.h"

namespace ClientCore {
namespace ZvControl {

using namespace ZvManagementClientMessages;

namespace {

const char* const RESOURCES_NODE = ZV_SERVER_NAMESPACE_BASE "/management/resources";

uint32_t activeCount(const ResourceListEntry* record)
{
    return record->m_activeGuidCount < uint32_t(ResourceListEntry::MAX_ACTIVE_GUIDS)
               ? record->m_activeGuidCount
               : uint32_t(ResourceListEntry::MAX_ACTIVE_GUIDS);
}

// The end of an item: entries it held lose their mark, the others go.
class SweepUnseen : public SipEndpointListEnumeratorModifier
{
public:
    bool modify(SipEndpointListEntry* entry, bool* remove) override
    {
        if (entry->m_seen)
            entry->m_seen = false;
        else
            *remove = true;
        return false;
    }
};

} // namespace

// SipEndpointListEntry.

SipEndpointListEntry::SipEndpointListEntry(const ResourceListEntry* record)
    : m_seen(false), m_configuredGuid(record->m_configuredGuid)
{
    update(record);
}

void SipEndpointListEntry::update(const ResourceListEntry* record)
{
    m_activeGuidCount = activeCount(record);
    for (uint32_t i = 0; i < m_activeGuidCount; ++i)
        m_activeGuids[i] = record->m_activeGuids[i];
    m_lastUsed = record->m_lastUsed;
    m_type = record->m_type;
    m_parameters = record->m_parameters;
}

bool SipEndpointListEntry::getConfiguredGuid(ZvGuid* guid) const
{
    if (zv_guid_null(&m_configuredGuid))
        return false;
    *guid = m_configuredGuid;
    return true;
}

bool SipEndpointListEntry::getSipParameters(SipConnectionParameters* parameters) const
{
    if (m_type != RESOURCE_TYPE_SIP)
        return false;
    *parameters = m_parameters.m_sip;
    return true;
}

bool SipEndpointListEntry::getRdpParameters(RdpConnectionParameters* parameters) const
{
    if (m_type != RESOURCE_TYPE_RDP)
        return false;
    *parameters = m_parameters.m_rdp;
    return true;
}

unsigned SipEndpointListEntry::getActiveGuids(std::vector<ZvGuid>* guids) const
{
    guids->insert(guids->end(), m_activeGuids, m_activeGuids + m_activeGuidCount);
    return m_activeGuidCount;
}

// ZvSipEndpointListReceiver.

ZvSipEndpointListReceiver::ZvSipEndpointListReceiver(SipEndpointList* list,
                                                     ::Xmpp::CommonInterface* client)
    : OwnNodeReceiver(client, RESOURCES_NODE), m_entryReader(&m_sipReader, &m_rdpReader),
      m_state(RECEIVER_STATE_IDLE), m_depth(0), m_skipDepth(0), m_sawList(false), m_list(list)
{
    start();
}

void ZvSipEndpointListReceiver::reset()
{
    if (m_state == RECEIVER_STATE_IN_ENTRY)
        m_entryReader.payloadAborted();
    m_state = RECEIVER_STATE_IDLE;
    m_depth = 0;
    m_skipDepth = 0;
    m_sawList = false;
}

void ZvSipEndpointListReceiver::itemReceived(::Xmpp::PubSubReceiverRegistrationInterface*,
                                             const char* from, unsigned long fromLength,
                                             const char*, unsigned long)
{
    reset();
    if (fromOwnAccount(from, fromLength,
                       "Received %*.*s's resource list; todo: make sure this doesn't happen\n"))
        m_state = RECEIVER_STATE_GOT_ITEM;
}

void ZvSipEndpointListReceiver::elementStart(const char* nameSpace, unsigned long nameSpaceLength,
                                             const char* name, unsigned long nameLength,
                                             const ElementAttribute* attributes,
                                             unsigned int attributeCount)
{
    if (m_skipDepth > 0) {
        ++m_skipDepth;
        return;
    }
    switch (m_state) {
    case RECEIVER_STATE_IDLE:
        return;
    case RECEIVER_STATE_GOT_ITEM:
        if (!ZvMessageSet::elementIs(nameSpace, nameSpaceLength, name, nameLength,
                                     ZV_NAMESPACE_MANAGEMENT_CLIENT, "resourceList")) {
            m_skipDepth = 1;
            return;
        }
        m_state = RECEIVER_STATE_IN_LIST;
        m_sawList = true;
        for (unsigned i = 0; i < attributeCount; ++i) {
            if (ZvMessageSet::attributeIs(attributes[i], "serverName"))
                m_list->serverName(attributes[i].m_value, attributes[i].m_valueLength);
        }
        return;
    case RECEIVER_STATE_IN_LIST:
        if (!ZvMessageSet::elementIs(nameSpace, nameSpaceLength, name, nameLength,
                                     ZV_NAMESPACE_MANAGEMENT_CLIENT, "resourceListEntry")) {
            m_skipDepth = 1;
            return;
        }
        m_state = RECEIVER_STATE_IN_ENTRY;
        m_depth = 1;
        break;
    case RECEIVER_STATE_IN_ENTRY:
        ++m_depth;
        break;
    }
    m_entryReader.elementStart(nameSpace, nameSpaceLength, name, nameLength, attributes,
                               attributeCount);
}

void ZvSipEndpointListReceiver::bodyData(const char* text, unsigned long length)
{
    if (m_skipDepth == 0 && m_state == RECEIVER_STATE_IN_ENTRY)
        m_entryReader.bodyData(text, length);
}

void ZvSipEndpointListReceiver::elementEnd(const char* nameSpace, unsigned long nameSpaceLength,
                                           const char* name, unsigned long nameLength)
{
    if (m_skipDepth > 0) {
        --m_skipDepth;
        return;
    }
    if (m_state == RECEIVER_STATE_IN_LIST) {
        m_state = RECEIVER_STATE_GOT_ITEM;
        return;
    }
    if (m_state != RECEIVER_STATE_IN_ENTRY)
        return;
    m_entryReader.elementEnd(nameSpace, nameSpaceLength, name, nameLength);
    if (--m_depth > 0)
        return;
    m_state = RECEIVER_STATE_IN_LIST;
    ResourceListEntry record;
    // A malformed entry is dropped (the reader printed why).
    if (m_entryReader.getEntry(&record))
        m_list->entryReceived(&record);
}

void ZvSipEndpointListReceiver::payloadComplete()
{
    // Only an item that held a whole resource list is a snapshot: anything else (another
    // element, a list cut off) must not empty the list.
    const bool whole = m_state == RECEIVER_STATE_GOT_ITEM && m_sawList && m_skipDepth == 0;
    reset();
    if (whole)
        m_list->itemComplete();
    else
        m_list->itemAborted();
}

void ZvSipEndpointListReceiver::payloadAborted()
{
    reset();
    m_list->itemAborted();
}

void ZvSipEndpointListReceiver::xmppConnectionDown(::Xmpp::DISCONNECT_REASON reason)
{
    reset();
    m_list->itemAborted();
    m_list->xmppConnectionDown(reason);
}

// SipEndpointList.

SipEndpointList::SipEndpointList(SipEndpointListEventHandler* handler,
                                 ::Xmpp::CommonInterface* client)
    : m_client(client), m_handler(handler), m_receiver(nullptr)
{
    m_serverName[0] = 0;
    // Registers for the node (no past items: the server sends the last one when "+notify" is
    // first seen) and as a feature provider.
    m_receiver = new ZvSipEndpointListReceiver(this, client);
}

SipEndpointList::~SipEndpointList()
{
    m_receiver->stop();
    delete m_receiver;
    for (SipEndpointListEntry* entry : m_entries)
        delete entry;
}

void SipEndpointList::suspend(bool suspended)
{
    m_receiver->setSuspended(suspended);
}

SipEndpointListEntryInterface* SipEndpointList::lookupEntryByConfiguredGuid(const ZvGuid* guid)
{
    GuidIndex::const_iterator found = m_byConfiguredGuid.find(*guid);
    return found == m_byConfiguredGuid.end() ? nullptr : found->second;
}

SipEndpointListEntryInterface* SipEndpointList::lookupEntryByActiveGuid(const ZvGuid* guid)
{
    GuidIndex::const_iterator found = m_byActiveGuid.find(*guid);
    return found == m_byActiveGuid.end() ? nullptr : found->second;
}

void SipEndpointList::indexActiveGuids(SipEndpointListEntry* entry)
{
    for (uint32_t i = 0; i < entry->m_activeGuidCount; ++i)
        m_byActiveGuid[entry->m_activeGuids[i]] = entry;
}

void SipEndpointList::unindexActiveGuids(SipEndpointListEntry* entry)
{
    // Only the GUIDs that still lead to this entry: another entry may have taken one over.
    for (uint32_t i = 0; i < entry->m_activeGuidCount; ++i) {
        GuidIndex::iterator found = m_byActiveGuid.find(entry->m_activeGuids[i]);
        if (found != m_byActiveGuid.end() && found->second == entry)
            m_byActiveGuid.erase(found);
    }
}

void SipEndpointList::unindex(SipEndpointListEntry* entry)
{
    if (!zv_guid_null(&entry->m_configuredGuid)) {
        GuidIndex::iterator found = m_byConfiguredGuid.find(entry->m_configuredGuid);
        if (found != m_byConfiguredGuid.end() && found->second == entry)
            m_byConfiguredGuid.erase(found);
    }
    unindexActiveGuids(entry);
}

void SipEndpointList::enumerateEntries(SipEndpointListEnumeratorModifier* modifier)
{
    std::list<SipEndpointListEntry*>::iterator it = m_entries.begin();
    while (it != m_entries.end()) {
        SipEndpointListEntry* entry = *it;
        bool remove = false;
        const bool changed = modifier->modify(entry, &remove);
        if (remove) {
            unindex(entry);
            m_handler->resourceRemoved(entry);
            delete entry;
            it = m_entries.erase(it);
            continue;
        }
        if (changed)
            m_handler->resourceModified(entry);
        ++it;
    }
}

void SipEndpointList::print()
{
    if (!consoleLogging)
        return;
    zv_printf("=== SipEndpoint list ======================\n");
    for (const SipEndpointListEntry* entry : m_entries) {
        zv_printf("SipEndpoint\n");
        if (!zv_guid_null(&entry->m_configuredGuid))
            zv_printf("\tConfigured GUID %G\n", &entry->m_configuredGuid);
    }
    zv_printf("========================================\n");
}

SipEndpointListEntry* SipEndpointList::addResource(const ResourceListEntry* record)
{
    SipEndpointListEntry* entry = new SipEndpointListEntry(record);
    m_entries.push_back(entry);
    if (!zv_guid_null(&entry->m_configuredGuid))
        m_byConfiguredGuid[entry->m_configuredGuid] = entry;
    indexActiveGuids(entry);
    print();
    m_handler->resourceAdded(entry);
    return entry;
}

void SipEndpointList::serverName(const char* name, unsigned long length)
{
    if (length >= sizeof(m_serverName)) {
        // Cut, it would name another server: the requests would go astray.
        ZvMessageSet::printNamed("Ignoring resource list server name %*.*s (too long)\n", name,
                                 length);
        return;
    }
    if (ZvMessageSet::textIs(name, length, m_serverName))
        return;
    ZvMessageSet::copyText(m_serverName, sizeof(m_serverName), name, length);
    m_handler->resourceListServerChanged(m_serverName);
}

void SipEndpointList::entryReceived(const ResourceListEntry* record)
{
    SipEndpointListEntry* entry = nullptr;
    if (!zv_guid_null(&record->m_configuredGuid)) {
        GuidIndex::const_iterator found = m_byConfiguredGuid.find(record->m_configuredGuid);
        if (found != m_byConfiguredGuid.end())
            entry = found->second;
    }
    if (!entry) {
        addResource(record)->m_seen = true;
        return;
    }
    entry->m_seen = true;
    unindexActiveGuids(entry);
    entry->update(record);
    indexActiveGuids(entry);
    m_handler->resourceModified(entry);
}

void SipEndpointList::itemComplete()
{
    SweepUnseen sweep;
    enumerateEntries(&sweep);
}

void SipEndpointList::itemAborted()
{
    for (SipEndpointListEntry* entry : m_entries)
        entry->m_seen = false;
}

void SipEndpointList::xmppConnectionDown(::Xmpp::DISCONNECT_REASON reason)
{
    m_serverName[0] = 0;
    if (reason != ::Xmpp::DISCONNECT_REASON_NONE)
        return;
    for (SipEndpointListEntry* entry : m_entries) {
        m_handler->resourceRemoved(entry);
        delete entry;
    }
    m_entries.clear();
    m_byConfiguredGuid.clear();
    m_byActiveGuid.clear();
    print();
}

SipEndpointList* createResourceList(SipEndpointListEventHandler* handler,
                                    ::Xmpp::CommonInterface* client)
{
    return new SipEndpointList(handler, client);
}

} // namespace ZvControl
} // namespace ClientCore
