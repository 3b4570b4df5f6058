#include "media/media_common/misc/simple_network_emulator.h"

#include "common/text_utils/zv_printf.h"
#include "media/media_common/media_clock/media_clock.h"
#include "media/media_common/media_environment/media_environment.h"
#include "media/media_common/media_environment/media_heap.h"
#include "media/media_common/zv_media_util/zv_media_util.h"

#include <cstdlib>
#include <cstring>

struct simple_network_emulator_packet
{
    simple_network_emulator_packet* next;
    uint64_t arrival; // ms
    uint64_t due;     // ms
    int32_t length;
    bool lost;
    bool corrupt;
    unsigned char* packet;
    int32_t extra_length;
    unsigned char* extra;
};

namespace {

const uint64_t NE_PERIOD_US = 2000;
const uint64_t NE_DISABLED_PERIOD_US = 500000;
const int64_t NE_DEFAULT_BUCKET_BITS = 8388608;
const int64_t NE_DEFAULT_BANDWIDTH = 16777216;
const int NE_DEFAULT_REORDERING_DEPTH = 1000;
const int NE_DEFAULT_SPIKE_INTERVAL = 2000;
const int NE_MIN_SPIKE_INTERVAL = 100;
const int NE_CONFIGURE_MAX_IDS = 8;

// 24 random bits from the C library's generator.
unsigned neRandom24()
{
    return static_cast<unsigned>(std::rand()) & 0xFFFFFF;
}

// Uniform in [0, range).
int neUniform(int range)
{
    if (range <= 0) {
        return 0;
    }
    return static_cast<int>((static_cast<uint64_t>(neRandom24()) * range) >> 24);
}

int nePerMille()
{
    return neUniform(1000);
}

// The sum of three uniform values in [0, max / 3): clusters around half the maximum.
int simple_network_emulator_spread(int max)
{
    if (max < 3) {
        return 0;
    }
    return neUniform(max / 3) + neUniform(max / 3) + neUniform(max / 3);
}

uint64_t neNow(simple_network_emulator* e)
{
    return media_clock_millisecond(e->clock);
}

void simple_network_emulator_deliver(simple_network_emulator* e, simple_network_emulator_packet* p)
{
    if (!p->lost) {
        if (p->corrupt && p->length > 0) {
            unsigned char* copy = static_cast<unsigned char*>(
                zv_calloc(p->length, "simple network emulator corrupt"));
            std::memcpy(copy, p->packet, p->length);
            copy[neUniform(p->length)] ^= static_cast<unsigned char>(neUniform(255));
            e->deliver(e->context, copy, p->length, p->extra, p->extra_length);
            zv_free(copy);
        } else {
            e->deliver(e->context, p->packet, p->length, p->extra, p->extra_length);
        }
    }
    zv_free(p);
}

bool neBypasses(simple_network_emulator* e, const unsigned char* packet, int length, unsigned flags,
                unsigned long long id)
{
    if (e->id_count > 0) {
        bool listed = false;
        for (int i = 0; i < e->id_count && !listed; ++i) {
            listed = e->ids[i] == id;
        }
        if (!listed) {
            return true;
        }
    }
    if ((flags & SIMPLE_NETWORK_EMULATOR_FLAGS_KNOWN) && e->filter != 0 &&
        (flags & e->filter) == 0) {
        return true;
    }
    if (e->ssrc_restricted) {
        if (length < 12) {
            return true;
        }
        uint32_t ssrc = (uint32_t(packet[8]) << 24) | (uint32_t(packet[9]) << 16) |
                        (uint32_t(packet[10]) << 8) | packet[11];
        return ssrc != e->ssrc;
    }
    return false;
}

void simple_network_emulator_clock_callback(void* context, unsigned long long due_us)
{
    simple_network_emulator* e = static_cast<simple_network_emulator*>(context);
    if (!e->enabled) {
        media_clock_register_callback(e->clock, due_us + NE_DISABLED_PERIOD_US, e,
                                      simple_network_emulator_clock_callback, "ne callback");
        return;
    }
    uint64_t now = neNow(e);
    platform_spin_lock(&e->lock);
    int64_t refill = e->bandwidth * static_cast<int64_t>(now - e->bucket_updated) / 1000;
    e->bucket_fill =
        e->bucket_fill + refill < e->bucket_size ? e->bucket_fill + refill : e->bucket_size;
    e->bucket_updated = now;
    simple_network_emulator_packet** link = &e->pending;
    int examined = 0;
    while (simple_network_emulator_packet* p = *link) {
        ++examined;
        if (e->debug) {
            zv_printf("NE run %d\n", static_cast<int>(now - p->due));
        }
        if (p->due <= now) {
            *link = p->next;
            --e->pending_count;
            if (e->bucket_fill < 0) {
                p->lost = true;
            } else if (!p->lost) {
                e->bucket_fill -= static_cast<int64_t>(p->length) * 8;
            }
            simple_network_emulator_deliver(e, p);
            continue;
        }
        if (examined > e->reordering_depth) {
            break;
        }
        link = &p->next;
    }
    platform_spin_unlock(&e->lock);
    media_clock_register_callback(e->clock, due_us + NE_PERIOD_US, e,
                                  simple_network_emulator_clock_callback, "ne callback");
}

bool neParseInt(const char* text, int* out)
{
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    if (!text[0] || *end || value < -2147483647L || value > 2147483647L) {
        return false;
    }
    *out = static_cast<int>(value);
    return true;
}

bool neConfigureFilter(simple_network_emulator* e, int argc, const char** words)
{
    if (argc < 2) {
        return false;
    }
    const char* what = words[1];
    if (!std::strcmp(what, "audio") || !std::strcmp(what, "video") || !std::strcmp(what, "all")) {
        simple_network_emulator_set_filter(
            e, !std::strcmp(what, "audio")   ? SIMPLE_NETWORK_EMULATOR_FILTER_AUDIO
               : !std::strcmp(what, "video") ? SIMPLE_NETWORK_EMULATOR_FILTER_VIDEO
                                             : SIMPLE_NETWORK_EMULATOR_FILTER_ALL);
        return true;
    }
    if (!std::strcmp(what, "id")) {
        unsigned long long ids[NE_CONFIGURE_MAX_IDS];
        int count = 0;
        for (int i = 2; i < argc && count < NE_CONFIGURE_MAX_IDS; ++i) {
            ids[count++] = zv_media_util_parse_unsigned(words[i]);
        }
        simple_network_emulator_set_id_filter(e, ids, count);
        return true;
    }
    if (!std::strcmp(what, "+id") && argc >= 3) {
        unsigned long long id = zv_media_util_parse_unsigned(words[2]);
        simple_network_emulator_id_filter_remove(e, id);
        simple_network_emulator_id_filter_add(e, id);
        return true;
    }
    if (!std::strcmp(what, "-id") && argc >= 3) {
        simple_network_emulator_id_filter_remove(e, zv_media_util_parse_unsigned(words[2]));
        return true;
    }
    if (!std::strcmp(what, "reset")) {
        simple_network_emulator_set_id_filter(e, nullptr, 0);
        return true;
    }
    return false;
}

} // namespace

