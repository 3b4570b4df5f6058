// The pipe manager's shadows and the messages it sends.
#include "media/media_framework/mf_pipe_manager.h"

#include "common/memory_allocator/memory_allocator.h"
#include "common/memory_allocator/memory_allocator_provider_advanced.h"
#include "common/memory_allocator/memory_allocator_provider_basic.h"
#include "common/text_utils/zv_format_check.h"
#include "common/text_utils/zv_printf.h"
#include "media/media_common/include/zv_media_debug.h"
#include "media/media_common/zv_media_util/zv_media_util.h"
#include "media/media_framework/mf_control.h"
#include "media/media_framework/mf_objects.h"
#include "media/media_framework/mf_remote.h"

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace {

const uint64_t PM_FIRST_PIPE_HANDLE = 0x8000000000000000ull;
const uint32_t PM_DEAD = 0xDEADBEEFu;

} // namespace

// Outside the anonymous namespace: the manager's type (mf_pipe_manager) holds them.
struct pm_sink_connection
{
    uint32_t marker;
    pm_sink_connection* next;
    uint64_t object;
    uint16_t index;
    uint8_t connected;
};

struct pm_sink_shadow
{
    uint32_t marker;
    pm_sink_shadow* next;
    uint64_t pipe;
    pm_sink_connection* connections;
    uint8_t created;
    uint8_t destination;
};

struct pm_source_connection
{
    uint32_t marker;
    pm_source_connection* next;
    uint64_t instance;
};

struct pm_filtered_source
{
    uint32_t marker;
    pm_filtered_source* next;
    uint8_t created;
    uint8_t connected;
    uint16_t virtual_index;
    uint8_t filter;
    uint32_t uid;
    uint64_t pipe;
    pm_source_connection* connections;
};

struct pm_connection
{
    uint32_t marker;
    pm_connection* next;
    uint8_t filter;
    uint32_t uid;
    uint8_t connected;
    uint64_t producer_instance;
    uint64_t producer_object;
    uint16_t producer_index;
    uint64_t consumer_instance;
    uint64_t consumer_object;
    uint16_t consumer_index;
};

struct pm_source_shadow
{
    uint32_t marker;
    pm_source_shadow* next;
    uint64_t object;
    pm_filtered_source* filtered;
    pm_connection* connections;
};

struct pm_host
{
    uint32_t marker;
    pm_host* next;
    uint64_t instance;
    pm_source_shadow* sources;
    pm_sink_shadow* active;
    pm_sink_shadow* sleeping;
};

struct mf_pipe_manager
{
    uint32_t marker;
    MemoryAllocator* allocator;
    const char* name;
    pm_host* hosts;
    uint64_t next_pipe;
    std::mutex mutex;
    mf_pipe_manager_stats stats;
    bool logging;
    mf_pipe_manager_send_fn send;
    void* send_user;
};

