// RFC 2833 telephone events on the receive side: the decoder table rfc2833_audio_decoder_fns
// turns a 4-byte event payload into an rfc2833_event record, and DtmfValidation drops the
// repeated packets of one key press before the decoder node reports it. Senders repeat events
// in one of two ways, which DtmfValidation learns from the stream: the same timestamp on every
// repeat (mode 1), or a timestamp advancing with the event's duration (mode 2).
#pragma once

#include "media/audio/audio_codec/audio_codec.h"

#include <cstdint>

// The first 8 bytes are what the codec writes; the decoder node sets the timestamp.
struct rfc2833_event
{
    uint8_t valid;
    uint8_t end;
    uint8_t event;
    uint8_t volume; // 6 bits
    uint16_t duration;
    uint16_t reserved;
    uint32_t timestamp;
};

static const int RFC2833_EVENT_BYTES = 12;

// Null for a name other than "rfc2833".
void* rfc2833_decoder_create(const audio_codec_info* info);

class DtmfValidation
{
public:
    enum Mode { MODE_UNDECIDED = 0, MODE_SAME_TIMESTAMP = 1, MODE_ADVANCING_TIMESTAMP = 2 };

    // Forgets the last event; the learnt mode stays.
    void reset();
    // True when the event is a new key press (or a repeat worth reporting under the learnt
    // mode). The clocks are the RTP clock rates of the audio codec and of the event payload.
    bool passDtmfEvent(const rfc2833_event* event, uint32_t audio_clock, uint32_t event_clock);
    int mode() const { return m_mode; }

private:
    rfc2833_event m_last = {};
    bool m_haveLast = false;
    int m_mode = MODE_UNDECIDED;
};

DtmfValidation* dtmf_validation_create();
void dtmf_validation_destroy(DtmfValidation* validation);
