// The RTP session's packet routing, RTCP events, lip sync and bandwidth estimation.
#include "client_core/media/client_core_media_rtp_session.h"

#include "client_core/media/client_core_media_ice.h"
#include "client_core/media/client_core_media_streams.h"
#include "common/session_description/zv_event_translator.h"
#include "common/text_utils/zv_printf.h"
#include "common/zv_environment/zv_assert.h"
#include "common/zv_environment/zv_mutex.h"
#include "common/zv_environment/zv_thread.h"
#include "common/zv_timer/zv_timer.h"
#include "protocols/ice/packet_analyser.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace ClientCore {
namespace Media {

namespace {

uint32_t readU32(const unsigned char* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// Sleeps in short steps so that a destroyed session's thread ends soon.
bool sleepUnlessDestroying(RtpSession* session, const bool* destroying, unsigned ms)
{
    (void)session;
    for (unsigned slept = 0; slept < ms; slept += 50) {
        zv_mutex_lock(mediaMutex, __FILE__, __LINE__);
        bool stop = *destroying;
        zv_mutex_unlock(mediaMutex, __FILE__, __LINE__);
        if (stop)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(50u, ms - slept)));
    }
    return true;
}

} // namespace

RtpSession::TxSlot* RtpSession::findTx(unsigned long owner)
{
    for (TxSlot& slot : m_tx)
        if (owner && slot.m_stream && reinterpret_cast<unsigned long>(slot.m_stream) == owner)
            return &slot;
    return nullptr;
}

RtpSession::RxSlot* RtpSession::findRx(unsigned long owner)
{
    for (RxSlot& slot : m_rx)
        if (owner && slot.m_stream && reinterpret_cast<unsigned long>(slot.m_stream) == owner)
            return &slot;
    return nullptr;
}

RtpSession::RxSlot* RtpSession::selectReceiveSlot(bool hasId, uint32_t id)
{
    // A stream filtered on this identifier first, else the first unfiltered receiving stream.
    if (hasId)
        for (RxSlot& slot : m_rx)
            if (slot.m_stream && slot.m_receiving && slot.m_filterOn && slot.m_filterId == id)
                return &slot;
    for (RxSlot& slot : m_rx)
        if (slot.m_stream && slot.m_receiving && !slot.m_filterOn)
            return &slot;
    return nullptr;
}

void RtpSession::routeRemoteInput(const unsigned char* data, unsigned length, uint32_t id)
{
    unsigned header = PacketAnalyser::rtpHeaderLength(data, length);
    if (header == 0 || header > length)
        return;
    ZvEvent event;
    bool parsed = false;
    for (TxSlot& slot : m_tx) {
        if (!slot.m_stream || !slot.m_filterOn || slot.m_filterId != id)
            continue;
        if (!parsed && !zv_event_translator_parse_event(&event, data + header, length - header))
            return; // not an event: dropped
        parsed = true;
        slot.m_stream->handleZvEvent(&event);
    }
}

