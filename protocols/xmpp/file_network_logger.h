// Xmpp::FileNetworkLogger: the wire log of an XMPP connection in a file. Every protocol note and
// every piece of data read or sent becomes one entry with a millisecond time stamp
// (zv_timer_now), flushed at once; credentials are taken out first (wire_log_scrubber.h), so
// the log never shows a password, key or token.
//
// How to use:
// 1. FILE* log = FileNetworkLogger::openLogFile(path): the file is made readable by its owner
//    only (mode 0600).
// 2. FileNetworkLogger logger(&log); connection->setNetworkLogger(&logger). The logger keeps
//    the address of the caller's FILE*: the owner may close the file and set it to null (then
//    nothing is written) or replace it, without telling the logger.
// 3. Clear the connection's logger before the logger goes.
// Called from the receive thread, the IQ clean-up thread and the DNS resolver's thread; each
// entry is written under the FILE's own lock, so entries never interleave.
#pragma once

#include "protocols/xmpp/wire_log_scrubber.h"
#include "protocols/xmpp/xmpp_network_logger.h"

#include <cstdio>
#include <mutex>

namespace Xmpp {

class FileNetworkLogger : public NetworkLogger
{
public:
    explicit FileNetworkLogger(FILE** target);

    // Opens path for appending; a new file is created with mode 0600 and an existing regular
    // file is set to 0600. A symbolic link is refused. Null when it cannot be opened.
    static FILE* openLogFile(const char* path);

    void logMessage(const char* format, ...) override;
    void dataRx(const char* data, unsigned long length, unsigned long wireLength) override;
    void dataTx(const char* data, unsigned long length, unsigned long wireLength) override;

private:
    struct Direction
    {
        std::mutex mutex;
        WireLogScrubber scrubber;
    };
    void writeData(Direction* direction, const char* data, unsigned long length,
                   unsigned long wireLength, bool received);

    FILE** m_target;
    Direction m_rx;
    Direction m_tx;
};

} // namespace Xmpp
