#include "clients/pc/entry/entry_point.h"

#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace PcClient {

LogSlot logSlots[LOG_SLOT_COUNT];

void clearLogSlots()
{
    for (LogSlot& slot : logSlots)
        slot = LogSlot{nullptr, nullptr};
}

namespace {

// Created or truncated, user-only, and never the target of a symbolic link someone planted.
FILE* openLogFile(const char* name)
{
    const int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return nullptr;
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return nullptr;
    }
    if (info.st_uid == geteuid())
        fchmod(fd, 0600);
    FILE* file = fdopen(fd, "w");
    if (!file)
        close(fd);
    return file;
}

} // namespace

FILE** getFileFromName(const char* suffix)
{
    if (suffix[0] == '\0')
        return &stdout;
    if (suffix[0] != '=')
        return nullptr;
    const char* name = suffix + 1;
    for (LogSlot& slot : logSlots)
        if (slot.name && strcmp(slot.name, name) == 0)
            return &slot.file;
    for (LogSlot& slot : logSlots) {
        if (!slot.file) {
            slot.name = name;
            slot.file = openLogFile(name);
            return &slot.file;
        }
    }
    return nullptr;
}

} // namespace PcClient
