// The remote layer's roles, routing and packets.
#include "media/media_framework/mf_remote.h"

#include "common/text_utils/zv_printf.h"
#include "media/media_common/include/zv_media_debug.h"
#include "media/media_common/zv_media_util/media_debug_file_name.h"
#include "media/media_framework/mf_control.h"
#include "media/media_framework/mf_debug.h"
#include "media/media_framework/mf_pipe_manager.h"
#include "media/media_framework/mf_pipe_shared_mem.h"
#include "media/media_framework/mf_pipe_source.h"
#include "media/media_framework/mf_wire.h"

#include <openssl/rand.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

uint16_t mf_remote_port = MF_REMOTE_DEFAULT_PORT;

namespace {

struct mf_remote_state
{
    std::atomic<uint8_t> my_host{0};
    std::atomic<uint64_t> hosts[MF_MAX_HOSTS];
    std::atomic<mf_status_callback_t> status{nullptr};
    std::atomic<mf_data_callback_t> data{nullptr};
    std::atomic<void (*)(uint64_t)> death{nullptr};
    char token_file[512];
};

mf_remote_state g_remote;

const uint32_t MF_REMOTE_HEAD = 20;

uint8_t hostOf(uint64_t instance)
{
    return uint8_t(instance >> 8);
}

void checkHandle(uint64_t instance)
{
    if ((instance >> 16) != MF_HANDLE_MAGIC) {
        do_zv_media_assertf(0, "mf_handle_decompose: bad handle 0x%08x%08x",
                            unsigned(instance >> 32), unsigned(instance));
    }
}

void putHead(uint8_t* head, uint32_t type, uint64_t instance, uint64_t object)
{
    mf_wire_put32(head, type);
    mf_wire_put64(head + 4, instance);
    mf_wire_put64(head + 12, object);
}

void localPrintf(uint64_t, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    zv_vaprintf(format, args);
    va_end(args);
}

// The token file: in the runtime folder when there is one, else in the media debug folder.
bool writeTokenFile(const uint8_t* token)
{
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    char path[512];
    if (runtime != nullptr && runtime[0] == '/') {
        snprintf(path, sizeof path, "%s/mf_remote_token", runtime);
    } else if (!media_debug_file_name("mf_remote_token", path, int(sizeof path))) {
        return false;
    }
    char hex[2 * MF_REMOTE_TOKEN_LENGTH + 2];
    for (unsigned i = 0; i < MF_REMOTE_TOKEN_LENGTH; i++) {
        snprintf(hex + 2 * i, 3, "%02x", token[i]);
    }
    hex[2 * MF_REMOTE_TOKEN_LENGTH] = '\n';
    unlink(path);
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        mf_remote_log("cannot write the link token to %s", path);
        return false;
    }
    bool ok = fchmod(fd, 0600) == 0 &&
              write(fd, hex, 2 * MF_REMOTE_TOKEN_LENGTH + 1) == 2 * MF_REMOTE_TOKEN_LENGTH + 1;
    close(fd);
    snprintf(g_remote.token_file, sizeof g_remote.token_file, "%s", path);
    return ok;
}

bool readTokenHex(const char* text, uint8_t* token)
{
    if (text == nullptr || strlen(text) != 2 * MF_REMOTE_TOKEN_LENGTH) {
        return false;
    }
    for (unsigned i = 0; i < MF_REMOTE_TOKEN_LENGTH; i++) {
        unsigned value = 0;
        for (int k = 0; k < 2; k++) {
            char c = text[2 * i + k];
            int digit = c >= '0' && c <= '9'   ? c - '0'
                        : c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                               : -1;
            if (digit < 0) {
                return false;
            }
            value = value * 16 + unsigned(digit);
        }
        token[i] = uint8_t(value);
    }
    return true;
}

bool textTerminated(const uint8_t* p, uint32_t from, uint32_t length)
{
    return from < length && memchr(p + from, 0, length - from) != nullptr;
}

} // namespace

