// What the client-core models and the media sessions see of the device list: one entry per
// resource the user controls through the server (a SIP endpoint, a remote-desktop target, a
// conference participation) with the media streams it offers and the connections leaving it,
// and the handler through which the models hear of entries coming, changing and going.
//
// How to use (the models do this):
// 1. Implement DeviceListEventHandler and hand it to createDeviceList (device_list.h).
// 2. deviceAdded / deviceModified / deviceRemoved come on the XMPP receive thread with the
//    device list's lock held: read the entry there, do not call back into the list. The entry
//    is valid only during the call.
// 3. From other threads, DeviceList::lookupEntry gives an entry with the lock held; read it,
//    then releaseEntry.
#pragma once

#include "common/zv_random/zv_guid.h"

#include <string>

namespace ZvControlMessages {
struct ConferenceParticipationParameters;
}
namespace ZvManagementClientMessages {
struct ConnectionListEntry;
}

namespace ClientCore {
namespace ZvControl {

// What getType() answers.
enum DEVICE_TYPE {
    DEVICE_TYPE_UNKNOWN = 0,
    DEVICE_TYPE_CONFERENCE_PARTICIPATION = 1,
    DEVICE_TYPE_SIP = 2,
    DEVICE_TYPE_RDP = 3,
};

// Receives the media streams a device advertises.
class DeviceMediaEnumerator
{
public:
    virtual ~DeviceMediaEnumerator() = default;
    // isAudio is true for the main audio stream, false for the two video streams.
    virtual void mediaStream(const ZvGuid* streamGuid, bool isAudio) = 0;
};

// Receives the connections leaving a device.
class DeviceConnectionEnumerator
{
public:
    virtual ~DeviceConnectionEnumerator() = default;
    virtual void connection(const ZvManagementClientMessages::ConnectionListEntry* connection) = 0;
};

class DeviceListEntryInterface
{
public:
    virtual ~DeviceListEntryInterface() = default;

    // True when guid is the resource's GUID.
    virtual bool matchesGuid(const ZvGuid* guid) const = 0;
    // Bounded copy of the resource's name.
    virtual void getName(char* buffer, unsigned long size) const = 0;
    // Conference participations only: the host of the conference's publish-subscribe nodes
    // (the default host when the server named none). Other kinds write nothing.
    virtual void getPubsubServerAddress(char* buffer, unsigned long size) const = 0;
    // "SIP", "RDP", "Conference participation" or "Unknown type", then " " and the name when
    // there is one, then " " and a letter per advertised stream: "a" main audio, "v" main
    // video, "e" extended video.
    virtual std::string getStatusText() const = 0;
    virtual DEVICE_TYPE getType() const = 0;
    // SIP and RDP: their connected flag; conference participation: true; otherwise false.
    virtual bool isConnected() const = 0;
    // Conference participations only: copies the conference GUID and returns true.
    virtual bool getInstanceGuid(ZvGuid* guid) const = 0;
    // The resource's GUID.
    virtual ZvGuid getActiveGuid() const = 0;
    // The meetroom of a conference participation; null for other kinds.
    virtual ZvGuid getMeetRoomGuid() const = 0;
    // Reports each advertised stream (main audio, main video, extended video, in that order);
    // returns how many it reported.
    virtual unsigned enumerateAdvertisedMediaStreams(DeviceMediaEnumerator* enumerator) const = 0;
    // Reports each outgoing connection in connection-GUID order.
    virtual void enumerateOutgoingConnections(DeviceConnectionEnumerator* enumerator) const = 0;
    // Conference participations only: copies the parameters and returns true.
    virtual bool getConferenceParameters(
        ZvControlMessages::ConferenceParticipationParameters* parameters) const = 0;
};

// Implemented by the client-core models. Every call comes on the XMPP receive thread with the
// device list's lock held; the entry is valid during the call only (after deviceRemoved it is
// deleted).
class DeviceListEventHandler
{
public:
    virtual ~DeviceListEventHandler() = default;
    virtual void deviceListServerChanged(const char* serverName) = 0;
    virtual void deviceAdded(DeviceListEntryInterface* entry) = 0;
    virtual void deviceRemoved(DeviceListEntryInterface* entry) = 0;
    virtual void deviceModified(DeviceListEntryInterface* entry) = 0;
};

// The device list as its owner holds it; deleting it ends the list (device_list.h).
class DeviceListInterface
{
public:
    virtual ~DeviceListInterface() = default;
};

} // namespace ZvControl
} // namespace ClientCore
