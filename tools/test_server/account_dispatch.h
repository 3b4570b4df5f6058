// Request handlers kept apart for each account of the server: a request runs the handler of the
// account that sent it.
#pragma once

#include "tools/test_server/test_conferencing_server.h"

#include <map>
#include <string>

namespace ZvTestServer {

// "xmpp:name@domain/resource" or "name@domain": the account's name.
std::string accountOfUri(std::string uri);

// Handlers by account, then by request kind.
using AccountHandlers = std::map<std::string, std::map<std::string, RequestHandler>>;

// Installs on the behaviour, for every kind that some account handles, a handler that runs the
// sending account's own; a request from another sender, or of a kind its account does not
// handle, goes to the handler the behaviour had for that kind (item-not-found without one).
void installByAccount(ServerBehaviour& behaviour, const AccountHandlers& byAccount);

} // namespace ZvTestServer