void mf_remote_set_my_host(uint8_t host);
void mf_remote_set_my_host(uint8_t host)
{
    g_remote.my_host.store(host);
}

void mf_remote_init(mf_remote_mode_t mode, MemoryAllocator* allocator, mf_status_callback_t status,
                    mf_data_callback_t data, const char* name)
{
    for (auto& host : g_remote.hosts) {
        host.store(0);
    }
    if (mode == MF_REMOTE_AUTO) {
        mode = mf_remote_my_host() == 0 ? MF_REMOTE_MASTER : MF_REMOTE_SLAVE;
    }
    if (mode != MF_REMOTE_LOCAL) {
        g_remote.status.store(status);
        g_remote.data.store(data);
    }
    if (mode == MF_REMOTE_LOCAL || mode == MF_REMOTE_MASTER) {
        mf_pipe_manager_init();
    }
    uint8_t token[MF_REMOTE_TOKEN_LENGTH];
    if (mode == MF_REMOTE_MASTER || mode == MF_REMOTE_HYBRID) {
        bool made = RAND_bytes(token, int(sizeof token)) == 1;
        zv_media_assertf(made, "mf_remote: no random token");
        if (!writeTokenFile(token)) {
            mf_remote_log("link token not written: slaves cannot connect");
        }
        mf_remote_start_rx_thread(mode, token);
    } else if (mode == MF_REMOTE_SLAVE) {
        if (!readTokenHex(getenv("MF_TOKEN"), token)) {
            zv_printf("mf_remote: MF_TOKEN environment variable not set or not 64 hex digits\n");
            exit(1);
        }
        mf_remote_start_rx_thread(mode, token);
    }
    memset(token, 0, sizeof token);
    if (mode == MF_REMOTE_SLAVE) {
        mf_init(allocator, mf_slave_status_cb, mf_slave_data_cb, name);
    } else if (mode != MF_REMOTE_MASTER) {
        mf_init(allocator, status, data, name);
    }
}

void mf_remote_set_death_callback(void (*callback)(uint64_t instance))
{
    g_remote.death.store(callback);
}

uint8_t mf_remote_my_host()
{
    return g_remote.my_host.load();
}

int mf_remote_poll(int, unsigned)
{
    return 0;
}

void mf_remote_reboot(uint64_t)
{
    zv_printf("mf_remote_reboot not implemented\n");
}

const char* mf_remote_token_file()
{
    return g_remote.token_file;
}

void(mf_remote_controlf)(uint64_t instance, uint64_t object, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    mf_remote_vcontrolf(instance, instance, object, nullptr, 0, format, args);
    va_end(args);
}

void(mf_remote_payload_controlf)(uint64_t instance, uint64_t object, const uint8_t* payload,
                                 uint32_t payload_length, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    mf_remote_vcontrolf(instance, instance, object, payload, payload_length, format, args);
    va_end(args);
}

void(mf_remote_pair_controlf)(uint64_t instance1, uint64_t instance2, uint64_t object,
                              const char* format, ...)
{
    va_list args;
    va_start(args, format);
    mf_remote_vcontrolf(instance1, instance2, object, nullptr, 0, format, args);
    va_end(args);
}

void mf_remote_vcontrolf(uint64_t instance1, uint64_t instance2, uint64_t object,
                         const uint8_t* payload, uint32_t payload_length, const char* format,
                         va_list args)
{
    char text[512];
    unsigned length = zv_vsprintf(text, sizeof text, format, args);
    if (length >= sizeof text) {
        zv_printf("mf_remote_controlf: message too long, not sent.");
        return;
    }
    mf_remote_control(instance1, instance2, object, text, length, payload, payload_length);
}

void mf_remote_control(uint64_t instance1, uint64_t instance2, uint64_t object, const char* text,
                       uint32_t length, const uint8_t* payload, uint32_t payload_length)
{
    if (instance1 == instance2) {
        mf_pipe_manager_remote_control(instance1, object, text, length, payload, payload_length,
                                       nullptr);
        return;
    }
    if (object != 0) {
        zv_printf("mf_remote_control: a message between two instances names object %L64u, "
                  "not sent.\n",
                  object);
        return;
    }
    mf_pipe_manager_control(instance1, instance2, text, length, nullptr);
}

