// The request pattern shared by every operation of the control client: the operation writes its
// message into a fixed-size buffer on its stack, creates a requester (a response handler that
// hands the answer to the caller's handler and then deletes itself) and sends the message as an
// IQ to the server component that serves it.
//
// How to use (inside an operation):
// 1. char space[512]; TextBuffer<char> buffer(space, sizeof(space)); write the message.
// 2. requester = new XxxRequester(handler);
// 3. if (!sendControlRequest(client, server, ::Xmpp::IQ_TYPE_GET, buffer, requester))
//        { delete requester; return false; }
// The requester receives exactly one gotResponse() and deletes itself there.
#pragma once

#include "protocols/xmpp/xmpp_types.h"

template <typename T> class TextBuffer;

namespace Xmpp {
class CommonInterface;
class IqResponseHandler;
} // namespace Xmpp

namespace ClientCore {
namespace ZvControl {

// Set at start-up: the list objects print their whole content after each change.
extern bool consoleLogging;

// Sends the written message to server (a NUL-terminated JID) with a fresh 16-character id. A
// message that did not fit its buffer is not sent (a cut message is not well-formed XML and
// would end the XMPP stream): false, with a line naming the server. False also when the client
// could not send; the requester then belongs to the caller again.
bool sendControlRequest(::Xmpp::CommonInterface* client, const char* server, ::Xmpp::IQ_TYPE type,
                        const TextBuffer<char>& buffer, ::Xmpp::IqResponseHandler* requester);

// Whether the IQ being handled on client came from jid (compared ignoring ASCII case): the
// control client takes server requests only from the server it asked.
bool currentIqIsFrom(::Xmpp::CommonInterface* client, const char* jid);

} // namespace ZvControl
} // namespace ClientCore
