// The publish-subscribe host that the lists fall back to when the server named none for an
// object: the service "pubsub." followed by the domain of the user's account, where XMPP
// deployments conventionally host their publish-subscribe service (XEP-0060).
#pragma once

namespace Xmpp {
class CommonInterface;
}

namespace ClientCore {
namespace ZvControl {

// Writes the host (terminated, cut to size) into out and returns its length; 0 with an empty
// text while the client has no account JID.
unsigned long defaultPubSubHost(const Xmpp::CommonInterface* client, char* out, unsigned long size);

} // namespace ZvControl
} // namespace ClientCore