void mf_remote_control(uint64_t instance1, uint64_t instance2, uint64_t object, const char* text,
                       uint32_t length)
{
    mf_remote_control(instance1, instance2, object, text, length, nullptr, 0);
}

void mf_remote_control(uint64_t instance, uint64_t object, const char* text, uint32_t length,
                       const uint8_t* payload, uint32_t payload_length, mf_pipe_manager* manager)
{
    mf_pipe_manager_remote_control(instance, object, text, length, payload, payload_length,
                                   manager);
}

void mf_remote_control(uint64_t instance, uint64_t object, const char* text, uint32_t length,
                       mf_pipe_manager* manager)
{
    mf_pipe_manager_remote_control(instance, object, text, length, nullptr, 0, manager);
}

void mf_remote_connect(uint64_t instance1, uint64_t instance2, uint64_t producer, uint64_t consumer)
{
    mf_remote_pair_controlf(instance1, instance2, uint64_t(0),
                            "connect\nproducer_handle %L64u\nconsumer_handle %L64u", producer,
                            consumer);
}

void mf_remote_connect(uint64_t instance1, uint64_t instance2, uint64_t producer,
                       uint8_t producer_index, uint64_t consumer, uint8_t consumer_index)
{
    mf_remote_pair_controlf(instance1, instance2, uint64_t(0),
                            "connect\nproducer_handle %L64u\nproducer_index %L8u\nconsumer_handle "
                            "%L64u\nconsumer_index %L8u",
                            producer, producer_index, consumer, consumer_index);
}

void mf_remote_disconnect(uint64_t instance1, uint64_t instance2, uint64_t producer,
                          uint64_t consumer)
{
    mf_remote_pair_controlf(instance1, instance2, uint64_t(0),
                            "disconnect\nproducer_handle %L64u\nconsumer_handle %L64u", producer,
                            consumer);
}

void mf_remote_disconnect(uint64_t instance1, uint64_t instance2, uint64_t producer,
                          uint8_t producer_index, uint64_t consumer, uint8_t consumer_index)
{
    mf_remote_pair_controlf(
        instance1, instance2, uint64_t(0),
        "disconnect\nproducer_handle %L64u\nproducer_index %L8u\nconsumer_handle "
        "%L64u\nconsumer_index %L8u",
        producer, producer_index, consumer, consumer_index);
}

void mf_remote_control_internal(uint64_t instance, uint64_t object, const char* text,
                                uint32_t length, const uint8_t* payload, uint32_t payload_length)
{
    checkHandle(instance);
    if (hostOf(instance) == mf_remote_my_host()) {
        mf_control_internal(instance, object, text, length, payload, payload_length);
        return;
    }
    uint8_t head[28];
    putHead(head, MF_REMOTE_PACKET_CONTROL, instance, object);
    mf_wire_put32(head + 20, length);
    mf_wire_put32(head + 24, payload_length);
    const uint8_t zero = 0;
    mf_remote_iovec_t pieces[4] = {
        {head, sizeof head}, {text, length}, {&zero, 1}, {payload, payload_length}};
    mf_remote_send(hostOf(instance), pieces, 4);
}

void mf_remote_data(uint64_t instance, uint64_t object, const uint8_t* data, uint32_t length,
                    bool flag)
{
    checkHandle(instance);
    if (hostOf(instance) == mf_remote_my_host()) {
        mf_data(instance, object, data, length, flag);
        return;
    }
    uint8_t head[25];
    putHead(head, MF_REMOTE_PACKET_DATA, instance, object);
    mf_wire_put32(head + 20, length);
    head[24] = flag ? 1 : 0;
    mf_remote_iovec_t pieces[2] = {{head, sizeof head}, {data, length}};
    mf_remote_send(hostOf(instance), pieces, 2);
}

