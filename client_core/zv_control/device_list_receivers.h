// The two receivers of the device list (device_list.h): the resource list and the connection
// list, each an item of the user's own personal node. Every item is a whole snapshot: entries
// read from it are marked, and at its end whatever it no longer holds goes.
//
// How they are used: DeviceList makes both, starts them (they register for their nodes and
// advertise "<node>+notify"), and stops them before deleting them. They run on the XMPP
// receive thread; items of any other account are ignored with a console line.
#pragma once

#include "client_core/zv_control/own_node_receiver.h"
#include "protocols/zv_control_messages/control_connection_parameters.h"
#include "protocols/zv_control_messages/resource_messages.h"
#include "protocols/zv_management_client_messages/resource_connection_messages.h"

namespace ClientCore {
namespace ZvControl {

class DeviceList;

// What both receivers share: the registration, the publisher check, and the state and depth of
// the item being read.
class DeviceListNodeReceiver : public OwnNodeReceiver
{
public:
    enum RECEIVER_STATE {
        RECEIVER_STATE_IDLE = 0,
        // An item of the user's own account began, or its list element has ended.
        RECEIVER_STATE_GOT_ITEM = 1,
        RECEIVER_STATE_IN_LIST = 2,
        RECEIVER_STATE_IN_ENTRY = 3,
    };

    // Registers for the node and advertises it.
    void startReceiving() { start(); }
    // Takes both back; no item arrives afterwards. Required before deletion.
    void stopReceiving() { suspendReceiving(true); }
    void itemReceived(::Xmpp::PubSubReceiverRegistrationInterface* registration, const char* from,
                      unsigned long fromLength, const char* itemId,
                      unsigned long itemIdLength) override;
    void elementStart(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                      unsigned long nameLength, const ElementAttribute* attributes,
                      unsigned int attributeCount) override;
    void bodyData(const char* text, unsigned long length) override;
    void elementEnd(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                    unsigned long nameLength) override;
    void payloadComplete() override;
    void payloadAborted() override;

protected:
    // node: the user's node (a literal); strangerFormat: the line printed (with the sender) for
    // an item of another account; list and entry: the elements (name and namespace) read.
    DeviceListNodeReceiver(DeviceList* list, const char* node, const char* strangerFormat,
                           const char* nameSpace, const char* listName, const char* entryName);

    // The entry reader; it is handed each entry element whole.
    virtual Xml::XmlParserClient* entryReader() = 0;
    // The entry element has ended.
    virtual void entryComplete() = 0;
    // The item's list has ended and the item is complete.
    virtual void listComplete() = 0;
    // The item was cut off.
    virtual void listAborted() {}

    // Forgets the item being read.
    void reset();

    DeviceList* m_list;

private:
    const char* m_strangerFormat;
    const char* m_nameSpace;
    const char* m_listName;
    const char* m_entryName;
    RECEIVER_STATE m_state;
    unsigned m_depth; // elements open in the current item
    bool m_listEnded; // the item's list element was read to its end
};

class ZvDeviceListReceiver : public DeviceListNodeReceiver
{
public:
    explicit ZvDeviceListReceiver(DeviceList* list);
    void xmppConnectionDown(::Xmpp::DISCONNECT_REASON reason) override;

private:
    Xml::XmlParserClient* entryReader() override { return &m_reader; }
    void entryComplete() override;
    void listComplete() override;
    void listAborted() override;

    ZvControlMessages::RdpConnectParametersReader m_rdp;
    ZvControlMessages::SipConnectionParametersReader m_sip;
    ZvControlMessages::ConferenceParticipationParametersReader m_conferenceParticipation;
    ZvControlMessages::ResourceListEntryReader m_reader;
};

class ZvConnectionListReceiver : public DeviceListNodeReceiver
{
public:
    explicit ZvConnectionListReceiver(DeviceList* list);
    void xmppConnectionDown(::Xmpp::DISCONNECT_REASON reason) override;

private:
    Xml::XmlParserClient* entryReader() override { return &m_reader; }
    void entryComplete() override;
    void listComplete() override;
    void listAborted() override;

    ZvManagementClientMessages::ConnectionListEntryReader m_reader;
};

} // namespace ZvControl
} // namespace ClientCore