namespace {

template <class T> void pmCheck(const T* record)
{
    zv_media_marker_check(&record->marker, "mf_pipe_manager record");
}

template <class T> T* pmNew(mf_pipe_manager* m, const char* tag)
{
    T* record = static_cast<T*>(m->allocator->allocateDynamic(sizeof(T), tag));
    zv_media_assertf(record != nullptr, "%s", tag);
    memset(static_cast<void*>(record), 0, sizeof(T));
    zv_media_marker_init(&record->marker);
    return record;
}

template <class T> void pmFree(mf_pipe_manager* m, T* record)
{
    pmCheck(record);
    record->marker = PM_DEAD;
    m->allocator->releaseDynamic(record);
}

// Unlinks record from a singly linked list.
template <class T> void pmUnlink(T** head, T* record)
{
    for (T** at = head; *at != nullptr; at = &(*at)->next) {
        if (*at == record) {
            *at = record->next;
            return;
        }
    }
    zv_media_assertf(false, "mf_pipe_manager: record not in its list");
}

void pmLog(mf_pipe_manager* m, const char* format, ...);
#define pmLog(m, ...) (ZV_FORMAT_CHECK(__VA_ARGS__), pmLog(m, __VA_ARGS__))
void(pmLog)(mf_pipe_manager* m, const char* format, ...)
{
    if (!m->logging) {
        return;
    }
    char line[256];
    va_list args;
    va_start(args, format);
    zv_vsprintf(line, sizeof line, format, args);
    va_end(args);
    zv_printf("mf_pipe_manager: %s\n", line);
}

void pmSend(mf_pipe_manager* m, uint64_t instance, uint64_t object, const char* format, ...);
#define pmSend(m, instance, object, ...)                                                           \
    (ZV_FORMAT_CHECK(__VA_ARGS__), pmSend(m, instance, object, __VA_ARGS__))
void(pmSend)(mf_pipe_manager* m, uint64_t instance, uint64_t object, const char* format, ...)
{
    char text[256];
    va_list args;
    va_start(args, format);
    unsigned length = zv_vsprintf(text, sizeof text, format, args);
    va_end(args);
    zv_media_assertf(length < sizeof text, "mf_pipe_manager: message too long");
    if (m->send != nullptr) {
        m->send(m->send_user, instance, object, text);
    } else {
        mf_remote_control_internal(instance, object, text, length, nullptr, 0);
    }
}

constexpr char PM_CONNECT[] = "connect\nproducer_handle %L64u\nproducer_index %L16u\n"
                              "consumer_handle %L64u\nconsumer_index %L16u\n";
constexpr char PM_DISCONNECT[] = "disconnect\nproducer_handle %L64u\nproducer_index %L16u\n"
                                 "consumer_handle %L64u\nconsumer_index %L16u\n";

pm_host* pmFindHost(mf_pipe_manager* m, uint64_t instance)
{
    for (pm_host* h = m->hosts; h != nullptr; h = h->next) {
        pmCheck(h);
        if (h->instance == instance) {
            return h;
        }
    }
    return nullptr;
}

pm_source_shadow* pmFindSource(pm_host* h, uint64_t object)
{
    for (pm_source_shadow* s = h->sources; s != nullptr; s = s->next) {
        pmCheck(s);
        if (s->object == object) {
            return s;
        }
    }
    return nullptr;
}

pm_source_shadow* pmFindOrCreateSource(mf_pipe_manager* m, pm_host* h, uint64_t object)
{
    pm_source_shadow* s = pmFindSource(h, object);
    if (s == nullptr) {
        s = pmNew<pm_source_shadow>(m, "mf_source_shadow");
        s->object = object;
        s->next = h->sources;
        h->sources = s;
        m->stats.sources++;
    }
    return s;
}

pm_connection* pmFindRecord(pm_source_shadow* s, uint16_t index)
{
    for (pm_connection* c = s != nullptr ? s->connections : nullptr; c != nullptr; c = c->next) {
        pmCheck(c);
        if (c->producer_index == index) {
            return c;
        }
    }
    return nullptr;
}

pm_connection* pmFindOrCreateRecord(mf_pipe_manager* m, pm_source_shadow* s, uint64_t instance,
                                    uint16_t index)
{
    pm_connection* c = pmFindRecord(s, index);
    if (c == nullptr) {
        c = pmNew<pm_connection>(m, "connection info");
        c->producer_instance = instance;
        c->producer_object = s->object;
        c->producer_index = index;
        c->next = s->connections;
        s->connections = c;
        m->stats.outputs_tracked++;
    }
    return c;
}

void pmDestroyRecord(mf_pipe_manager* m, pm_source_shadow* s, pm_connection* c)
{
    pmUnlink(&s->connections, c);
    pmFree(m, c);
    m->stats.outputs_tracked--;
}

bool pmFiltersEqual(uint8_t filter_a, uint32_t uid_a, uint8_t filter_b, uint32_t uid_b)
{
    return filter_a == filter_b && (!filter_a || uid_a == uid_b);
}

pm_filtered_source* pmFindFiltered(pm_source_shadow* s, const pm_connection* c)
{
    for (pm_filtered_source* f = s->filtered; f != nullptr; f = f->next) {
        pmCheck(f);
        if (pmFiltersEqual(f->filter, f->uid, c->filter, c->uid)) {
            return f;
        }
    }
    return nullptr;
}

pm_filtered_source* pmFindOrCreateFiltered(mf_pipe_manager* m, pm_source_shadow* s,
                                           const pm_connection* c)
{
    pm_filtered_source* f = pmFindFiltered(s, c);
    if (f != nullptr) {
        return f;
    }
    int index = 0xFFFF;
    for (pm_filtered_source* o = s->filtered; o != nullptr;) {
        if (o->virtual_index == index) {
            index--;
            o = s->filtered; // look again for the lower index
        } else {
            o = o->next;
        }
    }
    zv_media_assertf(index >= 0x8000, "index >= 0x8000");
    f = pmNew<pm_filtered_source>(m, "filtered source");
    f->pipe = m->next_pipe++;
    f->filter = c->filter;
    f->uid = c->uid;
    f->virtual_index = uint16_t(index);
    f->next = s->filtered;
    s->filtered = f;
    m->stats.filtered_sources++;
    uint32_t outputs = 0x10000u - uint32_t(index);
    if (outputs > m->stats.max_filtered_source_outputs) {
        m->stats.max_filtered_source_outputs = outputs;
    }
    return f;
}

pm_source_connection* pmFindSourceConnection(pm_filtered_source* f, uint64_t instance)
{
    for (pm_source_connection* c = f->connections; c != nullptr; c = c->next) {
        pmCheck(c);
        if (c->instance == instance) {
            return c;
        }
    }
    return nullptr;
}

pm_sink_shadow* pmFindSink(pm_sink_shadow* list, uint64_t pipe)
{
    for (pm_sink_shadow* k = list; k != nullptr; k = k->next) {
        pmCheck(k);
        if (k->pipe == pipe) {
            return k;
        }
    }
    return nullptr;
}

pm_sink_connection* pmFindSinkConnection(pm_sink_shadow* k, uint64_t object, uint16_t index)
{
    for (pm_sink_connection* c = k->connections; c != nullptr; c = c->next) {
        pmCheck(c);
        if (c->object == object && c->index == index) {
            return c;
        }
    }
    return nullptr;
}

void pmDestroySleepingSink(mf_pipe_manager* m, pm_host* h, pm_sink_shadow* k)
{
    pmSend(m, h->instance, 0, "destroy\nhandle %L64u", k->pipe);
    pmUnlink(&h->sleeping, k);
    pmFree(m, k);
    m->stats.sleeping_sinks--;
    m->stats.sinks--;
    m->stats.pipe_sink_objects--;
}

void pmDisconnect(mf_pipe_manager* m, uint64_t P, uint64_t p, uint16_t i, uint64_t C, uint64_t c,
                  uint16_t j);

void pmConnect(mf_pipe_manager* m, uint64_t P, uint64_t p, uint16_t i, uint64_t C, uint64_t c,
               uint16_t j)
{
    pm_host* hp = pmFindHost(m, P);
    pm_host* hc = pmFindHost(m, C);
    if (hp == nullptr || hc == nullptr) {
        pmLog(m, "connect: unable to find host (%L64x/%p %L64x/%p)", P, static_cast<void*>(hp), C,
              static_cast<void*>(hc));
        m->stats.no_host++;
        return;
    }
    pm_connection* old = pmFindRecord(pmFindSource(hp, p), i);
    if (old != nullptr && old->connected) {
        pmLog(m, "connect: already connected %L64x:%L64x:%d->%L64x:%L64x:%d, was->%L64x:%L64x:%d",
              P, p, int(i), C, c, int(j), old->consumer_instance, old->consumer_object,
              int(old->consumer_index));
        m->stats.connect_already_connected++;
        pmDisconnect(m, P, p, i, old->consumer_instance, old->consumer_object, old->consumer_index);
    }
    pm_source_shadow* s = pmFindOrCreateSource(m, hp, p);
    pm_connection* record = pmFindOrCreateRecord(m, s, P, i);
    zv_media_assertf(!record->connected, "mf_pipe_manager: record connected");
    pm_filtered_source* f = pmFindOrCreateFiltered(m, s, record);
    if (pmFindSourceConnection(f, C) == nullptr) {
        pm_source_connection* sc = pmNew<pm_source_connection>(m, "mf_source_connection");
        sc->instance = C;
        sc->next = f->connections;
        f->connections = sc;
        m->stats.source_connections++;
    }
    pm_sink_shadow* k = pmFindSink(hc->active, f->pipe);
    if (k == nullptr) {
        k = pmFindSink(hc->sleeping, f->pipe);
        if (k != nullptr) {
            pmUnlink(&hc->sleeping, k);
            m->stats.sleeping_sinks--;
        } else {
            k = pmNew<pm_sink_shadow>(m, "mf_sink_shadow");
            k->pipe = f->pipe;
            m->stats.sinks++;
        }
        k->next = hc->active;
        hc->active = k;
    }
    pm_sink_connection* kc = pmFindSinkConnection(k, c, j);
    if (kc == nullptr) {
        kc = pmNew<pm_sink_connection>(m, "mf_sink_connection");
        kc->object = c;
        kc->index = j;
        kc->next = k->connections;
        k->connections = kc;
        m->stats.sink_connections++;
    }
    if (!k->created) {
        pmSend(m, C, 0, "create pipe_sink\nhandle %L64u", f->pipe);
        k->created = 1;
        m->stats.pipe_sink_objects++;
    }
    if (!kc->connected) {
        pmSend(m, C, 0, PM_CONNECT, f->pipe, unsigned(i), c, unsigned(j));
        kc->connected = 1;
    }
    if (!f->created) {
        pmSend(m, P, 0, "create pipe_source\nhandle %L64u", f->pipe);
        if (f->filter) {
            pmSend(m, P, p, "output_pane\nproducer_index %u\nuid %u", unsigned(f->virtual_index),
                   f->uid);
        } else {
            pmSend(m, P, p, "output_pane\nproducer_index %u", unsigned(f->virtual_index));
        }
        f->created = 1;
        m->stats.pipe_source_objects++;
    }
    if (!f->connected) {
        pmSend(m, P, 0, PM_CONNECT, p, unsigned(f->virtual_index), f->pipe, 0u);
        f->connected = 1;
    }
    if (!k->destination) {
        pmSend(m, P, f->pipe, "add_dest\nmf_handle %L64u\n", C);
        k->destination = 1;
        m->stats.pipe_connections++;
    }
    record->connected = 1;
    record->consumer_instance = C;
    record->consumer_object = c;
    record->consumer_index = j;
    m->stats.connections_made++;
    if (record->filter) {
        m->stats.filtered_connections_made++;
    }
}

void pmDestroyFiltered(mf_pipe_manager* m, pm_source_shadow* s, pm_filtered_source* f, uint64_t P)
{
    for (pm_host* h = m->hosts; h != nullptr; h = h->next) {
        pm_sink_shadow* k = pmFindSink(h->sleeping, f->pipe);
        if (k != nullptr) {
            pmDestroySleepingSink(m, h, k);
        }
    }
    if (f->connected) {
        pmSend(m, P, 0, PM_DISCONNECT, s->object, unsigned(f->virtual_index), f->pipe, 0u);
    }
    if (f->created) {
        if (f->filter) {
            pmSend(m, P, s->object, "output_pane\nproducer_index %u", unsigned(f->virtual_index));
        }
        pmSend(m, P, 0, "destroy\nhandle %L64u", f->pipe);
        m->stats.pipe_source_objects--;
    }
    pmUnlink(&s->filtered, f);
    pmFree(m, f);
    m->stats.filtered_sources--;
}

void pmDisconnect(mf_pipe_manager* m, uint64_t P, uint64_t p, uint16_t i, uint64_t C, uint64_t c,
                  uint16_t j)
{
    pm_host* hp = pmFindHost(m, P);
    pm_host* hc = pmFindHost(m, C);
    if (hp == nullptr || hc == nullptr) {
        pmLog(m, "disconnect: unable to find host (%L64x/%p %L64x/%p)", P, static_cast<void*>(hp),
              C, static_cast<void*>(hc));
        m->stats.no_host++;
        return;
    }
    pm_source_shadow* s = pmFindSource(hp, p);
    pm_connection* record = pmFindRecord(s, i);
    if (record == nullptr || !record->connected) {
        pmLog(m, "disconnect: not connected %L64x:%L64x:%d->%L64x:%L64x:%d, was->%L64x:%L64x:%d", P,
              p, int(i), C, c, int(j), record ? record->consumer_instance : 0,
              record ? record->consumer_object : 0, record ? int(record->consumer_index) : 0);
        m->stats.disconnect_not_connected++;
        return;
    }
    if (record->consumer_instance != C || record->consumer_object != c ||
        record->consumer_index != j) {
        pmLog(m,
              "disconnect: mismatch connected %L64x:%L64x:%d->%L64x:%L64x:%d, was->%L64x:%L64x:%d",
              P, p, int(i), C, c, int(j), record->consumer_instance, record->consumer_object,
              int(record->consumer_index));
        m->stats.disconnect_mismatch++;
        return;
    }
    pm_filtered_source* f = pmFindFiltered(s, record);
    pm_source_connection* sc = f != nullptr ? pmFindSourceConnection(f, C) : nullptr;
    pm_sink_shadow* k = f != nullptr ? pmFindSink(hc->active, f->pipe) : nullptr;
    pm_sink_connection* kc = k != nullptr ? pmFindSinkConnection(k, c, j) : nullptr;
    zv_media_assertf(f && sc && k && kc, "mf_pipe_manager: disconnect records missing");
    m->stats.connections_removed++;
    if (record->filter) {
        m->stats.filtered_connections_removed++;
    }
    record->connected = 0;
    if (kc->connected) {
        pmSend(m, C, 0, PM_DISCONNECT, f->pipe, unsigned(i), c, unsigned(j));
    }
    pmUnlink(&k->connections, kc);
    pmFree(m, kc);
    m->stats.sink_connections--;
    if (k->connections == nullptr) {
        if (k->destination) {
            pmSend(m, P, f->pipe, "remove_dest\nmf_handle %L64u\n", C);
            k->destination = 0;
            m->stats.pipe_connections--;
        }
        pmUnlink(&hc->active, k);
        k->next = hc->sleeping;
        hc->sleeping = k;
        m->stats.sleeping_sinks++;
        pmUnlink(&f->connections, sc);
        pmFree(m, sc);
        m->stats.source_connections--;
    }
    if (f->connections == nullptr) {
        pmDestroyFiltered(m, s, f, P);
    }
    if (!record->connected && !record->filter) {
        pmDestroyRecord(m, s, record);
    }
    if (s->connections == nullptr && s->filtered == nullptr) {
        pmUnlink(&hp->sources, s);
        pmFree(m, s);
        m->stats.sources--;
    }
}

void pmSetOutputFilter(mf_pipe_manager* m, uint64_t P, uint64_t p,
                       const mf_pipe_manager_object_message_t& msg)
{
    pm_host* hp = pmFindHost(m, P);
    if (hp == nullptr) {
        pmLog(m, "set output filter: unable to find host (%L64x/%p)", P, nullptr);
        m->stats.no_host++;
        return;
    }
    const uint16_t i = msg.producer_index;
    pm_connection* record = pmFindRecord(pmFindSource(hp, p), i);
    bool was_connected = record != nullptr && record->connected;
    uint64_t C = 0, c = 0;
    uint16_t j = 0;
    if (was_connected) {
        C = record->consumer_instance;
        c = record->consumer_object;
        j = record->consumer_index;
        pmLog(m, "set output filter: connected %L64x:%L64x:%d->%L64x:%L64x:%d", P, p, int(i), C, c,
              int(j));
        m->stats.set_output_filter_when_connected++;
        pmDisconnect(m, P, p, i, C, c, j);
    }
    pm_source_shadow* s = pmFindOrCreateSource(m, hp, p);
    record = pmFindOrCreateRecord(m, s, P, i);
    zv_media_assertf(!record->connected, "mf_pipe_manager: record connected");
    record->filter = msg.uid_present ? 1 : 0;
    record->uid = msg.uid_present ? msg.uid : 0;
    if (!msg.uid_present) {
        pmDestroyRecord(m, s, record);
    }
    if (was_connected) {
        pmConnect(m, P, p, i, C, c, j);
    }
}

void pmDestroyObject(mf_pipe_manager* m, uint64_t P, uint64_t object)
{
    pm_host* hp = pmFindHost(m, P);
    if (hp == nullptr) {
        pmLog(m, "destroy object: unable to find host (%L64x/%p)", P, nullptr);
        m->stats.no_host++;
        return;
    }
    pm_source_shadow* s = pmFindSource(hp, object);
    for (int count = 0; s != nullptr && s->connections != nullptr; count++) {
        zv_media_assertf(count < 10000, "count < 10000");
        pm_connection* record = s->connections;
        if (record->connected) {
            pmLog(m, "destroy object: connected %L64x:%L64x:%d->%L64x:%L64x:%d", P, object,
                  int(record->producer_index), record->consumer_instance, record->consumer_object,
                  int(record->consumer_index));
            m->stats.destroy_when_connected++;
            pmDisconnect(m, P, object, record->producer_index, record->consumer_instance,
                         record->consumer_object, record->consumer_index);
        } else {
            pmDestroyRecord(m, s, record);
        }
        s = pmFindSource(hp, object);
    }
    if (s != nullptr) {
        zv_media_assertf(s->filtered == nullptr, "mf_pipe_manager: filtered source left");
        pmUnlink(&hp->sources, s);
        pmFree(m, s);
        m->stats.sources--;
    }
}

void pmRegister(mf_pipe_manager* m, uint64_t instance)
{
    pmLog(m, "register host %L64x", instance);
    if (pmFindHost(m, instance) != nullptr) {
        pmLog(m, "register already registered (%L64x)", instance);
        m->stats.register_already_registered++;
        return;
    }
    pm_host* h = pmNew<pm_host>(m, "mf_host_shadow");
    h->instance = instance;
    h->next = m->hosts;
    m->hosts = h;
    m->stats.hosts_added++;
}

void pmDeregister(mf_pipe_manager* m, uint64_t instance)
{
    pmLog(m, "deregister host %L64x", instance);
    pm_host* h = pmFindHost(m, instance);
    if (h == nullptr) {
        pmLog(m, "deregister not registered (%L64x)", instance);
        m->stats.deregister_not_registered++;
        return;
    }
    std::vector<pm_connection> to_disconnect;
    bool producers = false, consumers = false;
    for (pm_host* o = m->hosts; o != nullptr; o = o->next) {
        for (pm_source_shadow* s = o->sources; s != nullptr; s = s->next) {
            for (pm_connection* c = s->connections; c != nullptr; c = c->next) {
                if (c->connected &&
                    (c->producer_instance == instance || c->consumer_instance == instance)) {
                    producers = producers || c->producer_instance == instance;
                    consumers = consumers || c->consumer_instance == instance;
                    to_disconnect.push_back(*c);
                }
            }
        }
    }
    if (producers) {
        pmLog(m, "deregister with producers (%L64x)", instance);
        m->stats.deregister_with_producers++;
    }
    if (consumers) {
        pmLog(m, "deregister with consumers (%L64x)", instance);
        m->stats.deregister_with_consumers++;
    }
    for (const pm_connection& c : to_disconnect) {
        pmDisconnect(m, c.producer_instance, c.producer_object, c.producer_index,
                     c.consumer_instance, c.consumer_object, c.consumer_index);
    }
    std::vector<uint64_t> objects;
    for (pm_source_shadow* s = h->sources; s != nullptr; s = s->next) {
        objects.push_back(s->object);
    }
    if (!objects.empty()) {
        pmLog(m, "deregister with objects (%L64x)", instance);
        m->stats.deregister_with_objects++;
        for (uint64_t object : objects) {
            pmDestroyObject(m, instance, object);
        }
    }
    while (h->sleeping != nullptr) {
        pmDestroySleepingSink(m, h, h->sleeping);
    }
    zv_media_assertf(h->sources == nullptr && h->active == nullptr,
                     "mf_pipe_manager: host still in use");
    pmUnlink(&m->hosts, h);
    pmFree(m, h);
    m->stats.hosts_removed++;
}

mf_pipe_manager* pmResolve(mf_pipe_manager* m)
{
    mf_pipe_manager* r = m != nullptr ? m : mf_pipe_manager_init();
    zv_media_marker_check(&r->marker, "mf_pipe_manager");
    return r;
}

// The watch on one delivered message.
void pmWatch(mf_pipe_manager* m, uint64_t instance, uint64_t object, const char* text,
             uint32_t length)
{
    // Only two messages concern the manager: anything else passes without a copy.
    const char* name = object != 0 ? "output_pane" : "destroy";
    size_t name_length = strlen(name);
    if (length < name_length || memcmp(text, name, name_length) != 0 ||
        (length > name_length && text[name_length] != '\n' && text[name_length] != ' ' &&
         text[name_length] != 0)) {
        return;
    }
    std::vector<char> copy(text, text + length);
    copy.push_back(0);
    if (object != 0) {
        mf_pipe_manager_object_message_t msg;
        if (mf_process_pipe_manager_object_message(nullptr, instance, &msg, copy.data(), length) ==
            1) {
            std::lock_guard<std::mutex> hold(m->mutex);
            pmSetOutputFilter(m, instance, object, msg);
        }
    } else {
        mf_pipe_manager_global_message_t msg;
        if (mf_process_pipe_manager_global_message(nullptr, instance, &msg, copy.data(), length) ==
            1) {
            std::lock_guard<std::mutex> hold(m->mutex);
            pmDestroyObject(m, instance, msg.handle);
        }
    }
}

const mf_param_desc_t pm_destroy_params[] = {
    mf_param("handle", MF_FORM_U64, offsetof(mf_pipe_manager_global_message_t, handle)),
};
const mf_message_desc_t pm_global_messages[] = {
    {"destroy", MF_FIRST_LINE_NONE, 0, 0, pm_destroy_params, 1},
};
const mf_receiver_desc_t pm_global_receiver = {"pipe manager", pm_global_messages, 1,
                                               uint32_t(sizeof(mf_pipe_manager_global_message_t))};

const mf_param_desc_t pm_output_pane_params[] = {
    mf_param("producer_index", MF_FORM_U16,
             offsetof(mf_pipe_manager_object_message_t, producer_index)),
    mf_param("uid", MF_FORM_U32, offsetof(mf_pipe_manager_object_message_t, uid),
             offsetof(mf_pipe_manager_object_message_t, uid_present)),
};
const mf_message_desc_t pm_object_messages[] = {
    {"output_pane", MF_FIRST_LINE_NONE, 0, 0, pm_output_pane_params, 2},
};
const mf_receiver_desc_t pm_object_receiver = {"pipe manager", pm_object_messages, 1,
                                               uint32_t(sizeof(mf_pipe_manager_object_message_t))};

std::atomic<int> g_defaultStarted{0};
std::atomic<mf_pipe_manager*> g_defaultManager{nullptr};

} // namespace

