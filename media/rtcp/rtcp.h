// The RTCP endpoint of one RTP session (RFC 3550 with the AVPF feedback of RFC 4585, the codec
// control messages of RFC 5104, reduced-size RTCP of RFC 5506, REMB and the extensions Lync peers
// speak), with SRTCP through our SRTP transform.
//
// 1. RtcpSession session(&sender, &handler): both stay the caller's and must outlive the session.
// 2. Configure the sender indices (setSsrc, setCname, ...), SRTCP (setTxEncryption,
//    setRxEncryption) and the sources: addEncoder for each stream this end sends, addDecoder for
//    each it receives.
// 3. Feed statistics (addSenderReport, addDecoderReport) and call sendReports(false)
//    periodically; send feedback (requestPli, sendAppFeedback, ...) when needed.
// 4. Hand every received RTCP datagram to handleRtcpMessage: its packets come back as calls of
//    the EventHandler.
// The session has no thread or timer: its owner serialises every call (getFailureCounts aside).
#pragma once

#include "common/session_description/session_description.h"
#include "media/media_common/encryption/srtp_transform.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

class LoggingInterface;

namespace Rtcp {

// Sets the logger of every session (null: no messages). Not owned.
void enableLogging(LoggingInterface* logger);
// Process-wide switches.
extern bool rtcp_bye_enabled;         // true: a changed SSRC that sent says BYE
extern bool rtcp_encryption_disabled; // true: SRTCP configuration is ignored
extern bool rtcp_sleep_on_rx;         // true: every received packet waits 100 ms first (testing)

struct SenderReport
{
    uint32_t ssrc;
    uint32_t ntpSeconds;
    uint32_t ntpFraction;
    uint32_t rtpTimestamp;
    uint32_t packetCount;
    uint32_t octetCount;
};

// One received report block.
struct ReceiverReport
{
    uint32_t ssrc;         // the reported source
    uint32_t fractionLost; // 8 bits
    // A signed 24-bit field on the wire (RFC 3550 section 6.4.1), sign-extended here.
    int32_t cumulativeLost;
    uint32_t extendedHighestSequence;
    uint32_t jitter;
    uint32_t lastSr;
    uint32_t delaySinceLastSr; // 1/65536 s
    uint32_t roundTripTime;    // ms, 0 when unknown; filled by the session
};

// A receive statistics update from a decoder, added up by the session until the next report.
struct DecoderReport
{
    uint32_t ssrc;
    uint32_t lost;
    uint32_t received;
    uint32_t extendedHighestSequence;
    uint32_t jitter;
    uint16_t peak;

