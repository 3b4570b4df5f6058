// What an mf_peer prints on standard output, one event a line, and the reader tests use on it.
//
//   status KIND OBJECT TEXT         a status text of the instance (KIND as in the script's
//                                   wait_for; OBJECT decimal; TEXT escaped: "\n", "\\", "\r")
//   data OBJECT LENGTH HEX CHANNEL  bytes of a data channel other than RTP and media control
//                                   (HEX: at most the first 2048 bytes, "-" for none; CHANNEL
//                                   escaped, the rest of the line)
//   peer TEXT                       the program's own notes: "ready", "reached", "timeout",
//                                   "summary rtp_sent N ...", "error ..."
#pragma once

#include "media/media_framework/media_framework.h"

#include <cstdint>
#include <string>
#include <vector>

static const unsigned MF_PEER_DATA_HEX_BYTES = 2048;

enum mf_peer_event_kind_t { MF_PEER_EVENT_STATUS, MF_PEER_EVENT_DATA, MF_PEER_EVENT_PEER };

struct mf_peer_event
{
    mf_peer_event_kind_t kind;
    mf_status_t status_kind;
    uint64_t object;
    std::string text; // status: the text; data: the channel; peer: the note
    unsigned length;  // data
    std::vector<uint8_t> bytes;
};

std::string mf_peer_escape(const char* text, size_t length);
std::string mf_peer_format_status(mf_status_t kind, uint64_t object, const char* text);
std::string mf_peer_format_data(uint64_t object, const char* channel, const uint8_t* data,
                                unsigned length);

// False for a line that is none of the three forms.
bool mf_peer_parse_output_line(const std::string& line, mf_peer_event* event);
// Every event of a whole output (lines that are not events are skipped).
std::vector<mf_peer_event> mf_peer_read_output(const std::string& output);
// The value of "Key value" in a status text ("" when absent), e.g. "FramesSent".
std::string mf_peer_report_value(const std::string& text, const std::string& key);
