// The namespaces of publish-subscribe (XEP-0060 section 5 and its registrar entries).
#pragma once

namespace Xmpp {

extern const char PUBSUB_NAMESPACE[];       // http://jabber.org/protocol/pubsub
extern const char PUBSUB_OWNER_NAMESPACE[]; // ... #owner
extern const char PUBSUB_EVENT_NAMESPACE[]; // ... #event

} // namespace Xmpp
