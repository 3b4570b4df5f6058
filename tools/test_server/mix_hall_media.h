// The media side of a test mix hall: it answers the client's session offers (media and mediav2
// namespaces) with a result and then pushes a sessionAnswer that describes its own leg, a media
// peer (tools/media_peer) in reflect mode (or sink mode, scripted): the peer's ICE credentials and
// host candidates, its SHA-256 fingerprint, setup "active" or "passive" as scripted, the offer's
// codecs with their payload types and RTCP multiplexing. An offer without description ends the leg.
// Session status and DTMF requests are answered and recorded (the server's requests()).
//
// Streams: after a version-2 answer the hall advertises its main stream (audio, video,
// whiteboard, layouts 1 and 2; controllable and annotatable as scripted) and, while someone
// presents, an extended stream (layout 5): the script presents, or another participant of the
// conference advertises an extended stream of its own (its presentation). When a participant
// starts or stops presenting, or its leg ends while it presents, the hall advertises its streams
// again to the conference's other version-2 clients; the presentation's packets (multiplex id 3)
// reach them with the other media of the relay. The client's advertisements, selections,
// configurations and back-channel advertisements are answered as scripted (recorded in the
// server's requests()); after each advertisement the hall asks for the client's streams with the
// multiplex ids 1 (audio), 2 (main video) and 3 (extended video), one id per entry in the media
// namespace. pushBackChannelSelection asks for annotation or control on the client's streams.
//
// Relay (scripted): the legs of one conference are media peers that hand every packet they
// unprotect to the other legs of the conference, which protect it with their own keys (RTCP
// too, so receiver reports, PLI and FIR reach the sender). A resend of a reliable stream (video,
// whiteboard) keeps its retransmission count and flags on the way: each leg takes them out around
// SRTP, as the clients' receivers and senders do. Without relay a leg reflects. A
// scripted share of each leg's RTP is dropped on the way, as a lossy network would; the relay
// counts what it dropped and the picture requests and NACKs the legs sent (relayCounts). The
// client's bandwidth probes stop at its leg, which answers them (mix_hall_probes.h).
//
// A synthetic participant joins a conference on request: a media peer connected to a leg of
// the hall's own, in source mode playing ffmpeg's Opus tone and libx264 test pattern (176x144),
// or in sink mode handing what it receives to local ports. Its packets reach the other legs with
// the multiplex-id header extension (element 1: 1 for audio, 2 for video) that our receivers
// demultiplex by.
//
// How to use:
// 1. MixHallMedia media(&server, "mix1.localhost", "127.0.0.1"); before server.start():
//    server.addServer(jid, media.behaviour(ServerBehaviour::mixhall())).
// 2. setScript(...) refuses offers, keeps silent or picks the DTLS role; leg(guid) is the peer
//    of a call once its offer was answered; pushMediaFailure pushes sessionMediaFailure.
// 3. A relaying hall beside calls of several conferences needs each leg's: setConference(guid,
//    conference), or setConferenceLookup(lookup) to ask at each offer (the program asks its call
//    routing); a leg in no conference is in conference "" with every other such leg.
// The peers live until the leg ends or the object goes.
#pragma once

#include "common/network_socket/network_socket_udp_debug.h"
#include "tests/support/test_support.h"
#include "tools/media_peer/media_peer.h"
#include "tools/test_server/mix_hall_probes.h"
#include "tools/test_server/test_conferencing_server.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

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
    bool m_relay = false;        // legs relay to the other legs of their conference
    bool m_advertise = true;     // advertise the hall's streams after a version-2 answer
    bool m_controllable = false; // the main stream's flags
    bool m_annotatable = true;
    bool m_presenting = false;    // the extended stream is advertised too
    bool m_requestStreams = true; // ask for the client's streams after its advertisement
    Reply m_streamReply;          // how advertisements, selections and configurations are answered
    // Relay: the share (percent) of each leg's RTP that is dropped on its way to the others, by
    // the UDP impairment's drop rule (network_socket_udp_debug.h); RTCP always passes.
    unsigned m_lossPercent = 0;
};

