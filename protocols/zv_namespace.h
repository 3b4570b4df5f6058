// The server namespace base: the one absolute URI prefix of every XML namespace of the server's
// message sets, of every publish-subscribe node path of the server, and of the client's
// entity-capabilities node. Change it here and nowhere else.
//
// How to use:
// 1. A message set's namespace is the base followed by the set's suffix; use the ready-made
//    ZV_NAMESPACE_* literals below (they are string literals, so they also concatenate).
// 2. A node path is the base followed by the node's path: ZV_SERVER_NAMESPACE_BASE
//    "/management/user_profile".
#pragma once

#define ZV_SERVER_NAMESPACE_BASE "http://orvik.net/protocol"

// The namespaces of the message sets.
#define ZV_NAMESPACE_MANAGEMENT_CLIENT ZV_SERVER_NAMESPACE_BASE "/management_client"
#define ZV_NAMESPACE_CONTROL ZV_SERVER_NAMESPACE_BASE "/control"
#define ZV_NAMESPACE_MEDIA ZV_SERVER_NAMESPACE_BASE "/media"
#define ZV_NAMESPACE_MEDIA_V2 ZV_SERVER_NAMESPACE_BASE "/mediav2"
#define ZV_NAMESPACE_MEETROOM ZV_SERVER_NAMESPACE_BASE "/meetroom"
#define ZV_NAMESPACE_TAVRIN ZV_SERVER_NAMESPACE_BASE "/tavrin"
#define ZV_NAMESPACE_CRASH_REPORT ZV_SERVER_NAMESPACE_BASE "/crash_report"
#define ZV_NAMESPACE_WHITEBOARD ZV_SERVER_NAMESPACE_BASE "/whiteboard"
#define ZV_NAMESPACE_AUTHP_CLIENT ZV_SERVER_NAMESPACE_BASE "/authpClientMessages"
