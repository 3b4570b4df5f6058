// Signing the desktop's models in to a test conferencing server, for the UI tests that talk
// to prosody: once per test program, on the main thread, after uitest::initDesktop().
#pragma once

#include "common/zv_random/zv_guid.h"

class QWidget;
namespace PcClient::Models {
class Call;
}

namespace uitest {

// Signs in as user@localhost with password "pw" at 127.0.0.1:port (accepting the test CA's
// certificate) and waits until the connection is up and the management server is known.
// False when that did not happen in time.
bool signIn(unsigned short port);

// Deletes the window (after the deletions it has posted) and signs out, waiting up to 2 s for
// the connection to close. The window may be null.
void signOut(QWidget* window);

// The signed-in models' call of a conference instance, or null.
PcClient::Models::Call* findCall(const ZvGuid& instance);

} // namespace uitest
