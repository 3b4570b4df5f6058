// The SRTP profile names of the coding objects' "srtp_configure" messages.
#pragma once

#include "media/media_common/encryption/zv_srtp.h"

#include <cstdint>

// The profile names in word order (parameter "profile", MF_FORM_WORD with these 7 words).
extern const char* const zv_srtp_profile_words[7];

// The parsed word (0 not given, 1 "SRTP_NONE", 2..7 the six profiles, 8 another word) as a
// profile: not given, "SRTP_NONE" and unknown words give none.
zv_srtp_profile zv_srtp_profile_from_message(uint8_t word);
