// The script of an mf_peer run: what the peer's media framework instance is told, where its
// packets go and what it waits for, one step per line (a message step spans several lines).
//
// 1. mf_peer_parse_script(text, variables, &script, &error): every "$NAME" or "${NAME}" is
//    replaced by the variable's value first ("$$" is a plain '$'); an unknown variable, an
//    unknown step or a malformed one refuses the whole script with the line's number.
// 2. The runner (mf_peer.h) carries the steps out in order.
//
// Steps ('#' starts a comment line; blank lines are ignored):
//   set NAME VALUE               defines a variable for the lines that follow
//   listen rtp PORT OBJECT       datagrams to 127.0.0.1:PORT go to OBJECT as RTP (mf_data)
//   listen control PORT OBJECT   media-control and picture-refresh datagrams to 127.0.0.1:PORT
//                                become "zv_media_control" and "control\niframe" messages to
//                                OBJECT (the encoder the far decoder talks to)
//   send rtp PORT [OBJECT]       RTP of OBJECT (of every object when absent) goes to
//                                127.0.0.1:PORT
//   send control PORT            media-control data and "Fir" pleas go to 127.0.0.1:PORT
//   message OBJECT [HEX]         the control text on the following lines up to "end" goes to
//                                OBJECT (0: the instance itself); HEX is the data block
//   debug TEXT                   the global message "debug TEXT"
//   sleep MS
//   wait_for MS KIND COUNT TEXT  waits until COUNT status texts of KIND (info, error, plea,
//                                report, trace, register) containing TEXT have arrived since the
//                                start; "\n" in TEXT stands for a line break. Failing ends the run.
//   wait_input MS TEXT           once the script's objects exist and have carried out the
//                                messages sent to them (a minute at most), prints "peer waiting
//                                TEXT" and waits until a line TEXT arrives on standard input (how
//                                a test starts several peers together); failing ends the run
//   exit [CODE]                  ends the run (the end of the script is "exit 0")
#pragma once

#include "media/media_framework/media_framework.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

enum mf_peer_step_kind_t {
    MF_PEER_STEP_LISTEN_RTP,
    MF_PEER_STEP_LISTEN_CONTROL,
    MF_PEER_STEP_SEND_RTP,
    MF_PEER_STEP_SEND_CONTROL,
    MF_PEER_STEP_MESSAGE,
    MF_PEER_STEP_SLEEP,
    MF_PEER_STEP_WAIT_FOR,
    MF_PEER_STEP_WAIT_INPUT,
    MF_PEER_STEP_EXIT
};

struct mf_peer_step
{
    mf_peer_step_kind_t kind;
    unsigned line;    // of the script, from 1
    uint64_t object;  // listen, send rtp (with any_object false), message
    bool any_object;  // send rtp without an object
    uint16_t port;    // listen, send
    std::string text; // message: the control text; wait_for, wait_input: the text looked for
    std::vector<uint8_t> data; // message: the data block (may be empty: none)
    bool has_data;
    unsigned milliseconds; // sleep, wait_for, wait_input
    mf_status_t status_kind;
    unsigned count;
    int exit_code;
};

struct mf_peer_script
{
    std::vector<mf_peer_step> steps;
};

bool mf_peer_parse_script(const std::string& text,
                          const std::map<std::string, std::string>& variables,
                          mf_peer_script* script, std::string* error);

// The status kind named by a word of the output and the wait_for step ("report"), and back.
bool mf_peer_status_kind_from_word(const std::string& word, mf_status_t* kind);
const char* mf_peer_status_kind_word(mf_status_t kind);
