// The resource queries of the device list: which media streams a resource offers. Queries are
// queued by the device list (under its lock, on the XMPP receive thread) and sent by one
// process-wide resource-query thread, so that the receive thread never waits for a send. A
// query whose answer is older than the resource's current media description is sent again by
// the same requester.
//
// How it is used (device_list.cpp and device_list_entry.cpp do this):
// 1. resourceQueryStart() once a device list exists: the queue's lock, its semaphore and the
//    thread, kept for the rest of the process.
// 2. Each list owns a DeviceListLink; its requesters share it, and the list's destructor
//    detaches it (detach()), so that queued and unanswered requesters of a list that is gone
//    end quietly instead of touching it.
// 3. SipEndpointQueryRequester::schedule(link, resource) queues one query.
// Lock order: the link's lock, then the list's lock, then the queue's lock; the thread sends
// with the link's lock held (the list, and the XMPP client it uses, cannot go meanwhile) and
// without the other two.
#pragma once

#include "common/data_structures/intrusive_list.h"
#include "common/zv_random/zv_guid.h"
#include "protocols/zv_control_messages/resource_query_messages.h"

#include <memory>

struct ZvMutex;

namespace ClientCore {
namespace ZvControl {

class DeviceList;

// Creates the queue's lock, the semaphore and the resource-query thread the first time; later
// calls do nothing. False when they could not be made.
bool resourceQueryStart();

// The tie between a device list and its requesters.
class DeviceListLink
{
public:
    explicit DeviceListLink(DeviceList* list);
    ~DeviceListLink();
    DeviceListLink(const DeviceListLink&) = delete;
    DeviceListLink& operator=(const DeviceListLink&) = delete;

    // Takes the link's lock and returns the list, or null once it was detached. Call
    // unlock() in either case.
    DeviceList* lock();
    void unlock();
    // The list is going: requesters find nothing from now on. Waits for one that is at work.
    void detach();

private:
    ZvMutex* m_mutex;
    DeviceList* m_list;
};

class SipEndpointQueryRequester : public ZvControlMessages::ResourceQueryResponseHandler
{
public:
    // Queues a query about the resource (its active GUID) for the link's list.
    static void schedule(const std::shared_ptr<DeviceListLink>& link, const ZvGuid* resource);

    // On the resource-query thread: sends the query when the resource still waits for one;
    // otherwise (or when the send fails) the requester ends.
    void sendRequest();
    // The answer (XMPP receive thread, or the IQ clean-up thread for a time-out).
    void gotResponse() override;
    // Notes whether the answer carries resource information at all.
    void elementStart(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                      unsigned long nameLength, const ElementAttribute* attributes,
                      unsigned int attributeCount) override;

private:
    SipEndpointQueryRequester(const std::shared_ptr<DeviceListLink>& link, const ZvGuid* resource);
    ~SipEndpointQueryRequester() override = default;
    // Appends to the queue and wakes the thread.
    void queue();
    static void threadMain(void* unused);

    // The queue's link; a plain struct so that the requester is found from it.
    struct QueueLink
    {
        LinkedListLink m_link;
        SipEndpointQueryRequester* m_owner;
    } m_queueLink;
    std::shared_ptr<DeviceListLink> m_link;
    ZvGuid m_resource;
    bool m_answered; // the current answer holds a resourceInfo element

    friend bool resourceQueryStart();
};

} // namespace ZvControl
} // namespace ClientCore