void mf_remote_debug(uint64_t instance, const char* command)
{
    checkHandle(instance);
    if (hostOf(instance) == mf_remote_my_host()) {
        mf_debug(instance, command, localPrintf);
        return;
    }
    uint8_t head[20];
    putHead(head, MF_REMOTE_PACKET_DEBUG, instance, 0);
    mf_remote_iovec_t pieces[2] = {{head, sizeof head}, {command, strlen(command) + 1}};
    mf_remote_send(hostOf(instance), pieces, 2);
}

void mf_remote_print(uint64_t instance, const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    zv_vsprintf(text, sizeof text, format, args);
    va_end(args);
    uint8_t head[20];
    putHead(head, MF_REMOTE_PACKET_PRINT, instance, 0);
    mf_remote_iovec_t pieces[2] = {{head, sizeof head}, {text, strlen(text) + 1}};
    mf_remote_send(MF_HOST_MASTER, pieces, 2);
}

bool mf_remote_pipe_backchannel_tx(uint64_t source_instance, uint64_t pipe_handle,
                                   uint64_t destination_key, const mf_pipe_backchannel_data* record)
{
    checkHandle(source_instance);
    uint8_t packet[52];
    putHead(packet, MF_REMOTE_PACKET_PIPE_BACKCHANNEL, source_instance, pipe_handle);
    mf_wire_put64(packet + 20, source_instance);
    mf_wire_put64(packet + 28, destination_key);
    memcpy(packet + 36, record, 16);
    mf_remote_iovec_t piece = {packet, sizeof packet};
    return mf_remote_send(hostOf(source_instance), &piece, 1);
}

void(mf_remote_log)(const char* format, ...)
{
    char text[256];
    va_list args;
    va_start(args, format);
    zv_vsprintf(text, sizeof text, format, args);
    va_end(args);
    zv_printf("mf_remote: %s\n", text);
}

void mf_slave_status_cb(uint64_t instance, uint64_t object, mf_status_t kind, const char* text)
{
    uint8_t head[24];
    putHead(head, MF_REMOTE_PACKET_STATUS, instance, object);
    mf_wire_put32(head + 20, uint32_t(kind));
    mf_remote_iovec_t pieces[2] = {{head, sizeof head}, {text, strlen(text) + 1}};
    mf_remote_send(MF_HOST_MASTER, pieces, 2);
}

void mf_slave_data_cb(uint64_t instance, uint64_t object, const char* channel, uint8_t* data,
                      unsigned length)
{
    uint32_t n = uint32_t(strlen(channel) + 1);
    uint8_t head[28];
    putHead(head, MF_REMOTE_PACKET_DATA_CALLBACK, instance, object);
    mf_wire_put32(head + 20, n);
    mf_wire_put32(head + 24, length);
    mf_remote_iovec_t pieces[3] = {{head, sizeof head}, {channel, n}, {data, length}};
    mf_remote_send(MF_HOST_MASTER, pieces, 3);
}

