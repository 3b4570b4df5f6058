// Text output that is safe inside a signal handler: no heap, no locks, no stdio.
// The crash dump writer builds every line of a dump file with it.
//
// 1. DumpFileWriter w; dump_file_writer_open(&w, fd) with a file opened for writing;
// 2. dump_file_writer_text / _decimal / _hex / _copy_file append to a small buffer that is
//    written out whenever it fills;
// 3. dump_file_writer_flush writes what is left; the caller closes the file.
#pragma once

#include <cstdint>

struct DumpFileWriter
{
    int fd;
    unsigned used;
    bool failed; // a write to the file failed; later output is dropped
    char buffer[512];
};

void dump_file_writer_open(DumpFileWriter* writer, int fd);
void dump_file_writer_text(DumpFileWriter* writer, const char* text);
void dump_file_writer_decimal(DumpFileWriter* writer, int64_t value);
// Upper-case hexadecimal, at least `digits` digits (zero-padded), with a "0x" prefix.
void dump_file_writer_hex(DumpFileWriter* writer, uint64_t value, unsigned digits);
// Appends the whole content of the named file (for example /proc/self/maps).
bool dump_file_writer_copy_file(DumpFileWriter* writer, const char* path);
// False when any write failed.
bool dump_file_writer_flush(DumpFileWriter* writer);
