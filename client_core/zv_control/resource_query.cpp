#include "client_core/zv_control/resource_query.h"

#include "client_core/zv_control/control_request.h"
#include "client_core/zv_control/device_list.h"
#include "common/text_utils/text_writer.h"
#include "common/text_utils/zv_printf.h"
#include "common/zv_environment/zv_mutex.h"
#include "common/zv_environment/zv_native_semaphore.h"
#include "common/zv_environment/zv_thread.h"
#include "protocols/zv_messages_common/message_set_reader.h"
#include "protocols/zv_namespace.h"

#include <mutex>

namespace ClientCore {
namespace ZvControl {

namespace {

// The process-wide queue: made by the first device list and kept until the process ends (the
// thread waits on it for ever).
struct ResourceQueryQueue
{
    ZvMutex* m_mutex; // resourceQueryMutex: the queue only
    ZvNativeSemaphoreImplementation* m_semaphore;
    IntrusiveList m_requesters;
};

ResourceQueryQueue* s_queue = nullptr;
std::once_flag s_queueOnce;

} // namespace

bool resourceQueryStart()
{
    std::call_once(s_queueOnce, [] {
        ResourceQueryQueue* queue = new ResourceQueryQueue();
        queue->m_mutex = zv_mutex_create("resourceQueryMutex", __FILE__, __LINE__);
        queue->m_semaphore = zv_native_semaphore_create(0);
        if (!queue->m_mutex || !queue->m_semaphore ||
            !zv_thread_start(&SipEndpointQueryRequester::threadMain, queue)) {
            zv_printf("Couldn't start the resource query thread\n");
            if (queue->m_mutex)
                zv_mutex_destroy(queue->m_mutex, __FILE__, __LINE__);
            if (queue->m_semaphore)
                zv_native_semaphore_destroy(queue->m_semaphore);
            delete queue;
            return;
        }
        s_queue = queue;
    });
    return s_queue != nullptr;
}

// The link between a list and its requesters.

DeviceListLink::DeviceListLink(DeviceList* list)
    : m_mutex(zv_mutex_create("deviceListLinkMutex", __FILE__, __LINE__)), m_list(list)
{
}

DeviceListLink::~DeviceListLink()
{
    if (m_mutex)
        zv_mutex_destroy(m_mutex, __FILE__, __LINE__);
}

DeviceList* DeviceListLink::lock()
{
    zv_mutex_lock(m_mutex, __FILE__, __LINE__);
    return m_list;
}

void DeviceListLink::unlock()
{
    zv_mutex_unlock(m_mutex, __FILE__, __LINE__);
}

void DeviceListLink::detach()
{
    lock();
    m_list = nullptr;
    unlock();
}

// Requesters.

SipEndpointQueryRequester::SipEndpointQueryRequester(const std::shared_ptr<DeviceListLink>& link,
                                                     const ZvGuid* resource)
    : m_queueLink(), m_link(link), m_resource(*resource), m_answered(false)
{
    m_queueLink.m_owner = this;
}

void SipEndpointQueryRequester::schedule(const std::shared_ptr<DeviceListLink>& link,
                                         const ZvGuid* resource)
{
    if (!resourceQueryStart())
        return;
    (new SipEndpointQueryRequester(link, resource))->queue();
}

void SipEndpointQueryRequester::queue()
{
    zv_mutex_lock(s_queue->m_mutex, __FILE__, __LINE__);
    s_queue->m_requesters.append(&m_queueLink.m_link);
    zv_mutex_unlock(s_queue->m_mutex, __FILE__, __LINE__);
    zv_native_semaphore_post(s_queue->m_semaphore);
}

void SipEndpointQueryRequester::threadMain(void* context)
{
    ResourceQueryQueue* queue = static_cast<ResourceQueryQueue*>(context);
    for (;;) {
        zv_native_semaphore_wait(queue->m_semaphore);
        for (;;) {
            zv_mutex_lock(queue->m_mutex, __FILE__, __LINE__);
            LinkedListLink* first = queue->m_requesters.first();
            if (first)
                first->unlink();
            zv_mutex_unlock(queue->m_mutex, __FILE__, __LINE__);
            if (!first)
                break;
            ZV_LIST_ENTRY(first, QueueLink, m_link)->m_owner->sendRequest();
        }
    }
}

void SipEndpointQueryRequester::sendRequest()
{
    // The answer may end this requester as soon as the query is out: hold the link itself.
    std::shared_ptr<DeviceListLink> link = m_link;
    bool sent = false;
    if (DeviceList* list = link->lock()) {
        char server[256];
        bool wanted = false;
        // Under the list's lock: the receive thread changes the entries meanwhile.
        if (DeviceListEntry* entry = list->lookupEntry(&m_resource)) {
            wanted = entry->queryPending();
            list->getServerNameNoLock(server, sizeof(server));
            list->releaseEntry(entry);
        }
        if (wanted && list->client()) {
            char space[1024];
            TextBuffer<char> buffer(space, sizeof(space));
            ZvControlMessages::ResourceQueryRequest request;
            request.m_guid = m_resource;
            ZvControlMessages::writeResourceQueryRequest(&buffer, &request);
            // Before the send: the answer may come at once.
            m_answered = false;
            sent = sendControlRequest(list->client(), server, ::Xmpp::IQ_TYPE_GET, buffer, this);
        }
    }
    link->unlock();
    if (!sent)
        delete this;
}

void SipEndpointQueryRequester::gotResponse()
{
    ZvControlMessages::ResourceQueryResponse answer;
    if (getResponse(&answer) != ::Xmpp::ERROR_CONDITION_NONE) {
        // The entry keeps its pending query: it is not announced by this query.
        zv_printf("Error response to a resource query request\n");
        delete this;
        return;
    }
    if (!m_answered || zv_guid_null(&answer.m_version)) {
        // A result without a version can never match a description: asking again would loop
        // for ever. It ends the query as an error does.
        zv_printf("Resource query answered without resource information\n");
        delete this;
        return;
    }
    std::shared_ptr<DeviceListLink> link = m_link;
    bool again = false;
    if (DeviceList* list = link->lock()) {
        if (DeviceListEntry* entry = list->lookupEntry(&m_resource)) {
            again = entry->queryAnswered(&answer);
            // Queued under the list's lock; the thread sends it once the link is free.
            if (again)
                queue();
            list->releaseEntry(entry);
        } else {
            zv_printf("Couldn't find device in query response\n");
        }
    }
    link->unlock();
    if (!again)
        delete this;
}

void SipEndpointQueryRequester::elementStart(const char* nameSpace, unsigned long nameSpaceLength,
                                             const char* name, unsigned long nameLength,
                                             const ElementAttribute* attributes,
                                             unsigned int attributeCount)
{
    if (ZvMessageSet::elementIs(nameSpace, nameSpaceLength, name, nameLength, ZV_NAMESPACE_CONTROL,
                                "resourceInfo"))
        m_answered = true;
    ResourceQueryResponseHandler::elementStart(nameSpace, nameSpaceLength, name, nameLength,
                                               attributes, attributeCount);
}

} // namespace ZvControl
} // namespace ClientCore
