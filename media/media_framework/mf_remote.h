// The remote layer: the one entry point through which the client sends control text, and the
// TCP link that lets one process drive framework instances in others.
//
// A process takes one role for its life (mf_remote_init): local (one instance, no link);
// master (controls instances in slave processes); slave (one instance whose reports and data go
// to its master; host identifier from MF_HOST, master address from MF_MASTER, link token from
// MF_TOKEN); auto (master or slave); hybrid (a master with a local instance of its own). The
// host byte of an instance handle (bits 8 to 15) says where a message goes: this process's own
// instances take it directly, others get it over the link.
//
// The link listens on 127.0.0.1 only. Both ends prove they hold the same 32-byte token (written
// by the master to mf_remote_token_file(), mode 0600) before anything else is read; every frame
// is checked before use, and a bad peer loses its connection, never the process. A slave ends
// when its master connection goes.
#pragma once

#include "common/text_utils/zv_format_check.h"
#include "media/media_framework/media_framework.h"

#include <cstdarg>
#include <cstdint>

class MemoryAllocator;
struct mf_pipe_manager;
struct mf_pipe_backchannel_data;

enum mf_remote_mode_t : int {
    MF_REMOTE_LOCAL = 0,
    MF_REMOTE_MASTER = 1,
    MF_REMOTE_SLAVE = 2,
    MF_REMOTE_AUTO = 3,
    MF_REMOTE_HYBRID = 4
};

static const uint8_t MF_HOST_MASTER = 0;
static const int MF_MAX_HOSTS = 255;
static const int MF_REMOTE_MAX_SLAVES = 64;
static const uint16_t MF_REMOTE_DEFAULT_PORT = 2829;
// The longest packet one frame carries.
static const uint32_t MF_REMOTE_MAX_PACKET = 65534;
static const unsigned MF_REMOTE_TOKEN_LENGTH = 32;

enum mf_remote_packet_type_t : uint32_t {
    MF_REMOTE_PACKET_STATUS = 0,
    MF_REMOTE_PACKET_DATA_CALLBACK = 1,
    MF_REMOTE_PACKET_DATA = 2,
    MF_REMOTE_PACKET_CONTROL = 3,
    MF_REMOTE_PACKET_DEBUG = 4,
    MF_REMOTE_PACKET_PRINT = 5,
    MF_REMOTE_PACKET_PIPE_BACKCHANNEL = 6
};

// The TCP port of the link (2829); set before mf_remote_init. A slave's MF_MASTER may name
// another as "address:port".
extern uint16_t mf_remote_port;

void mf_remote_init(mf_remote_mode_t mode, MemoryAllocator* allocator, mf_status_callback_t status,
                    mf_data_callback_t data, const char* name);
void mf_remote_set_death_callback(void (*callback)(uint64_t instance));
uint8_t mf_remote_my_host();
int mf_remote_poll(int, unsigned);
void mf_remote_reboot(uint64_t instance);
// Where a master or hybrid process wrote its link token (empty before mf_remote_init).
const char* mf_remote_token_file();

// Control text, formatted into 512 bytes (511 characters at most are sent) by the house
// formatter; the macros check each call's format at compile time.
void mf_remote_controlf(uint64_t instance, uint64_t object, const char* format, ...);
#define mf_remote_controlf(instance, object, ...)                                                  \
    (ZV_FORMAT_CHECK(__VA_ARGS__), mf_remote_controlf(instance, object, __VA_ARGS__))
// With a binary payload after the text.
void mf_remote_payload_controlf(uint64_t instance, uint64_t object, const uint8_t* payload,
                                uint32_t payload_length, const char* format, ...);
#define mf_remote_payload_controlf(instance, object, payload, payload_length, ...)                 \
    (ZV_FORMAT_CHECK(__VA_ARGS__),                                                                 \
     mf_remote_payload_controlf(instance, object, payload, payload_length, __VA_ARGS__))
// Between two instances (object 0), or to one when both are the same.
void mf_remote_pair_controlf(uint64_t instance1, uint64_t instance2, uint64_t object,
                             const char* format, ...);
