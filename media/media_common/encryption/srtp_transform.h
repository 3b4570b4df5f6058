// Our SRTP and SRTCP transform (RFC 3711), shaped like the classic SRTP library interface so
// that the SRTP wrapper (zv_srtp) reads like its callers expect, and kept in namespace zvsrtp so
// that its names never meet the system SRTP library's C symbols (which the tests link as an
// oracle).
//
// What it does: AES-128 and AES-256 counter mode (RFC 6188) or no cipher, HMAC-SHA1 tags of 80
// or 32 bits, key derivation at rate 0, rollover-counter estimation, a 128-packet replay window,
// wildcard-SSRC policies cloned into one stream per SSRC, SRTCP with the E flag and a 31-bit
// index. Beyond the classic calls: a stream's packet index can be read and set (clearing its
// replay window), and protect/unprotect can leave a clear trailer at the end of the payload.
//
// 1. srtp_init() once (idempotent).
// 2. Fill srtp_policy_t records (crypto_policy_set_from_profile_for_rtp/_rtcp, ssrc, key = master
//    key followed by master salt), chain them with next, srtp_create(&session, first).
// 3. srtp_protect / srtp_unprotect (and the _rtcp and _with_trailing_bytes forms) in place: the
//    buffer must have room for the tag (and the SRTCP trailer) behind the packet.
// 4. srtp_dealloc(session).
// A session is not thread-safe: its owner serialises the calls.
#pragma once

#include <cstdint>

namespace zvsrtp {

enum err_status_t {
    err_status_ok = 0,
    err_status_fail = 1,
    err_status_bad_param = 2,
    err_status_alloc_fail = 3,
    err_status_dealloc_fail = 4,
    err_status_init_fail = 5,
    err_status_terminus = 6,
    err_status_auth_fail = 7,
    err_status_cipher_fail = 8,
    err_status_replay_fail = 9,
    err_status_replay_old = 10,
    err_status_algo_fail = 11,
    err_status_no_such_op = 12,
    err_status_no_ctx = 13,
    err_status_cant_check = 14,
    err_status_key_expired = 15
};

enum cipher_type_id_t { NULL_CIPHER = 0, AES_ICM = 1 };
enum auth_type_id_t { NULL_AUTH = 0, HMAC_SHA1 = 3 };

enum sec_serv_t {
    sec_serv_none = 0,
    sec_serv_conf = 1,
    sec_serv_auth = 2,
    sec_serv_conf_and_auth = 3
};

struct crypto_policy_t
{
    cipher_type_id_t cipher_type;
    int cipher_key_len; // master key plus salt, bytes
    auth_type_id_t auth_type;
    int auth_key_len;
    int auth_tag_len;
    sec_serv_t sec_serv;
};

enum ssrc_type_t {
    ssrc_undefined = 0,
    ssrc_specific = 1,
    ssrc_any_inbound = 2,
    ssrc_any_outbound = 3
};

struct ssrc_t
{
    ssrc_type_t type;
    uint32_t value; // host order
};

struct srtp_policy_t
{
    ssrc_t ssrc;
    crypto_policy_t rtp;
    crypto_policy_t rtcp;
    const unsigned char* key; // master key followed by the 14-byte master salt
    srtp_policy_t* next;
};

enum srtp_profile_t {
    srtp_profile_reserved = 0,
    srtp_profile_aes128_cm_sha1_80 = 1,
    srtp_profile_aes128_cm_sha1_32 = 2,
    srtp_profile_aes256_cm_sha1_80 = 3,
    srtp_profile_aes256_cm_sha1_32 = 4,
    srtp_profile_null_sha1_80 = 5,
    srtp_profile_null_sha1_32 = 6
};

struct srtp_stream_ctx_t;
struct srtp_ctx_t;
typedef srtp_ctx_t* srtp_t;

static const int SRTP_MAX_TRAILER_LEN = 4 + 10; // SRTCP index word and the longest tag

err_status_t srtp_init();
// Profiles 0 and 6 and unknown values: err_status_bad_param, policy untouched.
err_status_t crypto_policy_set_from_profile_for_rtp(crypto_policy_t* policy,
                                                    srtp_profile_t profile);
// The SRTCP side of a profile: the _32 profiles keep an 80-bit tag for SRTCP.
err_status_t crypto_policy_set_from_profile_for_rtcp(crypto_policy_t* policy,
                                                     srtp_profile_t profile);

// One stream per specific policy, at most one wildcard template; nothing is made on failure.
err_status_t srtp_create(srtp_t* session, const srtp_policy_t* policy);
err_status_t srtp_dealloc(srtp_t session);

// *length: the packet's length in, the protected (unprotected) length out.
err_status_t srtp_protect(srtp_t session, void* header, int* length);
err_status_t srtp_unprotect(srtp_t session, void* header, int* length);
// The last `trailing` payload bytes stay clear (not encrypted, still authenticated) when
// trailing is smaller than the payload; otherwise the whole payload is processed.
err_status_t srtp_protect_with_trailing_bytes(srtp_t session, void* header, int* length,
                                              unsigned trailing);
err_status_t srtp_unprotect_with_trailing_bytes(srtp_t session, void* header, int* length,
                                                unsigned trailing);
err_status_t srtp_protect_rtcp(srtp_t session, void* header, int* length);
err_status_t srtp_unprotect_rtcp(srtp_t session, void* header, int* length);

// SSRCs in network byte order. Results: 0 ok, 1 when no stream has the SSRC; set_ROC refuses a
// rollover counter below the current one with err_status_replay_old.
srtp_stream_ctx_t* srtp_get_stream(srtp_t session, uint32_t ssrc);
int srtp_set_ROC(srtp_t session, uint32_t ssrc, uint32_t roc);
int srtp_get_ROC(srtp_t session, uint32_t ssrc, uint32_t* roc);
int srtp_set_packet_index(srtp_t session, uint32_t ssrc, uint64_t index);
int srtp_get_packet_index(srtp_t session, uint32_t ssrc, uint64_t* index);

} // namespace zvsrtp
