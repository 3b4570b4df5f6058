#include "media/media_common/encryption/srtp_transform.h"

#include "media/media_common/encryption/srtp_crypto.h"

#include <openssl/crypto.h>

#include <cstring>
#include <new>

namespace zvsrtp {

namespace {

const int RTP_HEADER_OCTETS = 12;
const int RTCP_HEADER_OCTETS = 8;
const int SRTCP_INDEX_OCTETS = 4;
const uint32_t SRTCP_E_BIT = 0x80000000u;
const uint32_t SRTCP_INDEX_MASK = 0x7FFFFFFFu;
const int SEQ_NUM_MEDIAN = 1 << 15;
const int SEQ_NUM_MAX = 1 << 16;
const int REPLAY_WINDOW = 128;

typedef unsigned __int128 window_bits;

} // namespace

// Keys of one policy; a wildcard template shares its keys with every stream cloned from it.
struct session_keys
{
    srtp_aes_cm* rtp_cipher;
    srtp_hmac* rtp_auth;
    uint8_t rtp_salt[SRTP_SALT_BYTES];
    srtp_aes_cm* rtcp_cipher;
    srtp_hmac* rtcp_auth;
    uint8_t rtcp_salt[SRTP_SALT_BYTES];
    int rtp_tag_len;
    int rtcp_tag_len;
    sec_serv_t rtp_services;
    sec_serv_t rtcp_services;
};

struct srtp_stream_ctx_t
{
    uint32_t ssrc; // network order
    session_keys* keys;
    bool owns_keys;
    // RTP: the highest packet index accepted or sent; bit k of the window is index - k.
    uint64_t rtp_index;
    window_bits rtp_window;
    // SRTCP: bit k of the window is index window_start + k; window_start is also the last index
    // sent.
    uint32_t rtcp_window_start;
    window_bits rtcp_window;
    srtp_stream_ctx_t* next;
};

struct srtp_ctx_t
{
    srtp_stream_ctx_t* stream_list;
    srtp_stream_ctx_t* stream_template;
};

namespace {

inline uint16_t be16(const uint8_t* p)
{
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

inline uint32_t be32(const uint8_t* p)
{
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

inline void putBe32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

inline uint32_t rawSsrc(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

void freeKeys(session_keys* keys)
{
    if (!keys) {
        return;
    }
    srtp_aes_cm_destroy(keys->rtp_cipher);
    srtp_hmac_destroy(keys->rtp_auth);
    srtp_aes_cm_destroy(keys->rtcp_cipher);
    srtp_hmac_destroy(keys->rtcp_auth);
    OPENSSL_cleanse(keys, sizeof(*keys));
    delete keys;
}

bool validPolicy(const crypto_policy_t& p)
{
    bool cipher_ok =
        (p.cipher_type == AES_ICM && (p.cipher_key_len == 30 || p.cipher_key_len == 46)) ||
        (p.cipher_type == NULL_CIPHER);
    bool auth_ok = (p.auth_type == HMAC_SHA1 && p.auth_key_len == SRTP_HMAC_SHA1_BYTES &&
                    p.auth_tag_len > 0 && p.auth_tag_len <= SRTP_HMAC_SHA1_BYTES) ||
                   (p.auth_type == NULL_AUTH && p.auth_tag_len == 0);
    return cipher_ok && auth_ok;
}

// Derives one direction's keys (RFC 3711 section 4.3) from the master key and salt.
bool deriveKeys(const crypto_policy_t& policy, const uint8_t* master_key, int master_key_bytes,
                const uint8_t* master_salt, int label_base, srtp_aes_cm** cipher, srtp_hmac** auth,
                uint8_t* salt)
{
    uint8_t key[SRTP_MAX_CIPHER_KEY_BYTES];
    uint8_t auth_key[SRTP_HMAC_SHA1_BYTES];
    bool ok = true;
    if (policy.cipher_type == AES_ICM) {
        int key_bytes = policy.cipher_key_len - SRTP_SALT_BYTES;
        ok = srtp_kdf(master_key, master_key_bytes, master_salt, label_base, key, key_bytes) &&
             srtp_kdf(master_key, master_key_bytes, master_salt, label_base + 2, salt,
                      SRTP_SALT_BYTES) &&
             (*cipher = srtp_aes_cm_create(key, key_bytes)) != nullptr;
    }
    if (ok && policy.auth_type == HMAC_SHA1) {
        ok = srtp_kdf(master_key, master_key_bytes, master_salt, label_base + 1, auth_key,
                      SRTP_HMAC_SHA1_BYTES) &&
             (*auth = srtp_hmac_create(auth_key, SRTP_HMAC_SHA1_BYTES)) != nullptr;
    }
    OPENSSL_cleanse(key, sizeof(key));
    OPENSSL_cleanse(auth_key, sizeof(auth_key));
    return ok;
}

session_keys* makeKeys(const srtp_policy_t* policy)
{
    if (!policy->key || !validPolicy(policy->rtp) || !validPolicy(policy->rtcp)) {
        return nullptr;
    }
    // The derivation cipher is AES-256 when either side uses a 32-byte key.
    int kdf_len = 30;
    if (policy->rtp.cipher_key_len > kdf_len || policy->rtcp.cipher_key_len > kdf_len) {
        kdf_len = 46;
    }
    int master_key_bytes = kdf_len - SRTP_SALT_BYTES;
    const uint8_t* master_key = policy->key;
    const uint8_t* master_salt = policy->key + master_key_bytes;
    session_keys* keys = new (std::nothrow) session_keys();
    if (!keys) {
        return nullptr;
    }
    keys->rtp_tag_len = policy->rtp.auth_tag_len;
    keys->rtcp_tag_len = policy->rtcp.auth_tag_len;
    keys->rtp_services = policy->rtp.sec_serv;
    keys->rtcp_services = policy->rtcp.sec_serv;
    if (!deriveKeys(policy->rtp, master_key, master_key_bytes, master_salt,
                    SRTP_LABEL_RTP_ENCRYPTION, &keys->rtp_cipher, &keys->rtp_auth,
                    keys->rtp_salt) ||
        !deriveKeys(policy->rtcp, master_key, master_key_bytes, master_salt,
                    SRTP_LABEL_RTCP_ENCRYPTION, &keys->rtcp_cipher, &keys->rtcp_auth,
                    keys->rtcp_salt)) {
        freeKeys(keys);
        return nullptr;
    }
    return keys;
}

srtp_stream_ctx_t* newStream(session_keys* keys, bool owns, uint32_t ssrc)
{
    srtp_stream_ctx_t* stream = new (std::nothrow) srtp_stream_ctx_t();
    if (stream) {
        stream->ssrc = ssrc;
        stream->keys = keys;
        stream->owns_keys = owns;
    }
    return stream;
}

void freeStream(srtp_stream_ctx_t* stream)
{
    if (stream->owns_keys) {
        freeKeys(stream->keys);
    }
    delete stream;
}

// A stream of the SSRC cloned from the template: shared keys, fresh replay state.
srtp_stream_ctx_t* cloneTemplate(srtp_t session, uint32_t ssrc)
{
    srtp_stream_ctx_t* stream = newStream(session->stream_template->keys, false, ssrc);
    if (stream) {
        stream->next = session->stream_list;
        session->stream_list = stream;
    }
    return stream;
}

// The packet index of sequence number s closest to the stream's highest index (RFC 3711
// section 3.3.1 and appendix A). While the index is still in its first half-cycle the rollover
// counter is taken as 0, so a first packet above 32768 is not guessed into roc -1.
int32_t estimateIndex(uint64_t local, uint64_t* guess, uint16_t s)
{
    if (local <= static_cast<uint64_t>(SEQ_NUM_MEDIAN)) {
        *guess = s;
        return static_cast<int32_t>(s) - static_cast<int32_t>(local);
    }
    uint32_t local_roc = static_cast<uint32_t>(local >> 16);
    int local_seq = static_cast<uint16_t>(local);
    uint32_t guess_roc;
    int32_t difference;
    if (local_seq < SEQ_NUM_MEDIAN) {
        if (s - local_seq > SEQ_NUM_MEDIAN) {
            guess_roc = local_roc - 1;
            difference = s - local_seq - SEQ_NUM_MAX;
        } else {
            guess_roc = local_roc;
            difference = s - local_seq;
        }
    } else {
        if (local_seq - SEQ_NUM_MEDIAN > s) {
            guess_roc = local_roc + 1;
            difference = s - local_seq + SEQ_NUM_MAX;
        } else {
            guess_roc = local_roc;
            difference = s - local_seq;
        }
    }
    *guess = (static_cast<uint64_t>(guess_roc) << 16) | s;
    return difference;
}

err_status_t replayCheck(const srtp_stream_ctx_t* stream, int32_t delta)
{
    if (delta > 0) {
        return err_status_ok;
    }
    if (-delta >= REPLAY_WINDOW) {
        return err_status_replay_old;
    }
    if ((stream->rtp_window >> -delta) & 1) {
        return err_status_replay_fail;
    }
    return err_status_ok;
}

void replayAdd(srtp_stream_ctx_t* stream, int32_t delta)
{
    if (delta > 0) {
        stream->rtp_index = (stream->rtp_index + static_cast<uint64_t>(delta)) & 0xFFFFFFFFFFFFull;
        stream->rtp_window = delta >= REPLAY_WINDOW ? 0 : stream->rtp_window << delta;
        stream->rtp_window |= 1;
    } else {
        stream->rtp_window |= static_cast<window_bits>(1) << -delta;
    }
}

err_status_t rtcpReplayCheck(const srtp_stream_ctx_t* stream, uint32_t index)
{
    if (index >= stream->rtcp_window_start + REPLAY_WINDOW) {
        return err_status_ok;
    }
    if (index < stream->rtcp_window_start) {
        return err_status_replay_old;
    }
    if ((stream->rtcp_window >> (index - stream->rtcp_window_start)) & 1) {
        return err_status_replay_fail;
    }
    return err_status_ok;
}

void rtcpReplayAdd(srtp_stream_ctx_t* stream, uint32_t index)
{
    uint32_t delta = index - stream->rtcp_window_start;
    if (delta < static_cast<uint32_t>(REPLAY_WINDOW)) {
        stream->rtcp_window |= static_cast<window_bits>(1) << delta;
        return;
    }
    delta -= REPLAY_WINDOW - 1;
    stream->rtcp_window =
        delta >= static_cast<uint32_t>(REPLAY_WINDOW) ? 0 : stream->rtcp_window >> delta;
    stream->rtcp_window |= static_cast<window_bits>(1) << (REPLAY_WINDOW - 1);
    stream->rtcp_window_start += delta;
}

// The counter block of RFC 3711 section 4.1.1: salt XOR SSRC << 64 XOR index << 16.
void makeIv(uint8_t iv[16], const uint8_t salt[SRTP_SALT_BYTES], const uint8_t* ssrc,
            uint64_t index)
{
    std::memcpy(iv, salt, SRTP_SALT_BYTES);
    iv[14] = 0;
    iv[15] = 0;
    for (int i = 0; i < 4; ++i) {
        iv[4 + i] ^= ssrc[i];
    }
    for (int i = 0; i < 6; ++i) {
        iv[8 + i] ^= static_cast<uint8_t>(index >> (40 - 8 * i));
    }
}

// The RTP header length including CSRCs and extension, or -1 when it does not fit.
int rtpHeaderLength(const uint8_t* p, int length)
{
    if (length < RTP_HEADER_OCTETS) {
        return -1;
    }
    int header = RTP_HEADER_OCTETS + 4 * (p[0] & 0x0F);
    if (p[0] & 0x10) {
        if (length < header + 4) {
            return -1;
        }
        header += 4 + 4 * be16(p + header + 2);
    }
    return length < header ? -1 : header;
}

srtp_stream_ctx_t* findStream(srtp_t session, uint32_t ssrc)
{
    for (srtp_stream_ctx_t* s = session->stream_list; s; s = s->next) {
        if (s->ssrc == ssrc) {
            return s;
        }
    }
    return nullptr;
}

// The part of the payload that is encrypted: everything but a clear trailer shorter than it.
int encryptedLength(int payload, unsigned trailing)
{
    return static_cast<unsigned>(payload) > trailing ? payload - static_cast<int>(trailing)
                                                     : payload;
}

// The RTP authentication tag over the packet's first `length` bytes and the rollover counter.
bool rtpTag(const session_keys* keys, const uint8_t* p, int length, uint64_t index,
            uint8_t tag[SRTP_HMAC_SHA1_BYTES])
{
    uint8_t roc[4];
    putBe32(roc, static_cast<uint32_t>(index >> 16));
    return srtp_hmac_compute(keys->rtp_auth, p, length, roc, 4, tag);
}

// Applies the RTP keystream to `count` payload bytes (encrypting and decrypting are the same).
bool rtpCipher(const session_keys* keys, uint8_t* p, int header, int count, uint64_t index)
{
    uint8_t iv[16];
    makeIv(iv, keys->rtp_salt, p + 8, index);
    return srtp_aes_cm_apply(keys->rtp_cipher, iv, p + header, count);
}

err_status_t protectRtp(srtp_t session, uint8_t* p, int* length, unsigned trailing)
{
    if (!session || !p || !length) {
        return err_status_bad_param;
    }
    int header = rtpHeaderLength(p, *length);
    if (header < 0) {
        return err_status_bad_param;
    }
    uint32_t ssrc = rawSsrc(p + 8);
    srtp_stream_ctx_t* stream = findStream(session, ssrc);
    if (!stream) {
        if (!session->stream_template) {
            return err_status_no_ctx;
        }
        stream = cloneTemplate(session, ssrc);
        if (!stream) {
            return err_status_alloc_fail;
        }
    }
    uint64_t index;
    int32_t delta = estimateIndex(stream->rtp_index, &index, be16(p + 2));
    err_status_t status = replayCheck(stream, delta);
    if (status != err_status_ok) {
        return status;
    }
    replayAdd(stream, delta);
    session_keys* keys = stream->keys;
    if ((keys->rtp_services & sec_serv_conf) && keys->rtp_cipher) {
        if (!rtpCipher(keys, p, header, encryptedLength(*length - header, trailing), index)) {
            return err_status_cipher_fail;
        }
    }
    if ((keys->rtp_services & sec_serv_auth) && keys->rtp_auth) {
        uint8_t tag[SRTP_HMAC_SHA1_BYTES];
        if (!rtpTag(keys, p, *length, index, tag)) {
            return err_status_auth_fail;
        }
        std::memcpy(p + *length, tag, keys->rtp_tag_len);
        *length += keys->rtp_tag_len;
    }
    return err_status_ok;
}

err_status_t unprotectRtp(srtp_t session, uint8_t* p, int* length, unsigned trailing)
{
    if (!session || !p || !length) {
        return err_status_bad_param;
    }
    int header = rtpHeaderLength(p, *length);
    if (header < 0) {
        return err_status_bad_param;
    }
    uint32_t ssrc = rawSsrc(p + 8);
    srtp_stream_ctx_t* stream = findStream(session, ssrc);
    if (!stream) {
        stream = session->stream_template;
        if (!stream) {
            return err_status_no_ctx;
        }
    }
    uint64_t index;
    int32_t delta = estimateIndex(stream->rtp_index, &index, be16(p + 2));
    err_status_t status = replayCheck(stream, delta);
    if (status != err_status_ok) {
        return status;
    }
    session_keys* keys = stream->keys;
    int tag_len = (keys->rtp_services & sec_serv_auth) && keys->rtp_auth ? keys->rtp_tag_len : 0;
    if (header > *length - tag_len) {
        return err_status_fail;
    }
    int body = *length - tag_len;
    if (tag_len > 0) {
        uint8_t tag[SRTP_HMAC_SHA1_BYTES];
        if (!rtpTag(keys, p, body, index, tag)) {
            return err_status_auth_fail;
        }
        if (CRYPTO_memcmp(tag, p + body, tag_len) != 0) {
            return err_status_auth_fail;
        }
    }
    if ((keys->rtp_services & sec_serv_conf) && keys->rtp_cipher) {
        if (!rtpCipher(keys, p, header, encryptedLength(body - header, trailing), index)) {
            return err_status_cipher_fail;
        }
    }
    if (stream == session->stream_template) {
        stream = cloneTemplate(session, ssrc);
        if (!stream) {
            return err_status_alloc_fail;
        }
    }
    replayAdd(stream, delta);
    *length = body;
    return err_status_ok;
}

int withStream(srtp_t session, uint32_t ssrc, srtp_stream_ctx_t** stream)
{
    *stream = session ? findStream(session, ssrc) : nullptr;
    return *stream ? 0 : 1;
}

} // namespace

err_status_t srtp_init()
{
    return err_status_ok;
}

err_status_t crypto_policy_set_from_profile_for_rtp(crypto_policy_t* policy, srtp_profile_t profile)
{
    switch (profile) {
    case srtp_profile_aes128_cm_sha1_80:
        *policy = {AES_ICM, 30, HMAC_SHA1, 20, 10, sec_serv_conf_and_auth};
        return err_status_ok;
    case srtp_profile_aes128_cm_sha1_32:
        *policy = {AES_ICM, 30, HMAC_SHA1, 20, 4, sec_serv_conf_and_auth};
        return err_status_ok;
    case srtp_profile_aes256_cm_sha1_80:
        *policy = {AES_ICM, 46, HMAC_SHA1, 20, 10, sec_serv_conf_and_auth};
        return err_status_ok;
    case srtp_profile_aes256_cm_sha1_32:
        *policy = {AES_ICM, 46, HMAC_SHA1, 20, 4, sec_serv_conf_and_auth};
        return err_status_ok;
    case srtp_profile_null_sha1_80:
        *policy = {NULL_CIPHER, 30, HMAC_SHA1, 20, 10, sec_serv_auth};
        return err_status_ok;
    default:
        return err_status_bad_param;
    }
}

err_status_t crypto_policy_set_from_profile_for_rtcp(crypto_policy_t* policy,
                                                     srtp_profile_t profile)
{
    switch (profile) {
    case srtp_profile_aes128_cm_sha1_32:
        return crypto_policy_set_from_profile_for_rtp(policy, srtp_profile_aes128_cm_sha1_80);
    case srtp_profile_aes256_cm_sha1_32:
        return crypto_policy_set_from_profile_for_rtp(policy, srtp_profile_aes256_cm_sha1_80);
    default:
        return crypto_policy_set_from_profile_for_rtp(policy, profile);
    }
}

err_status_t srtp_create(srtp_t* session, const srtp_policy_t* policy)
{
    if (!session) {
        return err_status_bad_param;
    }
    *session = nullptr;
    srtp_ctx_t* ctx = new (std::nothrow) srtp_ctx_t();
    if (!ctx) {
        return err_status_alloc_fail;
    }
    for (const srtp_policy_t* p = policy; p; p = p->next) {
        bool wildcard = p->ssrc.type == ssrc_any_inbound || p->ssrc.type == ssrc_any_outbound;
        if ((!wildcard && p->ssrc.type != ssrc_specific) || (wildcard && ctx->stream_template)) {
            srtp_dealloc(ctx);
            return err_status_bad_param;
        }
        session_keys* keys = makeKeys(p);
        if (!keys) {
            srtp_dealloc(ctx);
            return err_status_bad_param;
        }
        uint32_t ssrc = 0;
        if (!wildcard) {
            uint8_t wire[4];
            putBe32(wire, p->ssrc.value);
            ssrc = rawSsrc(wire);
        }
        srtp_stream_ctx_t* stream = newStream(keys, true, ssrc);
        if (!stream) {
            freeKeys(keys);
            srtp_dealloc(ctx);
            return err_status_alloc_fail;
        }
        if (wildcard) {
            ctx->stream_template = stream;
        } else {
            stream->next = ctx->stream_list;
            ctx->stream_list = stream;
        }
    }
    *session = ctx;
    return err_status_ok;
}

err_status_t srtp_dealloc(srtp_t session)
{
    if (!session) {
        return err_status_ok;
    }
    srtp_stream_ctx_t* stream = session->stream_list;
    while (stream) {
        srtp_stream_ctx_t* next = stream->next;
        freeStream(stream);
        stream = next;
    }
    if (session->stream_template) {
        freeStream(session->stream_template);
    }
    delete session;
    return err_status_ok;
}

err_status_t srtp_protect(srtp_t session, void* header, int* length)
{
    return protectRtp(session, static_cast<uint8_t*>(header), length, 0);
}

err_status_t srtp_unprotect(srtp_t session, void* header, int* length)
{
    return unprotectRtp(session, static_cast<uint8_t*>(header), length, 0);
}

err_status_t srtp_protect_with_trailing_bytes(srtp_t session, void* header, int* length,
                                              unsigned trailing)
{
    return protectRtp(session, static_cast<uint8_t*>(header), length, trailing);
}

err_status_t srtp_unprotect_with_trailing_bytes(srtp_t session, void* header, int* length,
                                                unsigned trailing)
{
    return unprotectRtp(session, static_cast<uint8_t*>(header), length, trailing);
}

err_status_t srtp_protect_rtcp(srtp_t session, void* header, int* length)
{
    uint8_t* p = static_cast<uint8_t*>(header);
    if (!session || !p || !length || *length < RTCP_HEADER_OCTETS) {
        return err_status_bad_param;
    }
    uint32_t ssrc = rawSsrc(p + 4);
    srtp_stream_ctx_t* stream = findStream(session, ssrc);
    if (!stream) {
        if (!session->stream_template) {
            return err_status_no_ctx;
        }
        stream = cloneTemplate(session, ssrc);
        if (!stream) {
            return err_status_alloc_fail;
        }
    }
    if (stream->rtcp_window_start >= SRTCP_INDEX_MASK) {
        return err_status_key_expired;
    }
    uint32_t index = ++stream->rtcp_window_start;
    session_keys* keys = stream->keys;
    bool encrypt = (keys->rtcp_services & sec_serv_conf) && keys->rtcp_cipher;
    if (encrypt) {
        uint8_t iv[16];
        makeIv(iv, keys->rtcp_salt, p + 4, index);
        if (!srtp_aes_cm_apply(keys->rtcp_cipher, iv, p + RTCP_HEADER_OCTETS,
                               *length - RTCP_HEADER_OCTETS)) {
            return err_status_cipher_fail;
        }
    }
    putBe32(p + *length, encrypt ? (index | SRTCP_E_BIT) : index);
    *length += SRTCP_INDEX_OCTETS;
    if ((keys->rtcp_services & sec_serv_auth) && keys->rtcp_auth) {
        uint8_t tag[SRTP_HMAC_SHA1_BYTES];
        if (!srtp_hmac_compute(keys->rtcp_auth, p, *length, nullptr, 0, tag)) {
            return err_status_auth_fail;
        }
        std::memcpy(p + *length, tag, keys->rtcp_tag_len);
        *length += keys->rtcp_tag_len;
    }
    return err_status_ok;
}

err_status_t srtp_unprotect_rtcp(srtp_t session, void* header, int* length)
{
    uint8_t* p = static_cast<uint8_t*>(header);
    if (!session || !p || !length || *length < RTCP_HEADER_OCTETS) {
        return err_status_bad_param;
    }
    uint32_t ssrc = rawSsrc(p + 4);
    srtp_stream_ctx_t* stream = findStream(session, ssrc);
    if (!stream) {
        stream = session->stream_template;
        if (!stream) {
            return err_status_no_ctx;
        }
    }
    session_keys* keys = stream->keys;
    int tag_len = (keys->rtcp_services & sec_serv_auth) && keys->rtcp_auth ? keys->rtcp_tag_len : 0;
    if (*length < RTCP_HEADER_OCTETS + SRTCP_INDEX_OCTETS + tag_len) {
        return err_status_bad_param;
    }
    int body = *length - tag_len;
    uint32_t trailer = be32(p + body - SRTCP_INDEX_OCTETS);
    uint32_t index = trailer & SRTCP_INDEX_MASK;
    err_status_t status = rtcpReplayCheck(stream, index);
    if (status != err_status_ok) {
        return status;
    }
    if (tag_len > 0) {
        uint8_t tag[SRTP_HMAC_SHA1_BYTES];
        if (!srtp_hmac_compute(keys->rtcp_auth, p, body, nullptr, 0, tag) ||
            CRYPTO_memcmp(tag, p + body, tag_len) != 0) {
            return err_status_auth_fail;
        }
    }
    if ((trailer & SRTCP_E_BIT) && keys->rtcp_cipher) {
        uint8_t iv[16];
        makeIv(iv, keys->rtcp_salt, p + 4, index);
        if (!srtp_aes_cm_apply(keys->rtcp_cipher, iv, p + RTCP_HEADER_OCTETS,
                               body - SRTCP_INDEX_OCTETS - RTCP_HEADER_OCTETS)) {
            return err_status_cipher_fail;
        }
    }
    if (stream == session->stream_template) {
        stream = cloneTemplate(session, ssrc);
        if (!stream) {
            return err_status_alloc_fail;
        }
    }
    rtcpReplayAdd(stream, index);
    *length = body - SRTCP_INDEX_OCTETS;
    return err_status_ok;
}

srtp_stream_ctx_t* srtp_get_stream(srtp_t session, uint32_t ssrc)
{
    return session ? findStream(session, ssrc) : nullptr;
}

int srtp_set_ROC(srtp_t session, uint32_t ssrc, uint32_t roc)
{
    srtp_stream_ctx_t* stream;
    if (withStream(session, ssrc, &stream)) {
        return 1;
    }
    if (roc < static_cast<uint32_t>(stream->rtp_index >> 16)) {
        return err_status_replay_old;
    }
    stream->rtp_index = (stream->rtp_index & 0xFFFF) | (static_cast<uint64_t>(roc) << 16);
    stream->rtp_window = 0;
    return 0;
}

int srtp_get_ROC(srtp_t session, uint32_t ssrc, uint32_t* roc)
{
    srtp_stream_ctx_t* stream;
    if (withStream(session, ssrc, &stream)) {
        return 1;
    }
    *roc = static_cast<uint32_t>(stream->rtp_index >> 16);
    return 0;
}

int srtp_set_packet_index(srtp_t session, uint32_t ssrc, uint64_t index)
{
    srtp_stream_ctx_t* stream;
    if (withStream(session, ssrc, &stream)) {
        return 1;
    }
    stream->rtp_index = index & 0xFFFFFFFFFFFFull;
    stream->rtp_window = 0;
    return 0;
}

int srtp_get_packet_index(srtp_t session, uint32_t ssrc, uint64_t* index)
{
    srtp_stream_ctx_t* stream;
    if (withStream(session, ssrc, &stream)) {
        return 1;
    }
    *index = stream->rtp_index;
    return 0;
}

} // namespace zvsrtp