mf_pipe_manager* mf_pipe_manager_create(MemoryAllocator* allocator, const char* name)
{
    auto* m = new mf_pipe_manager();
    zv_media_marker_init(&m->marker);
    m->allocator = allocator;
    m->name = name != nullptr ? name : "unnamed pipe manager";
    m->hosts = nullptr;
    m->next_pipe = PM_FIRST_PIPE_HANDLE;
    memset(&m->stats, 0, sizeof m->stats);
    m->logging = false;
    m->send = nullptr;
    m->send_user = nullptr;
    return m;
}

void mf_pipe_manager_destroy(mf_pipe_manager* m)
{
    zv_media_marker_check(&m->marker, "mf_pipe_manager");
    zv_media_assertf(m->hosts == nullptr, "!pipe_manager->hosts");
    m->marker = PM_DEAD;
    delete m;
}

mf_pipe_manager* mf_pipe_manager_init()
{
    int expected = 0;
    if (g_defaultStarted.compare_exchange_strong(expected, 1)) {
        MemoryAllocator* basic = MemoryAllocatorProviderBasic::Create(16);
        zv_media_assertf(basic != nullptr, "pipe manager allocator");
        MemoryAllocator* allocator =
            MemoryAllocatorProviderAdvanced::Create(basic, "pipe manager allocator");
        zv_media_assertf(allocator != nullptr, "pipe manager allocator");
        g_defaultManager.store(mf_pipe_manager_create(allocator, "default pipe manager"),
                               std::memory_order_release);
    }
    mf_pipe_manager* m;
    while ((m = g_defaultManager.load(std::memory_order_acquire)) == nullptr) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return m;
}

