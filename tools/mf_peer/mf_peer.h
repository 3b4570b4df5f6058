// mf_peer: a test program that plays one side of a call with one media framework instance.
// It builds the object graph from the control texts of a script (mf_peer_script.h), sends the
// RTP its objects produce to a peer on loopback and feeds what arrives back into its objects
// (mf_peer_link.h), and prints every status, report and other data channel on standard output
// (mf_peer_output.h), where the test that started it reads them.
//
//   mf_peer [--set NAME=VALUE]... [--workers N] [--debug-folder DIR] [--slave] SCRIPT
//
// --debug-folder names the media debug folder, where the file names of control messages (clips
// to play, recordings, RTP dumps) and the media configuration file "MfPeerconfig.txt" live.
//
// 1. mf_peer_parse_command_line fills the options; mf_peer_parse_script the script.
// 2. mf_peer_run starts the instance (mf_load, then mf_init; once per process), carries the
//    steps out and returns the exit code: the script's, 1 for a failed step, 2 for a wait_for
//    that timed out, 3 when the instance caught fire.
// The process should end with _exit after mf_peer_run: the framework's workers never stop.
#pragma once

#include "tools/mf_peer/mf_peer_script.h"

#include <map>
#include <string>

enum mf_peer_role_t {
    MF_PEER_ROLE_LOCAL, // an instance of its own in this process (mf_init)
    MF_PEER_ROLE_SLAVE  // a slave of a master over the remote link (mf_peer_slave.h)
};

struct mf_peer_options
{
    mf_peer_role_t role = MF_PEER_ROLE_LOCAL;
    std::string script_path;
    std::map<std::string, std::string> variables;
    int workers = 0; // 0: the framework's choice
    std::string debug_folder;
};

bool mf_peer_parse_command_line(int argc, const char* const* argv, mf_peer_options* options,
                                std::string* error);
int mf_peer_run(const mf_peer_options& options, const mf_peer_script& script);
// The whole program: command line, script file, run.
int mf_peer_main(int argc, const char* const* argv);
