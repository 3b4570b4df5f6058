#include "media/media_common/encryption/srtp_crypto.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstring>
#include <new>

namespace zvsrtp {

struct srtp_aes_cm
{
    EVP_CIPHER_CTX* ctx;
};

struct srtp_hmac
{
    EVP_MAC_CTX* ctx;
};

namespace {

// Fetched once: an implicit fetch on every key set would search the providers again.
const EVP_CIPHER* aesCtr(int key_bytes)
{
    static const EVP_CIPHER* aes128 = EVP_CIPHER_fetch(nullptr, "AES-128-CTR", nullptr);
    static const EVP_CIPHER* aes256 = EVP_CIPHER_fetch(nullptr, "AES-256-CTR", nullptr);
    return key_bytes == 32 ? aes256 : key_bytes == 16 ? aes128 : nullptr;
}

EVP_MAC* hmacAlgorithm()
{
    static EVP_MAC* hmac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    return hmac;
}

} // namespace

srtp_aes_cm* srtp_aes_cm_create(const uint8_t* key, int key_bytes)
{
    const EVP_CIPHER* cipher = aesCtr(key_bytes);
    if (!cipher) {
        return nullptr;
    }
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    if (!ctx || EVP_EncryptInit_ex(ctx, cipher, nullptr, key, nullptr) != 1) {
        EVP_CIPHER_CTX_free(ctx);
        return nullptr;
    }
    return new (std::nothrow) srtp_aes_cm{ctx};
}

void srtp_aes_cm_destroy(srtp_aes_cm* cm)
{
    if (cm) {
        EVP_CIPHER_CTX_free(cm->ctx);
        delete cm;
    }
}

bool srtp_aes_cm_apply(srtp_aes_cm* cm, const uint8_t iv[16], uint8_t* data, size_t length)
{
    if (EVP_EncryptInit_ex(cm->ctx, nullptr, nullptr, nullptr, iv) != 1) {
        return false;
    }
    int out = 0;
    return length == 0 ||
           EVP_EncryptUpdate(cm->ctx, data, &out, data, static_cast<int>(length)) == 1;
}

srtp_hmac* srtp_hmac_create(const uint8_t* key, int key_bytes)
{
    EVP_MAC* algorithm = hmacAlgorithm();
    if (!algorithm) {
        return nullptr;
    }
    EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(algorithm);
    char digest[] = "SHA1";
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                           OSSL_PARAM_construct_end()};
    if (!ctx || EVP_MAC_init(ctx, key, static_cast<size_t>(key_bytes), params) != 1) {
        EVP_MAC_CTX_free(ctx);
        return nullptr;
    }
    return new (std::nothrow) srtp_hmac{ctx};
}

void srtp_hmac_destroy(srtp_hmac* mac)
{
    if (mac) {
        EVP_MAC_CTX_free(mac->ctx);
        delete mac;
    }
}

bool srtp_hmac_compute(srtp_hmac* mac, const uint8_t* part1, size_t length1, const uint8_t* part2,
                       size_t length2, uint8_t out[SRTP_HMAC_SHA1_BYTES])
{
    // A null key restarts the MAC with the key already set.
    size_t written = 0;
    return EVP_MAC_init(mac->ctx, nullptr, 0, nullptr) == 1 &&
           EVP_MAC_update(mac->ctx, part1, length1) == 1 &&
           (length2 == 0 || EVP_MAC_update(mac->ctx, part2, length2) == 1) &&
           EVP_MAC_final(mac->ctx, out, &written, SRTP_HMAC_SHA1_BYTES) == 1 &&
           written == SRTP_HMAC_SHA1_BYTES;
}

bool srtp_kdf(const uint8_t* master_key, int key_bytes, const uint8_t master_salt[SRTP_SALT_BYTES],
              int label, uint8_t* out, size_t length)
{
    srtp_aes_cm* cm = srtp_aes_cm_create(master_key, key_bytes);
    if (!cm) {
        return false;
    }
    // key_id = label || r (48 zero bits at rate 0) is XORed into the low 56 bits of the salt.
    uint8_t iv[16] = {0};
    std::memcpy(iv, master_salt, SRTP_SALT_BYTES);
    iv[7] ^= static_cast<uint8_t>(label);
    std::memset(out, 0, length);
    bool ok = srtp_aes_cm_apply(cm, iv, out, length);
    srtp_aes_cm_destroy(cm);
    return ok;
}

} // namespace zvsrtp
