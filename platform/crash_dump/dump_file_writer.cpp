#include "platform/crash_dump/dump_file_writer.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

static void write_all(DumpFileWriter* writer, const char* data, unsigned length)
{
    while (length > 0 && !writer->failed) {
        ssize_t n = write(writer->fd, data, length);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            writer->failed = true;
            return;
        }
        data += n;
        length -= static_cast<unsigned>(n);
    }
}

static void append(DumpFileWriter* writer, const char* data, unsigned length)
{
    while (length > 0) {
        if (writer->used == sizeof(writer->buffer)) {
            write_all(writer, writer->buffer, writer->used);
            writer->used = 0;
        }
        unsigned room = sizeof(writer->buffer) - writer->used;
        unsigned n = length < room ? length : room;
        for (unsigned i = 0; i < n; ++i) {
            writer->buffer[writer->used + i] = data[i];
        }
        writer->used += n;
        data += n;
        length -= n;
    }
}

void dump_file_writer_open(DumpFileWriter* writer, int fd)
{
    writer->fd = fd;
    writer->used = 0;
    writer->failed = fd < 0;
}

void dump_file_writer_text(DumpFileWriter* writer, const char* text)
{
    unsigned length = 0;
    while (text[length] != 0) {
        ++length;
    }
    append(writer, text, length);
}

void dump_file_writer_decimal(DumpFileWriter* writer, int64_t value)
{
    char digits[24];
    unsigned pos = sizeof(digits);
    // Work on the magnitude as unsigned so that the most negative value prints correctly.
    uint64_t magnitude =
        value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    do {
        digits[--pos] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) {
        digits[--pos] = '-';
    }
    append(writer, digits + pos, sizeof(digits) - pos);
}

void dump_file_writer_hex(DumpFileWriter* writer, uint64_t value, unsigned digits)
{
    char text[20];
    unsigned pos = sizeof(text);
    unsigned written = 0;
    do {
        text[--pos] = "0123456789ABCDEF"[value & 0xF];
        value >>= 4;
        ++written;
    } while ((value != 0 || written < digits) && pos > 2);
    text[--pos] = 'x';
    text[--pos] = '0';
    append(writer, text + pos, sizeof(text) - pos);
}

bool dump_file_writer_copy_file(DumpFileWriter* writer, const char* path)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    char chunk[512];
    for (;;) {
        ssize_t n = read(fd, chunk, sizeof(chunk));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        append(writer, chunk, static_cast<unsigned>(n));
    }
    close(fd);
    return true;
}

bool dump_file_writer_flush(DumpFileWriter* writer)
{
    write_all(writer, writer->buffer, writer->used);
    writer->used = 0;
    return !writer->failed;
}