bool mf_remote_packet_in(uint8_t whence, uint8_t* p, uint32_t length)
{
    if (length < MF_REMOTE_HEAD) {
        mf_remote_log("packet of %u bytes from host %d dropped", length, int(whence));
        return false;
    }
    const uint32_t type = mf_wire_get32(p);
    const uint64_t instance = mf_wire_get64(p + 4);
    const uint64_t object = mf_wire_get64(p + 12);
    // Types a slave sends name the slave's own instances; the others name this process's.
    const bool from_slave = type == MF_REMOTE_PACKET_STATUS ||
                            type == MF_REMOTE_PACKET_DATA_CALLBACK ||
                            type == MF_REMOTE_PACKET_PRINT;
    bool valid =
        (instance >> 16) == MF_HANDLE_MAGIC &&
        (instance & 0xFF) < uint64_t(MAX_MEDIA_FRAMEWORK_INSTANCES) &&
        (from_slave ? hostOf(instance) == whence : mf_find_global_context(instance) != nullptr);
    uint64_t wide = length;
    switch (type) {
    case MF_REMOTE_PACKET_STATUS:
        valid = valid && textTerminated(p, 24, length);
        break;
    case MF_REMOTE_PACKET_DATA_CALLBACK:
        valid = valid && length >= 28 && mf_wire_get32(p + 20) >= 1 &&
                28 + uint64_t(mf_wire_get32(p + 20)) + mf_wire_get32(p + 24) == wide &&
                p[28 + mf_wire_get32(p + 20) - 1] == 0;
        break;
    case MF_REMOTE_PACKET_DATA:
        valid = valid && length >= 25 && 25 + uint64_t(mf_wire_get32(p + 20)) == wide;
        break;
    case MF_REMOTE_PACKET_CONTROL:
        valid = valid && length >= 29 &&
                29 + uint64_t(mf_wire_get32(p + 20)) + mf_wire_get32(p + 24) == wide &&
                p[28 + mf_wire_get32(p + 20)] == 0;
        break;
    case MF_REMOTE_PACKET_DEBUG:
    case MF_REMOTE_PACKET_PRINT:
        valid = valid && textTerminated(p, 20, length);
        break;
    case MF_REMOTE_PACKET_PIPE_BACKCHANNEL:
        valid = valid && length == 52 && mf_wire_get64(p + 20) == instance;
        break;
    default:
        valid = false;
        break;
    }
    if (!valid) {
        mf_remote_log("invalid packet of type %u (%u bytes) from host %d", type, length,
                      int(whence));
        return false;
    }
    g_remote.hosts[whence].store(instance);
    switch (type) {
    case MF_REMOTE_PACKET_STATUS: {
        mf_status_callback_t status = g_remote.status.load();
        if (status != nullptr) {
            status(instance, object, mf_status_t(mf_wire_get32(p + 20)),
                   reinterpret_cast<char*>(p + 24));
        }
        break;
    }
    case MF_REMOTE_PACKET_DATA_CALLBACK: {
        mf_data_callback_t data = g_remote.data.load();
        uint32_t n = mf_wire_get32(p + 20);
        if (data != nullptr) {
            data(instance, object, reinterpret_cast<char*>(p + 28), p + 28 + n,
                 mf_wire_get32(p + 24));
        }
        break;
    }
    case MF_REMOTE_PACKET_DATA:
        mf_data(instance, object, p + 25, mf_wire_get32(p + 20), p[24] != 0);
        break;
    case MF_REMOTE_PACKET_CONTROL: {
        uint32_t t = mf_wire_get32(p + 20);
        uint32_t b = mf_wire_get32(p + 24);
        mf_control(instance, object, reinterpret_cast<char*>(p + 28), t,
                   b != 0 ? p + 29 + t : nullptr, b, nullptr);
        break;
    }
    case MF_REMOTE_PACKET_DEBUG:
        mf_debug(instance, reinterpret_cast<char*>(p + 20), mf_remote_print);
        break;
    case MF_REMOTE_PACKET_PRINT:
        zv_printf("%s", reinterpret_cast<char*>(p + 20));
        break;
    case MF_REMOTE_PACKET_PIPE_BACKCHANNEL: {
        mf_pipe_backchannel_data record;
        memcpy(&record, p + 36, sizeof record);
        mf_pipe_source_backchannel_rx(instance, object, mf_wire_get64(p + 28), &record);
        break;
    }
    default:
        break;
    }
    return true;
}

void mf_remote_slave_dead(uint8_t host)
{
    if (host == MF_HOST_MASTER) {
        mf_remote_log("master host has died: terminating");
        exit(1);
    }
    void (*death)(uint64_t) = g_remote.death.load();
    if (death == nullptr) {
        mf_remote_log("host %d died with no death callback", int(host));
        return;
    }
    uint64_t instance = host < MF_MAX_HOSTS ? g_remote.hosts[host].load() : 0;
    if (host == 255 || instance == 0) {
        mf_remote_log("unknown host %d died", int(host));
        return;
    }
    death(instance);
    g_remote.hosts[host].store(0);
}