simple_network_emulator* simple_network_emulator_create(media_environment* env, void* context,
                                                        simple_network_emulator_deliver_fn fn)
{
    ensure_media_environment(&env);
    simple_network_emulator* e = static_cast<simple_network_emulator*>(
        zv_calloc(sizeof(simple_network_emulator), "simple network emulator"));
    e->environment = env;
    e->clock = env->clock;
    e->context = context;
    e->deliver = fn;
    platform_spin_lock_init(&e->lock);
    e->reordering_depth = NE_DEFAULT_REORDERING_DEPTH;
    e->spike_interval_max = NE_DEFAULT_SPIKE_INTERVAL;
    e->bucket_size = NE_DEFAULT_BUCKET_BITS;
    e->bucket_fill = NE_DEFAULT_BUCKET_BITS;
    e->bandwidth = NE_DEFAULT_BANDWIDTH;
    uint64_t now = neNow(e);
    e->bucket_updated = now;
    e->spike_start = now;
    media_clock_register_callback(e->clock, media_clock_microsecond(e->clock), e,
                                  simple_network_emulator_clock_callback, "ne callback");
    return e;
}

void simple_network_emulator_destroy(simple_network_emulator* e)
{
    if (!e) {
        return;
    }
    // The callback re-arms itself with the emulator as its context: stop it before freeing.
    media_clock_callback_cancel(e->clock, e);
    while (simple_network_emulator_packet* p = e->pending) {
        e->pending = p->next;
        zv_free(p);
    }
    zv_free(e);
}