uint64_t RtpSession::handleMediaPacket(const unsigned char** data, int* length,
                                       const IpAddress* local, unsigned short localPort,
                                       const IpAddress* remote, unsigned short remotePort)
{
    if (m_destroying || *length <= 0)
        return 0;
    const unsigned char* p = *data;
    unsigned n = unsigned(*length);
    bool channelData = false;
    uint16_t channel = 0;
    PacketAnalyser::StunChannelData frame;
    if (PacketAnalyser::isStunChannelData(p, n, &frame)) {
        if (frame.truncated || frame.headerLength + frame.dataLength > n)
            return 0;
        channelData = true;
        channel = frame.channel;
        p += frame.headerLength;
        n = frame.dataLength;
        *data = p;
        *length = int(n);
    }
    if (PacketAnalyser::isRtp(p, n)) {
        unsigned header = PacketAnalyser::rtpHeaderLength(p, n);
        if (header == 0)
            return 0;
        if ((p[1] & 0x7F) == m_localBwPayloadType) {
            if (m_bandwidth)
                receiveBandwidthProbe(p, n, header);
            return 0;
        }
        unsigned char idBytes[4];
        bool hasId = PacketAnalyser::rtpHeaderExtensionPresent(p, n, 1, idBytes, 4) == 4;
        uint32_t id = hasId ? readU32(idBytes) : 0;
        if (hasId)
            routeRemoteInput(p, n, id);
        RxSlot* slot = selectReceiveSlot(hasId, id);
        return slot ? slot->m_stream->receiveRtp(p, n) : 0;
    }
    if (PacketAnalyser::isRtcp(p, n)) {
        m_rtcp->handleRtcpMessage(p, n, 0);
        return 0;
    }
    if (PacketAnalyser::isFec(p, n)) {
        uint32_t id = 0;
        bool hasId = PacketAnalyser::getFecMultiplexId(&id, p, n);
        RxSlot* slot = selectReceiveSlot(hasId, id);
        return slot ? slot->m_stream->receiveRtp(p, n) : 0;
    }
    if (PacketAnalyser::isStun(p, n)) {
        if (m_mediaComponent) {
            if (channelData)
                m_mediaComponent->channelDataReceived(p, n, local, localPort, remote, remotePort,
                                                      channel);
            else
                m_mediaComponent->dataReceived(p, n, local, localPort, remote, remotePort);
        }
        return 0;
    }
    if (PacketAnalyser::isDtls(p, n)) {
        if (m_mediaDtls)
            m_mediaDtls->packetReceived(p, n);
        return 0;
    }
    return 0;
}

void RtpSession::handleControlPacket(const unsigned char* data, int length, const IpAddress* local,
                                     unsigned short localPort, const IpAddress* remote,
                                     unsigned short remotePort)
{
    if (m_destroying || length <= 0)
        return;
    const unsigned char* p = data;
    unsigned n = unsigned(length);
    bool channelData = false;
    uint16_t channel = 0;
    PacketAnalyser::StunChannelData frame;
    if (PacketAnalyser::isStunChannelData(p, n, &frame)) {
        if (frame.truncated || frame.headerLength + frame.dataLength > n)
            return;
        channelData = true;
        channel = frame.channel;
        p += frame.headerLength;
        n = frame.dataLength;
    }
    if (PacketAnalyser::isRtcp(p, n)) {
        m_rtcp->handleRtcpMessage(p, n, 0);
    } else if (PacketAnalyser::isStun(p, n)) {
        if (m_controlComponent) {
            if (channelData)
                m_controlComponent->channelDataReceived(p, n, local, localPort, remote, remotePort,
                                                        channel);
            else
                m_controlComponent->dataReceived(p, n, local, localPort, remote, remotePort);
        }
    } else if (PacketAnalyser::isDtls(p, n)) {
        if (m_controlDtls)
            m_controlDtls->packetReceived(p, n);
    }
}

// RTCP events.

void RtpSession::firRequested(unsigned long owner)
{
    TxSlot* slot = findTx(owner);
    if (slot)
        slot->m_stream->keyframeRequest();
    else
        zv_printf("Media object not found for requested FIR\n");
}

void RtpSession::pliRequested(unsigned long owner)
{
    TxSlot* slot = findTx(owner);
    if (slot)
        slot->m_stream->keyframeRequest();
    else
        zv_printf("Media object not found for requested PLI\n");
}

void RtpSession::sliRequested(unsigned long owner, const Rtcp::SliData*)
{
    TxSlot* slot = findTx(owner);
    if (slot)
        slot->m_stream->keyframeRequest();
}

void RtpSession::appFeedbackReceived(unsigned long owner, const unsigned char* fci, size_t length)
{
    TxSlot* slot = findTx(owner);
    if (slot)
        slot->m_stream->feedback(fci, length);
}

void RtpSession::senderReportReceived(unsigned long owner, const Rtcp::SenderReport* report)
{
    RxSlot* slot = findRx(owner);
    if (slot)
        slot->m_stream->senderReport(report);
}

void RtpSession::receiverReportReceived(unsigned long owner, const Rtcp::ReceiverReport* report)
{
    TxSlot* slot = findTx(owner);
    if (slot)
        slot->m_stream->receiverReport(report);
}

