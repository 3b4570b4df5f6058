// The client core's one XMPP client: createClient(handler) makes it with the client core's
// allocator (made on first use and kept for the life of the process) and an IQ request pool of
// 3000 slots. Null when the client cannot be made.
#pragma once

namespace Xmpp {
class ClientInterface;
class CommonEventHandler;
} // namespace Xmpp

namespace ClientCore {
namespace Xmpp {

::Xmpp::ClientInterface* createClient(::Xmpp::CommonEventHandler* handler);

} // namespace Xmpp
} // namespace ClientCore
