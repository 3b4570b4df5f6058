#include "client_core/zv_control/device_list_receivers.h"

#include "client_core/zv_control/device_list.h"
#include "client_core/zv_control/list_support.h"
#include "common/text_utils/zv_printf.h"
#include "protocols/xmpp/xmpp_common_interface.h"
#include "protocols/zv_messages_common/message_set_reader.h"
#include "protocols/zv_namespace.h"

namespace ClientCore {
namespace ZvControl {

namespace {

// Modifiers of the end of an item and of a disconnection.

// Removes the listed entries the resource item no longer held; clears the marks of the others.
class UnseenRemover : public DeviceListEnumeratorModifier
{
public:
    bool entry(DeviceListEntry* entry, bool* remove) override
    {
        if (entry->isListed() && !entry->seen())
            *remove = true;
        else
            entry->markSeen(false);
        return false;
    }
};

// Clears the marks of a resource item that was cut off.
class SeenClearer : public DeviceListEnumeratorModifier
{
public:
    bool entry(DeviceListEntry* entry, bool*) override
    {
        entry->markSeen(false);
        return false;
    }
};

// Drops the connections the connection item no longer held.
class AbsentConnectionRemover : public DeviceListEnumeratorModifier
{
public:
    bool entry(DeviceListEntry* entry, bool*) override { return entry->dropAbsentConnections(); }
};

class ConnectionMarkClearer : public DeviceListEnumeratorModifier
{
public:
    bool entry(DeviceListEntry* entry, bool*) override
    {
        entry->clearConnectionMarks();
        return false;
    }
};

class ConnectionRemover : public DeviceListEnumeratorModifier
{
public:
    bool entry(DeviceListEntry* entry, bool*) override { return entry->dropAllConnections(); }
};

} // namespace

// The shared part.

DeviceListNodeReceiver::DeviceListNodeReceiver(DeviceList* list, const char* node,
                                               const char* strangerFormat, const char* nameSpace,
                                               const char* listName, const char* entryName)
    : OwnNodeReceiver(list->client(), node), m_list(list), m_strangerFormat(strangerFormat),
      m_nameSpace(nameSpace), m_listName(listName), m_entryName(entryName),
      m_state(RECEIVER_STATE_IDLE), m_depth(0), m_listEnded(false)
{
}

void DeviceListNodeReceiver::itemReceived(::Xmpp::PubSubReceiverRegistrationInterface*,
                                          const char* from, unsigned long fromLength, const char*,
                                          unsigned long)
{
    reset();
    // Only the user's own account publishes to this node.
    if (isOwnAccount(m_client, from, fromLength))
        m_state = RECEIVER_STATE_GOT_ITEM;
    else
        ZvMessageSet::printNamed(m_strangerFormat, from, fromLength);
}

void DeviceListNodeReceiver::elementStart(const char* nameSpace, unsigned long nameSpaceLength,
                                          const char* name, unsigned long nameLength,
                                          const ElementAttribute* attributes,
                                          unsigned int attributeCount)
{
    const unsigned depth = m_depth++;
    switch (m_state) {
    case RECEIVER_STATE_GOT_ITEM:
        if (depth != 0 || !ZvMessageSet::elementIs(nameSpace, nameSpaceLength, name, nameLength,
                                                   m_nameSpace, m_listName))
            return;
        m_state = RECEIVER_STATE_IN_LIST;
        for (unsigned i = 0; i < attributeCount; ++i) {
            if (ZvMessageSet::attributeIs(attributes[i], "serverName"))
                m_list->serverName(attributes[i].m_value, attributes[i].m_valueLength);
        }
        return;
    case RECEIVER_STATE_IN_LIST:
        // Entries are the list's own children; anything else is skipped whole.
        if (depth != 1 || !ZvMessageSet::textIs(name, nameLength, m_entryName))
            return;
        m_state = RECEIVER_STATE_IN_ENTRY;
        break;
    case RECEIVER_STATE_IN_ENTRY:
        break;
    default:
        return;
    }
    entryReader()->elementStart(nameSpace, nameSpaceLength, name, nameLength, attributes,
                                attributeCount);
}

void DeviceListNodeReceiver::bodyData(const char* text, unsigned long length)
{
    if (m_state == RECEIVER_STATE_IN_ENTRY)
        entryReader()->bodyData(text, length);
}

void DeviceListNodeReceiver::elementEnd(const char* nameSpace, unsigned long nameSpaceLength,
                                        const char* name, unsigned long nameLength)
{
    if (m_depth == 0)
        return;
    const unsigned depth = --m_depth;
    if (m_state == RECEIVER_STATE_IN_ENTRY) {
        entryReader()->elementEnd(nameSpace, nameSpaceLength, name, nameLength);
        if (depth == 1) {
            m_state = RECEIVER_STATE_IN_LIST;
            entryComplete();
        }
    } else if (m_state == RECEIVER_STATE_IN_LIST && depth == 0) {
        m_state = RECEIVER_STATE_GOT_ITEM;
        m_listEnded = true;
    }
}

void DeviceListNodeReceiver::payloadComplete()
{
    // Only a whole list is a snapshot: an item without one (or cut inside it) removes nothing.
    const bool whole = m_state == RECEIVER_STATE_GOT_ITEM && m_listEnded;
    const bool started = m_state != RECEIVER_STATE_IDLE;
    reset();
    if (whole)
        listComplete();
    else if (started)
        listAborted();
}

void DeviceListNodeReceiver::payloadAborted()
{
    const bool started = m_state != RECEIVER_STATE_IDLE;
    reset();
    if (started)
        listAborted();
}

void DeviceListNodeReceiver::reset()
{
    if (m_state == RECEIVER_STATE_IN_ENTRY)
        entryReader()->payloadAborted();
    m_state = RECEIVER_STATE_IDLE;
    m_depth = 0;
    m_listEnded = false;
}

// The resource list.

ZvDeviceListReceiver::ZvDeviceListReceiver(DeviceList* list)
    : DeviceListNodeReceiver(list, ZV_SERVER_NAMESPACE_BASE "/control/resources",
                             "Received %*.*s's device list; todo: make sure this doesn't happen\n",
                             ZV_NAMESPACE_CONTROL, "resources", "resource"),
      m_reader(&m_rdp, &m_sip, &m_conferenceParticipation)
{
}

void ZvDeviceListReceiver::xmppConnectionDown(::Xmpp::DISCONNECT_REASON reason)
{
    reset();
    m_list->xmppConnectionDown(reason);
}

void ZvDeviceListReceiver::entryComplete()
{
    m_reader.payloadComplete();
    ZvControlMessages::ResourceListEntry resource;
    if (!m_reader.getEntry(&resource))
        return; // a malformed entry is dropped; the end of the item removes its device
    DeviceListEntry* entry = m_list->lookupEntry(&resource.m_guid);
    if (entry) {
        entry->markSeen(true);
        entry->update(&resource);
    } else {
        entry = m_list->addDevice(&resource);
        entry->markSeen(true);
    }
    m_list->releaseEntry(entry);
}

void ZvDeviceListReceiver::listComplete()
{
    UnseenRemover remover;
    m_list->enumerateDevices(&remover);
}

void ZvDeviceListReceiver::listAborted()
{
    SeenClearer clearer;
    m_list->enumerateDevices(&clearer);
}

// The connection list.

ZvConnectionListReceiver::ZvConnectionListReceiver(DeviceList* list)
    : DeviceListNodeReceiver(
          list, ZV_SERVER_NAMESPACE_BASE "/management/connections",
          "Received %*.*s's connection list; todo: make sure this doesn't happen\n",
          ZV_NAMESPACE_MANAGEMENT_CLIENT, "connections", "connection")
{
}

void ZvConnectionListReceiver::xmppConnectionDown(::Xmpp::DISCONNECT_REASON reason)
{
    reset();
    if (reason != ::Xmpp::DISCONNECT_REASON_NONE)
        return;
    ConnectionRemover remover;
    m_list->enumerateDevices(&remover);
    m_list->print();
}

void ZvConnectionListReceiver::entryComplete()
{
    m_reader.payloadComplete();
    ZvManagementClientMessages::ConnectionListEntry connection;
    if (!m_reader.getEntry(&connection)) {
        zv_printf("Couldn't parse connection list\n");
        return;
    }
    DeviceListEntry* entry = m_list->lookupEntry(&connection.m_sourceActiveGuid);
    if (entry) {
        entry->update(&connection);
        if (entry->hasNotifiedCreate())
            m_list->handler()->deviceModified(entry);
    } else {
        // Not announced and never queried until a resource item lists it.
        entry = m_list->addDevice(&connection.m_sourceActiveGuid);
        entry->update(&connection);
    }
    m_list->releaseEntry(entry);
}

void ZvConnectionListReceiver::listComplete()
{
    AbsentConnectionRemover remover;
    m_list->enumerateDevices(&remover);
    m_list->print();
}

void ZvConnectionListReceiver::listAborted()
{
    ConnectionMarkClearer clearer;
    m_list->enumerateDevices(&clearer);
}

} // namespace ZvControl
} // namespace ClientCore
