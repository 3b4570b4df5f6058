// The crash-report upload address: asked of the server each time the session comes up, until the
// server names one; then the crash reports left in the dump folder are sent there.
#pragma once

namespace PcClient {
namespace Models {

// UI thread, once the XMPP session is up: sends the question unless a crash server is known.
void askForCrashServer();

} // namespace Models
} // namespace PcClient
