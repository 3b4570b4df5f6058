// The media peer: the far end of a secured RTP session, built on libnice, OpenSSL and libsrtp2
// alone (none of this project's media code), so tests check our RTP session against an
// independent implementation. One ICE stream (one component with RTCP multiplexing, else two),
// DTLS-SRTP or SDES keys or plain RTP, and one of three modes for the media:
//   reflect  every packet received is unprotected and sent straight back, protected again;
//   sink     every packet received is unprotected and sent as plain RTP (RTCP to the RTCP port)
//            to a local UDP port, where ffmpeg, GStreamer or tshark listen;
//   source   plain RTP (and RTCP) sent by ffmpeg to the peer's source port is protected and sent.
//
// 1. Peer::create(options) gathers candidates (host, and relayed when a TURN server is given)
//    and returns the peer, or null with an error.
// 2. localRecord() is what the far end needs; setRemote(record) gives the far end's record:
//    ICE checks start, then DTLS once ICE has a pair (client for setup "active", server for
//    "passive").
// 3. waitConnected(ms) waits until keys are in place (or plain RTP may flow); state() says why
//    not: a failed ICE, a fingerprint that does not match, no usable keys.
// 4. counters() at any time; stop() (or the destructor) ends the peer's thread.
// The peer runs its own GLib main loop thread; every public function may be called from any
// thread, except that stop() and the destructor must not run inside the peer's packet handler.
// Keys are never printed; a test may compare two peers' keying material in-process.
#pragma once

#include "tools/media_peer/media_peer_record.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace MediaPeer {

enum MODE { MODE_REFLECT, MODE_SINK, MODE_SOURCE };

enum KEYING {
    KEYING_DTLS, // DTLS-SRTP; the fingerprint of the far end's certificate must match its record
    KEYING_SDES, // keys in crypto lines of the records
    KEYING_NONE  // plain RTP; the record carries neither fingerprint nor crypto lines
};

enum STATE {
    STATE_GATHERING,
    STATE_WAITING_REMOTE,     // gathered; no remote record yet
    STATE_CONNECTING,         // ICE checks or the DTLS handshake under way
    STATE_CONNECTED,          // keys in place (or plain): media flows
    STATE_FAILED_ICE,         // ICE failed
    STATE_FAILED_DTLS,        // the handshake failed or brought no SRTP profile
    STATE_FAILED_FINGERPRINT, // the far end's certificate does not match its record (or no
                              // SHA-256 fingerprint in it): no keys, nothing sent
    STATE_FAILED_KEYS,        // SDES: no crypto line of our suite and tag; or setup holdconn
    STATE_STOPPED
};

struct Options
{
    MODE mode = MODE_REFLECT;
    KEYING keying = KEYING_DTLS;
    // The role we announce. Against our session the peer answers "active" (DTLS client) or
    // "passive" (DTLS server); "actpass" takes the role opposite to the far end's (client when
    // the far end also says actpass); "holdconn" starts no DTLS.
    SETUP setup = SETUP_ACTIVE;
    bool controlling = false; // ICE role: controlled, as an answerer (two peers: one controls)
    bool rtcpMux = true;      // false: two components, RTCP on the second
    std::string localAddress = "127.0.0.1"; // the one host candidate's address
    // The DTLS-SRTP profiles offered, in OpenSSL's list syntax.
    std::string srtpProfiles = "SRTP_AES128_CM_SHA1_80";
    unsigned sdesTag = 1; // the tag of our crypto line; the far end's line must carry it too

    // A TURN server (UDP) to allocate a relayed candidate on; empty address: none.
    std::string turnAddress;
    uint16_t turnPort = 0;
    std::string turnUser;
    std::string turnPassword;
    bool relayOnly = false; // offer and use only the relayed candidate

    // Sink mode: where plain RTP and RTCP go (0 RTCP port: RTCP is not forwarded).
    std::string sinkAddress = "127.0.0.1";
    uint16_t sinkRtpPort = 0;
    uint16_t sinkRtcpPort = 0;
    // Source mode: the local port plain RTP arrives on (0: a free one; RTCP on the port above).
    uint16_t sourcePort = 0;

