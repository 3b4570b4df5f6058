// The media side of a test mix hall: it answers the client's session offers (media and mediav2
// namespaces) with a result and then pushes a sessionAnswer that describes its own leg, a media
// peer (tools/media_peer) in reflect mode (or sink mode, scripted): the peer's ICE credentials and host candidates, its
// SHA-256 fingerprint, setup "active" or "passive" as scripted, the offer's codecs with their
// payload types and RTCP multiplexing. An offer without description ends the leg. Session
// status and DTMF requests are answered and recorded (the server's requests()).
//
// How to use:
// 1. MixHallMedia media(&server, "mix1.localhost", "127.0.0.1"); before server.start():
//    server.addServer(jid, media.behaviour(ServerBehaviour::mixhall())).
// 2. setScript(...) refuses offers, keeps silent or picks the DTLS role; leg(guid) is the peer
//    of a call once its offer was answered; pushMediaFailure pushes sessionMediaFailure.
// The peers live until the leg ends or the object goes.
#pragma once

#include "tools/media_peer/media_peer.h"
#include "tools/test_server/test_conferencing_server.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace ZvTestServer {

struct MixHallMediaScript
{
    Reply m_offerReply;                                 // how offers are answered
    bool m_pushAnswer = true;                           // push sessionAnswer after a result
    MediaPeer::SETUP m_setup = MediaPeer::SETUP_ACTIVE; // the leg's DTLS role
    // What a new leg does with the media: reflect it, or (sink) hand it unprotected to a local
    // UDP port, where a test or a dissector reads it.
    MediaPeer::MODE m_mode = MediaPeer::MODE_REFLECT;
    uint16_t m_sinkRtpPort = 0;
};

class MixHallMedia
{
public:
    MixHallMedia(TestConferencingServer* server, const std::string& jid,
                 const std::string& localAddress);
    ~MixHallMedia();

    // The behaviour with this hall's media handlers added.
    ServerBehaviour behaviour(ServerBehaviour base);
    void setScript(const MixHallMediaScript& script);

    // The leg of a call (its resource GUID text), null when none. A new offer with the same ICE
    // credentials keeps the leg; other credentials (an ICE restart) give the call a new one.
    std::shared_ptr<MediaPeer::Peer> leg(const std::string& callGuid);
    size_t legCount() const;
    // The last error of an offer the hall could not use ("" when none).
    std::string lastError() const;
    // Pushes sessionMediaFailure for the call to the client.
    bool pushMediaFailure(const std::string& client, const std::string& callGuid);

private:
    void offerReceived(RequestContext& context);
    bool makeAnswer(const XmlElement& offer, const std::string& ns, std::string* answer,
                    std::string* callGuid, bool* ends);

    TestConferencingServer* m_server;
    std::string m_jid;
    std::string m_localAddress;
    mutable std::mutex m_mutex;
    MixHallMediaScript m_script;
    struct Leg
    {
        std::shared_ptr<MediaPeer::Peer> m_peer;
        std::string m_offerUfrag; // the offer's ICE credentials the leg was made for
        std::string m_offerPassword;
    };
    std::map<std::string, Leg> m_legs;
    std::string m_lastError;
};

} // namespace ZvTestServer
