// One media transport of a call: an ICE agent with an RTP and (unless RTCP is multiplexed) an
// RTCP component, a UDP socket pair per local interface, DTLS-SRTP on the media and control
// paths, an RTCP session, up to five transmit and five receive streams, packet routing,
// RTCP events, the packet-pair bandwidth estimator, and the state machine that turns offer,
// answer, ICE completion and DTLS completion into readiness to send.
//
// How to use (the factory, with mediaMutex held):
// 1. session = RtpSession::create(&parameters): sockets, receive thread, agent, DTLS objects.
// 2. Streams register in their constructors (addMedia) and leave before they go (removeMedia).
// 3. resetMediaDescriptionConsumption, set(Local|Remote)MediaDescription per media section and
//    null at the end of each description; generateCapabilities for the local offer.
// 4. readyToSendMedia() tells when encoders may run; sendMediaData / sendControlData send.
// 5. destroy(): the session is deleted by whichever of its threads ends last.
// Lock order: mediaMutex, then the agent's lock, then socketMutex.
#pragma once

#include "client_core/media/client_core_media.h"
#include "client_core/media/client_core_media_setup_clock.h"
#include "common/network_bandwidth/network_bandwidth.h"
#include "common/session_description/session_description.h"
#include "common/zv_ssl/dtls_srtp.h"
#include "media/media_downspeeding/media_downspeeding.h"
#include "media/rtcp/rtcp.h"
#include "protocols/ice/ice_agent.h"

#include <atomic>
#include <cstdint>
#include <mutex>

class AppleRunLoop;
struct InterfaceStatus;
class NetworkSocketUdp;
class TextWriter;

