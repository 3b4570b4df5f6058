#include "media/media_common/include/zv_media_control.h"

#include "common/text_utils/zv_printf.h"
#include "media/media_common/bitstream/bitstream.h"
#include "media/media_common/include/zv_media_debug.h"
#include "media/media_common/media_environment/media_environment.h"
#include "media/media_common/zv_media_util/media_memory.h"
#include "media/media_common/zv_media_util/zv_media_util.h"

#include <cstring>

const uint8_t ZV_MEDIA_CONTROL_UUID[ZV_MEDIA_CONTROL_UUID_LENGTH] = {
    0xbd, 0x8d, 0x08, 0x0c, 0x64, 0x75, 0x45, 0x5a, 0x94, 0x8a, 0xc3, 0x4c, 0x1b, 0xbe, 0x9c, 0xcc};

namespace {

const int MC_FILTER_CAPACITY = 2048;

media_block_allocator* mcBlocks(zv_media_control_container* c)
{
    return c->environment->default_block_allocator;
}

// Grows the buffer by one step; false (container unchanged) past the largest capacity or when
// memory is short. Under the lock.
bool mcGrow(zv_media_control_container* c)
{
    int new_len = c->capacity + ZV_MEDIA_CONTROL_CONTAINER_GROWTH;
    if (new_len > ZV_MEDIA_CONTROL_CONTAINER_MAX_CAPACITY) {
        return false;
    }
    zv_media_assertf(new_len >= c->len, "%s", "new_len>=c->len");
    uint8_t* grown = static_cast<uint8_t*>(media_block_alloc(mcBlocks(c), new_len));
    if (!grown) {
        return false;
    }
    if (c->len > 0) {
        std::memcpy(grown, c->buffer, c->len);
    }
    media_block_free(mcBlocks(c), c->buffer);
    c->buffer = grown;
    c->capacity = new_len;
    return true;
}

// Makes room for bytes more; under the lock.
bool mcReserve(zv_media_control_container* c, int bytes)
{
    while (c->len + bytes > c->capacity) {
        if (!mcGrow(c)) {
            return false;
        }
    }
    return true;
}

void mcSumMessage(void* user, const zv_media_control_header* h)
{
    *static_cast<int*>(user) += ZV_MEDIA_CONTROL_HEADER_LENGTH +
                                static_cast<int>(zv_media_control_header_payload_length(h));
}

// Appends already validated whole messages; under the lock.
bool mcAppendValidated(zv_media_control_container* c, const uint8_t* bytes, int length)
{
    if (!mcReserve(c, length)) {
        return false;
    }
    std::memcpy(c->buffer + c->len, bytes, length);
    c->len += length;
    return true;
}

struct McFilter
{
    zv_media_control_container* out;
    void* user;
    zv_media_control_predicate keep;
};

void mcFilterMessage(void* user, const zv_media_control_header* h)
{
    McFilter* f = static_cast<McFilter*>(user);
    if (!f->keep(f->user, h)) {
        return;
    }
    int size = ZV_MEDIA_CONTROL_HEADER_LENGTH +
               static_cast<int>(zv_media_control_header_payload_length(h));
    platform_spin_lock(&f->out->lock);
    mcAppendValidated(f->out, reinterpret_cast<const uint8_t*>(h), size);
    platform_spin_unlock(&f->out->lock);
}

// Copies the messages the predicate keeps into a new container.
zv_media_control_container* mcFilter(zv_media_control_container* c, void* user,
                                     zv_media_control_predicate keep)
{
    if (!c) {
        return nullptr;
    }
    zv_media_control_container* out =
        zv_media_control_container_create(c->environment, c->name, MC_FILTER_CAPACITY);
    if (!out) {
        return nullptr;
    }
    McFilter f = {out, user, keep};
    platform_spin_lock(&c->lock);
    zv_media_control_container_iterate_raw(c->name, c->buffer, c->len, &f, mcFilterMessage);
    platform_spin_unlock(&c->lock);
    return out;
}

bool mcKeepUid(void* user, const zv_media_control_header* h)
{
    return zv_media_control_header_uid(h) == *static_cast<uint32_t*>(user);
}

struct McMatch
{
    unsigned type;
    uint32_t uid;
};

bool mcKeepUnmatched(void* user, const zv_media_control_header* h)
{
    McMatch* m = static_cast<McMatch*>(user);
    bool match = (m->uid == 0 || m->uid == zv_media_control_header_uid(h)) &&
                 (m->type == 0 || m->type == h->type);
    return !match;
}

struct McServerName
{
    uint32_t uid;
    char* out;
    unsigned size;
};

void mcServerName(void* user, const zv_media_control_header* h)
{
    McServerName* s = static_cast<McServerName*>(user);
    unsigned n = zv_media_control_header_payload_length(h);
    if (h->type != ZV_MEDIA_CONTROL_PANE_SERVER_NAME || n < 1 ||
        zv_media_control_header_uid(h) != s->uid) {
        return;
    }
    const uint8_t* p = zv_media_control_header_payload(h);
    const char* prefix = p[0] == 1 ? "at:" : p[0] == 2 ? "from:" : "?: ";
    char name[ZV_MEDIA_CONTROL_SERVER_NAME_MAX + 1];
    unsigned name_length = n - 1;
    if (name_length > ZV_MEDIA_CONTROL_SERVER_NAME_MAX) {
        name_length = ZV_MEDIA_CONTROL_SERVER_NAME_MAX;
    }
    std::memcpy(name, p + 1, name_length);
    name[name_length] = 0;
    size_t used = strnlen(s->out, s->size);
    if (used < s->size) {
        zv_text_append(s->out + used, static_cast<unsigned>(s->size - used), "%s%s\n", prefix,
                       name);
    }
}

} // namespace