void mf_pipe_manager_register_host(uint64_t instance, mf_pipe_manager* manager)
{
    mf_pipe_manager* m = pmResolve(manager);
    std::lock_guard<std::mutex> hold(m->mutex);
    pmRegister(m, instance);
}

void mf_pipe_manager_deregister_host(uint64_t instance, mf_pipe_manager* manager)
{
    mf_pipe_manager* m = pmResolve(manager);
    std::lock_guard<std::mutex> hold(m->mutex);
    pmDeregister(m, instance);
}

void mf_pipe_manager_control(uint64_t producer_instance, uint64_t consumer_instance,
                             const char* text, uint32_t length, mf_pipe_manager* manager)
{
    mf_pipe_manager* m = pmResolve(manager);
    std::vector<char> copy(text, text + length);
    copy.push_back(0);
    mf_global_message_t msg;
    unsigned number =
        mf_parse_message(&mf_global_receiver, nullptr, 0, &msg, copy.data(), length, true);
    zv_media_assertf(number == MF_GLOBAL_CONNECT || number == MF_GLOBAL_DISCONNECT,
                     "mf_pipe_manager_control: not a connect or disconnect message");
    const mf_global_connect_t& c = msg.connect;
    std::lock_guard<std::mutex> hold(m->mutex);
    if (number == MF_GLOBAL_CONNECT) {
        pmConnect(m, producer_instance, c.producer_handle, c.producer_index, consumer_instance,
                  c.consumer_handle, c.consumer_index);
    } else {
        pmDisconnect(m, producer_instance, c.producer_handle, c.producer_index, consumer_instance,
                     c.consumer_handle, c.consumer_index);
    }
}