bool RtpSession::sendMessage(const unsigned char* bytes, size_t length)
{
    return sendControlData(bytes, length) == length;
}

// Lip sync.

void RtpSession::lipSyncDataCallback(MEDIA_TYPE type, const unsigned char* data,
                                     unsigned long length)
{
    if (m_owner)
        m_owner->lipSyncData(this, type, data, length);
}

void RtpSession::lipSyncData(MEDIA_TYPE type, const unsigned char* data, unsigned long length)
{
    // Reached from the framework's data up-call, which holds mediaMutex already.
    for (RxSlot& slot : m_rx)
        if (slot.m_stream && slot.m_stream->getMediaType() != type)
            slot.m_stream->lipSyncData(data, length);
}

// Bandwidth.

bool RtpSession::bandwidthEstimationEnabled(Rtcp::RtcpSession::DecoderState* state) const
{
    if (m_bandwidth == nullptr || state == nullptr)
        return false;
    for (const RxSlot& slot : m_rx)
        if (slot.m_stream && slot.m_stream->getMediaType() == MEDIA_TYPE_VIDEO)
            return slot.m_state == state;
    return false;
}

unsigned RtpSession::getBandwidth(Rtcp::RtcpSession::EncoderState* state, unsigned* rawBandwidth,
                                  int* mtu, unsigned* estimate)
{
    if (estimate)
        *estimate = m_bandwidthEstimate;
    unsigned sending[3] = {};
    MEDIA_TYPE type = MEDIA_TYPE_NONE;
    for (TxSlot& slot : m_tx) {
        if (!slot.m_stream)
            continue;
        MEDIA_TYPE t = slot.m_stream->getMediaType();
        if (t < MEDIA_TYPE_NONE && slot.m_stream->m_sending)
            ++sending[t];
        if (state && slot.m_state == state)
            type = t;
    }
    if (type >= MEDIA_TYPE_NONE)
        return 0;
    if (rawBandwidth)
        *rawBandwidth = m_txBandwidth[type];
    if (mtu)
        *mtu = m_mtu;
    uint64_t share = std::min<uint64_t>(m_txBandwidth[type], uint64_t(m_bandwidthEstimate) * 2 / 3);
    return unsigned(share / std::max(1u, sending[type]));
}

unsigned RtpSession::getBandwidth(Rtcp::RtcpSession::DecoderState* state)
{
    for (RxSlot& slot : m_rx)
        if (state && slot.m_state == state) {
            MEDIA_TYPE t = slot.m_stream->getMediaType();
            return t < MEDIA_TYPE_NONE ? m_rxBandwidth[t] : 0;
        }
    return 0;
}

void RtpSession::setTxBandwidth(MEDIA_TYPE type, unsigned bitsPerSecond)
{
    if (type < MEDIA_TYPE_NONE)
        m_txBandwidth[type] = bitsPerSecond;
    refreshTxBandwidth();
}

void RtpSession::refreshTxBandwidth()
{
    for (TxSlot& slot : m_tx)
        if (slot.m_stream && slot.m_stream->m_sending)
            slot.m_stream->configureEncoders();
}

void RtpSession::downspeedingResult(TxData* stream, const MediaDownspeeding::Result* result,
                                    unsigned mtu, unsigned rawBandwidth)
{
    TxData* firstVideo = nullptr;
    for (TxSlot& slot : m_tx)
        if (slot.m_stream && slot.m_stream->getMediaType() == MEDIA_TYPE_VIDEO) {
            firstVideo = slot.m_stream;
            break;
        }
    auto apply = [&](TxData* target) {
        target->applyDownspeedingResult(result);
        if (mtu)
            target->setDiscoveredMtu(mtu);
        if (rawBandwidth)
            target->setRawChannelBandwidth(rawBandwidth);
    };
    TxData* reporting = stream;
    if ((firstVideo && firstVideo == reporting) || (!firstVideo && !reporting)) {
        for (TxSlot& slot : m_tx)
            if (slot.m_stream && slot.m_stream->m_sending)
                apply(slot.m_stream);
        return;
    }
    if (firstVideo && firstVideo->m_sending)
        return;
    if (reporting)
        apply(reporting);
}