#define mf_remote_pair_controlf(instance1, instance2, object, ...)                                 \
    (ZV_FORMAT_CHECK(__VA_ARGS__),                                                                 \
     mf_remote_pair_controlf(instance1, instance2, object, __VA_ARGS__))
void mf_remote_vcontrolf(uint64_t instance1, uint64_t instance2, uint64_t object,
                         const uint8_t* payload, uint32_t payload_length, const char* format,
                         va_list args);
void mf_remote_control(uint64_t instance1, uint64_t instance2, uint64_t object, const char* text,
                       uint32_t length, const uint8_t* payload, uint32_t payload_length);
void mf_remote_control(uint64_t instance1, uint64_t instance2, uint64_t object, const char* text,
                       uint32_t length);
void mf_remote_control(uint64_t instance, uint64_t object, const char* text, uint32_t length,
                       const uint8_t* payload, uint32_t payload_length, mf_pipe_manager* manager);
void mf_remote_control(uint64_t instance, uint64_t object, const char* text, uint32_t length,
                       mf_pipe_manager* manager);
void mf_remote_connect(uint64_t instance1, uint64_t instance2, uint64_t producer,
                       uint64_t consumer);
void mf_remote_connect(uint64_t instance1, uint64_t instance2, uint64_t producer,
                       uint8_t producer_index, uint64_t consumer, uint8_t consumer_index);
void mf_remote_disconnect(uint64_t instance1, uint64_t instance2, uint64_t producer,
                          uint64_t consumer);
void mf_remote_disconnect(uint64_t instance1, uint64_t instance2, uint64_t producer,
                          uint8_t producer_index, uint64_t consumer, uint8_t consumer_index);
// This process's instances: mf_control_internal; others: a control packet to their host.
void mf_remote_control_internal(uint64_t instance, uint64_t object, const char* text,
                                uint32_t length, const uint8_t* payload, uint32_t payload_length);

void mf_remote_data(uint64_t instance, uint64_t object, const uint8_t* data, uint32_t length,
                    bool flag);
void mf_remote_debug(uint64_t instance, const char* command);
void mf_remote_print(uint64_t instance, const char* format, ...);
bool mf_remote_pipe_backchannel_tx(uint64_t source_instance, uint64_t pipe_handle,
                                   uint64_t destination_key,
                                   const mf_pipe_backchannel_data* record);
void mf_remote_log(const char* format, ...);
#define mf_remote_log(...) (ZV_FORMAT_CHECK(__VA_ARGS__), mf_remote_log(__VA_ARGS__))

// A slave instance's callbacks: everything goes to the master.
void mf_slave_status_cb(uint64_t instance, uint64_t object, mf_status_t kind, const char* text);
void mf_slave_data_cb(uint64_t instance, uint64_t object, const char* channel, uint8_t* data,
                      unsigned length);

// ---------------------------------------------------------------------------------------------
// The link (mf_remote_ip.cpp)

struct mf_remote_iovec_t
{
    const void* base;
    uint64_t length;
};

// Starts the link thread and returns once it listens (master, hybrid) or is connected and
// authenticated (slave). False when a master or hybrid could not listen.
bool mf_remote_start_rx_thread(mf_remote_mode_t mode, const uint8_t* token);
// Sends one frame to a host; false when it was not sent.
bool mf_remote_send(uint8_t where, const mf_remote_iovec_t* pieces, int count);
// Checks and dispatches one packet from a host; false when the packet is invalid (the
// connection that brought it is closed).
bool mf_remote_packet_in(uint8_t whence, uint8_t* packet, uint32_t length);
void mf_remote_slave_dead(uint8_t host);
// Receives frames from an authenticated peer on fd (as a master's slave connection) until it
// closes or sends something invalid; for the receive path's fuzz target.
void mf_remote_ip_receive_all(int fd);
// HMAC-SHA256 of the handshake: role byte, the master's nonce, the slave's nonce.
void mf_remote_handshake_mac(const uint8_t* token, uint8_t role, const uint8_t* master_nonce,
                             const uint8_t* slave_nonce, uint8_t out[32]);