zv_media_control_container* zv_media_control_container_create(media_environment* env,
                                                              const char* name, int capacity)
{
    ensure_media_environment(&env);
    if (!env || !env->default_block_allocator) {
        return nullptr;
    }
    void* block =
        media_block_alloc(env->default_block_allocator, sizeof(zv_media_control_container));
    if (!block) {
        return nullptr;
    }
    zv_media_control_container* c = static_cast<zv_media_control_container*>(block);
    std::memset(static_cast<void*>(c), 0, sizeof *c);
    c->environment = env;
    platform_spin_lock_init(&c->lock);
    c->name = name ? name : "";
    c->reference_count = 1;
    if (capacity > 0) {
        c->buffer =
            static_cast<uint8_t*>(media_block_alloc(env->default_block_allocator, capacity));
        c->capacity = c->buffer ? capacity : 0;
    }
    return c;
}

zv_media_control_container* zv_media_control_container_reference(zv_media_control_container* c)
{
    if (!c) {
        return nullptr;
    }
    platform_spin_lock(&c->lock);
    ++c->reference_count;
    platform_spin_unlock(&c->lock);
    return c;
}

void zv_media_control_container_destroy(zv_media_control_container* c)
{
    if (!c) {
        return;
    }
    platform_spin_lock(&c->lock);
    zv_media_assertf(c->reference_count >= 1, "%s", "c->reference_count>=1");
    int left = --c->reference_count;
    platform_spin_unlock(&c->lock);
    if (left == 0) {
        media_block_free(mcBlocks(c), c->buffer);
        media_block_free(mcBlocks(c), c);
    }
}

void zv_media_control_container_flush(zv_media_control_container* c)
{
    if (!c) {
        return;
    }
    platform_spin_lock(&c->lock);
    c->len = 0;
    platform_spin_unlock(&c->lock);
}

