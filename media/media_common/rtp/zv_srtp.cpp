#include "media/media_common/rtp/zv_srtp.h"

#include "common/zv_debugout/zv_debugout.h"
#include "common/zv_media_log/zv_media_log.h"
#include "media/media_common/include/zv_media_debug.h"
#include "media/media_common/include/zv_media_once.h"
#include "media/media_common/media_environment/media_environment.h"
#include "media/media_common/rtp/rtp.h"
#include "media/media_common/zv_media_util/media_memory.h"

#include <arpa/inet.h>
#include <openssl/crypto.h>

#include <cstdio>
#include <cstring>
#include <new>

namespace {

zv_media_once g_srtpInitOnce;

struct SrtpProfileEntry
{
    zv_srtp_profile profile;
    const char* name;
    int key_length;
};

const SrtpProfileEntry kSrtpProfiles[] = {
    {ZV_SRTP_PROFILE_NONE, "SRTP_NONE", 0},
    {ZV_SRTP_PROFILE_AES_128_CM_SHA1_80, "SRTP_AES_128_CM_SHA1_80", 30},
    {ZV_SRTP_PROFILE_AES_128_CM_SHA1_32, "SRTP_AES_128_CM_SHA1_32", 30},
    {ZV_SRTP_PROFILE_AES_256_CM_SHA1_80, "SRTP_AES_256_CM_SHA1_80", 46},
    {ZV_SRTP_PROFILE_AES_256_CM_SHA1_32, "SRTP_AES_256_CM_SHA1_32", 46},
    {ZV_SRTP_PROFILE_AES_NULL_SHA1_80, "SRTP_AES_NULL_SHA1_80", 30},
    {ZV_SRTP_PROFILE_AES_NULL_SHA1_32, "SRTP_AES_NULL_SHA1_32", 0},
};

// Failure lines of the receive side: the 1st, 65th, 129th ... successive failure.
const unsigned SRTP_FAILURE_LINE_EVERY = 64;
const unsigned SRTP_NOW_OK_AFTER = 10;
const int SRTP_MIN_ROOM_BEHIND = 12;

void checkContextMarkers(srtp_context* ctx)
{
    zv_media_marker_check(&ctx->marker1, ctx->name);
    zv_media_marker_check(&ctx->marker2, ctx->name);
}

void deallocSession(srtp_context* ctx)
{
    if (ctx->session) {
        zv_media_assertf(zvsrtp::srtp_dealloc(ctx->session) == zvsrtp::err_status_ok, "%s",
                         "err_status_ok==srtp_dealloc(srtp->session)");
        ctx->session = nullptr;
    }
}

} // namespace

zv_srtp_profile zv_srtp_profile_from_name(const char* text)
{
    if (text) {
        for (const SrtpProfileEntry& entry : kSrtpProfiles) {
            if (std::strcmp(entry.name, text) == 0) {
                return entry.profile;
            }
        }
    }
    return ZV_SRTP_PROFILE_NONE;
}

const char* zv_srtp_profile_name(zv_srtp_profile profile)
{
    for (const SrtpProfileEntry& entry : kSrtpProfiles) {
        if (entry.profile == profile) {
            return entry.name;
        }
    }
    return "SRTP_NONE";
}

int zv_srtp_profile_key_length(zv_srtp_profile profile)
{
    for (const SrtpProfileEntry& entry : kSrtpProfiles) {
        if (entry.profile == profile) {
            return entry.key_length;
        }
    }
    return 0;
}

srtp_context* srtp_context_create(media_environment* env, bool send, const char* name)
{
    zv_media_once_run(&g_srtpInitOnce, [] { zvsrtp::srtp_init(); });
    ensure_media_environment(&env);
    media_block_allocator* allocator = env->default_block_allocator;
    void* block = media_block_alloc(allocator, sizeof(srtp_context));
    std::memset(block, 0, sizeof(srtp_context));
    srtp_context* ctx = new (block) srtp_context;
    ctx->allocator = allocator;
    zv_media_marker_init(&ctx->marker1);
    zv_media_marker_init(&ctx->marker2);
    platform_spin_lock_init(&ctx->lock);
    ctx->send = send;
    ctx->rtp = env->rtp ? env->rtp : get_default_rtp_context();
    ctx->name = name ? name : "srtp";
    return ctx;
}