// A peer that offered keys protects its probes as it does its media: they are opened with the
// inbound media keys (RTCP's, when it shares the path); what does not authenticate is dropped.
void RtpSession::receiveBandwidthProbe(const unsigned char* packet, unsigned length,
                                       unsigned header)
{
    if (!m_remoteOffersKeys) {
        bandwidth_packet_in(m_bandwidth, packet + header, length - header, 0);
        return;
    }
    unsigned char clear[PROBE_BUFFER];
    bool sameKeys = m_parameters.m_multiplexRtcp || !m_dtlsStarted;
    if (!sameKeys || length > sizeof clear)
        return;
    memcpy(clear, packet, length);
    int clearLength = int(length);
    if (!m_rtcp->unprotectRtp(clear, &clearLength) || unsigned(clearLength) < header)
        return;
    bandwidth_packet_in(m_bandwidth, clear + header, unsigned(clearLength) - header, 0);
}

void RtpSession::sendBandwidthEstimationPacket(void* self, const void* payload,
                                               unsigned long length)
{
    auto* session = static_cast<RtpSession*>(self);
    ZV_ASSERT(sizeof(session->m_bandwidthTxBuffer) >= (length + 16));
    unsigned short channel = session->m_turnChannel;
    unsigned char* rtp = session->m_bandwidthTxBuffer + (channel ? 4 : 0);
    if (length + 12 + (channel ? 4 : 0) + zvsrtp::SRTP_MAX_TRAILER_LEN >
        sizeof session->m_bandwidthTxBuffer)
        return;
    uint16_t sequence = session->m_probeSequence++;
    uint32_t timestamp = uint32_t(zv_timer_now() * 90);
    rtp[0] = 0x80;
    rtp[1] = session->m_remoteBwPayloadType;
    rtp[2] = uint8_t(sequence >> 8);
    rtp[3] = uint8_t(sequence);
    rtp[4] = uint8_t(timestamp >> 24);
    rtp[5] = uint8_t(timestamp >> 16);
    rtp[6] = uint8_t(timestamp >> 8);
    rtp[7] = uint8_t(timestamp);
    rtp[8] = 0x12;
    rtp[9] = 0x34;
    rtp[10] = 0x56;
    rtp[11] = 0x78;
    memcpy(rtp + 12, payload, length);
    unsigned rtpLength = unsigned(length) + 12;
    if (session->m_remoteOffersKeys) {
        // A peer that offered keys takes only SRTP on the media path: the probes go with the
        // outbound media keys (RTCP's, when it shares the path), never in the clear, and none
        // before the keys.
        bool sameKeys = session->m_parameters.m_multiplexRtcp || !session->m_dtlsStarted;
        int protectedLength = int(rtpLength);
        if (!sameKeys || !session->m_rtcp->protectRtp(rtp, &protectedLength))
            return;
        rtpLength = unsigned(protectedLength);
    }
    if (channel) {
        session->m_bandwidthTxBuffer[0] = uint8_t(channel >> 8);
        session->m_bandwidthTxBuffer[1] = uint8_t(channel);
        session->m_bandwidthTxBuffer[2] = uint8_t(rtpLength >> 8);
        session->m_bandwidthTxBuffer[3] = uint8_t(rtpLength);
    }
    session->m_probeBytesSent += rtpLength + (channel ? 4 : 0);
    session->sendMediaData(session->m_bandwidthTxBuffer, rtpLength + (channel ? 4 : 0));
}

void RtpSession::bandwidthEstimationReadyFn(void* self, unsigned long long tx,
                                            unsigned long long rx, int mtu)
{
    auto* session = static_cast<RtpSession*>(self);
    zv_printf("Estimated bandwidth as tx %L64ubps; rx %L64u bps (MTU %L32d)\n", tx, rx, mtu);
    if (tx == 0)
        return;
    session->m_bandwidthEstimate = unsigned(std::min<unsigned long long>(tx, 0xFFFFFFFFu));
    session->m_mtu = mtu;
}