bool zv_media_control_container_append(zv_media_control_container* c, unsigned type,
                                       unsigned payload_length, uint32_t uid, const void* payload)
{
    if (!c) {
        return false;
    }
    zv_media_assertf(payload_length < ZV_MEDIA_CONTROL_MAX_MESSAGE_PAYLOAD_LENGTH,
                     "media control payload %u too long", payload_length);
    int size = ZV_MEDIA_CONTROL_HEADER_LENGTH + static_cast<int>(payload_length);
    platform_spin_lock(&c->lock);
    bool ok = mcReserve(c, size);
    if (ok) {
        uint8_t* p = c->buffer + c->len;
        p[0] = ZV_MEDIA_CONTROL_VERSION;
        p[1] = static_cast<uint8_t>(type);
        p[2] = static_cast<uint8_t>(payload_length >> 8);
        p[3] = static_cast<uint8_t>(payload_length);
        p[4] = static_cast<uint8_t>(uid);
        p[5] = static_cast<uint8_t>(uid >> 8);
        p[6] = static_cast<uint8_t>(uid >> 16);
        p[7] = static_cast<uint8_t>(uid >> 24);
        if (payload_length > 0) {
            std::memcpy(p + ZV_MEDIA_CONTROL_HEADER_LENGTH, payload, payload_length);
        }
        c->len += size;
    }
    platform_spin_unlock(&c->lock);
    return ok;
}

bool zv_media_control_container_append_raw(zv_media_control_container* c, const void* bytes,
                                           int length)
{
    if (!c) {
        return false;
    }
    // Only counted in the walk: its callback runs before the rest of the bytes are checked.
    int whole = 0;
    if (!zv_media_control_container_iterate_raw(c->name, bytes, length, &whole, mcSumMessage)) {
        zv_printf("zv_media_control_container %s append iterate raw error\n", c->name);
        return false;
    }
    if (whole == 0) {
        return true;
    }
    platform_spin_lock(&c->lock);
    bool ok = mcAppendValidated(c, static_cast<const uint8_t*>(bytes), whole);
    platform_spin_unlock(&c->lock);
    if (ok) {
        zv_media_control_container_verify(c, "append raw");
    }
    return ok;
}

bool zv_media_control_container_concatenate(zv_media_control_container* destination,
                                            zv_media_control_container* source)
{
    if (!destination || !source || zv_media_control_container_empty(source)) {
        return true;
    }
    // A snapshot of the source: append_raw takes the destination's lock.
    uint8_t copy[ZV_MEDIA_CONTROL_CONTAINER_MAX_CAPACITY];
    platform_spin_lock(&source->lock);
    int length = source->len;
    std::memcpy(copy, source->buffer, length);
    platform_spin_unlock(&source->lock);
    return zv_media_control_container_append_raw(destination, copy, length);
}

bool zv_media_control_container_iterate(zv_media_control_container* c, void* user,
                                        zv_media_control_callback callback)
{
    if (!c) {
        return true;
    }
    return zv_media_control_container_iterate_raw(c->name, c->buffer, c->len, user, callback);
}

bool zv_media_control_container_iterate_raw(const char* name, const void* bytes, int length,
                                            void* user, zv_media_control_callback callback)
{
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    int offset = 0;
    if (!name) {
        name = "";
    }
    while (offset < length) {
        int left = length - offset;
        if (left < 2) {
            return true;
        }
        if (left < ZV_MEDIA_CONTROL_HEADER_LENGTH) {
            zv_printf("zv_media_control_container %s: iterate error1 %d/%d/%d/%d\n", name, offset,
                      length, left, ZV_MEDIA_CONTROL_HEADER_LENGTH);
            return false;
        }
        const zv_media_control_header* h =
            reinterpret_cast<const zv_media_control_header*>(p + offset);
        if (h->version >= ZV_MEDIA_CONTROL_VERSION_LIMIT) {
            zv_printf("zv_media_control_container %s: iterate error offs=%d len=%d left=%d, bad "
                      "version 0x%x\n",
                      name, offset, length, left, h->version);
            return false;
        }
        int n = static_cast<int>(zv_media_control_header_payload_length(h));
        if (left < n + ZV_MEDIA_CONTROL_HEADER_LENGTH) {
            zv_printf("zv_media_control_container %s: iterate error2 %d/%d/%d/%d/%d\n", name,
                      offset, length, left, ZV_MEDIA_CONTROL_HEADER_LENGTH, n);
            return false;
        }
        if (callback) {
            callback(user, h);
        }
        offset += n + ZV_MEDIA_CONTROL_HEADER_LENGTH;
    }
    return true;
}

