// Text forms that the server's handlers share: GUIDs as the messages write them, JIDs.
#pragma once

#include "common/zv_random/zv_guid.h"

#include <string>

namespace ZvTestServer {

// A GUID in the text form of the messages (and of pubsub node names).
std::string guidText(const ZvGuid& guid);

// "name@domain/resource" or "name@domain": "name@domain".
std::string bareJid(const std::string& jid);

// The text with its ASCII letters in lower case.
std::string lowerCase(std::string text);

} // namespace ZvTestServer
