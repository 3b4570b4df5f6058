// The SRTP profile names of the coding objects' "srtp_configure" messages.
#pragma once

#include "media/media_common/rtp/zv_srtp.h"

#include <cstdint>

struct mf_data_block_t;
struct mf_global_context_t;

// The profile names in word order (parameter "profile", MF_FORM_WORD with these 7 words).
extern const char* const zv_srtp_profile_words[7];

// The parsed word (0 not given, 1 "SRTP_NONE", 2..7 the six profiles, 8 another word) as a
// profile: not given, "SRTP_NONE" and unknown words give none.
zv_srtp_profile zv_srtp_profile_from_message(uint8_t word);

// The limits of "srtp_configure" that a sender must keep: a profile comes with its key material
// in the data block and a ROC names its SSRC. False, with an error line, when the message
// breaks one; it is then not applied at all.
bool mf_coding_srtp_message_ok(mf_global_context_t* mf, uint64_t handle, const char* kind,
                               bool profile_present, bool ssrc_present, bool roc_present,
                               const mf_data_block_t* block);