void zv_media_control_container_verify(zv_media_control_container* c, const char* label)
{
    if (!c) {
        return;
    }
    platform_spin_lock(&c->lock);
    bool ok = zv_media_control_container_iterate_raw(c->name, c->buffer, c->len, nullptr, nullptr);
    platform_spin_unlock(&c->lock);
    if (!ok) {
        zv_printf("zv_media_control_container %s verify %s failed\n", c->name, label);
        zv_media_control_container_print(c);
        zv_media_assertf(0, "media control container %s verify %s", c->name, label);
    }
}

void zv_media_control_container_print(zv_media_control_container* c)
{
    if (!c) {
        return;
    }
    char text[2048];
    unsigned used = 0;
    text[0] = 0;
    int offset = 0;
    while (offset + ZV_MEDIA_CONTROL_HEADER_LENGTH <= c->len) {
        const zv_media_control_header* h =
            reinterpret_cast<const zv_media_control_header*>(c->buffer + offset);
        int n = static_cast<int>(zv_media_control_header_payload_length(h));
        uint32_t uid = zv_media_control_header_uid(h);
        used += zv_text_append(text + used, sizeof text - used,
                               "offs %d msg v %d type %d UID %x pl_len %d\n", offset, h->version,
                               h->type, uid, n);
        if (h->type == ZV_MEDIA_CONTROL_PANE_SERVER_NAME && n >= 1 &&
            offset + ZV_MEDIA_CONTROL_HEADER_LENGTH + n <= c->len) {
            char name[ZV_MEDIA_CONTROL_SERVER_NAME_MAX + 1];
            int name_length =
                n - 1 < ZV_MEDIA_CONTROL_SERVER_NAME_MAX ? n - 1 : ZV_MEDIA_CONTROL_SERVER_NAME_MAX;
            std::memcpy(name, zv_media_control_header_payload(h) + 1, name_length);
            name[name_length] = 0;
            used += zv_text_append(text + used, sizeof text - used,
                                   "offs %d UID %x ZV_MEDIA_CONTROL_PANE_SERVER_NAME: %s\n", offset,
                                   uid, name);
        }
        offset += ZV_MEDIA_CONTROL_HEADER_LENGTH + n;
    }
    zv_printf("len %d max_len %d : %s\n", c->len, c->capacity, text);
}

int zv_media_control_container_length_used(zv_media_control_container* c)
{
    if (!c) {
        return 0;
    }
    platform_spin_lock(&c->lock);
    int len = c->len;
    platform_spin_unlock(&c->lock);
    return len;
}

bool zv_media_control_container_empty(zv_media_control_container* c)
{
    return zv_media_control_container_length_used(c) == 0;
}

zv_media_control_container* zv_media_control_container_filter(zv_media_control_container* c,
                                                              uint32_t uid)
{
    return mcFilter(c, &uid, mcKeepUid);
}

zv_media_control_container* zv_media_control_container_filter(zv_media_control_container* c,
                                                              void* user,
                                                              zv_media_control_predicate keep)
{
    return mcFilter(c, user, keep);
}

zv_media_control_container* zv_media_control_container_filter_remove(zv_media_control_container* c,
                                                                     unsigned type, uint32_t uid)
{
    McMatch m = {type, uid};
    return mcFilter(c, &m, mcKeepUnmatched);
}

