// The walk over a received compound RTCP packet and the decoding of each packet into calls of
// the session's event handler. Every read stays inside the packet it belongs to: a packet's
// declared length is checked against the bytes left before it is looked at.
#include "media/rtcp/rtcp.h"

#include "common/logging/logging_interface.h"
#include "media/rtcp/rtcp_bytes.h"
#include "media/rtcp/rtcp_log.h"

#include <algorithm>
#include <cstring>

namespace Rtcp {

namespace {

const size_t PARSER_BLOCK_LENGTH = 24;
const unsigned PARSER_TMMBR_MAX = 16;
const unsigned LYNC_FCI_VSR = 1;
const unsigned LYNC_FCI_DSH = 3;
const size_t VSR_ENTRY_LENGTH = 68;
const size_t VSR_FIRST_ENTRY = 32;

// RFC 3550 6.4.1: cumulative packets lost is a signed 24-bit count.
int32_t signExtend24(uint32_t value)
{
    value &= 0xffffff;
    return (value & 0x800000) ? static_cast<int32_t>(value | 0xff000000u)
                              : static_cast<int32_t>(value);
}

} // namespace

void RtcpSession::parseRtcpMessage(const unsigned char* bytes, size_t length)
{
    m_compoundLength = length;
    if (m_processLync && length >= 8 && (bytes[0] & 0xc0) == 0x80) {
        // A lone SR without blocks opens a probe pair; the next report closes it. A report
        // compound without blocks carries more packets after its SR: that is no probe.
        size_t first = (static_cast<size_t>(rtcpGet16(bytes + 2)) + 1) * 4;
        if (bytes[1] == RTCP_PACKET_TYPE_SR && (bytes[0] & 0x1f) == 0 && first == length) {
            m_probeStart = m_arrival;
            m_probePending = true;
            m_probePairComplete = false;
        } else if (m_probePending &&
                   (bytes[1] == RTCP_PACKET_TYPE_SR || bytes[1] == RTCP_PACKET_TYPE_RR)) {
            m_probeFollowing = m_arrival;
            m_probeLength = length;
            m_probePending = false;
            m_probePairComplete = true;
        }
    }
    while (length >= 4) {
        unsigned type = bytes[1];
        if ((bytes[0] & 0xc0) != 0x80 || type < RTCP_PACKET_TYPE_SR ||
            type > RTCP_PACKET_TYPE_PSFB) {
            return;
        }
        size_t packetLength = (static_cast<size_t>(rtcpGet16(bytes + 2)) + 1) * 4;
        if (packetLength > length) {
            return;
        }
        switch (type) {
        case RTCP_PACKET_TYPE_SR:
            senderReportReceived(bytes, packetLength);
            break;
        case RTCP_PACKET_TYPE_RR:
            receiverReportReceived(bytes, packetLength);
            break;
        case RTCP_PACKET_TYPE_APP:
            appReceived(bytes, packetLength);
            break;
        case RTCP_PACKET_TYPE_RTPFB:
            rtpfbReceived(bytes, packetLength);
            break;
        case RTCP_PACKET_TYPE_PSFB:
            psfbReceived(bytes, packetLength);
            break;
        default: // SDES and BYE carry nothing the owner uses
            break;
        }
        bytes += packetLength;
        length -= packetLength;
    }
}

void RtcpSession::probePairCheck(unsigned long owner)
{
    if (m_probePairComplete) {
        m_probePairComplete = false;
        m_handler->probePairReceived(owner, m_probeFollowing - m_probeStart, m_probeLength);
    }
}

void RtcpSession::senderReportReceived(const unsigned char* p, size_t length)
{
    if (length < 28) {
        return;
    }
    SenderReport sr;
    sr.ssrc = rtcpGet32(p + 4);
    sr.ntpSeconds = rtcpGet32(p + 8);
    sr.ntpFraction = rtcpGet32(p + 12);
    sr.rtpTimestamp = rtcpGet32(p + 16);
    sr.packetCount = rtcpGet32(p + 20);
    sr.octetCount = rtcpGet32(p + 24);
    unsigned long owner = 0;
    if (DecoderState* decoder = findDecoder(sr.ssrc)) {
        // The middle 32 bits of the NTP time stamp, echoed as "last SR" (RFC 3550 6.4.1).
        decoder->lastSr = (sr.ntpSeconds << 16) | (sr.ntpFraction >> 16);
        decoder->lastSrAt = now();
        owner = decoder->owner;
        m_handler->senderReportReceived(owner, &sr);
    }
    probePairCheck(owner);
    reportBlocksReceived(p + 28, length - 28, p[0] & 0x1f, sr.ssrc, true);
}

void RtcpSession::receiverReportReceived(const unsigned char* p, size_t length)
{
    if (length < 8) {
        return;
    }
    reportBlocksReceived(p + 8, length - 8, p[0] & 0x1f, rtcpGet32(p + 4), false);
}

void RtcpSession::reportBlocksReceived(const unsigned char* p, size_t length, unsigned count,
                                       uint32_t reporter, bool sender)
{
    for (unsigned i = 0; i < count && length >= PARSER_BLOCK_LENGTH; i++) {
        ReceiverReport rr;
        rr.ssrc = rtcpGet32(p);
        uint32_t word = rtcpGet32(p + 4);
        rr.fractionLost = word >> 24;
        rr.cumulativeLost = signExtend24(word);
        rr.extendedHighestSequence = rtcpGet32(p + 8);
        rr.jitter = rtcpGet32(p + 12);
        rr.lastSr = rtcpGet32(p + 16);
        rr.delaySinceLastSr = rtcpGet32(p + 20);
        rr.roundTripTime = 0;
        p += PARSER_BLOCK_LENGTH;
        length -= PARSER_BLOCK_LENGTH;
        EncoderState* encoder = findEncoder(rr.ssrc);
        if (!encoder) {
            continue;
        }
        uint64_t t = now();
        if (rr.lastSr != 0) {
            for (int slot = 0; slot < 2; slot++) {
                if (encoder->sentAt[slot] != 0 && encoder->sentNtp[slot] == rr.lastSr) {
                    // RFC 3550 6.4.1: round trip = now - LSR - DLSR.
                    double rtt = static_cast<double>(t - encoder->sentAt[slot]) -
                                 rr.delaySinceLastSr / 65.535;
                    rr.roundTripTime = rtt < 1 ? 1 : static_cast<uint32_t>(rtt);
                    break;
                }
            }
        }
        encoder->lastReceiverReportAt = t;
        m_handler->receiverReportReceived(encoder->owner, &rr);
        probePairCheck(encoder->owner);
    }
    if (sender) {
        m_handler->senderReportExtensionReceived(reporter, p, length);
    } else {
        m_handler->receiverReportExtensionReceived(reporter, p, length);
    }
}

void RtcpSession::appReceived(const unsigned char* p, size_t length)
{
    if (length < 12) {
        return;
    }
    m_handler->applicationDefinedReceived(rtcpGet32(p + 4), rtcpGet32(p + 8), p[0] & 0x1f, p + 12,
                                          length - 12);
}

void RtcpSession::rtpfbReceived(const unsigned char* p, size_t length)
{
    if (length < 12) {
        return;
    }
    unsigned fmt = p[0] & 0x1f;
    uint32_t mediaSsrc = rtcpGet32(p + 8);
    EncoderState* encoder = findEncoder(mediaSsrc);
    if (!encoder && fmt == 30) {
        encoder = findEncoderByTipPosition(p[11] >> 4);
    }
    if (!encoder && !m_handler->unknownRtpFeedbackSource(fmt, mediaSsrc)) {
        rtcpLogWarning("Rx RTPFB for unknown encoder 0x%08x", mediaSsrc);
    }
    unsigned long owner = encoder ? encoder->owner : 0;
    if (fmt == 1) {
        m_handler->genericNackReceived(owner, p + 12, static_cast<unsigned>((length - 12) / 4));
    } else if (fmt == 3) {
        FciData entries[PARSER_TMMBR_MAX];
        unsigned wanted = std::min<unsigned>((rtcpGet16(p + 2) - 2) / 2, PARSER_TMMBR_MAX);
        unsigned count = 0;
        for (const unsigned char* e = p + 12; count < wanted && e + 8 <= p + length; e += 8) {
            uint32_t word = rtcpGet32(e + 4);
            entries[count].ssrc = rtcpGet32(e);
            entries[count].exponent = word >> 26;
            entries[count].mantissa = (word >> 9) & 0x1ffff;
            entries[count].overhead = static_cast<uint16_t>(word & 0x1ff);
            count++;
        }
        m_handler->tmmbrReceived(owner, entries, count);
    } else {
        m_handler->rtpFeedbackReceived(owner, fmt, p + 12, length - 12);
    }
}

void RtcpSession::psfbReceived(const unsigned char* p, size_t length)
{
    if (length < 12) {
        return;
    }
    unsigned fmt = p[0] & 0x1f;
    uint32_t mediaSsrc = rtcpGet32(p + 8);
    if (fmt == 1) {
        EncoderState* encoder = mediaSsrc == 0 ? (m_encoders.empty() ? nullptr : m_encoders.front())
                                               : findEncoder(mediaSsrc);
        unsigned long owner = encoder ? encoder->owner : 0;
        if (length > 23) {
            LyncPliFci fci;
            fci.requestId = static_cast<uint16_t>(rtcpGet16(p + 12));
            std::memcpy(fci.data, p + 16, sizeof fci.data);
            if (m_handler->lyncPliRequested(owner, &fci)) {
                return;
            }
        }
        m_handler->pliRequested(owner);
    } else if (fmt == 2) {
        EncoderState* encoder = findEncoder(mediaSsrc);
        if (!encoder && !m_handler->unknownPayloadFeedbackSource(fmt, mediaSsrc)) {
            rtcpLogWarning("Rx PSFB SLI for unknown encoder 0x%08x", mediaSsrc);
        }
        SliData sli = {0};
        m_handler->sliRequested(encoder ? encoder->owner : 0, &sli);
    } else if (fmt == 4) {
        if (length < 20) {
            return;
        }
        bool unknown = false;
        for (size_t at = 12; at + 8 <= length; at += 8) {
            if (EncoderState* encoder = findEncoder(rtcpGet32(p + at))) {
                m_handler->firRequested(encoder->owner);
            } else {
                unknown = true;
            }
        }
        if (unknown) {
            m_handler->firRequested(0);
        }
    } else if (fmt == 15) {
        if (length >= 20 && std::memcmp(p + 12, "REMB", 4) == 0) {
            unsigned count = p[16];
            unsigned exponent = (p[17] >> 2) & 0x1f;
            uint64_t mantissa = (static_cast<uint64_t>(p[17] & 3) << 16) | rtcpGet16(p + 18);
            uint64_t bitrate = std::min<uint64_t>(mantissa << exponent, 0xffffffffu);
            if (bitrate == 0 || count == 0) {
                return;
            }
            for (size_t i = 0, at = 20; i < count && at + 4 <= length; i++, at += 4) {
                uint32_t ssrc = rtcpGet32(p + at);
                if (EncoderState* encoder = findEncoder(ssrc)) {
                    m_handler->rembReceived(encoder->owner, static_cast<unsigned>(bitrate));
                } else if (!m_handler->unknownPayloadFeedbackSource(fmt, ssrc)) {
                    rtcpLogWarning("Bandwidth estimation for unknown encoder 0x%08x", ssrc);
                }
            }
            return;
        }
        if (length > 21 && m_processLync && length == rtcpGet16(p + 14) + 12u) {
            unsigned type = rtcpGet16(p + 12);
            if (type == LYNC_FCI_VSR || type == LYNC_FCI_DSH) {
                lyncPsfbReceived(p, length, mediaSsrc);
                return;
            }
        }
        EncoderState* encoder = findEncoder(mediaSsrc);
        m_handler->appFeedbackReceived(encoder ? encoder->owner : 0, p + 12, length - 12);
    }
}

void RtcpSession::lyncPsfbReceived(const unsigned char* p, size_t length, uint32_t mediaSsrc)
{
    bool vsr = rtcpGet16(p + 12) == LYNC_FCI_VSR;
    EncoderState* encoder = m_encoders.empty() ? nullptr : m_encoders.front();
    if (!encoder && !m_handler->unknownPayloadFeedbackSource(15, mediaSsrc)) {
        rtcpLogWarning(vsr ? "Rx Lync VSR for unknown media source 0x%08x"
                           : "Rx Lync DSH for unknown media source 0x%08x",
                       mediaSsrc);
    }
    unsigned long owner = encoder ? encoder->owner : 0;
    if (!vsr) {
        LyncDshData dsh;
        std::memset(&dsh, 0, sizeof dsh);
        if (length < 20) {
            return;
        }
        dsh.sourceId = rtcpGet32(p + 16);
        for (size_t at = 20; at + 4 <= length && dsh.count < LyncDshData::MAX_ENTRIES; at += 4) {
            dsh.entries[dsh.count++] = rtcpGet32(p + at);
        }
        m_handler->lyncDshReceived(owner, &dsh);
        return;
    }
    if (length < VSR_FIRST_ENTRY) {
        return;
    }
    unsigned entries = p[26];
    size_t fciLength = length - 12;
    // The entries must fill the announced FCI exactly: never fewer, never past the packet.
    if (entries == 0 || entries > LyncVsrData::MAX_ENTRIES || p[27] != VSR_ENTRY_LENGTH ||
        20 + VSR_ENTRY_LENGTH * entries != fciLength) {
        return;
    }
    LyncVsrData request;
    std::memset(&request, 0, sizeof request);
    request.requestedSource = rtcpGet32(p + 16);
    request.requestId = static_cast<uint16_t>(rtcpGet16(p + 20));
    request.keyFrame = p[25] & 1;
    for (unsigned i = 0; i < entries; i++) {
        const unsigned char* e = p + VSR_FIRST_ENTRY + VSR_ENTRY_LENGTH * i;
        LyncVsrEntry& out = request.entries[i];
        out.payloadType = e[0];
        std::memcpy(out.flags, e + 1, 3);
        out.maxWidth = static_cast<uint16_t>(rtcpGet16(e + 4));
        out.maxHeight = static_cast<uint16_t>(rtcpGet16(e + 6));
        out.minBitrate = rtcpGet32(e + 8);
        out.frameRateMask = rtcpGet32(e + 40);
        out.mustInstances = static_cast<uint16_t>(rtcpGet16(e + 44));
        out.mayInstances = static_cast<uint16_t>(rtcpGet16(e + 46));
        out.maxPixels = rtcpGet32(e + 64);
        request.entryCount = static_cast<uint8_t>(i + 1);
        m_handler->lyncVsrReceived(owner, &request);
    }
}

} // namespace Rtcp
