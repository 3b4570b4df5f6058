// zv-media-peer: the media peer (media_peer.h) as a program, driven over standard input and
// output by a test that runs it as a child process (or inside a network namespace).
//
//   zv-media-peer [--mode reflect|sink|source] [--keying dtls|sdes|none]
//                 [--setup active|passive|actpass|holdconn] [--controlling] [--no-rtcp-mux]
//                 [--address A] [--profiles LIST] [--sdes-tag N]
//                 [--turn ADDRESS:PORT --turn-user U --turn-password P [--relay-only]]
//                 [--sink-address A] [--sink-port N] [--sink-rtcp-port N] [--source-port N]
//
// The conversation, one line each:
// 1. The program prints "source-port N" (source mode), then its record (media_peer_record.h)
//    ending with "end".
// 2. It reads the far end's record from stdin up to "end"; a bad line (or one longer than
//    4,096 bytes) prints "error <text>" and the record is read again from its start.
// 3. It prints "state <name>" when it connects or fails (stateName), and "pair <text>" once ICE
//    has chosen.
// 4. Then commands: "counters" prints "counters rtp=N rtcp=N unprotect-failures=N reflected=N
//    sunk=N sourced=N sent=N other=N"; "first-media" prints "first-media-ms N" (the set-up
//    time: from taking the far end's record to the first RTP packet received, one decimal) or
//    "first-media-ms none"; "state" prints the state line again; "quit" or the end of
//    stdin ends the program (exit code 0; 1 for bad arguments or a failed start).
#pragma once

#include "tools/media_peer/media_peer.h"

#include <string>

namespace MediaPeer {

// False with `error` for an unknown option or a bad value.
bool parseCommandLine(int argc, const char* const* argv, Options* options, std::string* error);

const char* const COUNTERS_FORMAT = "counters rtp=%llu rtcp=%llu unprotect-failures=%llu "
                                    "reflected=%llu sunk=%llu sourced=%llu sent=%llu other=%llu";
std::string formatCounters(const Counters& counters);
// "first-media-ms N", or "first-media-ms none" for a negative time.
std::string firstMediaLine(double ms);

// The whole program over the given streams.
int commandMain(int argc, const char* const* argv);

} // namespace MediaPeer