    void clear();
};

// One TMMBR entry (RFC 5104 section 4.2.1.1).
struct FciData
{
    uint32_t ssrc;
    uint32_t exponent; // 6 bits
    uint32_t mantissa; // 17 bits
    uint16_t overhead; // 9 bits
};

struct LyncPliFci
{
    uint16_t requestId;
    uint8_t data[8];
};

struct LyncVsrEntry
{
    uint8_t payloadType;
    uint8_t flags[3]; // the three bytes after the payload type
    uint16_t maxWidth;
    uint16_t maxHeight;
    uint32_t minBitrate;
    uint32_t frameRateMask;
    uint16_t mustInstances;
    uint16_t mayInstances;
    uint32_t maxPixels;
};

struct LyncVsrData
{
    static const unsigned MAX_ENTRIES = 20;
    uint32_t requestedSource;
    uint16_t requestId;
    uint8_t keyFrame;
    uint8_t entryCount;
    LyncVsrEntry entries[MAX_ENTRIES];
};

// Dominant speaker history.
struct LyncDshData
{
    static const unsigned MAX_ENTRIES = 9;
    uint32_t sourceId;
    uint32_t count;
    uint32_t entries[MAX_ENTRIES];
};

// A slice loss indication: the FCI is not decoded, the event only names the encoder.
struct SliData
{
    uint32_t reserved;
};

// Implemented by the owner: sends one (protected) compound packet on the media path.
class NetworkSender
{
public:
    virtual ~NetworkSender() = default;
    virtual bool sendMessage(const unsigned char* bytes, size_t length) = 0;
};

// Implemented by the owner: the decoded received packets. Owner ids are those given to
// addEncoder and addDecoder, 0 when no source matched. Called on the thread that called
// handleRtcpMessage; the pointers are valid during the call only.
class EventHandler
{
public:
    virtual ~EventHandler() = default;
    virtual void firRequested(unsigned long owner) {}
    virtual void pliRequested(unsigned long owner) {}
    // True when the Lync PLI was handled; otherwise a plain PLI follows.
    virtual bool lyncPliRequested(unsigned long owner, const LyncPliFci* fci) { return false; }
    virtual void sliRequested(unsigned long owner, const SliData* sli) {}
    virtual void genericNackReceived(unsigned long owner, const unsigned char* fci, unsigned words)
    {
    }
    virtual void tmmbrReceived(unsigned long owner, const FciData* entries, unsigned count) {}
    virtual void appFeedbackReceived(unsigned long owner, const unsigned char* fci, size_t length)
    {
    }
    virtual void receiverReportReceived(unsigned long owner, const ReceiverReport* report) {}
    virtual void rembReceived(unsigned long owner, unsigned bitrate) {}
    virtual void rtpFeedbackReceived(unsigned long owner, unsigned fmt, const unsigned char* fci,
                                     size_t length)
    {
    }
    // True when the source is known after all (no warning then).
    virtual bool unknownRtpFeedbackSource(unsigned fmt, unsigned ssrc) { return false; }
    virtual bool unknownPayloadFeedbackSource(unsigned fmt, unsigned ssrc) { return false; }
    virtual void senderReportReceived(unsigned long owner, const SenderReport* report) {}
    virtual void applicationDefinedReceived(unsigned ssrc, unsigned name, unsigned char subtype,
                                            const unsigned char* data, size_t length)
    {
    }
    virtual void senderReportExtensionReceived(unsigned ssrc, const unsigned char* data,
                                               size_t length)
    {
    }
    virtual void receiverReportExtensionReceived(unsigned ssrc, const unsigned char* data,
                                                 size_t length)
    {
    }
    virtual void lyncVsrReceived(unsigned long owner, const LyncVsrData* request) {}
    virtual void lyncDshReceived(unsigned long owner, const LyncDshData* history) {}
    // gap in the unit of the arrival times given to handleRtcpMessage.
    virtual void probePairReceived(unsigned long owner, unsigned long long gap, size_t length) {}
};

class RtcpSession
{
public:
    static const uint32_t UNSET_SSRC = 0xDEADBEEF;
    static const size_t DECRYPT_BUFFER_SIZE = 1600;
    // Room kept before each packet (channel-data prefix) and after it (SRTCP trailer).
    static const size_t HEADROOM = 4;
    static const size_t TAILROOM = 18;
    // Writer space of each packet kind.
    static const size_t FEEDBACK_SPACE = 1006;
    static const size_t RTP_FEEDBACK_SPACE = 1382;
    static const size_t REPORT_SPACE = 2030;
    static const size_t BYE_SPACE = 494;
    static const size_t REMB_SPACE = 44;
    static const unsigned MAX_REPORT_BLOCKS = 15;

    struct SdesItem
    {
        uint8_t type;
        uint8_t length;
        uint8_t value[255];
    };

    struct SsrcState
    {
        uint8_t index;
        std::vector<SdesItem> items;
        std::vector<unsigned char> extension; // sent once with the next report
        bool sendLyncProbes;
        uint8_t tipCsrc; // bits 0-3 receive position, 4-7 transmit position
        uint32_t ssrc;
        uint32_t secondSsrc;
        bool packetSent;
    };

