// The RTCP sessions' shared logger (private): set by Rtcp::enableLogging, silent when none.
#pragma once

namespace Rtcp {

void rtcpLogWarning(const char* format, ...) __attribute__((format(printf, 1, 2)));
void rtcpLogError(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Logs the line and a hex dump of the bytes.
void rtcpLogDump(const char* format, const unsigned char* bytes, unsigned long length);

} // namespace Rtcp