void srtp_context_destroy(srtp_context* ctx)
{
    if (!ctx) {
        return;
    }
    dbgout("srtp context destroy");
    checkContextMarkers(ctx);
    zv_media_marker_destroy(&ctx->marker1, ctx->name);
    zv_media_marker_destroy(&ctx->marker2, ctx->name);
    deallocSession(ctx);
    OPENSSL_cleanse(ctx->keys, sizeof(ctx->keys));
    media_block_allocator* allocator = ctx->allocator;
    ctx->~srtp_context();
    media_block_free(allocator, ctx);
    dbgout("srtp context destroy ok");
}

bool srtp_context_configure(srtp_context* ctx, unsigned ssrc, bool wildcard,
                            zv_srtp_profile profile, const unsigned char* key, int key_length)
{
    checkContextMarkers(ctx);
    // Refused before anything changes: the profile tables cannot build these, and a key of the
    // wrong length would be read past its end.
    int expected = zv_srtp_profile_key_length(profile);
    if (expected == 0 || !key || key_length != expected) {
        zv_media_logf(ZV_MEDIA_LOG_RTP, ZV_MEDIA_LOG_LEVEL_ERROR,
                      "srtp %s: configure refused, profile %u key length %d\n", ctx->name,
                      static_cast<unsigned>(profile), key_length);
        return false;
    }
    platform_spin_lock(&ctx->lock);
    if (wildcard) {
        if (ctx->wildcard) {
            // The wildcard policy is always the last one: replace it.
            ctx->num_policies -= 1;
            ctx->wildcard = false;
        }
    } else if (ctx->wildcard) {
        zv_media_logf(ZV_MEDIA_LOG_GENERAL, ZV_MEDIA_LOG_LEVEL_ERROR,
                      "srtp: fixed SSRC after wildcard SSRC, resetting\n");
        ctx->num_policies = 0;
        ctx->wildcard = false;
    }
    if (ctx->num_policies >= ZV_SRTP_MAX_POLICIES) {
        platform_spin_unlock(&ctx->lock);
        return false;
    }
    deallocSession(ctx);
    int n = ctx->num_policies;
    zvsrtp::srtp_policy_t* policy = &ctx->policy[n];
    std::memset(static_cast<void*>(policy), 0, sizeof(*policy));
    zv_media_assertf(zvsrtp::crypto_policy_set_from_profile_for_rtp(
                         &policy->rtp, static_cast<zvsrtp::srtp_profile_t>(profile)) ==
                         zvsrtp::err_status_ok,
                     "%s",
                     "err_status_ok==crypto_policy_set_from_profile_for_rtp(&srtp->policy[srtp->"
                     "num_policies].rtp, prof)");
    zv_media_assertf(zvsrtp::crypto_policy_set_from_profile_for_rtcp(
                         &policy->rtcp, static_cast<zvsrtp::srtp_profile_t>(profile)) ==
                         zvsrtp::err_status_ok,
                     "%s",
                     "err_status_ok==crypto_policy_set_from_profile_for_rtcp(&srtp->policy[srtp->"
                     "num_policies].rtcp, prof)");
    if (wildcard) {
        ctx->wildcard = true;
        policy->ssrc.type = ctx->send ? zvsrtp::ssrc_any_outbound : zvsrtp::ssrc_any_inbound;
        policy->ssrc.value = 0;
    } else {
        policy->ssrc.type = zvsrtp::ssrc_specific;
        policy->ssrc.value = ssrc;
    }
    std::memcpy(ctx->keys[n], key, key_length);
    policy->key = ctx->keys[n];
    policy->next = nullptr;
    if (n > 0) {
        ctx->policy[n - 1].next = policy;
    }
    ctx->num_policies = n + 1;
    zvsrtp::err_status_t err = zvsrtp::srtp_create(&ctx->session, &ctx->policy[0]);
    if (err != zvsrtp::err_status_ok) {
        printf("srtp create failed err=%d session=%p\n", static_cast<int>(err),
               static_cast<void*>(ctx->session));
        ctx->session = nullptr;
    }
    platform_spin_unlock(&ctx->lock);
    return err == zvsrtp::err_status_ok;
}

void srtp_context_reset(srtp_context* ctx)
{
    checkContextMarkers(ctx);
    platform_spin_lock(&ctx->lock);
    ctx->num_policies = 0;
    ctx->wildcard = false;
    platform_spin_unlock(&ctx->lock);
}