    struct EncoderState
    {
        unsigned long owner;
        uint8_t index;
        SenderReport report;
        uint64_t reportAddedAt; // 0: no sender report pending
        uint64_t sentAt[2];     // the last two sender reports: send time (ms) ...
        uint32_t sentNtp[2];    // ... and the middle 32 bits of their NTP time
        uint64_t lastReceiverReportAt;
    };

    struct DecoderState
    {
        unsigned long owner;
        uint8_t index;
        bool hasRange;
        uint32_t rangeLow;
        uint32_t rangeHigh;
        DecoderReport report;
        uint32_t cumulativeLost;
        uint32_t lastSr;
        uint64_t lastSrAt;
    };

    struct ReceiverReportBlock
    {
        DecoderState* decoder;
        bool sent;
        uint32_t ssrc;
        uint32_t fractionLost;
        uint32_t cumulativeLost;
        uint32_t extendedHighestSequence;
        uint32_t jitter;
        uint32_t lastSr;
        uint32_t delaySinceLastSr;
    };

    struct GenericNack
    {
        uint16_t packetId;
        uint16_t bitmask;
    };

    RtcpSession(NetworkSender* sender, EventHandler* handler);
    ~RtcpSession();
    RtcpSession(const RtcpSession&) = delete;
    RtcpSession& operator=(const RtcpSession&) = delete;

    // Settings.
    void setDumpPackets(bool tx, bool rx);
    void configureDecryptionFailureOutput(bool on);
    void enablePrependChannelData(unsigned short channel);
    void disablePrependChannelData();
    void setReducedSizeRtcp(bool on);
    void setFastSending(bool on);
    void setProcessLyncRtcp(bool on);
    void setMsEvtInSdes(bool on);
    // The clock of report timing and round trips (milliseconds); zv_timer_now by default.
    void setClock(uint64_t (*now)());

    // SRTCP; null removes it. The line is copied.
    void setTxEncryption(const MediaDescription::CryptoLine* line);
    void setRxEncryption(const MediaDescription::CryptoLine* line);
    // While held nothing is sent: the owner holds the session while its peer expects SRTCP and
    // the keys have not come yet, so that no report or feedback leaves in the clear.
    void holdSending(bool held) { m_sendingHeld = held; }
    // Protects an RTP packet of this end that no encoder sends (a bandwidth probe) with the
    // outbound keys; false without them. The tag is written after the packet: room for
    // SRTP_MAX_TRAILER_LEN bytes must follow it.
    bool protectRtp(unsigned char* packet, int* length);
    // The same for such a packet from the peer, with the inbound keys.
    bool unprotectRtp(unsigned char* packet, int* length);
    void getFailureCounts(unsigned* auth, unsigned* replay, unsigned* crypto) const;

    // Sender indices (each created on first use).
    void setSsrc(uint8_t index, uint32_t ssrc);
    void setSsrc(uint8_t index, uint32_t ssrc, uint32_t secondSsrc);
    void closeSsrc(uint8_t index);
    void setCname(uint8_t index, const char* text);
    void addSdesPrivateItem(uint8_t index, const char* prefix, const unsigned char* bytes,
                            size_t length);
    void setTipCsrc(uint8_t index, uint8_t csrc);
    // length must be a multiple of 4.
    void setProfileSpecificExtensionData(uint8_t index, const unsigned char* bytes, size_t length);
    void sendLyncProbes(uint8_t index, bool on);
    void sentPacket(uint8_t index);
    SsrcState* findSsrcStateByIndex(uint8_t index);

    // Sources. The session owns the states; remove frees them.
    EncoderState* addEncoder(unsigned long owner, uint8_t index);
    DecoderState* addDecoder(unsigned long owner, uint8_t index);
    void removeEncoder(EncoderState* encoder);
    void removeDecoder(DecoderState* decoder);
    void setDecoderRange(DecoderState* decoder, uint32_t low, uint32_t high);
    void addSenderReport(EncoderState* encoder, const SenderReport* report);
    void addDecoderReport(DecoderState* decoder, const DecoderReport* report);

