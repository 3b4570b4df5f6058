// The publish-subscribe host of a conference's nodes, as the server names it in list items, with
// the fall-back host for items that name none.
//
// How to use: copyPubsubServerAddress(item's server, buffer, size) wherever an entry hands out
// the host of its conference's nodes.
#pragma once

namespace ClientCore {
namespace ZvControl {

// The host used when a list item does not name its publish-subscribe server.
extern const char* const DEFAULT_PUBSUB_HOST;

// Copies server into buffer (bounded, always terminated); when server is empty, prints
// "Unknown pubsub server; falling back to <host>" and copies DEFAULT_PUBSUB_HOST instead.
void copyPubsubServerAddress(const char* server, char* buffer, unsigned long size);

} // namespace ZvControl
} // namespace ClientCore
