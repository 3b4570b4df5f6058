// The process-wide board of user-relevant media conditions ("microphone muted", "packet loss",
// "low available CPU"). Media objects post a message type with a severity for their object id;
// each message expires after the lifetime given with it. The media framework prints the board
// into its status report under "MediaDiagnostics\n", which the client core parses: keep every
// text of this module exactly as it is.
//
// 1. media_diagnostic(object id, type, severity 1..3, value, lifetime ms) from any thread posts
//    or updates the object's message of that type; severity 0 clears it.
// 2. media_diagnostic_get_messages(buffer, size, with_text) writes one line per message:
//    "<object id> <age ms> <type> <severity> <value> <text>". A message is reported once more
//    after it expired; an object leaves the board 10 s after its last live message.
// Time is the default media clock's. The board is never torn down.
#pragma once

enum media_diagnostic_message_type {
    MEDIA_DIAGNOSTIC_MESSAGE_TYPE_NONE = 0,
    MEDIA_DIAGNOSTIC_MESSAGE_TYPE_AUDIO_ECHO = 1,
    MEDIA_DIAGNOSTIC_MESSAGE_TYPE_AUDIO_LOSS = 2,
    MEDIA_DIAGNOSTIC_MESSAGE_TYPE_AUDIO_STOPPED = 3,
    MEDIA_DIAGNOSTIC_MESSAGE_TYPE_AUDIO_DEVICE_FAILED = 4,
    MEDIA_DIAGNOSTIC_MESSAGE_TYPE_NO_MICROPHONE = 10,
    MEDIA_DIAGNOSTIC_MESSAGE_TYPE_MICROPHONE_TOO_LOUD = 11,
    MEDIA_DIAGNOSTIC_MESSAGE_TYPE_MICROPHONE_MUTED = 12,
    MEDIA_DIAGNOSTIC_MESSAGE_TYPE_MICROPHONE_LOW_VOLUME = 13,
    MEDIA_DIAGNOSTIC_MESSAGE_TYPE_MICROPHONE_NOISY = 14,
    MEDIA_DIAGNOSTIC_MESSAGE_TYPE_MICROPHONE_VOLUME_CHANGED = 15,
    MEDIA_DIAGNOSTIC_MESSAGE_TYPE_MICROPHONE_INIT_FAILED = 16,
    MEDIA_DIAGNOSTIC_MESSAGE_TYPE_MICROPHONE_STOPPED = 17,
    MEDIA_DIAGNOSTIC_MESSAGE_TYPE_NO_SPEAKER = 20,
    MEDIA_DIAGNOSTIC_MESSAGE_TYPE_SPEAKER_MUTED = 21,
    MEDIA_DIAGNOSTIC_MESSAGE_TYPE_SPEAKER_LOW_VOLUME = 22,
    MEDIA_DIAGNOSTIC_MESSAGE_TYPE_SPEAKER_INIT_FAILED = 23,
    MEDIA_DIAGNOSTIC_MESSAGE_TYPE_SPEAKER_STOPPED = 24,
    MEDIA_DIAGNOSTIC_MESSAGE_TYPE_CAMERA_MUTED = 30,
    MEDIA_DIAGNOSTIC_MESSAGE_TYPE_CAMERA_LOW_FRAMERATE = 31,
    MEDIA_DIAGNOSTIC_MESSAGE_TYPE_NO_CAMERA = 32,
    MEDIA_DIAGNOSTIC_MESSAGE_TYPE_CAMERA_RUN_FAILED = 33,
    MEDIA_DIAGNOSTIC_MESSAGE_TYPE_CAMERA_STOP_FAILED = 34,
    MEDIA_DIAGNOSTIC_MESSAGE_TYPE_CAMERA_SET_FORMAT_FAILED = 35,
    MEDIA_DIAGNOSTIC_MESSAGE_TYPE_CAMERA_CREATE_FAILED = 36,
    MEDIA_DIAGNOSTIC_MESSAGE_TYPE_LOW_CPU = 40,
    MEDIA_DIAGNOSTIC_MESSAGE_TYPE_PACKET_LOSS = 50,
    MEDIA_DIAGNOSTIC_MESSAGE_TYPE_DECRYPTION_FAILURE = 52,
    MEDIA_DIAGNOSTIC_MESSAGE_TYPE_NETWORK_JITTER = 53,
    MEDIA_DIAGNOSTIC_MESSAGE_TYPE_PACKET_REORDERING = 54,
    MEDIA_DIAGNOSTIC_MESSAGE_TYPE_SHARED_WINDOW_OBSCURED = 60,
    MEDIA_DIAGNOSTIC_MESSAGE_TYPE_SCREEN_GRAB_FAILURE = 61,
    MEDIA_DIAGNOSTIC_MESSAGE_TYPE_VIDEO_LOSS = 70
};

// 0 clears; posters use 1, 2 and 3 for increasing severity.
typedef unsigned media_diagnostic_message_severity;

static const unsigned MEDIA_DIAGNOSTIC_SLOTS = 8;

void media_diagnostic(unsigned long long object_id, media_diagnostic_message_type type,
                      media_diagnostic_message_severity severity, unsigned value,
                      unsigned lifetime_ms);
// "unknown" for values without a text.
const char* media_diagnostic_message_to_string(media_diagnostic_message_type type);
// Returns the characters written (the output stops at size); "no messages\n" when nothing is
// listed but something was posted since the process started.
unsigned media_diagnostic_get_messages(char* buffer, unsigned size, bool with_text);
