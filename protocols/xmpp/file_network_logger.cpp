#include "protocols/xmpp/file_network_logger.h"

#include "common/text_utils/zv_printf.h"
#include "common/zv_timer/zv_timer.h"

#include <cstdarg>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace Xmpp {

namespace {

bool startsWith(const char* data, unsigned long length, const char* prefix)
{
    unsigned long n = std::strlen(prefix);
    return length >= n && std::memcmp(data, prefix, n) == 0;
}

} // namespace

FileNetworkLogger::FileNetworkLogger(FILE** target) : m_target(target) {}

FILE* FileNetworkLogger::openLogFile(const char* path)
{
    int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return nullptr;
    // The mode of open only applies to a new file; a log left by an older run may be wider.
    // A device or pipe named on the command line is written as it is.
    struct stat status;
    if (fstat(fd, &status) != 0 || (S_ISREG(status.st_mode) && fchmod(fd, 0600) != 0)) {
        close(fd);
        return nullptr;
    }
    FILE* file = fdopen(fd, "a");
    if (!file)
        close(fd);
    return file;
}

void FileNetworkLogger::logMessage(const char* format, ...)
{
    FILE* file = *m_target;
    if (!file)
        return;
    flockfile(file);
    zv_fprintf(file, "%L64u ", zv_timer_now());
    va_list args;
    va_start(args, format);
    zv_vfprintf(file, format, args);
    va_end(args);
    fputc('\n', file);
    fflush(file);
    funlockfile(file);
}

void FileNetworkLogger::dataRx(const char* data, unsigned long length, unsigned long wireLength)
{
    writeData(&m_rx, data, length, wireLength, true);
}

void FileNetworkLogger::dataTx(const char* data, unsigned long length, unsigned long wireLength)
{
    writeData(&m_tx, data, length, wireLength, false);
}

void FileNetworkLogger::writeData(Direction* direction, const char* data, unsigned long length,
                                  unsigned long wireLength, bool received)
{
    FILE* file = *m_target;
    if (!file)
        return;
    std::string shown;
    {
        std::lock_guard<std::mutex> lock(direction->mutex);
        // A new stream (a new connection, or the restart after TLS or sign-in) begins outside
        // any markup, whatever the last one broke off in.
        if (startsWith(data, length, "<?xml") || startsWith(data, length, "<stream:stream"))
            direction->scrubber.reset();
        direction->scrubber.scrub(data, length, &shown);
    }
    int n = static_cast<int>(shown.size());
    flockfile(file);
    if (length == wireLength)
        zv_fprintf(file,
                   received ? "%L64u XMPP socket read %d bytes:\n%*.*s\n"
                            : "%L64u XMPP socket send %d bytes:\n%*.*s\n",
                   zv_timer_now(), static_cast<int>(length), n, n, shown.data());
    else if (received)
        zv_fprintf(file, "%L64u XMPP socket read %d bytes decompressed to %d bytes:\n%*.*s\n",
                   zv_timer_now(), static_cast<int>(wireLength), static_cast<int>(length), n, n,
                   shown.data());
    else
        zv_fprintf(file, "%L64u XMPP socket send %d bytes compressed to %d bytes:\n%*.*s\n",
                   zv_timer_now(), static_cast<int>(length), static_cast<int>(wireLength), n, n,
                   shown.data());
    fflush(file);
    funlockfile(file);
}

} // namespace Xmpp
