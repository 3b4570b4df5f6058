// Media-control messages: small typed records that a video decoder and the far end's encoder
// exchange inside the media streams (back channel in RTCP application feedback, forward channel
// in an H.264 SEI body), and the container that collects them.
//
// A message is an 8-byte header (version, type, big-endian payload length, little-endian UID)
// followed by its payload; messages lie back to back. A container's bytes always hold whole
// messages that pass the walk of zv_media_control_container_iterate_raw: every operation that
// adds bytes from outside validates them first.
//
// 1. c = zv_media_control_container_create(env, "name", 2048); holders take
//    zv_media_control_container_reference and give it back with _destroy.
// 2. _append writes one message; _append_raw / _concatenate / _deserialise_append take messages
//    from outside; _extract_head / _serialise_head take messages off the front.
// 3. _iterate and _print take no lock: use them on containers only the caller holds. Everything
//    else takes the container's spin lock and may run on any thread.
#pragma once

#include "platform/spin_lock/spin_lock.h"

#include <cstdint>

struct media_environment;
struct bs_wr;
struct bs_rd;

static const uint8_t ZV_MEDIA_CONTROL_VERSION = 0x12;
// Readers accept any version below this.
static const uint8_t ZV_MEDIA_CONTROL_VERSION_LIMIT = 0x21;
static const int ZV_MEDIA_CONTROL_HEADER_LENGTH = 8;
static const int ZV_MEDIA_CONTROL_MAX_MESSAGE_PAYLOAD_LENGTH = 1000;
static const int ZV_MEDIA_CONTROL_CONTAINER_GROWTH = 2048;
static const int ZV_MEDIA_CONTROL_CONTAINER_MAX_CAPACITY = 8192;
static const int ZV_MEDIA_CONTROL_UUID_LENGTH = 16;
static const int ZV_MEDIA_CONTROL_SERVER_NAME_MAX = 31;

enum zv_media_control_type {
    ZV_MEDIA_CONTROL_HELLO = 0x01,
    ZV_MEDIA_CONTROL_HELLO_ACK = 0x02,
    ZV_MEDIA_CONTROL_RPB = 0x03,
    ZV_MEDIA_CONTROL_RTP_RETRANSMISSION_ACK = 0x04,
    ZV_MEDIA_CONTROL_APPLICATION_DATA = 0x05,
    ZV_MEDIA_CONTROL_CLIENT_BACKCHANNEL = 0x06,
    ZV_MEDIA_CONTROL_RPB_CHECKSUM = 0x08,
    ZV_MEDIA_CONTROL_DECODER_PREFERENCES = 0x09,
    ZV_MEDIA_CONTROL_USAGE_INFO = 0x0A,
    ZV_MEDIA_CONTROL_LAYOUT_INFO = 0x20,
    ZV_MEDIA_CONTROL_RELIABLE_TRANSMISSION = 0x21,
    ZV_MEDIA_CONTROL_LAYOUT_PANE_USAGE = 0x22,
    ZV_MEDIA_CONTROL_PANE_SERVER_NAME = 0x23
};

// The identifier that opens a serialised container (an SEI user-data UUID).
extern const uint8_t ZV_MEDIA_CONTROL_UUID[ZV_MEDIA_CONTROL_UUID_LENGTH];

struct zv_media_control_header
{
    uint8_t version;
    uint8_t type;
    uint8_t payload_length_high;
    uint8_t payload_length_low;
    uint8_t uid[4]; // little-endian
};
static_assert(sizeof(zv_media_control_header) == 8, "media-control header is 8 bytes");

inline unsigned zv_media_control_header_payload_length(const zv_media_control_header* h)
{
    return (static_cast<unsigned>(h->payload_length_high) << 8) | h->payload_length_low;
}

inline uint32_t zv_media_control_header_uid(const zv_media_control_header* h)
{
    return static_cast<uint32_t>(h->uid[0]) | (static_cast<uint32_t>(h->uid[1]) << 8) |
           (static_cast<uint32_t>(h->uid[2]) << 16) | (static_cast<uint32_t>(h->uid[3]) << 24);
}

inline const uint8_t* zv_media_control_header_payload(const zv_media_control_header* h)
{
    return reinterpret_cast<const uint8_t*>(h) + ZV_MEDIA_CONTROL_HEADER_LENGTH;
}