rtp_packet* srtp_process(srtp_context* ctx, rtp_packet* pkt)
{
    if (!ctx || !pkt) {
        return nullptr;
    }
    checkContextMarkers(ctx);
    // The policy count is read under the lock: configure may run on another thread.
    platform_spin_lock(&ctx->lock);
    if (ctx->num_policies == 0 || (pkt->flags & RTP_PACKET_SRTP_DONE)) {
        platform_spin_unlock(&ctx->lock);
        pkt->flags |= RTP_PACKET_SRTP_DONE;
        return rtp_packet_reference(pkt);
    }
    if (!ctx->session) {
        platform_spin_unlock(&ctx->lock);
        return nullptr;
    }
    rtp_packet* copy = rtp_packet_create_copy(ctx->rtp, pkt, "srtp");
    bool ok = false;
    if (ctx->send) {
        if (copy->length < 0 || copy->capacity < copy->length + SRTP_MIN_ROOM_BEHIND) {
            printf("srtp %s encrypt fail bad length %d/%d\n", ctx->name, copy->length,
                   copy->capacity);
        } else if (!copy->data) {
            printf("srtp %s encrypt null data\n", ctx->name);
        } else {
            int length = copy->length;
            int err = zvsrtp::srtp_protect_with_trailing_bytes(ctx->session, copy->data, &length,
                                                               pkt->trailing_clear_bytes);
            ctx->protect_operations += 1;
            if (err != 0) {
                printf("srtp %s encryption failed err %d\n", ctx->name, err);
            } else {
                if (length > copy->capacity) {
                    do_zv_media_assertf_fileline(0, __FILE__, __LINE__,
                                                 "srtp_encrypt %s: length error %d %d\n", ctx->name,
                                                 length, copy->capacity);
                }
                copy->length = length;
                ok = true;
            }
        }
    } else {
        int length = copy->length;
        int err = zvsrtp::srtp_unprotect_with_trailing_bytes(ctx->session, copy->data, &length,
                                                             pkt->trailing_clear_bytes);
        ctx->last_unprotect_error = err;
        if (err != 0) {
            ctx->successive_failures += 1;
            if (ctx->successive_failures % SRTP_FAILURE_LINE_EVERY == 1) {
                printf("srtp %s decryption failed err %d successive=%d (SEQ %x last %x total %d)\n",
                       ctx->name, err, ctx->successive_failures, pkt->sequence_number,
                       ctx->last_sequence_number, ctx->protect_operations);
            }
        } else {
            if (ctx->successive_failures > SRTP_NOW_OK_AFTER) {
                printf("srtp %s decryption now ok (seq=%x, were %d failures)\n", ctx->name,
                       pkt->sequence_number, ctx->successive_failures);
            }
            ctx->successive_failures = 0;
            copy->length = length;
            ok = true;
        }
    }
    ctx->last_sequence_number = pkt->sequence_number;
    platform_spin_unlock(&ctx->lock);
    if (!ok) {
        rtp_packet_destroy(copy);
        return nullptr;
    }
    copy->flags |= RTP_PACKET_SRTP_DONE;
    return copy;
}

int srtp_get_tag_length(srtp_context* ctx)
{
    if (!ctx) {
        return 0;
    }
    platform_spin_lock(&ctx->lock);
    int length = ctx->num_policies > 0 ? 10 : 0;
    platform_spin_unlock(&ctx->lock);
    return length;
}

bool srtp_context_get_roc(srtp_context* ctx, unsigned ssrc, unsigned* value)
{
    checkContextMarkers(ctx);
    platform_spin_lock(&ctx->lock);
    bool ok = false;
    if (ctx->session) {
        uint64_t index = 0;
        ok = zvsrtp::srtp_get_packet_index(ctx->session, htonl(ssrc), &index) == 0;
        if (ok) {
            *value = static_cast<unsigned>(index);
        }
    }
    platform_spin_unlock(&ctx->lock);
    return ok;
}

bool srtp_context_set_roc(srtp_context* ctx, unsigned ssrc, unsigned value)
{
    checkContextMarkers(ctx);
    platform_spin_lock(&ctx->lock);
    bool ok = ctx->session && zvsrtp::srtp_set_packet_index(ctx->session, htonl(ssrc), value) == 0;
    platform_spin_unlock(&ctx->lock);
    return ok;
}
