// Prints a SessionDescription as SDP text (RFC 4566 line syntax with the ICE, SDES, fingerprint,
// setup, extmap, SSRC, rtcp-fb, BFCP and accept-types attributes, and this system's vendor
// attributes). The client core puts the local and remote descriptions into its debug dump this
// way; sdp_parser.h reads the same line formats back.
//
// How to use:
// 1. char text[4096]; unsigned length = Sdp::writeSdp(text, sizeof text, description);
//    a length not below the size means the text was cut.
// 2. Or, with other line ends or the reduced form, fill a SessionDescriptionWriterParams and
//    write through a TextBuffer<char>.
// Text fields that come from a peer (names, mids, labels, SSRC texts, foundations, ICE
// credentials) are written only up to their first line end, so no value can add lines.
// Crypto keys are written as SDP carries them: whoever shows the text redacts them.
// Runs on the caller's thread; the description must not change meanwhile.
#pragma once

#include "common/session_description/session_description.h"
#include "common/text_utils/text_writer.h"

#include <cstdint>

namespace Sdp {

struct SessionDescriptionWriterParams
{
    // Lines end with the four characters \r\n instead of CR LF (SDP inside other text).
    uint8_t escapeLineEnds;
    // Lower-case transports, no RTCP candidates, no key lifetimes, per-codec feedback only.
    uint8_t reducedForm;
    // Candidates without their generation.
    uint8_t omitGeneration;
    // ICE credentials that every section shares go to the session level.
    uint8_t sessionLevelIce;
    // A DTLS setup role and fingerprint that every section shares go to the session level.
    uint8_t sessionLevelDtls;
};

// Writes into a caller's array (emptied first when its size is not 0) with session-level ICE and
// DTLS on and nothing else. Returns the length of the whole text, also when the array was too
// small for it.
unsigned writeSdp(char* array, unsigned size, const SessionDescription* description);

// Appends the text to the buffer; returns the buffer's requested length (see TextBuffer<char>).
unsigned writeSdp(TextBuffer<char>* buffer, const SessionDescription* description,
                  const SessionDescriptionWriterParams& params);

} // namespace Sdp
