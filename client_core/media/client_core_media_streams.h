// The common ground of the client's media streams: MediaSource for local sources that feed
// framework objects (camera, screen grab, microphone), and the receive and transmit stream bases
// over an RTP session: RxData / TxData for any stream, RxMedia / TxMedia for streams that own a
// decoder or encoder object in the media framework.
//
// How to use (a concrete stream):
// 1. Derive from RxMedia (or TxMedia); the constructor registers with the RTP session.
// 2. registerObjects() creates the framework object and stores its handle (m_decoder /
//    m_encoder); the bases address it from then on.
// 3. The concrete destructor removes the stream from the session (RtpSession::removeMedia).
// Every operation runs under mediaMutex.
#pragma once

#include "client_core/media/client_core_media.h"
#include "common/session_description/session_description.h"
#include "media/media_downspeeding/media_downspeeding.h"
#include "media/rtcp/rtcp.h"

#include <cstdint>

struct ZvEvent;

namespace ClientCore {
namespace Media {

class RtpSession;
struct ObjectState;

enum { STREAM_LABEL_LENGTH = 32, STREAM_CODEC_NAME_LENGTH = 32, STREAM_FEATURES_LENGTH = 128 };

// What the statistics display shows of one stream. The first three members are the
// receiving / sending flag, the filtered / multiplexed flag and the multiplex identifier.
struct MediaStatistics
{
    bool m_active;
    bool m_multiplexed;
    uint32_t m_multiplexId;
    uint32_t m_ssrc;
    // Receive side.
    uint8_t m_payloadType;
    char m_codecName[STREAM_CODEC_NAME_LENGTH];
    uint32_t m_codecKind;
    uint32_t m_srtpRoc;
    uint32_t m_highestSeq;
    uint32_t m_packetsReceived;
    uint32_t m_packetsDropped;
    uint32_t m_packetsDroppedPreRtx;
    uint32_t m_lossPerMille;
    uint32_t m_lossPreRtxPerMille;
    uint32_t m_fecRecoveredPerMille;
    uint32_t m_fecPackets;
    uint32_t m_fecRecovered;
    uint32_t m_decryption; // 0 not encrypted, 1 decrypting, 2 decryption failures seen
    uint32_t m_width;
    uint32_t m_height;
    uint32_t m_firRequests;
    uint32_t m_intraFrames;
    uint32_t m_gainedSync;
    uint32_t m_repairFrames;
    uint32_t m_discardableFrames;
    uint32_t m_ltrFrames;
    uint32_t m_lostSync;
    uint32_t m_bitRate;
    uint32_t m_frameRate10;
    uint32_t m_uniqueFrameRate10;
    uint32_t m_framesDecoded;
    uint32_t m_uniqueFrames;
    uint32_t m_gapDuration;
    uint32_t m_burstDuration;
    uint32_t m_gapDensity;
    uint32_t m_burstDensity;
    uint16_t m_passthroughConsumers;
    uint16_t m_passthroughExactConsumers;
    uint32_t m_originalBitRate;
    char m_mediaControlFeatures[STREAM_FEATURES_LENGTH];
    // Transmit side.
    uint32_t m_packetsSent;
    uint32_t m_txBitRate;
    uint32_t m_txFrameRate10;
    uint32_t m_pacingDelay;
    uint32_t m_pacingTunedRate;
    uint16_t m_encoderConsumers;
    uint16_t m_encoderConsumerWidth;
    uint16_t m_encoderConsumerHeight;
    uint16_t m_encoderConsumerPeriod;
    uint32_t m_rtxPackets;
    uint32_t m_rtxBuffered;
    uint32_t m_rtxFailed;
    uint32_t m_rtxAcks;
    uint32_t m_rtxRtt;
    uint32_t m_remoteLossPerMille;
    int32_t m_remoteCumulativeLost;
    uint32_t m_roundTripTime;
    bool m_encrypted;
};

// The interfaces the concrete streams share as virtual bases.
class RxDataInterface
{
public:
    virtual ~RxDataInterface() = default;
};
class RxMediaInterface
{
public:
    virtual ~RxMediaInterface() = default;
};
class TxDataInterface
{
public:
    virtual ~TxDataInterface() = default;
};
class TxMediaInterface
{
public:
    virtual ~TxMediaInterface() = default;
};

class MediaSource
{
public:
    MediaSource();
    explicit MediaSource(uint64_t instance);
    virtual ~MediaSource(); // destroys the source object
    virtual bool sourceAvailable() { return true; }
    virtual void handleStatus(const ObjectState*) {}
    virtual void mute(bool on) = 0;
    virtual void start() = 0;
    virtual void stop() = 0;

    // One user at most.
    bool addUser(uint64_t user);
    bool removeUser(uint64_t user);
    void connectAllUsers();
    void disconnectAllUsers();
    bool anyUsers() const { return m_user != 0; }
    bool isThisMediaSource(uint64_t handle) const { return handle != 0 && handle == m_source; }

