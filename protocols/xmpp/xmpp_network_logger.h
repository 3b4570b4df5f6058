// The wire log of an XMPP connection: every byte read and written and the stack's protocol
// notes. Set on a connection with CommonInterface::setNetworkLogger; called from the receive
// thread, the IQ clean-up thread and the DNS resolver's thread, so an implementation must
// accept calls from several threads.
#pragma once

namespace Xmpp {

class NetworkLogger
{
public:
    virtual ~NetworkLogger() = default;
    // One protocol note, with the house formatter's conversions.
    virtual void logMessage(const char* format, ...) = 0;
    // length is what the parser gets (or what was queued), wireLength what went over the
    // socket; they differ when compression is on.
    virtual void dataRx(const char* data, unsigned long length, unsigned long wireLength) = 0;
    virtual void dataTx(const char* data, unsigned long length, unsigned long wireLength) = 0;
};

} // namespace Xmpp
