// The RTCP session: sender indices and sources, report rounds, feedback, SRTCP and the delivery
// of received packets (decoded in rtcp_parser.cpp, written by rtcp_writers.cpp).
#include "media/rtcp/rtcp.h"

#include "common/logging/logging_interface.h"
#include "common/zv_environment/zv_assert.h"
#include "common/zv_ntp/zv_ntp.h"
#include "common/zv_timer/zv_timer.h"
#include "media/rtcp/rtcp_bytes.h"
#include "media/rtcp/rtcp_log.h"

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstring>
#include <thread>

namespace Rtcp {

bool rtcp_bye_enabled = true;
bool rtcp_encryption_disabled = false;
bool rtcp_sleep_on_rx = false;

namespace {

std::atomic<LoggingInterface*> g_rtcpLogger{nullptr};

const uint8_t SDES_CNAME = 1;
const uint8_t SDES_PRIV = 8;
const char MS_EVT_ITEM[] = "v=1 m=00000002 q=00000000";
const uint64_t ROUND_INTERVAL_MS = 5000;
const uint64_t ROUND_INTERVAL_AFTER_SR_MS = 2500;

void setItem(RtcpSession::SdesItem* item, uint8_t type, const void* value, size_t length)
{
    item->type = type;
    item->length = static_cast<uint8_t>(std::min<size_t>(length, sizeof item->value));
    std::memcpy(item->value, value, item->length);
}

uint32_t middleNtp(const SenderReport& sr)
{
    return (sr.ntpSeconds << 16) | (sr.ntpFraction >> 16);
}

} // namespace

void enableLogging(LoggingInterface* logger)
{
    g_rtcpLogger = logger;
}

void rtcpLogWarning(const char* format, ...)
{
    if (LoggingInterface* logger = g_rtcpLogger.load()) {
        va_list args;
        va_start(args, format);
        logger->vMessageLog(LOG_LEVEL_WARNING, false, format, args);
        va_end(args);
    }
}

void rtcpLogError(const char* format, ...)
{
    if (LoggingInterface* logger = g_rtcpLogger.load()) {
        va_list args;
        va_start(args, format);
        logger->vMessageLog(LOG_LEVEL_ERROR, false, format, args);
        va_end(args);
    }
}

void rtcpLogDump(const char* format, const unsigned char* bytes, unsigned long length)
{
    if (LoggingInterface* logger = g_rtcpLogger.load()) {
        logger->messageInfo(format, static_cast<unsigned>(length));
        logger->hexDump(LOG_LEVEL_INFO, bytes, length, 16);
    }
}

void DecoderReport::clear()
{
    *this = DecoderReport();
}

RtcpSession::RtcpSession(NetworkSender* sender, EventHandler* handler)
    : m_sender(sender), m_handler(handler), m_now(zv_timer_now)
{
    zvsrtp::srtp_init();
}

RtcpSession::~RtcpSession()
{
    dropSrtcp(&m_rx);
    dropSrtcp(&m_tx);
    for (SsrcState* s : m_ssrcs) {
        delete s;
    }
    for (EncoderState* e : m_encoders) {
        delete e;
    }
    for (DecoderState* d : m_decoders) {
        delete d;
    }
}

void RtcpSession::setDumpPackets(bool tx, bool rx)
{
    m_dumpTx = tx;
    m_dumpRx = rx;
}

void RtcpSession::configureDecryptionFailureOutput(bool on)
{
    m_reportDecryptFailures = on;
}

void RtcpSession::enablePrependChannelData(unsigned short channel)
{
    m_channel = channel;
}

void RtcpSession::disablePrependChannelData()
{
    m_channel = 0;
}

void RtcpSession::setReducedSizeRtcp(bool on)
{
    m_reducedSize = on;
}

void RtcpSession::setFastSending(bool on)
{
    m_fastSending = on;
}

void RtcpSession::setProcessLyncRtcp(bool on)
{
    m_processLync = on;
}

void RtcpSession::setMsEvtInSdes(bool)
{
    for (SsrcState* s : m_ssrcs) {
        SdesItem item;
        setItem(&item, SDES_PRIV, MS_EVT_ITEM, sizeof MS_EVT_ITEM - 1);
        s->items.push_back(item);
    }
}

void RtcpSession::setClock(uint64_t (*now)())
{
    m_now = now ? now : zv_timer_now;
}

// --- SRTCP -----------------------------------------------------------------------------------

void RtcpSession::dropSrtcp(SrtcpState* state)
{
    if (state->session) {
        zvsrtp::srtp_dealloc(state->session);
        state->session = nullptr;
    }
    state->policyMade = false;
    state->hasLine = false;
}

void RtcpSession::configureSrtcp(SrtcpState* state, const MediaDescription::CryptoLine* line,
                                 bool send)
{
    if (!line || rtcp_encryption_disabled) {
        dropSrtcp(state);
        return;
    }
    if (state->hasLine && MediaDescription::cryptoLinesEqual(&state->line, line)) {
        return;
    }
    zvsrtp::srtp_profile_t profile;
    switch (line->suite) {
    case MediaDescription::SRTP_CRYPTO_SUITE_AES_CM_128_HMAC_SHA1_80:
        profile = line->unencryptedSrtcp ? zvsrtp::srtp_profile_null_sha1_80
                                         : zvsrtp::srtp_profile_aes128_cm_sha1_80;
        break;
    case MediaDescription::SRTP_CRYPTO_SUITE_AES_CM_128_HMAC_SHA1_32:
        // SRTCP keeps the 80-bit tag under the 32-bit suites (RFC 3711 section 5.2), so the
        // unencrypted form is the null cipher with an 80-bit tag.
        profile = line->unencryptedSrtcp ? zvsrtp::srtp_profile_null_sha1_80
                                         : zvsrtp::srtp_profile_aes128_cm_sha1_32;
        break;
    default:
        dropSrtcp(state);
        return;
    }
    state->line = *line;
    state->hasLine = true;
    if (!state->policyMade) {
        std::memset(&state->policy, 0, sizeof state->policy);
        state->policy.ssrc.type = send ? zvsrtp::ssrc_any_outbound : zvsrtp::ssrc_any_inbound;
        state->policyMade = true;
    }
    state->policy.key = state->line.keySalt;
    zvsrtp::crypto_policy_set_from_profile_for_rtcp(&state->policy.rtcp, profile);
    zvsrtp::crypto_policy_set_from_profile_for_rtcp(&state->policy.rtp, profile);
    if (state->session) {
        zvsrtp::srtp_dealloc(state->session);
        state->session = nullptr;
    }
    zvsrtp::err_status_t create_status = zvsrtp::srtp_create(&state->session, &state->policy);
    ZV_ASSERT(!create_status);
}

void RtcpSession::setTxEncryption(const MediaDescription::CryptoLine* line)
{
    configureSrtcp(&m_tx, line, true);
}

void RtcpSession::setRxEncryption(const MediaDescription::CryptoLine* line)
{
    configureSrtcp(&m_rx, line, false);
}

bool RtcpSession::protectRtp(unsigned char* packet, int* length)
{
    return m_tx.session &&
           zvsrtp::srtp_protect(m_tx.session, packet, length) == zvsrtp::err_status_ok;
}

bool RtcpSession::unprotectRtp(unsigned char* packet, int* length)
{
    return m_rx.session &&
           zvsrtp::srtp_unprotect(m_rx.session, packet, length) == zvsrtp::err_status_ok;
}

void RtcpSession::getFailureCounts(unsigned* auth, unsigned* replay, unsigned* crypto) const
{
    *auth = m_authFailures.load();
    *replay = m_replayFailures.load();
    *crypto = m_cryptoFailures.load();
}

// --- sender indices --------------------------------------------------------------------------

RtcpSession::SsrcState* RtcpSession::findSsrcStateByIndex(uint8_t index)
{
    for (SsrcState* s : m_ssrcs) {
        if (s->index == index) {
            return s;
        }
    }
    return nullptr;
}

RtcpSession::SsrcState* RtcpSession::ssrcState(uint8_t index)
{
    if (SsrcState* s = findSsrcStateByIndex(index)) {
        return s;
    }
    SsrcState* s = new SsrcState();
    s->index = index;
    s->sendLyncProbes = false;
    s->tipCsrc = 0;
    s->ssrc = UNSET_SSRC;
    s->secondSsrc = UNSET_SSRC;
    s->packetSent = false;
    m_ssrcs.insert(m_ssrcs.begin(), s);
    return s;
}

uint32_t RtcpSession::senderSsrc(uint8_t index)
{
    SsrcState* s = findSsrcStateByIndex(index);
    return s ? s->ssrc : UNSET_SSRC;
}

void RtcpSession::setSsrc(uint8_t index, uint32_t ssrc)
{
    setSsrc(index, ssrc, ssrc);
}

void RtcpSession::setSsrc(uint8_t index, uint32_t ssrc, uint32_t secondSsrc)
{
    SsrcState* s = ssrcState(index);
    if (s->ssrc == ssrc && s->secondSsrc == secondSsrc) {
        return;
    }
    uint32_t old = s->ssrc;
    bool sent = s->packetSent;
    s->ssrc = ssrc;
    s->secondSsrc = secondSsrc;
    s->packetSent = false;
    if (sent && old != ssrc && rtcp_bye_enabled) {
        sendBye(old, s);
    }
}

void RtcpSession::closeSsrc(uint8_t index)
{
    SsrcState* s = ssrcState(index);
    setSsrc(index, s->ssrc + 1);
}

void RtcpSession::setCname(uint8_t index, const char* text)
{
    SsrcState* s = ssrcState(index);
    SdesItem item;
    setItem(&item, SDES_CNAME, text, std::strlen(text));
    for (SdesItem& existing : s->items) {
        if (existing.type == SDES_CNAME) {
            existing = item;
            return;
        }
    }
    s->items.insert(s->items.begin(), item);
}

void RtcpSession::addSdesPrivateItem(uint8_t index, const char*, const unsigned char* bytes,
                                     size_t length)
{
    SdesItem item;
    setItem(&item, SDES_PRIV, bytes, length);
    ssrcState(index)->items.push_back(item);
}

void RtcpSession::setTipCsrc(uint8_t index, uint8_t csrc)
{
    ssrcState(index)->tipCsrc = csrc;
}

void RtcpSession::setProfileSpecificExtensionData(uint8_t index, const unsigned char* bytes,
                                                  size_t length)
{
    ZV_ASSERT((length & 0x3) == 0);
    ssrcState(index)->extension.assign(bytes, bytes + length);
}

void RtcpSession::sendLyncProbes(uint8_t index, bool on)
{
    ssrcState(index)->sendLyncProbes = on;
}

void RtcpSession::sentPacket(uint8_t index)
{
    ssrcState(index)->packetSent = true;
}

// --- sources ---------------------------------------------------------------------------------

RtcpSession::EncoderState* RtcpSession::addEncoder(unsigned long owner, uint8_t index)
{
    EncoderState* e = new EncoderState();
    e->owner = owner;
    e->index = index;
    m_encoders.insert(m_encoders.begin(), e);
    return e;
}

RtcpSession::DecoderState* RtcpSession::addDecoder(unsigned long owner, uint8_t index)
{
    DecoderState* d = new DecoderState();
    d->owner = owner;
    d->index = index;
    m_decoders.insert(m_decoders.begin(), d);
    return d;
}

void RtcpSession::removeEncoder(EncoderState* encoder)
{
    m_encoders.erase(std::remove(m_encoders.begin(), m_encoders.end(), encoder), m_encoders.end());
    delete encoder;
}

void RtcpSession::removeDecoder(DecoderState* decoder)
{
    m_decoders.erase(std::remove(m_decoders.begin(), m_decoders.end(), decoder), m_decoders.end());
    delete decoder;
}

void RtcpSession::setDecoderRange(DecoderState* decoder, uint32_t low, uint32_t high)
{
    decoder->hasRange = true;
    decoder->rangeLow = low;
    decoder->rangeHigh = high;
}

RtcpSession::EncoderState* RtcpSession::findEncoder(uint32_t ssrc)
{
    for (EncoderState* e : m_encoders) {
        if (ssrc == 0xFFFFFFFEu || senderSsrc(e->index) == ssrc || e->report.ssrc == ssrc) {
            return e;
        }
    }
    return nullptr;
}

RtcpSession::EncoderState* RtcpSession::findEncoderByTipPosition(unsigned position)
{
    for (EncoderState* e : m_encoders) {
        SsrcState* s = findSsrcStateByIndex(e->index);
        if (s && s->tipCsrc && (s->tipCsrc >> 4) == position) {
            return e;
        }
    }
    return nullptr;
}

RtcpSession::DecoderState* RtcpSession::findDecoder(uint32_t ssrc)
{
    for (DecoderState* d : m_decoders) {
        if (d->hasRange ? (ssrc >= d->rangeLow && ssrc <= d->rangeHigh) : d->report.ssrc == ssrc) {
            return d;
        }
    }
    return nullptr;
}

void RtcpSession::addSenderReport(EncoderState* encoder, const SenderReport* report)
{
    if (report->packetCount == 0) {
        return;
    }
    SenderReport& stored = encoder->report;
    if (stored.ssrc == report->ssrc) {
        stored.packetCount += report->packetCount;
        stored.octetCount += report->octetCount;
        stored.ntpSeconds = report->ntpSeconds;
        stored.ntpFraction = report->ntpFraction;
        stored.rtpTimestamp = report->rtpTimestamp;
    } else {
        stored = *report;
    }
    encoder->reportAddedAt = std::max<uint64_t>(now(), 1);
    m_senderReportAdded = true;
    sendReports(true);
}

void RtcpSession::addDecoderReport(DecoderState* decoder, const DecoderReport* report)
{
    DecoderReport& stored = decoder->report;
    if (stored.ssrc == report->ssrc) {
        stored.lost += report->lost;
        stored.received += report->received;
        stored.extendedHighestSequence = report->extendedHighestSequence;
        stored.jitter = report->jitter;
        stored.peak = std::max(stored.peak, report->peak);
    } else {
        stored = *report;
    }
    decoder->cumulativeLost += report->lost;
}

// --- sending ---------------------------------------------------------------------------------

bool RtcpSession::transmit(size_t length)
{
    if (m_sendingHeld) {
        return false;
    }
    unsigned char* packet = m_sendBuffer + HEADROOM;
    if (m_dumpTx) {
        rtcpLogDump("Sending RTCP message (length %u):", packet, length);
    }
    int protectedLength = static_cast<int>(length);
    if (m_tx.session && zvsrtp::srtp_protect_rtcp(m_tx.session, packet, &protectedLength) !=
                            zvsrtp::err_status_ok) {
        rtcpLogError("RTCP encryption failure");
        return false;
    }
    const unsigned char* start = packet;
    size_t total = static_cast<size_t>(protectedLength);
    if (m_channel) {
        // TURN channel data (RFC 5766 section 11.4): channel number, then the length.
        rtcpPut16(packet - 4, m_channel);
        rtcpPut16(packet - 2, static_cast<unsigned>(total));
        start -= 4;
        total += 4;
    }
    return m_sender->sendMessage(start, total);
}

size_t RtcpSession::writeFeedbackPrefix(unsigned char* out, uint32_t ssrc, const SsrcState* state)
{
    if (m_reducedSize) {
        return 0;
    }
    size_t rr = writeReport(out, REPORT_SPACE, ssrc, nullptr, nullptr, 0, nullptr, 0);
    size_t sdes = state ? writeSdes(out + rr, REPORT_SPACE - rr, ssrc, state->items.data(),
                                    state->items.size())
                        : writeSdes(out + rr, REPORT_SPACE - rr, ssrc, nullptr, 0);
    return rr + sdes;
}

namespace {

// The end of a feedback compound: nothing when the packet itself did not fit.
size_t feedbackTotal(size_t prefix, size_t packet)
{
    return packet ? prefix + packet : 0;
}

} // namespace

template <typename Write> bool RtcpSession::sendFeedback(uint8_t index, size_t space, Write write)
{
    SsrcState* s = findSsrcStateByIndex(index);
    uint32_t sender = s ? s->ssrc : UNSET_SSRC;
    unsigned char* out = m_sendBuffer + HEADROOM;
    size_t prefix = writeFeedbackPrefix(out, sender, s);
    size_t total =
        feedbackTotal(prefix, prefix <= space ? write(out + prefix, space - prefix, sender) : 0);
    bool ok = total && transmit(total);
    if (ok && s) {
        s->packetSent = true;
    }
    return ok;
}

bool RtcpSession::requestFir(uint32_t ssrc, uint8_t index)
{
    return requestFir(&ssrc, 1, index);
}

bool RtcpSession::requestFir(const uint32_t* ssrcs, unsigned count, uint8_t index)
{
    return sendFeedback(index, FEEDBACK_SPACE,
                        [&](unsigned char* out, size_t space, uint32_t sender) {
                            return writeFir(out, space, sender, ssrcs, count);
                        });
}

bool RtcpSession::requestPli(uint32_t ssrc, uint8_t index)
{
    return requestLyncPli(ssrc, index, nullptr);
}

bool RtcpSession::requestLyncPli(uint32_t ssrc, uint8_t index, const LyncPliFci* fci)
{
    return sendFeedback(index, FEEDBACK_SPACE,
                        [&](unsigned char* out, size_t space, uint32_t sender) {
                            return writePli(out, space, sender, ssrc, fci);
                        });
}

bool RtcpSession::sendGenericNack(uint32_t mediaSsrc, uint8_t index, const GenericNack* nacks,
                                  unsigned count)
{
    return sendFeedback(index, FEEDBACK_SPACE,
                        [&](unsigned char* out, size_t space, uint32_t sender) {
                            return writeGenericNack(out, space, sender, mediaSsrc, nacks, count);
                        });
}

bool RtcpSession::sendRtpFeedback(uint32_t mediaSsrc, uint8_t index, unsigned fmt,
                                  const unsigned char* fci, size_t length)
{
    return sendFeedback(
        index, RTP_FEEDBACK_SPACE, [&](unsigned char* out, size_t space, uint32_t sender) {
            return writeRtpFeedback(out, space, fmt, sender, mediaSsrc, fci, length);
        });
}

bool RtcpSession::sendApplicationDefined(uint8_t index, uint32_t name, uint8_t subtype,
                                         const unsigned char* data, size_t length)
{
    return sendFeedback(index, RTP_FEEDBACK_SPACE,
                        [&](unsigned char* out, size_t space, uint32_t sender) {
                            return writeAppDefined(out, space, sender, name, subtype, data, length);
                        });
}

bool RtcpSession::requestTmmbr(uint32_t senderSsrc, const FciData* entries, unsigned count)
{
    unsigned char* out = m_sendBuffer + HEADROOM;
    size_t prefix = writeFeedbackPrefix(out, senderSsrc, nullptr);
    size_t total = feedbackTotal(
        prefix, writeTmmbr(out + prefix, FEEDBACK_SPACE - prefix, senderSsrc, entries, count));
    return total && transmit(total);
}

bool RtcpSession::sendAppFeedback(uint32_t mediaSsrc, uint8_t index, const unsigned char* fci,
                                  size_t length)
{
    SsrcState* s = findSsrcStateByIndex(index);
    unsigned char* out = m_sendBuffer + HEADROOM;
    size_t total =
        writeAppFeedback(out, FEEDBACK_SPACE, s ? s->ssrc : UNSET_SSRC, mediaSsrc, fci, length);
    bool ok = total && transmit(total);
    if (!s) {
        return false;
    }
    if (ok) {
        s->packetSent = true;
    }
    return ok;
}

bool RtcpSession::sendBandwidthEstimate(unsigned bitrate, uint8_t index)
{
    uint32_t ssrcs[4];
    unsigned count = 0;
    for (DecoderState* d : m_decoders) {
        if (d->index == index && count < 4) {
            ssrcs[count++] = d->report.ssrc;
        }
    }
    unsigned char fci[REMB_SPACE];
    size_t fciLength = writeRembFci(fci, sizeof fci, bitrate, ssrcs, count);
    SsrcState* s = findSsrcStateByIndex(index);
    size_t total = writeAppFeedback(m_sendBuffer + HEADROOM, REMB_SPACE, s ? s->ssrc : UNSET_SSRC,
                                    0, fci, fciLength);
    bool ok = total && transmit(total);
    if (ok && s) {
        s->packetSent = true;
    }
    return ok;
}

bool RtcpSession::sendLyncVSR(uint8_t index, const LyncVsrData* request)
{
    SsrcState* s = findSsrcStateByIndex(index);
    size_t total =
        writeLyncVSR(m_sendBuffer + HEADROOM, FEEDBACK_SPACE, s ? s->ssrc : UNSET_SSRC, request);
    bool ok = total && transmit(total);
    if (ok && s) {
        s->packetSent = true;
    }
    return ok;
}

void RtcpSession::sendBye(uint32_t ssrc, const SsrcState* state)
{
    unsigned char* out = m_sendBuffer + HEADROOM;
    size_t prefix = writeFeedbackPrefix(out, ssrc, state);
    size_t total = prefix <= BYE_SPACE
                       ? feedbackTotal(prefix, writeBye(out + prefix, BYE_SPACE - prefix, &ssrc, 1))
                       : 0;
    if (total) {
        transmit(total);
    }
}

// --- report rounds ---------------------------------------------------------------------------

size_t RtcpSession::writeProbe(unsigned char* out, size_t space, uint32_t ssrc,
                               const SenderReport* sender)
{
    return writeReport(out, space, ssrc, sender, nullptr, 0, nullptr, 0);
}

bool RtcpSession::sendReportCompound(SsrcState* state, const SenderReport* sender,
                                     const ReceiverReportBlock* blocks, unsigned count)
{
    unsigned char* out = m_sendBuffer + HEADROOM;
    if (state->sendLyncProbes) {
        // The probe goes alone just before the report: the far end times the pair.
        SenderReport probe = {};
        if (sender) {
            probe = *sender;
        } else {
            uint64_t ntp = zv_ntp_time_now();
            probe.ntpSeconds = static_cast<uint32_t>(ntp >> 32);
            probe.ntpFraction = static_cast<uint32_t>(ntp);
        }
        size_t n = writeProbe(out, REPORT_SPACE, state->ssrc, &probe);
        if (n) {
            transmit(n);
        }
    }
    size_t report = writeReport(out, REPORT_SPACE, state->ssrc, sender, blocks, count,
                                state->extension.data(), state->extension.size());
    if (!report) {
        return false;
    }
    size_t sdes = writeSdes(out + report, REPORT_SPACE - report, state->ssrc, state->items.data(),
                            state->items.size());
    if (!sdes || !transmit(report + sdes)) {
        return false;
    }
    state->extension.clear();
    state->packetSent = true;
    return true;
}

void RtcpSession::fillBlock(ReceiverReportBlock* block, DecoderState* decoder, uint64_t t)
{
    const DecoderReport& r = decoder->report;
    uint64_t total = static_cast<uint64_t>(r.received) + r.lost;
    block->decoder = decoder;
    block->sent = false;
    block->ssrc = r.ssrc;
    block->fractionLost = total ? static_cast<uint32_t>(r.lost * 255ull / total) : 0;
    block->cumulativeLost = decoder->cumulativeLost;
    block->extendedHighestSequence = r.extendedHighestSequence;
    block->jitter = r.jitter;
    block->lastSr = decoder->lastSr;
    block->delaySinceLastSr =
        decoder->lastSrAt ? static_cast<uint32_t>((t - decoder->lastSrAt) * 65.536) : 0;
}

void RtcpSession::sendReports(bool force)
{
    uint64_t t = now();
    uint64_t interval = m_senderReportAdded ? ROUND_INTERVAL_AFTER_SR_MS : ROUND_INTERVAL_MS;
    bool due = t - m_lastRound >= interval;
    if (!due && !m_fastSending && !force) {
        return;
    }

    ReceiverReportBlock blocks[MAX_REPORT_BLOCKS];
    unsigned count = 0;
    for (DecoderState* d : m_decoders) {
        if (d->report.received && count < MAX_REPORT_BLOCKS) {
            fillBlock(&blocks[count++], d, t);
        }
    }
    std::stable_sort(blocks, blocks + count,
                     [](const ReceiverReportBlock& a, const ReceiverReportBlock& b) {
                         return a.decoder->index < b.decoder->index;
                     });

    std::vector<SsrcState*> reported;
    ReceiverReportBlock group[MAX_REPORT_BLOCKS];
    for (EncoderState* e : m_encoders) {
        if (!e->reportAddedAt) {
            continue;
        }
        SsrcState* ssrcState = findSsrcStateByIndex(e->index);
        ZV_ASSERT(ssrcState);
        unsigned n = 0;
        for (unsigned i = 0; i < count; i++) {
            if (blocks[i].decoder->index == e->index) {
                if (blocks[i].sent) {
                    rtcpLogWarning("Processing receiver report twice; probably two encoders with "
                                   "the same index in a single RTCP session");
                }
                group[n++] = blocks[i];
            }
        }
        SenderReport sender = e->report;
        sender.ssrc = ssrcState->ssrc;
        if (!sendReportCompound(ssrcState, &sender, group, n)) {
            continue;
        }
        for (unsigned i = 0; i < count; i++) {
            if (blocks[i].decoder->index == e->index) {
                blocks[i].sent = true;
            }
        }
        e->reportAddedAt = 0;
        int older = e->sentAt[0] <= e->sentAt[1] ? 0 : 1;
        e->sentAt[older] = std::max<uint64_t>(t, 1);
        e->sentNtp[older] = middleNtp(e->report);
        reported.push_back(ssrcState);
    }

    for (unsigned i = 0; i < count;) {
        uint8_t index = blocks[i].decoder->index;
        unsigned n = 0;
        unsigned end = i;
        for (; end < count && blocks[end].decoder->index == index; end++) {
            if (!blocks[end].sent) {
                group[n++] = blocks[end];
            }
        }
        if (n) {
            SsrcState* s = ssrcState(index);
            if (sendReportCompound(s, nullptr, group, n)) {
                for (unsigned k = i; k < end; k++) {
                    blocks[k].sent = true;
                }
                reported.push_back(s);
            }
        }
        i = end;
    }

    for (unsigned i = 0; i < count; i++) {
        if (blocks[i].sent) {
            DecoderReport& r = blocks[i].decoder->report;
            uint32_t ssrc = r.ssrc;
            r.clear();
            r.ssrc = ssrc;
        }
    }

    for (SsrcState* s : m_ssrcs) {
        bool wanted = s->sendLyncProbes || !s->extension.empty() || due;
        if (wanted && std::find(reported.begin(), reported.end(), s) == reported.end()) {
            sendReportCompound(s, nullptr, nullptr, 0);
        }
    }
    m_senderReportAdded = false;
    m_lastRound = t;
}

// --- receiving -------------------------------------------------------------------------------

bool RtcpSession::handleRtcpMessage(const unsigned char* bytes, size_t length,
                                    unsigned long long arrivalTime)
{
    m_arrival = arrivalTime;
    if (rtcp_sleep_on_rx) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (m_rx.session) {
        if (length > DECRYPT_BUFFER_SIZE) {
            rtcpLogError("Oversize RTCP message received; can't fit in decryption buffer");
            return false;
        }
        if (m_dumpRx) {
            rtcpLogDump("Received RTCP message - attempting decrypt:", bytes, length);
        }
        if (length > 0) {
            std::memcpy(m_decryptBuffer, bytes, length);
        }
        return handleRtcpMessage(m_decryptBuffer, length);
    }
    if (m_dumpRx) {
        rtcpLogDump("Received RTCP message:", bytes, length);
    }
    parseRtcpMessage(bytes, length);
    return true;
}

bool RtcpSession::handleRtcpMessage(unsigned char* bytes, size_t length)
{
    if (!m_rx.session) {
        parseRtcpMessage(bytes, length);
        return true;
    }
    int plain = static_cast<int>(length);
    zvsrtp::err_status_t status = length > 11
                                      ? zvsrtp::srtp_unprotect_rtcp(m_rx.session, bytes, &plain)
                                      : zvsrtp::err_status_bad_param;
    if (status == zvsrtp::err_status_ok) {
        parseRtcpMessage(bytes, static_cast<size_t>(plain));
        return true;
    }
    // Unauthenticated bytes are never parsed.
    const char* what;
    if (status == zvsrtp::err_status_replay_fail) {
        m_replayFailures++;
        what = "RTCP unprotect replay failure";
    } else if (status == zvsrtp::err_status_auth_fail) {
        m_authFailures++;
        what = "RTCP unprotect authentication failure";
    } else {
        m_cryptoFailures++;
        what = "RTCP unprotect cryptography failure";
    }
    if (m_reportDecryptFailures) {
        rtcpLogWarning("%s", what);
    }
    return false;
}

} // namespace Rtcp