    // Sending.
    void sendReports(bool force);
    bool requestFir(uint32_t ssrc, uint8_t index);
    bool requestFir(const uint32_t* ssrcs, unsigned count, uint8_t index);
    bool requestPli(uint32_t ssrc, uint8_t index);
    bool requestLyncPli(uint32_t ssrc, uint8_t index, const LyncPliFci* fci);
    bool sendGenericNack(uint32_t mediaSsrc, uint8_t index, const GenericNack* nacks,
                         unsigned count);
    // True when the index exists and the packet went out.
    bool sendAppFeedback(uint32_t mediaSsrc, uint8_t index, const unsigned char* fci,
                         size_t length);
    bool sendRtpFeedback(uint32_t mediaSsrc, uint8_t index, unsigned fmt, const unsigned char* fci,
                         size_t length);
    bool sendApplicationDefined(uint8_t index, uint32_t name, uint8_t subtype,
                                const unsigned char* data, size_t length);
    bool requestTmmbr(uint32_t senderSsrc, const FciData* entries, unsigned count);
    bool sendBandwidthEstimate(unsigned bitrate, uint8_t index);
    bool sendLyncVSR(uint8_t index, const LyncVsrData* request);

    // Receiving. The arrival time is the caller's unit (probe pairs report gaps in it); the
    // first form copies the packet, the second may decrypt it in place.
    bool handleRtcpMessage(const unsigned char* bytes, size_t length,
                           unsigned long long arrivalTime);
    bool handleRtcpMessage(unsigned char* bytes, size_t length);

    // Writers: each builds one packet into out and returns its length, 0 when it does not fit.
    static size_t writeReport(unsigned char* out, size_t space, uint32_t ssrc,
                              const SenderReport* sender, const ReceiverReportBlock* blocks,
                              unsigned count, const unsigned char* extension,
                              size_t extensionLength);
    static size_t writeSdes(unsigned char* out, size_t space, uint32_t ssrc, const SdesItem* items,
                            size_t count);
    static size_t writeBye(unsigned char* out, size_t space, const uint32_t* ssrcs, unsigned count);
    static size_t writePli(unsigned char* out, size_t space, uint32_t senderSsrc,
                           uint32_t mediaSsrc, const LyncPliFci* fci);
    static size_t writeLyncPliFci(unsigned char* out, size_t space, const LyncPliFci* fci);
    static size_t writeFir(unsigned char* out, size_t space, uint32_t senderSsrc,
                           const uint32_t* ssrcs, unsigned count);
    static size_t writeGenericNack(unsigned char* out, size_t space, uint32_t senderSsrc,
                                   uint32_t mediaSsrc, const GenericNack* nacks, unsigned count);
    static size_t writeAppFeedback(unsigned char* out, size_t space, uint32_t senderSsrc,
                                   uint32_t mediaSsrc, const unsigned char* fci, size_t length);
    // The REMB FCI (at most 4 SSRCs) for writeAppFeedback.
    static size_t writeRembFci(unsigned char* out, size_t space, unsigned bitrate,
                               const uint32_t* ssrcs, unsigned count);
    static size_t writeLyncVSR(unsigned char* out, size_t space, uint32_t senderSsrc,
                               const LyncVsrData* request);
    static size_t writeTmmbr(unsigned char* out, size_t space, uint32_t senderSsrc,
                             const FciData* entries, unsigned count);
    static size_t writeRtpFeedback(unsigned char* out, size_t space, unsigned fmt,
                                   uint32_t senderSsrc, uint32_t mediaSsrc,
                                   const unsigned char* fci, size_t length);
    static size_t writeAppDefined(unsigned char* out, size_t space, uint32_t ssrc, uint32_t name,
                                  uint8_t subtype, const unsigned char* data, size_t length);

private:
    struct SrtcpState
    {
        zvsrtp::srtp_t session = nullptr;
        zvsrtp::srtp_policy_t policy;
        bool policyMade = false;
        bool hasLine = false;
        MediaDescription::CryptoLine line;
    };