namespace ClientCore {
namespace Media {

class IceComponent;
class RxData;
class TxData;
class TxMedia;

// The media side's socketMutex: the object-to-session map, the sockets' selection and the
// remote addresses (taken inside mediaMutex, never the other way round).
std::mutex& socketMutex();

class RtpSessionInterface
{
public:
    virtual ~RtpSessionInterface() = default;
    virtual void lipSyncData(MEDIA_TYPE type, const unsigned char* data, unsigned long length) = 0;
};

class RtpSessionOwner
{
public:
    virtual ~RtpSessionOwner() = default;
    virtual void candidateGatheringRestart(RtpSessionInterface* session) {}
    virtual void candidateGatheringComplete(RtpSessionInterface* session) = 0;
    virtual void iceComplete(RtpSessionInterface* session) = 0;
    virtual void lipSyncData(RtpSessionInterface* session, MEDIA_TYPE type,
                             const unsigned char* data, unsigned long length) = 0;
};

struct RtpSessionParameters
{
    bool m_iceEnabled;
    bool m_iceControlling;
    bool m_lyncCompatibility;
    bool m_bandwidthEstimation;
    uint32_t m_videoReceiveBandwidth;
    uint32_t m_videoTransmitBandwidth;
    bool m_reducedSizeRtcp;
    bool m_fastRtcp;
    bool m_multiplexRtcp;
    RtpSessionOwner* m_owner;
};

class RtpSession : public Rtcp::NetworkSender,
                   public Rtcp::EventHandler,
                   public Ice::AgentOwner,
                   public RtpSessionInterface
{
public:
    enum { MAX_STREAMS = 5, MAX_SOCKET_PAIRS = 30, MAX_LABEL = 32, PROBE_BUFFER = 1520 };
    static constexpr unsigned SEND_FAILED = 0xFFFFFFFFu;

    class MediaDtlsSrtpHandler : public Ssl::DtlsSrtpEventHandler
    {
    public:
        explicit MediaDtlsSrtpHandler(RtpSession* session) : m_session(session) {}
        void packetReadyToSend() override;
        void dtlsComplete() override;
        RtpSession* m_session;
    };
    class ControlDtlsSrtpHandler : public Ssl::DtlsSrtpEventHandler
    {
    public:
        explicit ControlDtlsSrtpHandler(RtpSession* session) : m_session(session) {}
        void packetReadyToSend() override;
        void dtlsComplete() override;
        RtpSession* m_session;
    };

    struct SocketPair
    {
        IpAddress m_address;
        uint16_t m_mediaPort;
        uint16_t m_controlPort;
        NetworkSocketUdp* m_media;
        NetworkSocketUdp* m_control; // null with multiplexed RTCP
    };

    struct TxSlot
    {
        uint32_t m_filterId;
        bool m_filterOn;
        TxData* m_stream;
        Rtcp::RtcpSession::EncoderState* m_state;
    };
    struct RxSlot
    {
        RxData* m_stream;
        uint32_t m_filterId;
        bool m_filterOn;
        bool m_receiving;
        char m_label[MAX_LABEL + 1];
        uint32_t m_contentFlags;
        Rtcp::RtcpSession::DecoderState* m_state;
    };

    // Null when the session cannot be made. Callers hold mediaMutex.
    static RtpSession* create(const RtpSessionParameters* parameters);
    // The session is deleted once its threads have ended and the agent has disconnected.
    void destroy();

    void reinitialise();
    void resetMediaDescriptionConsumption(bool remote);
    bool setLocalMediaDescription(const MediaDescription* description);
    bool setRemoteMediaDescription(const MediaDescription* description);
    // The call's set-up clock (client_core_media_setup_clock.h), given as an answer is applied:
    // only the first one given is kept (null: none). setupClock() is null again once the
    // session's first packet to a decoder reported it.
    void takeSetupClock(const std::shared_ptr<SetupClock>& clock);
    bool setupTimed() const { return m_setupTimed; }
    const std::shared_ptr<SetupClock>& setupClock() const { return m_setupClock; }
    void generateCapabilities(SessionDescription* description, bool withFingerprint);
    bool canConsumeEmptyDescription() const;
    void writeDebug(TextWriter* writer);

    // Streams.
    Rtcp::RtcpSession::EncoderState* addMedia(TxData* stream);
    Rtcp::RtcpSession::DecoderState* addMedia(RxData* stream, const char* label,
                                              unsigned contentFlags);
    void removeMedia(Rtcp::RtcpSession::EncoderState* state);
    void removeMedia(Rtcp::RtcpSession::DecoderState* state);
    void setMediaFilter(Rtcp::RtcpSession::EncoderState* state, unsigned id);
    void stopReceive(Rtcp::RtcpSession::EncoderState* state);
    void setMediaFilter(Rtcp::RtcpSession::DecoderState* state, unsigned id);
    void clearMediaFilter(Rtcp::RtcpSession::DecoderState* state);
    void stopReceive(Rtcp::RtcpSession::DecoderState* state);
    void newSsrc(Rtcp::RtcpSession::EncoderState* state);
    uint32_t getSsrc(const Rtcp::RtcpSession::EncoderState* state) const;
    uint32_t getSsrc(const Rtcp::RtcpSession::DecoderState* state) const;
    bool getEncoderCrypto(MediaDescription::CryptoLine* line);
    bool getDecoderCrypto(MediaDescription::CryptoLine* line);
    bool readyToSendMedia() const;
    unsigned short getTurnChannelId() const { return m_turnChannel; }
    unsigned getMultiplexIdIdentifier() const { return 1; }
    const MediaDescription* getRemoteMediaDescription(MEDIA_TYPE type) const;
    int getDtlsFingerprint(unsigned char* buffer, unsigned long size);
    Rtcp::RtcpSession* rtcpSession() { return m_rtcp; }

    // Bandwidth.
    unsigned getBandwidth(Rtcp::RtcpSession::EncoderState* state, unsigned* rawBandwidth, int* mtu,
                          unsigned* estimate);
    unsigned getBandwidth(Rtcp::RtcpSession::DecoderState* state);
    void setTxBandwidth(MEDIA_TYPE type, unsigned bitsPerSecond);
    void refreshTxBandwidth();
    void downspeedingResult(TxData* stream, const MediaDownspeeding::Result* result, unsigned mtu,
                            unsigned rawBandwidth);
    bool bandwidthEstimationEnabled(Rtcp::RtcpSession::DecoderState* state) const;
    void receiveBandwidthProbe(const unsigned char* packet, unsigned length, unsigned header);
    static void sendBandwidthEstimationPacket(void* session, const void* payload,
                                              unsigned long length);
    static void bandwidthEstimationReadyFn(void* session, unsigned long long tx,
                                           unsigned long long rx, int mtu);
    // The bandwidth thread's pace (under mediaMutex). A run ended a second ago, when the
    // estimator had reportsBefore reports: an answered run with an estimate counts it and
    // keeps it (the estimator's results come at most every 30 s); an unanswered one counts
    // against the far end. Probing stays fast (a run a second) while at most three estimates
    // came and fewer than MAX_UNANSWERED_RUNS runs in a row went unanswered.
    static const unsigned MAX_UNANSWERED_RUNS = 5;
    void bandwidthRunEnded(unsigned reportsBefore);
    bool bandwidthProbingFast() const;
    // The pause after each pair of a run: the probes add at most a quarter of a rate (the
    // lesser of the estimate and what the call sends), so that a thin link's queue never fills
    // with them; 10 ms to 1 s.
    static unsigned probePairSpacingMs(unsigned rate, int probeBytes);

    // ICE.
    void configureIceAttributes(const Ice::AgentAttributes* attributes);
    void configureRemoteRtpCandidates(const IceCandidate* candidates, unsigned count);
    void configureRemoteRtcpCandidates(const IceCandidate* candidates, unsigned count);
    void getIceAttributes(MediaDescription* description);
    unsigned getIceCandidates(MediaDescription* description, IpAddress* address,
                              unsigned short* rtpPort, unsigned short* rtcpPort);

    // Sockets (client_core_media_rtp_session_sockets.cpp).
    bool getLocalAddress(IpAddress* address, unsigned short* rtpPort, unsigned short* rtcpPort);
    void setLocalAddress(const IpAddress* address);
    void setRemoteAddress(const IpAddress* address, unsigned short rtpPort,
                          unsigned short rtcpPort);
    void interfacesChanged();
    // The length sent, SEND_FAILED, or 0 without a remote address or a selected pair.
    unsigned sendMediaData(const unsigned char* data, unsigned long length);
    // The same with socketMutex already held (the framework's data up-call).
    unsigned sendMediaDataLocked(const unsigned char* data, unsigned long length);
    unsigned sendControlData(const unsigned char* data, unsigned long length);
    unsigned sendIceData(const unsigned char* data, unsigned long length, NetworkSocketUdp* socket,
                         const IpAddress* address, unsigned short port);
    unsigned socketPairCount() const { return m_pairCount; }
    const SocketPair* socketPair(unsigned index) const { return &m_pairs[index]; }
    const SocketPair* selectedPair() const { return m_selected; }
    bool multiplexRtcp() const { return m_parameters.m_multiplexRtcp; }

    // Routing: the receive thread, with mediaMutex held. The framework object that takes the
    // (possibly shortened) packet, or 0.
    uint64_t handleMediaPacket(const unsigned char** data, int* length, const IpAddress* local,
                               unsigned short localPort, const IpAddress* remote,
                               unsigned short remotePort);
    void handleControlPacket(const unsigned char* data, int length, const IpAddress* local,
                             unsigned short localPort, const IpAddress* remote,
                             unsigned short remotePort);

    // Lip sync (the framework's "LipSyncLink" data, mediaMutex held).
    void lipSyncDataCallback(MEDIA_TYPE type, const unsigned char* data, unsigned long length);
    void lipSyncData(MEDIA_TYPE type, const unsigned char* data, unsigned long length) override;

    // Rtcp::NetworkSender.
    bool sendMessage(const unsigned char* bytes, size_t length) override;
    // Rtcp::EventHandler.
    void firRequested(unsigned long owner) override;
    void pliRequested(unsigned long owner) override;
    void sliRequested(unsigned long owner, const Rtcp::SliData* sli) override;
    void appFeedbackReceived(unsigned long owner, const unsigned char* fci, size_t length) override;
    void senderReportReceived(unsigned long owner, const Rtcp::SenderReport* report) override;
    void receiverReportReceived(unsigned long owner, const Rtcp::ReceiverReport* report) override;
    void applicationDefinedReceived(unsigned, unsigned, unsigned char, const unsigned char*,
                                    size_t) override
    {
    }
    // Ice::AgentOwner.
    void iceLogMessage(const char* text) override;
    void iceDisconnected(Ice::DISCONNECT_REASON reason) override;
    void iceCandidateInformationGathered(bool final) override;
    void iceComplete(const Ice::NominatedCandidateInformation* information) override;
    void iceFailure(Ice::FAILURE_REASON) override {}

    // State the tests and the debug text read.
    bool connected() const { return m_connected; }
    bool mediaDtlsDone() const { return m_mediaDtlsDone; }
    // Without multiplexing RTCP has a handshake of its own, on the control path.
    bool controlDtlsDone() const { return m_controlDtlsDone; }
    bool dtlsStarted() const { return m_dtlsStarted; }
    bool negotiationFailed() const { return m_negotiationFailed; }
    unsigned bandwidthEstimate() const { return m_bandwidthEstimate; }
    int mtu() const { return m_mtu; }
    unsigned estimateCount() const { return m_estimateCount; }
    const TxSlot* txSlot(unsigned index) const { return &m_tx[index]; }
    const RxSlot* rxSlot(unsigned index) const { return &m_rx[index]; }
    IceComponent* mediaComponent() const { return m_mediaComponent; }
    IceComponent* controlComponent() const { return m_controlComponent; }
    Ice::Agent* agent() const { return m_agent; }
    // Test hook: a session without sockets or threads (routing tables, fuzz target).
    static RtpSession* createDetached(const RtpSessionParameters* parameters);
    void deleteDetached();
    // Test hook: the RTP session's bandwidth estimator callbacks without a thread.
    void setBandwidthEstimator(BandwidthCalc* calc) { m_bandwidth = calc; }
    bool receiveThreadRunning() const { return m_receiveThreadRunning; }
    // Sessions constructed and not yet deleted with their receive threads (tests of the
    // teardown).
    static int liveSessions();
    static std::atomic<int>& liveSessionCount();

private:
    explicit RtpSession(const RtpSessionParameters* parameters);
    ~RtpSession() override;
    bool createCommon(bool withNetwork);
    void generateSsrc(unsigned index);
    bool checkAndConsumeType(const MediaDescription* description, MEDIA_TYPE* type);
    void refreshRtcpEncryption();
    void refreshStateMachine();
    bool dtlsKeys(Ssl::DtlsSrtpInterface* dtls, bool encoder, MediaDescription::CryptoLine* line);
    bool sdesKeys(bool encoder, MediaDescription::CryptoLine* line) const;
    MediaDescription* createMediaDescription(bool withFingerprint);
    void sendDtlsPending(Ssl::DtlsSrtpInterface* dtls, bool media);
    void mediaDtlsComplete();
    void controlDtlsComplete();
    void verifyDtls();
    bool fingerprintMatches(Ssl::DtlsSrtpInterface* dtls) const;
    bool remoteFingerprintKnown() const;
    TxSlot* findTx(unsigned long owner);
    RxSlot* findRx(unsigned long owner);
    RxSlot* selectReceiveSlot(bool hasId, uint32_t id);
    void routeRemoteInput(const unsigned char* data, unsigned length, uint32_t id);
    static void bandwidthEstimationThreadFn(void* session);

    // Sockets.
    void startNetwork();
    void updateInterfaces();
    bool makePair(const InterfaceStatus* interface, SocketPair* pair);
    void releasePairSockets(SocketPair* pair);
    void shutdownAllSockets();
    void destroyIfFinished();
    void deleteLater();
    static void socketCallBack(NetworkSocketUdp* socket, const IpAddress* from,
                               unsigned short fromPort, const unsigned char* data, unsigned length,
                               void* self);
    static void shutdownOnLoop(void* self);
    static void releaseSocketOnLoop(void* socket);
    unsigned sendOnSocket(NetworkSocketUdp* socket, const unsigned char* data, unsigned long length,
                          const IpAddress* address, unsigned short port);

    RtpSessionParameters m_parameters;
    bool m_detached = false;
    bool m_destroying = false;
    bool m_receiveThreadRunning = false;
    bool m_receiveEndQueued = false;
    bool m_bandwidthThreadRunning = false;
    bool m_connected = false;
    bool m_mediaDtlsDone = false;
    bool m_controlDtlsDone = false;
    bool m_dtlsStarted = false;
    bool m_mediaHandshakeDone = false;
    bool m_controlHandshakeDone = false;
    bool m_negotiationFailed = false;
    bool m_setupTimed = false;
    std::shared_ptr<SetupClock> m_setupClock;
    Ice::Agent* m_agent = nullptr;
    bool m_agentInUse = false;
    IceComponent* m_mediaComponent = nullptr;
    IceComponent* m_controlComponent = nullptr;
    unsigned short m_turnChannel = 0;
    RtpSessionOwner* m_owner;
    unsigned m_txBandwidth[3] = {};
    unsigned m_rxBandwidth[3] = {};
    unsigned m_bandwidthEstimate = 600000;
    int m_mtu = 1200;
    unsigned m_estimateCount = 0;
    unsigned m_unansweredRuns = 0; // in a row
    uint32_t m_ssrcs[MAX_STREAMS] = {};
    TxSlot m_tx[MAX_STREAMS] = {};
    RxSlot m_rx[MAX_STREAMS] = {};
    bool m_wanted[3] = {};
    uint16_t m_consumedPort = 0;
    MediaDescription* m_remoteDescriptions[3] = {};
    MediaDescription::CryptoLine m_localCrypto[2];
    MediaDescription::CryptoLine m_localLinesInUse[MediaDescription::MAX_CRYPTO_LINES];
    unsigned m_localLinesInUseCount = 0;
    MediaDescription::CryptoLine m_remoteCrypto[MediaDescription::MAX_CRYPTO_LINES];
    unsigned m_remoteCryptoCount = 0;
    bool m_remoteOffersKeys = false;
    uint8_t m_remoteBwPayloadType = 255;
    uint8_t m_localBwPayloadType = 255;
    Rtcp::RtcpSession* m_rtcp = nullptr;
    MediaDtlsSrtpHandler m_mediaDtlsHandler;
    ControlDtlsSrtpHandler m_controlDtlsHandler;
    Ssl::DtlsSrtpInterface* m_mediaDtls = nullptr;
    Ssl::DtlsSrtpInterface* m_controlDtls = nullptr;
    BandwidthCalc* m_bandwidth = nullptr;
    uint16_t m_probeSequence = 0;
    unsigned char m_bandwidthTxBuffer[PROBE_BUFFER];
    // Bytes sent on the media path, and of those the probes': the bandwidth thread paces its
    // probes by what the call itself sends.
    std::atomic<uint64_t> m_mediaBytesSent{0};
    std::atomic<uint64_t> m_probeBytesSent{0};

    // Sockets: the pairs and the selection change under mediaMutex and socketMutex together.
    SocketPair m_pairs[MAX_SOCKET_PAIRS] = {};
    unsigned m_pairCount = 0;
    SocketPair* m_selected = nullptr;
    IpAddress m_remoteMedia;
    uint16_t m_remoteMediaPort = 0;
    IpAddress m_remoteControl;
    uint16_t m_remoteControlPort = 0;
    AppleRunLoop* m_receiveLoop = nullptr;
};

} // namespace Media
} // namespace ClientCore
