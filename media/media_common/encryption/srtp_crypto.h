// The two primitives under our SRTP transform, over OpenSSL's libcrypto: AES in counter mode
// (RFC 3711 section 4.1.1; AES-256 as in RFC 6188) and HMAC-SHA1 (section 4.2.1), with the key
// derivation of section 4.3 at key derivation rate 0.
//
// Keys are set once per session stream; every packet then only sets an IV or restarts the MAC.
// A context belongs to one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zvsrtp {

static const int SRTP_SALT_BYTES = 14;
static const int SRTP_HMAC_SHA1_BYTES = 20;
static const int SRTP_MAX_CIPHER_KEY_BYTES = 32;

// Labels of the session keys (RFC 3711 section 4.3.1 and 4.3.2).
enum srtp_kdf_label {
    SRTP_LABEL_RTP_ENCRYPTION = 0,
    SRTP_LABEL_RTP_AUTH = 1,
    SRTP_LABEL_RTP_SALT = 2,
    SRTP_LABEL_RTCP_ENCRYPTION = 3,
    SRTP_LABEL_RTCP_AUTH = 4,
    SRTP_LABEL_RTCP_SALT = 5
};

struct srtp_aes_cm;
struct srtp_hmac;

// key_bytes 16 or 32; null when libcrypto refuses.
srtp_aes_cm* srtp_aes_cm_create(const uint8_t* key, int key_bytes);
void srtp_aes_cm_destroy(srtp_aes_cm* cm);
// XORs the keystream that starts at the 16-byte counter block iv into data, in place.
bool srtp_aes_cm_apply(srtp_aes_cm* cm, const uint8_t iv[16], uint8_t* data, size_t length);

srtp_hmac* srtp_hmac_create(const uint8_t* key, int key_bytes);
void srtp_hmac_destroy(srtp_hmac* mac);
// HMAC-SHA1 over the two parts (the second may be empty); 20 bytes to out.
bool srtp_hmac_compute(srtp_hmac* mac, const uint8_t* part1, size_t length1, const uint8_t* part2,
                       size_t length2, uint8_t out[SRTP_HMAC_SHA1_BYTES]);

// Session key derivation with rate 0: length bytes of the keystream of AES-CM under the master
// key, started at (master salt XOR label << 48) << 16. key_bytes 16 or 32.
bool srtp_kdf(const uint8_t* master_key, int key_bytes, const uint8_t master_salt[SRTP_SALT_BYTES],
              int label, uint8_t* out, size_t length);

} // namespace zvsrtp