// What the relay did with one leg's packets.
struct MixHallRelayCounts
{
    uint64_t m_rtp = 0;             // RTP packets the leg sent
    uint64_t m_dropped = 0;         // of those, dropped by the scripted loss
    uint64_t m_pictureRequests = 0; // PLI and FIR messages in the leg's RTCP
    uint64_t m_nacks = 0;           // generic NACK messages in the leg's RTCP
};

struct SyntheticParticipantOptions
{
    std::string m_callGuid;            // names its leg
    std::string m_conference;          // the conference it joins ("" unless set)
    bool m_source = true;              // play the tone and the pattern; false: sink
    unsigned m_audioPayloadType = 111; // the payload types the other legs negotiated
    unsigned m_videoPayloadType = 96;
    uint16_t m_sinkRtpPort = 0; // sink mode: where the plain RTP (and RTCP, +1) goes
    std::string m_logPath;      // ffmpeg's output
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
    // credentials keeps the leg (new candidates in it are added to the leg's ICE: the client made
    // its sockets again); other credentials (an ICE restart) give the call a new one.
    std::shared_ptr<MediaPeer::Peer> leg(const std::string& callGuid);
    size_t legCount() const;
    // The last error of an offer the hall could not use ("" when none).
    std::string lastError() const;
    // Pushes sessionMediaFailure for the call to the client.
    bool pushMediaFailure(const std::string& client, const std::string& callGuid);
    // The conference a call's leg belongs to (every leg is in conference "" until set).
    void setConference(const std::string& callGuid, const std::string& conference);
    // Where the hall learns each leg's conference itself, before the leg carries a packet: at
    // every offer of a call, lookup names its conference ("" when it does not know the call; the
    // leg's conference then stays as it was). It runs on the server's thread, outside the hall's
    // lock; an empty one stops the lookups.
    void setConferenceLookup(std::function<std::string(const std::string& callGuid)> lookup);
    // The GUIDs (text) of the hall's main and extended streams.
    std::string mainStream() const;
    std::string extendedStream() const;
    // Pushes the hall's stream advertisement for the call (the script's flags) to the client.
    bool pushAdvertisement(const std::string& client, const std::string& callGuid);
    // Starts a synthetic participant (its leg connects in-process); false with an error when its
    // peers or ffmpeg cannot start.
    bool addSyntheticParticipant(const SyntheticParticipantOptions& options, std::string* error);
    // Ends a synthetic participant: ffmpeg stops, its leg leaves the conference.
    void removeSyntheticParticipant(const std::string& callGuid);
    // The participant's own peer (the far end of its leg), null when none: a test sends its
    // RTCP (a PLI) through it.
    std::shared_ptr<MediaPeer::Peer> syntheticParticipant(const std::string& callGuid) const;
    // What the relay did with a call's leg's packets so far (zero counts when none).
    MixHallRelayCounts relayCounts(const std::string& callGuid) const;
    // Consent: a client's leg whose ICE failed and that heard no RTP or RTCP from its client for
    // 30 s (RFC 7675's consent time) ends, and `silent` hears its call GUID on the server's
    // thread. A client sending no media at all keeps its leg while its ICE holds. The server must
    // go before the hall (as it does in the program), since the check runs on its thread; an
    // empty `silent` stops the watch.
    void setConsentWatch(std::function<void(const std::string& callGuid)> silent);
    // Asks the client for annotation (with that multiplex id; 0: none) on one of its streams.
    bool pushBackChannelSelection(const std::string& client, const std::string& callGuid,
                                  const std::string& stream, unsigned annotationId);

private:
    void offerReceived(RequestContext& context);
    void streamRequestReceived(RequestContext& context);
    // What a client's stream advertisement says: its call (GUID text, "" when unreadable),
    // whether it offers a presentation, and the selection asking for its streams ("" when it
    // advertises none).
    struct ClientAdvertisement
    {
        std::string m_call;
        bool m_presents = false;
        std::string m_selection;
    };
    ClientAdvertisement readClientAdvertisement(const XmlElement& advertisement, bool v2) const;
    // With m_mutex held: the hall's advertisement for a call; whether someone else of its
    // conference presents.
    std::string advertisementFor(const std::string& callGuid) const;
    bool otherPresents(const std::string& callGuid) const;
    std::string conferenceOf(const std::string& callGuid) const;
    // The call's participant starts or stops presenting: the others are told.
    void setPresenting(const std::string& callGuid, bool presents);
    // With m_mutex held: the hall's advertisement goes again to every other client of the call's
    // conference (sent by sendQueuedAdvertisements, outside the lock).
    void queueAdvertisementsToOthers(const std::string& callGuid);
    void sendQueuedAdvertisements();
    // Ends the legs whose consent expired; runs again a few times a second while watching.
    void checkConsent();
    // Pings the leg's client over its session; its answer marks the leg (server's thread).
    void pingClient(const std::string& callGuid, const std::string& client);
    // With m_mutex held: the call's leg ends (its peer is kept in m_retired).
    void retireLeg(const std::string& callGuid);
    // The leg's packet: to every other leg of its conference.
    void relay(const std::string& callGuid, const uint8_t* bytes, size_t length, bool rtcp);
    bool makeAnswer(const XmlElement& offer, const std::string& ns, const std::string& client,
                    std::string* answer, std::string* callGuid, bool* ends);

