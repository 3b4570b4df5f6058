// Ordering and publisher checks shared by the control client's lists: GUID-keyed maps are ordered
// by the 16 bytes of the GUID, compared byte by byte, and items of the user's own personal nodes
// are taken only from the user's own account.
#pragma once

#include "common/zv_random/zv_guid.h"

#include <cstring>

namespace Xmpp {
class CommonInterface;
}

namespace ClientCore {
namespace ZvControl {

struct GuidLess
{
    bool operator()(const ZvGuid& a, const ZvGuid& b) const
    {
        return std::memcmp(a.bytes, b.bytes, sizeof(a.bytes)) < 0;
    }
};

// True when from (counted, not terminated) is the client's own bare JID, compared ignoring ASCII
// case with equal length, or empty (a stanza without "from" comes from the user's own account,
// RFC 6120 section 8.1.2.1).
bool isOwnAccount(::Xmpp::CommonInterface* client, const char* from, unsigned long fromLength);

} // namespace ZvControl
} // namespace ClientCore