    uint64_t m_source = 0;
    uint64_t m_instance;
    bool m_connected = true;
    uint64_t m_user = 0;
};

class RxData : public virtual RxDataInterface
{
public:
    RxData(RtpSession* session, const char* label, unsigned contentFlags);
    ~RxData() override = default;
    virtual void getStatistics(MediaStatistics* statistics);
    virtual void receiveMedia();
    virtual void receiveMedia(unsigned multiplexId);
    virtual void stopReceiveMedia();
    virtual void setControlMultiplexId(unsigned) {}
    virtual void disableControl() = 0;
    virtual void registerObjects() {}
    virtual MEDIA_TYPE getMediaType() = 0;
    virtual void lipSyncData(const unsigned char* data, unsigned long length) = 0;
    virtual void setLocalMediaDescription(const MediaDescription*) {}
    virtual void setRemoteMediaDescription(const MediaDescription*) {}
    virtual void refreshEncryption() {}
    virtual void senderReport(const Rtcp::SenderReport*) {}
    virtual void generateCapabilities(unsigned* nextPayloadType, MediaDescription* description,
                                      bool withFingerprint) const = 0;
    // The framework object that takes the packet; 0 drops it.
    virtual uint64_t receiveRtp(const unsigned char* data, unsigned long length) = 0;

    RtpSession* m_session;
    uint8_t m_payloadType = 255;
    unsigned m_noFrameReports = 1;
    Rtcp::RtcpSession::DecoderState* m_decoderState;
    MediaStatistics m_statistics;
};

class RxMedia : public RxData, public virtual RxMediaInterface
{
public:
    enum { PAYLOAD_TYPES = 128 };
    RxMedia(RtpSession* session, const char* label, unsigned contentFlags);
    void setControlMultiplexId(unsigned id) override { m_controlMultiplexId = id; }
    void disableControl() override { m_controlMultiplexId = 0; }
    void lipSyncData(const unsigned char* data, unsigned long length) override;
    void setLocalMediaDescription(const MediaDescription* description) override;
    void setRemoteMediaDescription(const MediaDescription* description) override;
    void refreshEncryption() override;
    void senderReport(const Rtcp::SenderReport* report) override = 0;
    uint64_t receiveRtp(const unsigned char*, unsigned long) override { return m_decoder; }
    virtual void handleStatus(uint64_t object, const ObjectState* state);
    virtual void sendZvEvent(const ZvEvent* event);
    virtual void sendBackchannelMessage(const unsigned char* data, int length);

    uint64_t m_decoder = 0;
    uint8_t m_remoteInputPayloadType = 0;
    unsigned m_controlMultiplexId = 0;
    uint8_t m_feedbackFlags[PAYLOAD_TYPES] = {};
    char m_codecNames[PAYLOAD_TYPES][STREAM_CODEC_NAME_LENGTH] = {};
    uint32_t m_codecKinds[PAYLOAD_TYPES] = {};
    unsigned m_decryption = 0;
    MediaDescription::CryptoLine m_crypto;
    bool m_cryptoProgrammed = false;
    uint16_t m_remoteInputSequence;
    uint32_t m_remoteInputSsrc;
};

class TxData : public virtual TxDataInterface
{
public:
    explicit TxData(RtpSession* session);
    ~TxData() override = default;
    virtual void getStatistics(MediaStatistics* statistics);
    virtual void sendMedia(bool on);
    virtual void sendMediaWithMultiplexId(unsigned id);
    virtual void receiveControl(unsigned multiplexId);
    virtual void stopReceiveControl();
    virtual void registerObjects() {}
    virtual MEDIA_TYPE getMediaType() = 0;
    virtual void refreshSendMedia() = 0;
    virtual void restartStream() = 0;
    virtual void configureEncoders() {}
    virtual void refreshEncryption() {}
    virtual void setRemoteMediaDescription(const MediaDescription*) {}
    virtual void handleZvEvent(const ZvEvent*) {}
    virtual void receiverReport(const Rtcp::ReceiverReport*) {}
    virtual void setTurnChannelId(unsigned short channel) = 0;
    virtual void feedback(const unsigned char*, unsigned long) {}
    virtual void applyDownspeedingResult(const MediaDownspeeding::Result*) {}
    virtual void setDiscoveredMtu(unsigned) {}
    virtual void setRawChannelBandwidth(unsigned) {}
    // Key-frame requests from RTCP (video streams act on them).
    virtual void keyframeRequest() {}

    RtpSession* m_session;
    MediaDescription::CryptoLine m_crypto;
    bool m_cryptoProgrammed = false;
    Rtcp::RtcpSession::EncoderState* m_encoderState;
    MediaStatistics m_statistics;
    bool m_sending = false;
};

class TxMedia : public TxData, public virtual TxMediaInterface
{
public:
    explicit TxMedia(RtpSession* session);
    TxMedia(RtpSession* session, uint64_t instance);
    void sendMediaWithMultiplexId(unsigned id) override;
    void restartStream() override;
    void refreshEncryption() override;
    void receiverReport(const Rtcp::ReceiverReport* report) override;
    void setTurnChannelId(unsigned short channel) override;
    void feedback(const unsigned char* data, unsigned long length) override;
    virtual bool ownsObject(uint64_t handle) const { return handle != 0 && handle == m_encoder; }
    virtual void handleStatus(uint64_t object, const ObjectState* state);
    virtual bool canSend() const { return m_canSend; }

    uint64_t m_encoder = 0;
    uint64_t m_encoderInstance;
    bool m_canSend = false;
};

// "SRTP_NONE", "SRTP_AES_128_CM_SHA1_80", "SRTP_AES_128_CM_SHA1_32" by suite.
const char* cryptoString(MediaDescription::SRTP_CRYPTO_SUITE suite);

} // namespace Media
} // namespace ClientCore