    unsigned gatherTimeoutMs = 10000;

    // Payload type -> the id of its retransmission header element (media_peer_rtx.h), for the
    // reliable streams of our senders: their resends authenticate only with the element's count
    // and flags zero, which the peer puts back after unprotecting (so that a handler forwarding
    // the packet keeps them) and takes out again around protecting; a resend of a packet already
    // taken is answered by the copy kept of it. Empty: no such streams.
    std::map<unsigned, unsigned> retransmissionElements;
};

struct Counters
{
    uint64_t rtpReceived = 0;       // RTP packets unprotected (or taken plain)
    uint64_t rtcpReceived = 0;      // RTCP packets unprotected (or taken plain)
    uint64_t unprotectFailures = 0; // SRTP/SRTCP packets that did not authenticate
    uint64_t reflected = 0;         // reflect mode: packets sent back
    uint64_t sunk = 0;              // sink mode: packets given to the sink port
    uint64_t sourced = 0;           // source mode: packets taken from the source port and sent
    uint64_t sent = 0;              // every packet sent to the far end
    uint64_t otherReceived = 0;     // neither RTP, RTCP nor DTLS
    // Of rtpReceived and sent: resends and reset markers (a retransmission header element with
    // a count or flags).
    uint64_t resendsReceived = 0;
    uint64_t resendsSent = 0;
    // Of resendsReceived: repeats of packets already taken, which SRTP refuses as replays; the
    // copy kept of the packet stands for each (media_peer_rtx.h).
    uint64_t resendsRepeated = 0;
};

// Called on the peer's thread with each packet unprotected (RTP or RTCP, told apart by the
// payload type as RFC 5761 section 4 does), before the mode handles it.
using PacketHandler = std::function<void(const uint8_t* bytes, size_t length, bool rtcp)>;

class Peer
{
public:
    // Starts the peer's thread and gathers. Null (and `error`) when libnice, the certificate or
    // the mode's sockets cannot be set up, or gathering times out.
    static std::unique_ptr<Peer> create(const Options& options, std::string* error);
    ~Peer(); // stops

    Record localRecord() const;
    // Applies the far end's record (once). False when it is unusable for our keying (no
    // fingerprint for DTLS, setup holdconn, no candidates): the state says which.
    bool setRemote(const Record& remote, std::string* error);
    // More candidates of the same far end (same credentials) after setRemote: its sockets were
    // made again. ICE checks them beside the old ones and moves to the pair the far end
    // nominates; the DTLS association and its keys stay.
    void addRemoteCandidates(const std::vector<Candidate>& candidates);

    // Waits until STATE_CONNECTED or a failure, up to `ms`; true when connected.
    bool waitConnected(unsigned ms);
    // Waits until `condition` on the counters holds, up to `ms`.
    bool waitCounters(const std::function<bool(const Counters&)>& condition, unsigned ms);
    STATE state() const;
    Counters counters() const;
    // The set-up time: milliseconds from setRemote to the first RTP packet taken (unprotected,
    // or plain), as a receiver hands it on to its decoder; -1 before that packet.
    double firstMediaMs() const;

    // Protects and sends one RTP or RTCP packet to the far end; false before STATE_CONNECTED or
    // when protection fails. For tests that write their own packets (a PLI, a stream of RTP).
    bool send(const uint8_t* bytes, size_t length);
    // Replaces the handler (null: none). Safe while packets flow.
    void setPacketHandler(PacketHandler handler);

    // Source mode: the local port ffmpeg should send RTP to (RTCP: one above).
    uint16_t sourcePort() const;
    // The ICE pair in use, as "local-address:port relay|host... -> remote-address:port"; empty
    // before ICE completes.
    std::string selectedPair() const;
    // DTLS: the 60 bytes exported for EXTRACTOR-dtls_srtp (client key, server key, client salt,
    // server salt); empty before the handshake. SDES: our key and salt then the far end's.
    std::vector<uint8_t> keyingMaterial() const;

    // Ends the thread and frees libnice's agent; safe to call twice.
    void stop();

    struct Impl;

private:
    explicit Peer(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

const char* modeName(MODE mode);
const char* stateName(STATE state);

} // namespace MediaPeer