    TestConferencingServer* m_server;
    std::string m_jid;
    std::string m_localAddress;
    mutable std::mutex m_mutex;
    MixHallMediaScript m_script;
    std::function<std::string(const std::string& callGuid)> m_conferenceLookup;
    struct Leg
    {
        std::shared_ptr<MediaPeer::Peer> m_peer;
        std::string m_offerUfrag; // the offer's ICE credentials the leg was made for
        std::string m_offerPassword;
        std::string m_offerCandidates; // and its candidates, as formatRecord writes them
        std::string m_client;          // the client's JID ("" for a synthetic participant)
        bool m_v2 = false;             // the client speaks the version-2 namespace
        bool m_presenting = false;
        uint64_t m_packetsHeard = 0;             // RTP and RTCP from the client, at the last check
        uint64_t m_heardAtMs = 0;                // the last sign of the client; 0 before any
        uint64_t m_answeredAtMs = 0;             // the client's last answer to a ping
        uint64_t m_pingedAtMs = 0;               // the last ping sent to the client
        std::shared_ptr<ProbeAnswerer> m_probes; // a relaying leg's answers to bandwidth probes
    };
    std::map<std::string, Leg> m_legs;
    std::map<std::string, std::string> m_conferences; // call GUID -> conference
    struct Impairment
    {
        NetworkSocketUdpDebugOptions m_options{};
        MixHallRelayCounts m_counts;
    };
    std::map<std::string, Impairment> m_impairments; // by call GUID
    // Legs that ended: kept until the hall goes, so that no peer stops inside another's relay.
    std::vector<std::shared_ptr<MediaPeer::Peer>> m_retired;
    struct Synthetic
    {
        std::shared_ptr<MediaPeer::Peer> m_participant;
        std::shared_ptr<zvtest::ChildProcess> m_ffmpeg;
        unsigned m_audioPayloadType;
        unsigned m_videoPayloadType;
    };
    std::map<std::string, Synthetic> m_synthetic;                            // by call GUID
    std::vector<std::pair<std::string, std::string>> m_queuedAdvertisements; // client, payload
    std::string m_lastError;
    std::function<void(const std::string&)> m_silent; // the consent watch; empty: none
    ZvGuid m_mainStream;
    ZvGuid m_extendedStream;
};

} // namespace ZvTestServer