void RtpSession::bandwidthRunEnded(unsigned reportsBefore)
{
    if (m_bandwidth->reportsReceived() == reportsBefore) {
        if (++m_unansweredRuns == MAX_UNANSWERED_RUNS)
            zv_printf("Bandwidth probes: %u runs unanswered, probing every 30 s\n",
                      m_unansweredRuns);
        return;
    }
    m_unansweredRuns = 0;
    unsigned long long tx = 0, rx = 0;
    int mtu = 0;
    if (!bandwidth_estimate(m_bandwidth, &tx, &rx, &mtu) || tx == 0)
        return;
    ++m_estimateCount;
    m_bandwidthEstimate = unsigned(std::min<unsigned long long>(tx, 0xFFFFFFFFu));
    m_mtu = mtu;
}

bool RtpSession::bandwidthProbingFast() const
{
    return m_estimateCount <= 3 && m_unansweredRuns < MAX_UNANSWERED_RUNS;
}

unsigned RtpSession::probePairSpacingMs(unsigned rate, int probeBytes)
{
    const uint64_t pairBits = 2 * 8 * uint64_t(std::max(probeBytes, 0));
    const uint64_t ms = rate ? (4 * pairBits * 1000 + rate - 1) / rate : 10;
    return unsigned(std::max<uint64_t>(10, std::min<uint64_t>(ms, 1000)));
}

// A run's pairs go one at a time with the media lock taken for each, spaced by the estimate and
// by what the call sent since the last run (a thin link's estimate may read far too high: a
// token bucket passes a pair back to back); a second after the run the thread looks whether it
// was answered, and probes again then or 30 s later.
void RtpSession::bandwidthEstimationThreadFn(void* self)
{
    auto* session = static_cast<RtpSession*>(self);
    bool go = sleepUnlessDestroying(session, &session->m_destroying, 5000);
    uint64_t since = zv_timer_now();
    uint64_t callBytesBefore = session->m_mediaBytesSent - session->m_probeBytesSent;
    while (go) {
        const uint64_t now = zv_timer_now();
        const uint64_t callBytes = session->m_mediaBytesSent - session->m_probeBytesSent;
        const uint64_t callRate =
            now > since ? (callBytes - callBytesBefore) * 8 * 1000 / (now - since) : 0;
        since = now;
        callBytesBefore = callBytes;
        unsigned reportsBefore = 0;
        unsigned pairs = 1;
        for (unsigned pair = 0; go && pair < pairs; pair++) {
            zv_mutex_lock(mediaMutex, __FILE__, __LINE__);
            go = !session->m_destroying;
            unsigned spacing = 0;
            if (go) {
                BandwidthCalc* calc = session->m_bandwidth;
                if (pair == 0) {
                    pairs = calc->pairsPerRun();
                    reportsBefore = calc->reportsReceived();
                }
                calc->sendPair(pair);
                uint64_t rate = session->m_bandwidthEstimate;
                if (callRate)
                    rate = std::min(rate, callRate);
                // The probe with its RTP, SRTP, UDP and IP headers.
                spacing = probePairSpacingMs(unsigned(rate), session->m_mtu + 60);
            }
            zv_mutex_unlock(mediaMutex, __FILE__, __LINE__);
            go = go && sleepUnlessDestroying(session, &session->m_destroying, spacing);
        }
        go = go && sleepUnlessDestroying(session, &session->m_destroying, 1000);
        if (!go)
            break;
        zv_mutex_lock(mediaMutex, __FILE__, __LINE__);
        session->bandwidthRunEnded(reportsBefore);
        bool fast = session->bandwidthProbingFast();
        zv_mutex_unlock(mediaMutex, __FILE__, __LINE__);
        if (!fast)
            go = sleepUnlessDestroying(session, &session->m_destroying, 29000);
    }
    zv_mutex_lock(mediaMutex, __FILE__, __LINE__);
    session->m_bandwidthThreadRunning = false;
    session->destroyIfFinished();
    zv_mutex_unlock(mediaMutex, __FILE__, __LINE__);
}

} // namespace Media
} // namespace ClientCore