void mf_pipe_manager_watch(uint64_t instance, uint64_t object, const char* text, uint32_t length,
                           mf_pipe_manager* manager)
{
    pmWatch(pmResolve(manager), instance, object, text, length);
}

void mf_pipe_manager_control(uint64_t instance, uint64_t object, const char* text, uint32_t length,
                             const uint8_t* payload, uint32_t payload_length,
                             mf_pipe_manager* manager)
{
    pmWatch(pmResolve(manager), instance, object, text, length);
    mf_control_internal(instance, object, text, length, payload, payload_length);
}

void mf_pipe_manager_remote_control(uint64_t instance, uint64_t object, const char* text,
                                    uint32_t length, const uint8_t* payload,
                                    uint32_t payload_length, mf_pipe_manager* manager)
{
    pmWatch(pmResolve(manager), instance, object, text, length);
    mf_remote_control_internal(instance, object, text, length, payload, payload_length);
}

void mf_pipe_manager_get_stats(mf_pipe_manager_stats* out, mf_pipe_manager* manager)
{
    mf_pipe_manager* m = pmResolve(manager);
    if (out == nullptr) {
        return;
    }
    std::lock_guard<std::mutex> hold(m->mutex);
    *out = m->stats;
}

uint32_t mf_pipe_manager_get_total_errors(const mf_pipe_manager_stats* s)
{
    if (s == nullptr) {
        return 0;
    }
    return s->no_host + s->connect_already_connected + s->disconnect_mismatch +
           s->disconnect_not_connected + s->set_output_filter_when_connected +
           s->destroy_when_connected + s->deregister_with_producers + s->deregister_with_consumers +
           s->deregister_with_objects + s->deregister_not_registered +
           s->register_already_registered;
}

