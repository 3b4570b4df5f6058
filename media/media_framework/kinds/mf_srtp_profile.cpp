#include "media/media_framework/kinds/mf_srtp_profile.h"

const char* const zv_srtp_profile_words[7] = {"SRTP_NONE",
                                              "SRTP_AES_128_CM_SHA1_80",
                                              "SRTP_AES_128_CM_SHA1_32",
                                              "SRTP_AES_256_CM_SHA1_80",
                                              "SRTP_AES_256_CM_SHA1_32",
                                              "SRTP_AES_NULL_SHA1_80",
                                              "SRTP_AES_NULL_SHA1_32"};

zv_srtp_profile zv_srtp_profile_from_message(uint8_t word)
{
    switch (word) {
    case 2:
        return ZV_SRTP_PROFILE_AES_128_CM_SHA1_80;
    case 3:
        return ZV_SRTP_PROFILE_AES_128_CM_SHA1_32;
    case 4:
        return ZV_SRTP_PROFILE_AES_256_CM_SHA1_80;
    case 5:
        return ZV_SRTP_PROFILE_AES_256_CM_SHA1_32;
    case 6:
        return ZV_SRTP_PROFILE_AES_NULL_SHA1_80;
    case 7:
        return ZV_SRTP_PROFILE_AES_NULL_SHA1_32;
    default:
        return ZV_SRTP_PROFILE_NONE;
    }
}