void simple_network_emulator_receive(simple_network_emulator* e, unsigned char* packet, int length,
                                     unsigned char* extra, int extra_length, unsigned flags,
                                     unsigned long long id)
{
    if (length < 0) {
        length = 0;
    }
    if (extra_length < 0 || !extra) {
        extra_length = 0;
    }
    if (!e->enabled) {
        e->deliver(e->context, packet, length, extra, extra_length);
        return;
    }
    platform_spin_lock(&e->lock);
    bool bypass = neBypasses(e, packet, length, flags, id);
    platform_spin_unlock(&e->lock);
    if (bypass) {
        e->deliver(e->context, packet, length, extra, extra_length);
        return;
    }
    simple_network_emulator_packet* p = static_cast<simple_network_emulator_packet*>(
        zv_calloc(sizeof(simple_network_emulator_packet) + length + extra_length,
                  "simple network emulator receive"));
    p->packet = reinterpret_cast<unsigned char*>(p + 1);
    p->extra = p->packet + length;
    p->length = length;
    p->extra_length = extra_length;
    if (length > 0) {
        std::memcpy(p->packet, packet, length);
    }
    if (extra_length > 0) {
        std::memcpy(p->extra, extra, extra_length);
    }
    uint64_t now = neNow(e);
    p->arrival = now;
    int64_t delay = e->delay;
    if (e->spike_max > 0) {
        int64_t since = static_cast<int64_t>(now - e->spike_start);
        if (e->spike - since > 0) {
            delay += e->spike - since;
        }
        if (since > e->spike_interval_max || since > e->spike_interval) {
            e->spike_start = now;
            e->spike = simple_network_emulator_spread(e->spike_max);
            e->spike_interval = simple_network_emulator_spread(e->spike_interval_max);
        }
    }
    if (e->jitter > 0) {
        delay += neUniform(e->jitter);
    }
    p->due = now + static_cast<uint64_t>(delay > 0 ? delay : 0);
    p->lost = nePerMille() < (e->last_lost ? e->burst_loss : e->loss);
    if (e->periodic_loss > 0 && ++e->periodic_counter >= e->periodic_loss) {
        e->periodic_counter = 0;
        p->lost = true;
    }
    e->last_lost = p->lost;
    p->corrupt = nePerMille() < e->corruption;

    platform_spin_lock(&e->lock);
    // The list length follows the peer's traffic: a full list drops the newcomer.
    if (e->pending_count >= SIMPLE_NETWORK_EMULATOR_MAX_PENDING) {
        ++e->dropped_full;
        platform_spin_unlock(&e->lock);
        zv_free(p);
        return;
    }
    simple_network_emulator_packet** link = &e->pending;
    while (*link) {
        link = &(*link)->next;
    }
    *link = p;
    ++e->pending_count;
    platform_spin_unlock(&e->lock);
}

void simple_network_emulator_enable(simple_network_emulator* e, bool on)
{
    e->enabled = on;
}

void simple_network_emulator_set_delay(simple_network_emulator* e, int ms)
{
    e->delay = ms;
}

void simple_network_emulator_set_jitter(simple_network_emulator* e, int ms)
{
    e->jitter = ms;
}

void simple_network_emulator_set_packet_loss(simple_network_emulator* e, int per_mille,
                                             int burst_per_mille)
{
    e->loss = per_mille;
    e->burst_loss = burst_per_mille ? burst_per_mille : per_mille;
}

void simple_network_emulator_set_packet_corruption(simple_network_emulator* e, int per_mille)
{
    e->corruption = per_mille;
}

void simple_network_emulator_set_periodic_loss(simple_network_emulator* e, int n)
{
    e->periodic_loss = n;
    e->periodic_counter = 0;
}

void simple_network_emulator_set_reordering_depth(simple_network_emulator* e, int depth)
{
    e->reordering_depth = depth;
}

void simple_network_emulator_set_delay_spike(simple_network_emulator* e, int max_ms,
                                             int interval_ms)
{
    e->spike_max = max_ms;
    e->spike_interval_max =
        interval_ms < NE_MIN_SPIKE_INTERVAL ? NE_MIN_SPIKE_INTERVAL : interval_ms;
}