uint32_t mf_pipe_manager_get_formatted_report(char* buffer, uint32_t size,
                                              const mf_pipe_manager_stats* s)
{
    zv_media_assertf(s != nullptr, "mf_pipe_manager_get_formatted_report: stats");
    unsigned used = 0;
#define PM_APPEND(...) used += zv_text_append(buffer + used, size - used, __VA_ARGS__)
    PM_APPEND("Pipe manager: ");
    PM_APPEND("hosts %d (+%d-%d), ", int(s->hosts_added - s->hosts_removed), int(s->hosts_added),
              int(s->hosts_removed));
    PM_APPEND("connections %d (+%d-%d), ", int(s->connections_made - s->connections_removed),
              int(s->connections_made), int(s->connections_removed));
    PM_APPEND("filteredConnections %d (+%d-%d)\n",
              int(s->filtered_connections_made - s->filtered_connections_removed),
              int(s->filtered_connections_made), int(s->filtered_connections_removed));
    PM_APPEND("outputsTracked %d, ", int(s->outputs_tracked));
    PM_APPEND("maxFilteredSourceOutputs %d\n", int(s->max_filtered_source_outputs));
    PM_APPEND("  sources %d filteredSources %d, ", int(s->sources), int(s->filtered_sources));
    PM_APPEND("sinks %d, sleeping sinks %d, ", int(s->sinks), int(s->sleeping_sinks));
    PM_APPEND("sourceConnections %d, ", int(s->source_connections));
    PM_APPEND("sinkConnections %d\n", int(s->sink_connections));
    PM_APPEND("  pipeSourceObjects %d, ", int(s->pipe_source_objects));
    PM_APPEND("pipeSinkObjects %d, ", int(s->pipe_sink_objects));
    PM_APPEND("pipeConnections %d\n", int(s->pipe_connections));
    uint32_t total = mf_pipe_manager_get_total_errors(s);
    PM_APPEND("  totalErrors %d", int(total));
    if (total != 0) {
        PM_APPEND(" (noHost %d, ", int(s->no_host));
        PM_APPEND("connectAlreadyConnected %d, ", int(s->connect_already_connected));
        PM_APPEND("disconnectNotConnected %d\n", int(s->disconnect_not_connected));
        PM_APPEND("    disconnectMismatch %d, ", int(s->disconnect_mismatch));
        PM_APPEND("setOutputFilterWhenConnected %d, ", int(s->set_output_filter_when_connected));
        PM_APPEND("destroyWhenConnected %d, ", int(s->destroy_when_connected));
        PM_APPEND("deregisterWithProducers %d\n", int(s->deregister_with_producers));
        PM_APPEND("    deregisterWithConsumers %d, ", int(s->deregister_with_consumers));
        PM_APPEND("deregisterWithObjects %d, ", int(s->deregister_with_objects));
        PM_APPEND("deregisterNotRegistered %d, ", int(s->deregister_not_registered));
        PM_APPEND("registerAlreadyRegistered %d)", int(s->register_already_registered));
    }
#undef PM_APPEND
    return used;
}

void mf_pipe_manager_set_logging_enabled(bool on, mf_pipe_manager* manager)
{
    mf_pipe_manager* m = pmResolve(manager);
    std::lock_guard<std::mutex> hold(m->mutex);
    m->logging = on;
}

void mf_pipe_manager_set_send_function(mf_pipe_manager* manager, mf_pipe_manager_send_fn send,
                                       void* user)
{
    mf_pipe_manager* m = pmResolve(manager);
    std::lock_guard<std::mutex> hold(m->mutex);
    m->send = send;
    m->send_user = user;
}

unsigned mf_process_pipe_manager_global_message(mf_global_context_t*, uint64_t instance,
                                                mf_pipe_manager_global_message_t* out, char* text,
                                                uint32_t length)
{
    return mf_parse_message(&pm_global_receiver, nullptr, instance, out, text, length, true);
}

unsigned mf_process_pipe_manager_object_message(mf_global_context_t*, uint64_t instance,
                                                mf_pipe_manager_object_message_t* out, char* text,
                                                uint32_t length)
{
    return mf_parse_message(&pm_object_receiver, nullptr, instance, out, text, length, true);
}
