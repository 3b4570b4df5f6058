// The maps of the media sessions: sessions under mediaSessionsMutex, their changes objects and
// the pending set under changesMutex. A key is the call GUID followed by the XMPP client's
// address, compared byte by byte: the same call on two connections has two sessions.
#pragma once

#include "common/zv_environment/zv_mutex.h"
#include "common/zv_random/zv_guid.h"

#include <cstring>
#include <map>
#include <set>

namespace Xmpp {
class CommonInterface;
}

namespace ClientCore {
namespace ZvControl {

class MediaSession;
class MediaSessionChanges;

struct SessionKey
{
    unsigned char m_bytes[16 + sizeof(void*)];
    bool operator<(const SessionKey& other) const
    {
        return memcmp(m_bytes, other.m_bytes, sizeof(m_bytes)) < 0;
    }
};

extern ZvMutex* mediaSessionsMutex;

// Holds mediaSessionsMutex for one operation the models call.
class SessionsLock
{
public:
    SessionsLock() { zv_mutex_lock(mediaSessionsMutex, __FILE__, __LINE__); }
    ~SessionsLock() { zv_mutex_unlock(mediaSessionsMutex, __FILE__, __LINE__); }
    SessionsLock(const SessionsLock&) = delete;
    SessionsLock& operator=(const SessionsLock&) = delete;
};

SessionKey makeSessionKey(const ZvGuid* callGuid, ::Xmpp::CommonInterface* client);
std::map<SessionKey, MediaSession*>& mediaSessions();
std::map<SessionKey, MediaSessionChanges*>& mediaSessionChanges();
std::set<MediaSessionChanges*>& pendingChanges();
// The second flag of mediaSessionsInit: the client renders received video itself.
bool clientRendersVideoFlag();
// The first flag: selected streams ask for media information.
bool mediaInfoFlag();
class DisplayManager;
DisplayManager* displayManagerHook();

} // namespace ZvControl
} // namespace ClientCore
