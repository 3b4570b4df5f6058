// The SRTP context of one RTP sender or receiver: protects (send) or unprotects (receive) whole
// rtp_packets with up to four policies of one session, one of which may be a wildcard-SSRC
// policy, counts and logs failures, and exposes the packet index of a stream.
//
// 1. ctx = srtp_context_create(env, send, name).
// 2. srtp_context_configure(ctx, ssrc, wildcard, profile, key, key_length) once per policy;
//    each configure rebuilds the session from all policies (replay state starts again).
//    srtp_context_reset drops the policies; a context without policies passes packets through.
// 3. out = srtp_process(ctx, pkt): a new reference (the packet itself when no SRTP applies, else
//    a processed copy) or null on failure; the caller keeps its own reference to pkt.
// 4. srtp_context_destroy(ctx).
// Configure, reset and process may run on different threads: they hold the context's lock.
// Key material never reaches a log line.
#pragma once

#include "media/media_common/encryption/srtp_transform.h"
#include "platform/spin_lock/spin_lock.h"

#include <cstdint>

struct media_environment;
struct media_block_allocator;
struct rtp_context;
struct rtp_packet;

// Handed unchanged to the profile tables of the transform.
enum zv_srtp_profile : uint32_t {
    ZV_SRTP_PROFILE_NONE = 0,
    ZV_SRTP_PROFILE_AES_128_CM_SHA1_80 = 1,
    ZV_SRTP_PROFILE_AES_128_CM_SHA1_32 = 2,
    ZV_SRTP_PROFILE_AES_256_CM_SHA1_80 = 3,
    ZV_SRTP_PROFILE_AES_256_CM_SHA1_32 = 4,
    ZV_SRTP_PROFILE_AES_NULL_SHA1_80 = 5,
    ZV_SRTP_PROFILE_AES_NULL_SHA1_32 = 6
};

static const int ZV_SRTP_MAX_POLICIES = 4;
static const int ZV_SRTP_MAX_KEYLEN = 64;

struct srtp_context
{
    media_block_allocator* allocator;
    uint32_t marker1;
    PlatformSpinLock lock;
    zvsrtp::srtp_t session;
    zvsrtp::srtp_policy_t policy[ZV_SRTP_MAX_POLICIES];
    unsigned char keys[ZV_SRTP_MAX_POLICIES][ZV_SRTP_MAX_KEYLEN];
    uint32_t marker2;
    int32_t num_policies;
    bool send;
    bool wildcard;
    uint32_t protect_operations;
    uint16_t last_sequence_number;
    uint16_t successive_failures;
    rtp_context* rtp;
    const char* name;
    // The transform's answer to the last unprotect (0 when it passed): receivers tell a replay
    // from a forgery by it.
    int32_t last_unprotect_error;
};

// The profile a media framework message names ("SRTP_AES_128_CM_SHA1_80" ...); any other text
// is ZV_SRTP_PROFILE_NONE.
zv_srtp_profile zv_srtp_profile_from_name(const char* text);
const char* zv_srtp_profile_name(zv_srtp_profile profile);
// The master key plus salt length a profile takes (30 or 46); 0 for refused profiles.
int zv_srtp_profile_key_length(zv_srtp_profile profile);

// A null environment is the default one. The name is kept, not copied.
srtp_context* srtp_context_create(media_environment* env, bool send, const char* name);
// Null is ignored.
void srtp_context_destroy(srtp_context* ctx);
// The key is the master key followed by the master salt. Profiles 0, 6 and unknown values and a
// key of the wrong length are refused with a log line: false, nothing changes.
bool srtp_context_configure(srtp_context* ctx, unsigned ssrc, bool wildcard,
                            zv_srtp_profile profile, const unsigned char* key, int key_length);
void srtp_context_reset(srtp_context* ctx);
rtp_packet* srtp_process(srtp_context* ctx, rtp_packet* pkt);
// 10 when any policy exists, else 0.
int srtp_get_tag_length(srtp_context* ctx);
// The low 32 bits of the stream's packet index (rollover counter x 65536 + sequence number).
bool srtp_context_get_roc(srtp_context* ctx, unsigned ssrc, unsigned* value);
// Sets the stream's packet index to the value srtp_context_get_roc gives, clearing its replay
// window.
bool srtp_context_set_roc(srtp_context* ctx, unsigned ssrc, unsigned value);
