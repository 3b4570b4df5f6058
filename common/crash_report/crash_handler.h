// The process's crash handler: when the program crashes it leaves, in the crash folder
// (crash_files.h), a crash log with the debug trace rings and the media log, the extra files of
// the debug callback, and a dump file of the crashing thread. A later run uploads them
// (crash_report_master_sender.h).
//
// 1. enable_crash_handler(true) first thing at start-up: names this run's crash log (after the
//    start time) and arms the handler. The log file is created by the first line written into
//    it, so a run without a dump leaves none. A second call (the media engine's start-up)
//    re-arms the handler; the log's name stays.
// 2. crash_handler_set_debug_callback(fn, arg): fn(arg) writes the extra crash-time files
//    (use get_file_name and CrashReport::CrashTextWriter); called at every dump.
// 3. At a crash, on the crashing thread: the rings, the media log and the debug callback go
//    into the crash files, then the dump file is written and named "_coredump.dmp", and the
//    crash then takes its normal course.
// 4. crash_handler_create_dump() writes a dump now; crash_handler_dump(label) writes the rings
//    and the media log into the crash log without a dump. Each of the two ring and media-log
//    dumps runs once per process.
#pragma once

#include "common/crash_report/crash_files.h"

void enable_crash_handler(bool unused);
void crash_handler_set_debug_callback(void (*callback)(void*), void* argument);
// Does nothing: the crash folder is always the one of get_dump_path.
void crash_handler_set_path(const char* unused1, const char* unused2);
// True when the dump file was written.
bool crash_handler_create_dump();
void crash_handler_dump(const char* label);