    // Parser (rtcp_parser.cpp).
    void parseRtcpMessage(const unsigned char* bytes, size_t length);
    void senderReportReceived(const unsigned char* p, size_t length);
    void receiverReportReceived(const unsigned char* p, size_t length);
    void reportBlocksReceived(const unsigned char* p, size_t length, unsigned count,
                              uint32_t reporter, bool sender);
    void appReceived(const unsigned char* p, size_t length);
    void rtpfbReceived(const unsigned char* p, size_t length);
    void psfbReceived(const unsigned char* p, size_t length);
    void lyncPsfbReceived(const unsigned char* p, size_t length, uint32_t mediaSsrc);
    void probePairCheck(unsigned long owner);

    // Lookups.
    EncoderState* findEncoder(uint32_t ssrc);
    EncoderState* findEncoderByTipPosition(unsigned position);
    DecoderState* findDecoder(uint32_t ssrc);
    SsrcState* ssrcState(uint8_t index);
    uint32_t senderSsrc(uint8_t index);

    // Sending helpers.
    void configureSrtcp(SrtcpState* state, const MediaDescription::CryptoLine* line, bool send);
    void dropSrtcp(SrtcpState* state);
    bool transmit(size_t length);
    bool sendFeedback(uint8_t index, size_t (*write)(unsigned char*, size_t, const void*),
                      const void* arg, size_t space);
    size_t writeFeedbackPrefix(unsigned char* out, uint32_t ssrc, const SsrcState* state);
    // Sends one feedback packet behind the usual report prefix, from the sender of `index`.
    // `write(out, space, senderSsrc)` writes the packet and returns its length, 0 if it did not
    // fit.
    template <typename Write> bool sendFeedback(uint8_t index, size_t space, Write write);
    size_t writeProbe(unsigned char* out, size_t space, uint32_t ssrc, const SenderReport* sender);
    bool sendReportCompound(SsrcState* state, const SenderReport* sender,
                            const ReceiverReportBlock* blocks, unsigned count);
    void fillBlock(ReceiverReportBlock* block, DecoderState* decoder, uint64_t now);
    void sendBye(uint32_t ssrc, const SsrcState* state);
    uint64_t now() const { return m_now(); }

    NetworkSender* m_sender;
    EventHandler* m_handler;
    std::vector<SsrcState*> m_ssrcs;       // newest first
    std::vector<DecoderState*> m_decoders; // newest first
    std::vector<EncoderState*> m_encoders; // newest first
    SrtcpState m_rx;
    SrtcpState m_tx;
    unsigned char m_decryptBuffer[DECRYPT_BUFFER_SIZE + TAILROOM];
    unsigned char m_sendBuffer[HEADROOM + REPORT_SPACE + TAILROOM];
    bool m_dumpTx = false;
    bool m_dumpRx = false;
    bool m_reportDecryptFailures = true;
    unsigned short m_channel = 0;
    bool m_reducedSize = false;
    bool m_fastSending = false;
    bool m_processLync = false;
    uint64_t m_lastRound = 0;
    bool m_senderReportAdded = false;
    bool m_sendingHeld = false;
    uint64_t (*m_now)();
    // Lync probe pairs.
    bool m_probePending = false;
    bool m_probePairComplete = false;
    unsigned long long m_probeStart = 0;
    unsigned long long m_probeFollowing = 0;
    size_t m_probeLength = 0;
    unsigned long long m_arrival = 0;
    size_t m_compoundLength = 0;
    std::atomic<unsigned> m_authFailures{0};
    std::atomic<unsigned> m_replayFailures{0};
    std::atomic<unsigned> m_cryptoFailures{0};
};

} // namespace Rtcp
