// Where crash files live and what they are called.
//
// Crash files go to a private folder of the user's caches folder ($XDG_CACHE_HOME, else
// ~/.cache, then "orvik-crash/"), made with mode 0700 and refused when it is not a folder of
// the user's own. Every file is named "orvik_" YYYYMMDD "_" HHMMSS (UTC) and a suffix:
//   "_log.txt"       the crash log, named when the handler is armed (the run's start time)
//   "_a_xml.txt"     who crashed: user, version and system (the crash time)
//   "_a_xmpp.txt"    a copy of the XMPP wire log
//   "_a_xmpp2.txt"   the XMPP client's state
//   "_coredump.dmp"  the dump file
// A dump whose renaming failed keeps the name the dump writer gave it: 36 characters of
// hexadecimal digits and hyphens followed by ".dmp".
//
// 1. get_dump_path gives the folder (with a trailing "/"), making it when needed.
// 2. get_file_name gives a full path for a suffix at the current time.
// 3. crash_file_open_new creates one such file for writing, never following a link and never
//    reusing a file that is already there.
// 4. crash_file_kind tells the collector which of this program's files a name is.
#pragma once

#include <cstdio>

#define CRASH_FILE_PREFIX "orvik_"
#define CRASH_FILE_SUFFIX_LOG "_log.txt"
#define CRASH_FILE_SUFFIX_XML "_a_xml.txt"
#define CRASH_FILE_SUFFIX_XMPP "_a_xmpp.txt"
#define CRASH_FILE_SUFFIX_XMPP2 "_a_xmpp2.txt"
#define CRASH_FILE_SUFFIX_DUMP "_coredump.dmp"

enum CrashFileKind {
    CRASH_FILE_KIND_OTHER,
    CRASH_FILE_KIND_LOG,
    CRASH_FILE_KIND_XMPP,
    CRASH_FILE_KIND_XMPP2,
    CRASH_FILE_KIND_XML,
    CRASH_FILE_KIND_DUMP,
};

// Writes the crash folder's path with a trailing "/" into out (always terminated). False, with
// out empty, when the folder cannot be made private to the user or the path does not fit.
bool get_dump_path(char* out, int size);

// The full path of the crash file with the given suffix, named after the current UTC time.
// False (out empty) when the folder is not available or the name does not fit.
bool get_file_name(char* out, int size, const char* suffix);

// Creates the named file with mode 0600 for writing ("w"); null when it already exists, is a
// link or cannot be made. The caller closes it.
FILE* crash_file_open_new(const char* path);

// The kind of a file name without folder: one of this program's crash file names, or other.
CrashFileKind crash_file_kind(const char* name);
