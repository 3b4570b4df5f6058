// The writers of each RTCP packet the session sends (RFC 3550, 4585, 5104 and the Lync
// extensions). Each checks the whole packet against the space first and writes nothing when it
// does not fit.
#include "media/rtcp/rtcp.h"

#include "common/zv_environment/zv_assert.h"
#include "media/rtcp/rtcp_bytes.h"

#include <cstring>

namespace Rtcp {

namespace {

const char WRITER_DEFAULT_CNAME[] = "Zavelin";
const unsigned SDES_ITEM_CNAME = 1;
const unsigned PSFB_FMT_PLI = 1;
const unsigned PSFB_FMT_FIR = 4;
const unsigned PSFB_FMT_AFB = 15;
const unsigned RTPFB_FMT_NACK = 1;
const unsigned RTPFB_FMT_TMMBR = 3;
const size_t LYNC_PLI_FCI_LENGTH = 12;
const size_t LYNC_VSR_HEADER = 20;
const size_t LYNC_VSR_ENTRY = 68;
const unsigned REMB_MAX_SSRCS = 4;
const uint32_t REMB_MANTISSA_MAX = 0x3ffff;

// The header of a feedback packet (RFC 4585 section 6.1).
void putFeedbackHeader(unsigned char* out, unsigned fmt, unsigned type, size_t length,
                       uint32_t senderSsrc, uint32_t mediaSsrc)
{
    rtcpPutHeader(out, fmt, type, length);
    rtcpPut32(out + 4, senderSsrc);
    rtcpPut32(out + 8, mediaSsrc);
}

// The chunk's end once an item of itemLength is added at offset, with its terminating zeros.
size_t sdesEndWith(size_t offset, size_t itemLength)
{
    return (offset + 2 + itemLength + 4) & ~static_cast<size_t>(3);
}

} // namespace

size_t RtcpSession::writeReport(unsigned char* out, size_t space, uint32_t ssrc,
                                const SenderReport* sender, const ReceiverReportBlock* blocks,
                                unsigned count, const unsigned char* extension,
                                size_t extensionLength)
{
    ZV_ASSERT(count <= 0x1f);
    ZV_ASSERT((extensionLength & 0x3) == 0);
    size_t need = (sender ? 28 : 8) + 24 * static_cast<size_t>(count) + extensionLength;
    if (need > space) {
        return 0;
    }
    rtcpPutHeader(out, count, sender ? RTCP_PACKET_TYPE_SR : RTCP_PACKET_TYPE_RR, need);
    rtcpPut32(out + 4, ssrc);
    unsigned char* p = out + 8;
    if (sender) {
        rtcpPut32(p, sender->ntpSeconds);
        rtcpPut32(p + 4, sender->ntpFraction);
        rtcpPut32(p + 8, sender->rtpTimestamp);
        rtcpPut32(p + 12, sender->packetCount);
        rtcpPut32(p + 16, sender->octetCount);
        p += 20;
    }
    for (unsigned i = 0; i < count; i++, p += 24) {
        const ReceiverReportBlock& b = blocks[i];
        rtcpPut32(p, b.ssrc);
        rtcpPut32(p + 4, (b.fractionLost << 24) | (b.cumulativeLost & 0xffffff));
        rtcpPut32(p + 8, b.extendedHighestSequence);
        rtcpPut32(p + 12, b.jitter);
        rtcpPut32(p + 16, b.lastSr);
        rtcpPut32(p + 20, b.delaySinceLastSr);
    }
    if (extensionLength) {
        std::memcpy(p, extension, extensionLength);
    }
    return need;
}

size_t RtcpSession::writeSdes(unsigned char* out, size_t space, uint32_t ssrc,
                              const SdesItem* items, size_t count)
{
    if (space < 8) {
        return 0;
    }
    size_t offset = 8;
    bool haveCname = false;
    for (size_t i = 0; i < count; i++) {
        if (sdesEndWith(offset, items[i].length) > space) {
            return 0;
        }
        out[offset] = items[i].type;
        out[offset + 1] = items[i].length;
        std::memcpy(out + offset + 2, items[i].value, items[i].length);
        offset += 2 + items[i].length;
        haveCname = haveCname || items[i].type == SDES_ITEM_CNAME;
    }
    if (!haveCname) {
        size_t length = sizeof WRITER_DEFAULT_CNAME - 1;
        if (sdesEndWith(offset, length) > space) {
            return 0;
        }
        out[offset] = SDES_ITEM_CNAME;
        out[offset + 1] = static_cast<unsigned char>(length);
        std::memcpy(out + offset + 2, WRITER_DEFAULT_CNAME, length);
        offset += 2 + length;
    }
    // The item list ends with at least one zero byte, padded to a word (RFC 3550 6.5).
    size_t end = (offset + 4) & ~static_cast<size_t>(3);
    if (end > space) {
        return 0;
    }
    std::memset(out + offset, 0, end - offset);
    rtcpPutHeader(out, 1, RTCP_PACKET_TYPE_SDES, end);
    rtcpPut32(out + 4, ssrc);
    return end;
}

size_t RtcpSession::writeBye(unsigned char* out, size_t space, const uint32_t* ssrcs,
                             unsigned count)
{
    ZV_ASSERT(count <= 0x1f);
    size_t need = 4 + 4 * static_cast<size_t>(count);
    if (need > space) {
        return 0;
    }
    rtcpPutHeader(out, count, RTCP_PACKET_TYPE_BYE, need);
    for (unsigned i = 0; i < count; i++) {
        rtcpPut32(out + 4 + 4 * i, ssrcs[i]);
    }
    return need;
}

size_t RtcpSession::writeLyncPliFci(unsigned char* out, size_t space, const LyncPliFci* fci)
{
    if (space < LYNC_PLI_FCI_LENGTH) {
        return 0;
    }
    rtcpPut16(out, fci->requestId);
    out[2] = 0;
    out[3] = 0;
    std::memcpy(out + 4, fci->data, sizeof fci->data);
    return LYNC_PLI_FCI_LENGTH;
}

size_t RtcpSession::writePli(unsigned char* out, size_t space, uint32_t senderSsrc,
                             uint32_t mediaSsrc, const LyncPliFci* fci)
{
    size_t need = 12 + (fci ? LYNC_PLI_FCI_LENGTH : 0);
    if (need > space) {
        return 0;
    }
    putFeedbackHeader(out, PSFB_FMT_PLI, RTCP_PACKET_TYPE_PSFB, need, senderSsrc, mediaSsrc);
    if (fci) {
        writeLyncPliFci(out + 12, space - 12, fci);
    }
    return need;
}

size_t RtcpSession::writeFir(unsigned char* out, size_t space, uint32_t senderSsrc,
                             const uint32_t* ssrcs, unsigned count)
{
    size_t need = 12 + 8 * static_cast<size_t>(count);
    if (need > space) {
        return 0;
    }
    putFeedbackHeader(out, PSFB_FMT_FIR, RTCP_PACKET_TYPE_PSFB, need, senderSsrc, 0);
    for (unsigned i = 0; i < count; i++) {
        unsigned char* e = out + 12 + 8 * i;
        rtcpPut32(e, ssrcs[i]);
        rtcpPut32(e + 4, 1u << 24); // command sequence number 1 (RFC 5104 4.3.1.1)
    }
    return need;
}

size_t RtcpSession::writeGenericNack(unsigned char* out, size_t space, uint32_t senderSsrc,
                                     uint32_t mediaSsrc, const GenericNack* nacks, unsigned count)
{
    size_t need = 12 + 4 * static_cast<size_t>(count);
    if (need > space) {
        return 0;
    }
    putFeedbackHeader(out, RTPFB_FMT_NACK, RTCP_PACKET_TYPE_RTPFB, need, senderSsrc, mediaSsrc);
    for (unsigned i = 0; i < count; i++) {
        rtcpPut16(out + 12 + 4 * i, nacks[i].packetId);
        rtcpPut16(out + 14 + 4 * i, nacks[i].bitmask);
    }
    return need;
}

size_t RtcpSession::writeAppFeedback(unsigned char* out, size_t space, uint32_t senderSsrc,
                                     uint32_t mediaSsrc, const unsigned char* fci, size_t length)
{
    size_t need = (12 + length + 3) & ~static_cast<size_t>(3);
    if (need > space) {
        return 0;
    }
    putFeedbackHeader(out, PSFB_FMT_AFB, RTCP_PACKET_TYPE_PSFB, need, senderSsrc, mediaSsrc);
    if (length) {
        std::memcpy(out + 12, fci, length);
    }
    std::memset(out + 12 + length, 0, need - 12 - length);
    return need;
}

size_t RtcpSession::writeRembFci(unsigned char* out, size_t space, unsigned bitrate,
                                 const uint32_t* ssrcs, unsigned count)
{
    if (count > REMB_MAX_SSRCS) {
        count = REMB_MAX_SSRCS;
    }
    size_t need = 8 + 4 * static_cast<size_t>(count);
    if (need > space) {
        return 0;
    }
    // Starting from 32 bit/s units keeps the exponent at 5 or more, as peers expect.
    uint32_t mantissa = bitrate / 32;
    uint32_t exponent = 5;
    while (mantissa > REMB_MANTISSA_MAX) {
        mantissa >>= 1;
        exponent++;
    }
    std::memcpy(out, "REMB", 4);
    out[4] = static_cast<unsigned char>(count);
    out[5] = static_cast<unsigned char>((exponent << 2) | (mantissa >> 16));
    rtcpPut16(out + 6, mantissa & 0xffff);
    for (unsigned i = 0; i < count; i++) {
        rtcpPut32(out + 8 + 4 * i, ssrcs[i]);
    }
    return need;
}

size_t RtcpSession::writeLyncVSR(unsigned char* out, size_t space, uint32_t senderSsrc,
                                 const LyncVsrData* request)
{
    unsigned entries = request->entryCount;
    if (entries > LyncVsrData::MAX_ENTRIES) {
        return 0;
    }
    size_t fciLength = LYNC_VSR_HEADER + LYNC_VSR_ENTRY * entries;
    size_t need = 12 + fciLength;
    if (need > space) {
        return 0;
    }
    putFeedbackHeader(out, PSFB_FMT_AFB, RTCP_PACKET_TYPE_PSFB, need, senderSsrc,
                      request->requestedSource);
    unsigned char* f = out + 12;
    std::memset(f, 0, fciLength);
    rtcpPut16(f, 1);
    rtcpPut16(f + 2, static_cast<unsigned>(fciLength));
    rtcpPut32(f + 4, request->requestedSource);
    rtcpPut16(f + 8, request->requestId);
    f[13] = request->keyFrame;
    f[14] = static_cast<unsigned char>(entries);
    f[15] = static_cast<unsigned char>(LYNC_VSR_ENTRY);
    for (unsigned i = 0; i < entries; i++) {
        const LyncVsrEntry& e = request->entries[i];
        unsigned char* p = f + LYNC_VSR_HEADER + LYNC_VSR_ENTRY * i;
        p[0] = e.payloadType;
        p[1] = 1;
        p[2] = 2;
        p[3] = 1;
        rtcpPut16(p + 4, e.maxWidth);
        rtcpPut16(p + 6, e.maxHeight);
        rtcpPut32(p + 8, e.minBitrate);
        rtcpPut32(p + 16, 10000); // bitrate per level
        rtcpPut16(p + 20, 1);     // bitrate histogram: 1 then nine zeros
        rtcpPut32(p + 40, e.frameRateMask);
        rtcpPut16(p + 44, e.mustInstances);
        rtcpPut16(p + 46, e.mayInstances);
        for (unsigned q = 0; q < 8; q++) {
            rtcpPut16(p + 48 + 2 * q, 1); // quality histogram
        }
        rtcpPut32(p + 64, e.maxPixels);
    }
    return need;
}

size_t RtcpSession::writeTmmbr(unsigned char* out, size_t space, uint32_t senderSsrc,
                               const FciData* entries, unsigned count)
{
    size_t need = 12 + 8 * static_cast<size_t>(count);
    if (need > space) {
        return 0;
    }
    putFeedbackHeader(out, RTPFB_FMT_TMMBR, RTCP_PACKET_TYPE_RTPFB, need, senderSsrc, 0);
    for (unsigned i = 0; i < count; i++) {
        const FciData& e = entries[i];
        rtcpPut32(out + 12 + 8 * i, e.ssrc);
        rtcpPut32(out + 16 + 8 * i, ((e.exponent & 0x3f) << 26) | ((e.mantissa & 0x1ffff) << 9) |
                                        (e.overhead & 0x1ff));
    }
    return need;
}

size_t RtcpSession::writeRtpFeedback(unsigned char* out, size_t space, unsigned fmt,
                                     uint32_t senderSsrc, uint32_t mediaSsrc,
                                     const unsigned char* fci, size_t length)
{
    ZV_ASSERT(fmt <= 0x1f);
    ZV_ASSERT((length & 0x3) == 0);
    size_t need = 12 + length;
    if (need > space) {
        return 0;
    }
    putFeedbackHeader(out, fmt, RTCP_PACKET_TYPE_RTPFB, need, senderSsrc, mediaSsrc);
    if (length) {
        std::memcpy(out + 12, fci, length);
    }
    return need;
}

size_t RtcpSession::writeAppDefined(unsigned char* out, size_t space, uint32_t ssrc, uint32_t name,
                                    uint8_t subtype, const unsigned char* data, size_t length)
{
    ZV_ASSERT((subtype & 0xE0) == 0);
    ZV_ASSERT((length & 0x3) == 0);
    size_t need = 12 + length;
    if (need > space) {
        return 0;
    }
    rtcpPutHeader(out, subtype, RTCP_PACKET_TYPE_APP, need);
    rtcpPut32(out + 4, ssrc);
    rtcpPut32(out + 8, name);
    if (length) {
        std::memcpy(out + 12, data, length);
    }
    return need;
}

} // namespace Rtcp