// Payload of ZV_MEDIA_CONTROL_RTP_RETRANSMISSION_ACK; its fields are little-endian on the wire,
// which is this record's memory image on the hosts we build for.
struct zv_media_control_rtp_retransmission_ack
{
    uint16_t counter;
    uint16_t base; // next sequence number the receiver needs
    uint32_t zero0;
    uint32_t ssrc;
    uint32_t zero1;
    uint64_t mask; // bit i: sequence number base + i is missing
};
static_assert(sizeof(zv_media_control_rtp_retransmission_ack) == 24,
              "retransmission acknowledgement payload is 24 bytes");

struct zv_media_control_container
{
    media_environment* environment;
    PlatformSpinLock lock;
    uint8_t* buffer;
    const char* name; // caller-owned, diagnostics only
    int32_t reference_count;
    int32_t capacity;
    int32_t len;
};

typedef void (*zv_media_control_callback)(void* user, const zv_media_control_header* header);
typedef bool (*zv_media_control_predicate)(void* user, const zv_media_control_header* header);

// Null environment: the default one. Null when the container block cannot be allocated.
zv_media_control_container* zv_media_control_container_create(media_environment* env,
                                                              const char* name, int capacity);
zv_media_control_container* zv_media_control_container_reference(zv_media_control_container* c);
// Drops one reference; the last one frees the container. Null is ignored.
void zv_media_control_container_destroy(zv_media_control_container* c);
void zv_media_control_container_flush(zv_media_control_container* c);

// Writes one message (payload_length below 1000, our own messages only).
bool zv_media_control_container_append(zv_media_control_container* c, unsigned type,
                                       unsigned payload_length, uint32_t uid, const void* payload);
// Validates outside bytes and appends their whole messages; a single trailing byte is ignored.
bool zv_media_control_container_append_raw(zv_media_control_container* c, const void* bytes,
                                           int length);
bool zv_media_control_container_concatenate(zv_media_control_container* destination,
                                            zv_media_control_container* source);

bool zv_media_control_container_iterate(zv_media_control_container* c, void* user,
                                        zv_media_control_callback callback);
// The walk: true when bytes[0, length) are whole valid messages (plus at most one stray byte).
// The callback may be null; it sees each message before the rest has been checked.
bool zv_media_control_container_iterate_raw(const char* name, const void* bytes, int length,
                                            void* user, zv_media_control_callback callback);
// Stops the process when the container breaks its invariant.
void zv_media_control_container_verify(zv_media_control_container* c, const char* label);
void zv_media_control_container_print(zv_media_control_container* c);
int zv_media_control_container_length_used(zv_media_control_container* c);
bool zv_media_control_container_empty(zv_media_control_container* c);

// New containers (owned by the caller) with copies of the selected messages; null for null.
zv_media_control_container* zv_media_control_container_filter(zv_media_control_container* c,
                                                              uint32_t uid);
zv_media_control_container* zv_media_control_container_filter(zv_media_control_container* c,
                                                              void* user,
                                                              zv_media_control_predicate keep);
// Without the messages matching (uid 0 or equal) and (type 0 or equal).
zv_media_control_container* zv_media_control_container_filter_remove(zv_media_control_container* c,
                                                                     unsigned type, uint32_t uid);

// Moves whole messages from the front to output while they fit in budget bytes; the first one
// that does not fit stops it. Returns the bytes moved.
int zv_media_control_container_extract_head(zv_media_control_container* c, int budget,
                                            uint8_t* output);
// Writes the UUID and the head messages that fit in bit_budget bits; false when nothing fits.
bool zv_media_control_container_serialise_head(zv_media_control_container* c, bs_wr* writer,
                                               int bit_budget);
// Reads a serialised body of at most byte_length bytes and appends its messages.
bool zv_media_control_container_deserialise_append(zv_media_control_container* c, bs_rd* reader,
                                                   int byte_length);
// Appends "kind prefix" + name (at most 31 bytes) + "\n" to the text in out for every pane
// server name of the UID. Returns whether the container walked cleanly.
bool zv_media_control_container_get_server_name(zv_media_control_container* c, uint32_t uid,
                                                char* out, unsigned out_size);
