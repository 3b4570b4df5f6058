// The framework's debug commands and snapshots.
//
// Debug commands: a process-wide table of up to 64 named commands, run against an instance by
// the global "debug" message or the remote debug packet (mf_debug). They show and change the
// media engine's process-wide switches, dump state and, when crash commands are enabled, end
// the process to exercise the crash handling. Output goes through the caller's print function.
//
// Snapshots: mf_do_snapshot encodes a node's next picture as JPEG for the "Snapshot" channel.
#pragma once

#include <cstdint>

struct snapshot_data;
struct videosurface;

typedef void (*mf_debug_print_fn)(uint64_t instance, const char* format, ...);
// argv[0] is the command name; true when the command was carried out.
typedef bool (*mf_debug_handler_fn)(uint64_t instance, mf_debug_print_fn print, int argc,
                                    const char** argv, void* switch_value);

static const int MF_DEBUG_MAX_COMMANDS = 64;
static const int MF_DEBUG_MAX_TOKENS = 64;
static const unsigned MF_DEBUG_HELP_SIZE = 1024;
static const unsigned MF_SNAPSHOT_BUFFER_SIZE = 393216;

extern const char* mf_debug_string;

// The "crash" command and its variants act only while this is set (off at start; set by tests
// or the media configuration key "debug_crash_commands" at instance start-up).
extern bool mf_debug_crash_commands_enabled;

// Automatic tuning of the video encoder objects' packet packing (on at start).
extern bool packet_packing_auto_tune_enabled;

// Registers the commands; called at the end of instance start-up.
void mf_register_debug_commands();
// False when the table is full; a name already registered is ignored (true).
bool mf_debug_register_command(const char* name, mf_debug_handler_fn handler, const char* help,
                               const char* extended_help, void* switch_value);
// Runs one command text against the instance.
void mf_debug(uint64_t instance, const char* command, mf_debug_print_fn print);

long mf_do_snapshot(snapshot_data* request, videosurface* picture);
