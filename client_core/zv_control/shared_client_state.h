// The call state shared between every client the same user has signed in: which of the user's
// endpoints is the active one (with its mute state), the active call, one participation per
// call any of the user's clients takes part in, and when the user last read each meetroom and
// conference message board. Each lives on a personal node of the user's own account; this
// client publishes its part and follows what any of the user's clients (this one included)
// publishes there.
//
// How to use (the client-core models do this):
// 1. state = createClientState(client, handler): registers the four receivers, advertises
//    "<node>+notify" for each and makes the four senders.
// 2. Publish with setActiveCall, setActiveEndpoint, add/update/removeCallParticipation and the
//    start/meetroom/conference/endMessageBoardHistory sequence. The caches change only when the
//    server echoes the item back.
// 3. Read the caches with lookupCall, lookupEndpoint, enumerateCallParticipations and
//    getMessageBoardHistory; the handler hears of every change on the XMPP receive thread.
// 4. delete state before the connection goes.
#pragma once

#include "common/zv_random/zv_guid.h"
#include "protocols/zv_media_messages/media_stream_layout.h"

#include <string>

namespace Xmpp {
class CommonInterface;
}

namespace ClientCore {
namespace Xmpp {

struct ActiveEndpointState
{
    ZvGuid activeGuid; // null: no endpoint is active
    std::string setBy; // full JID of the publishing client
    bool audioMuted;
    bool videoMuted;
};

struct ActiveCallState
{
    ZvGuid guid;
};

struct ParticipationState
{
    std::string jid;
    bool phone;
    ZvGuid conference;
    bool mainAudio;
    bool mainVideo;
    ZvMessages::Layout layout;
    bool viewingPresentation;
    bool presenting;
};

// The item under which this client published one participation.
struct CallParticipationRegistration
{
    char itemId[17];
};

class ParticipationEnumerator
{
public:
    virtual ~ParticipationEnumerator() = default;
    virtual void participation(const ParticipationState* state) = 0;
};

// Implemented by the models; every call comes on the XMPP receive thread. All but the two
// message-board calls come with the client state's lock held: they must not call back into it.
class ClientStateEventHandler
{
public:
    virtual ~ClientStateEventHandler() = default;
    virtual void activeEndpointChanged(const ActiveEndpointState* state) = 0;
    virtual void activeCallRemoved(const ActiveCallState* state, const char* setBy) = 0;
    virtual void activeCallAdded(const ActiveCallState* state, const char* setBy) = 0;
    virtual void activeCallModified(const ActiveCallState* state, const char* setBy) = 0;
    virtual void callParticipationRemoved(const ParticipationState* state) = 0;
    virtual void callParticipationAdded(const ParticipationState* state) = 0;
    virtual void callParticipationModified(const ParticipationState* state) = 0;
    virtual void meetroomMessageBoardRead(const ZvGuid* guid, long timestamp) = 0;
    virtual void conferenceMessageBoardRead(const ZvGuid* guid, long timestamp) = 0;
};

class ClientStateInterface
{
public:
    // Removes the registrations (without unsubscribing) and providers, destroys the senders.
    virtual ~ClientStateInterface() = default;
    // Forgets every cache (no events): the models call it on sign-out.
    virtual void clearCache() = 0;
    // While suspended no "+notify" is advertised (effective with the next presence).
    virtual void suspend(bool suspended) = 0;
    // Publishes the active call (null: none); the models hear of it from the echo, or at once
    // when a call is cleared without a session to publish it on.
    virtual void setActiveCall(const ZvGuid* guid) = 0;
    // True when guid is not null and is the active call last received.
    virtual bool lookupCall(ActiveCallState* state, std::string* setBy, const ZvGuid* guid) = 0;
    virtual void setActiveEndpoint(const ZvGuid* guid, bool audioMuted, bool videoMuted) = 0;
    // True when guid is not null and is the active endpoint last received; either flag may be
    // NULL.
    virtual bool lookupEndpoint(const ZvGuid* guid, bool* audioMuted, bool* videoMuted) = 0;
    // NULL when the item could not be written.
    virtual CallParticipationRegistration*
    addCallParticipation(const ParticipationState* state) = 0;
    virtual void updateCallParticipation(CallParticipationRegistration* registration,
                                         const ParticipationState* state) = 0;
    // Retracts the item and deletes the registration.
    virtual void removeCallParticipation(CallParticipationRegistration* registration) = 0;
    // The number of participations received for the conference; enumerator may be NULL.
    virtual unsigned enumerateCallParticipations(ParticipationEnumerator* enumerator,
                                                 const ZvGuid* conference) = 0;
    virtual bool startMessageBoardHistory() = 0;
    virtual void meetroomMessageBoardHistory(const ZvGuid* guid, long timestamp) = 0;
    virtual void conferenceMessageBoardHistory(const ZvGuid* guid, long timestamp) = 0;
    virtual void endMessageBoardHistory() = 0;
    // 0 when no timestamp was received for the board.
    virtual long getMessageBoardHistory(const ZvGuid* guid) = 0;
    virtual bool hasMessageBoardHistory() = 0;
    virtual ::Xmpp::CommonInterface* getClient() = 0;
    virtual bool isSuspended() = 0;
};

ClientStateInterface* createClientState(::Xmpp::CommonInterface* client,
                                        ClientStateEventHandler* handler);

} // namespace Xmpp
} // namespace ClientCore