int zv_media_control_container_extract_head(zv_media_control_container* c, int budget,
                                            uint8_t* output)
{
    if (!c) {
        return 0;
    }
    platform_spin_lock(&c->lock);
    int moved = 0;
    while (moved + ZV_MEDIA_CONTROL_HEADER_LENGTH <= c->len) {
        const zv_media_control_header* h =
            reinterpret_cast<const zv_media_control_header*>(c->buffer + moved);
        int size = ZV_MEDIA_CONTROL_HEADER_LENGTH +
                   static_cast<int>(zv_media_control_header_payload_length(h));
        // Later, smaller messages are not taken: the order stays.
        if (moved + size > budget || moved + size > c->len) {
            break;
        }
        std::memcpy(output + moved, c->buffer + moved, size);
        moved += size;
    }
    if (moved > 0) {
        std::memmove(c->buffer, c->buffer + moved, c->len - moved);
        c->len -= moved;
    }
    platform_spin_unlock(&c->lock);
    return moved;
}

bool zv_media_control_container_serialise_head(zv_media_control_container* c, bs_wr* writer,
                                               int bit_budget)
{
    if (!c || bit_budget < 8 * ZV_MEDIA_CONTROL_UUID_LENGTH + 8) {
        return false;
    }
    zv_media_control_container_verify(c, "serialise_head");
    int budget = (bit_budget - 8 * ZV_MEDIA_CONTROL_UUID_LENGTH) / 8;
    if (budget > ZV_MEDIA_CONTROL_CONTAINER_MAX_CAPACITY) {
        budget = ZV_MEDIA_CONTROL_CONTAINER_MAX_CAPACITY;
    }
    uint8_t scratch[ZV_MEDIA_CONTROL_CONTAINER_MAX_CAPACITY];
    int moved = zv_media_control_container_extract_head(c, budget, scratch);
    if (moved == 0) {
        return false;
    }
    for (int i = 0; i < ZV_MEDIA_CONTROL_UUID_LENGTH; ++i) {
        bs_wr_write(writer, ZV_MEDIA_CONTROL_UUID[i], 8);
    }
    for (int i = 0; i < moved; ++i) {
        bs_wr_write(writer, scratch[i], 8);
    }
    return true;
}

bool zv_media_control_container_deserialise_append(zv_media_control_container* c, bs_rd* reader,
                                                   int byte_length)
{
    if (!c || !reader || byte_length <= 0) {
        return false;
    }
    int64_t bits = bs_rd_bits_left(reader);
    if (bits > int64_t(8) * byte_length) {
        bits = int64_t(8) * byte_length;
    }
    if (bits < 8 * ZV_MEDIA_CONTROL_UUID_LENGTH + 8) {
        return false;
    }
    for (int i = 0; i < ZV_MEDIA_CONTROL_UUID_LENGTH; ++i) {
        if (bs_rd_read(reader, 8) != ZV_MEDIA_CONTROL_UUID[i]) {
            return false;
        }
    }
    int64_t length = (bits - 8 * ZV_MEDIA_CONTROL_UUID_LENGTH) / 8;
    // One stray byte past a full container is the most that can still be appended.
    if (length > ZV_MEDIA_CONTROL_CONTAINER_MAX_CAPACITY + 1) {
        return false;
    }
    uint8_t scratch[ZV_MEDIA_CONTROL_CONTAINER_MAX_CAPACITY + 1];
    for (int64_t i = 0; i < length; ++i) {
        scratch[i] = static_cast<uint8_t>(bs_rd_read(reader, 8));
    }
    if (!zv_media_control_container_append_raw(c, scratch, static_cast<int>(length))) {
        return false;
    }
    zv_media_control_container_verify(c, "deserialise append");
    return true;
}

bool zv_media_control_container_get_server_name(zv_media_control_container* c, uint32_t uid,
                                                char* out, unsigned out_size)
{
    if (!c || !out || out_size == 0) {
        return false;
    }
    McServerName s = {uid, out, out_size};
    platform_spin_lock(&c->lock);
    bool ok = zv_media_control_container_iterate_raw(c->name, c->buffer, c->len, &s, mcServerName);
    platform_spin_unlock(&c->lock);
    return ok;
}