void simple_network_emulator_set_bandwidth(simple_network_emulator* e, int bits_per_second)
{
    e->bandwidth = bits_per_second;
    if (!e->bucket_explicit) {
        e->bucket_size = bits_per_second / 5;
    }
}

void simple_network_emulator_set_buffer_size(simple_network_emulator* e, int bytes)
{
    e->bucket_size = static_cast<int64_t>(bytes) * 8;
    e->bucket_explicit = true;
}

void simple_network_emulator_set_filter(simple_network_emulator* e, unsigned filter)
{
    e->filter = filter;
}

void simple_network_emulator_set_ssrc(simple_network_emulator* e, bool on, unsigned ssrc)
{
    if (!e) {
        return;
    }
    e->ssrc_restricted = on;
    e->ssrc = ssrc;
}

void simple_network_emulator_set_debug(simple_network_emulator* e, bool on)
{
    e->debug = on;
}

void simple_network_emulator_set_id_filter(simple_network_emulator* e, unsigned long long* ids,
                                           int count)
{
    if (count < 0 || !ids) {
        count = 0;
    }
    if (count > SIMPLE_NETWORK_EMULATOR_MAX_IDS) {
        count = SIMPLE_NETWORK_EMULATOR_MAX_IDS;
    }
    platform_spin_lock(&e->lock);
    for (int i = 0; i < count; ++i) {
        e->ids[i] = ids[i];
    }
    e->id_count = count;
    platform_spin_unlock(&e->lock);
}

void simple_network_emulator_id_filter_add(simple_network_emulator* e, unsigned long long id)
{
    platform_spin_lock(&e->lock);
    if (e->id_count < SIMPLE_NETWORK_EMULATOR_MAX_IDS) {
        e->ids[e->id_count++] = id;
    }
    platform_spin_unlock(&e->lock);
}

void simple_network_emulator_id_filter_remove(simple_network_emulator* e, unsigned long long id)
{
    platform_spin_lock(&e->lock);
    for (int i = 0; i < e->id_count; ++i) {
        if (e->ids[i] == id) {
            std::memmove(&e->ids[i], &e->ids[i + 1], (e->id_count - i - 1) * sizeof(e->ids[0]));
            --e->id_count;
            break;
        }
    }
    platform_spin_unlock(&e->lock);
}

bool simple_network_emulator_configure(simple_network_emulator* e, int argc, const char** words)
{
    if (!e || argc < 1 || !words || !words[0]) {
        return false;
    }
    const char* name = words[0];
    if (!std::strcmp(name, "filter")) {
        return neConfigureFilter(e, argc, words);
    }
    int a = 0;
    int b = 0;
    if (!std::strcmp(name, "packetloss") && (argc == 2 || argc == 3) && neParseInt(words[1], &a) &&
        (argc == 2 || neParseInt(words[2], &b))) {
        simple_network_emulator_set_packet_loss(e, a, b);
        return true;
    }
    if (!std::strcmp(name, "delayspike") && (argc == 2 || argc == 3) && neParseInt(words[1], &a)) {
        b = NE_DEFAULT_SPIKE_INTERVAL;
        if (argc == 3 && !neParseInt(words[2], &b)) {
            return false;
        }
        simple_network_emulator_set_delay_spike(e, a, b);
        return true;
    }
    if (argc != 2 || !neParseInt(words[1], &a)) {
        return false;
    }
    static const struct
    {
        const char* name;
        void (*set)(simple_network_emulator*, int);
    } setters[] = {
        {"corruption", simple_network_emulator_set_packet_corruption},
        {"periodicloss", simple_network_emulator_set_periodic_loss},
        {"jitter", simple_network_emulator_set_jitter},
        {"reorder", simple_network_emulator_set_reordering_depth},
        {"delay", simple_network_emulator_set_delay},
        {"bandwidth", simple_network_emulator_set_bandwidth},
        {"buffer", simple_network_emulator_set_buffer_size},
    };
    for (const auto& s : setters) {
        if (!std::strcmp(name, s.name)) {
            s.set(e, a);
            return true;
        }
    }
    return false;
}
