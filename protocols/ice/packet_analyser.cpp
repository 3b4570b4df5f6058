#include "protocols/ice/packet_analyser.h"

#include <cstring>

namespace {

const uint32_t kExtensionAbsent = 0xFFFFFFFF;

uint32_t analyserBigEndian16(const unsigned char* at)
{
    return (uint32_t(at[0]) << 8) | at[1];
}

// Copies the element's data as far as the caller's room goes.
uint32_t analyserCopyElement(const unsigned char* element, uint32_t size, unsigned char* out,
                             unsigned outSize)
{
    uint32_t copy = size < outSize ? size : outSize;
    if (copy != 0 && out != nullptr)
        memcpy(out, element, copy);
    return size;
}

} // namespace

bool PacketAnalyser::isRtp(const unsigned char* data, unsigned length)
{
    // Payload types 64-95 (marker bit either way) collide with RTCP 192-223 (RFC 5761 4).
    return length >= 12 && (data[0] & 0xC0) == 0x80 && (data[1] & 0x60) != 0x40;
}

bool PacketAnalyser::isRtcp(const unsigned char* data, unsigned length)
{
    return length >= 2 && (data[0] & 0xC0) == 0x80 && (data[1] & 0xE0) == 0xC0;
}

bool PacketAnalyser::isDtls(const unsigned char* data, unsigned length)
{
    return length >= 1 && data[0] >= 20 && data[0] <= 63;
}

bool PacketAnalyser::isStun(const unsigned char* data, unsigned length)
{
    return length >= 4 && data[0] <= 1;
}

bool PacketAnalyser::isFec(const unsigned char* data, unsigned length)
{
    return length >= 5 && data[0] >= 0xC0;
}

bool PacketAnalyser::isStunChannelData(const unsigned char* data, unsigned length,
                                       StunChannelData* out)
{
    if (length < 4)
        return false;
    out->headerLength = 4;
    uint32_t channel = analyserBigEndian16(data);
    if (channel < 0x4000 || channel > 0x5000)
        return false;
    uint32_t announced = analyserBigEndian16(data + 2);
    if (announced + 4 > length) {
        out->truncated = true;
        out->dataLength = 0;
    } else {
        out->truncated = false;
        out->dataLength = announced;
    }
    out->channel = uint16_t(channel);
    return true;
}

bool PacketAnalyser::isTpkt(const unsigned char* data, unsigned length)
{
    return length >= 4 && data[0] == 3;
}

uint16_t PacketAnalyser::tpktHeaderLength(const unsigned char* data, unsigned length)
{
    return uint16_t(analyserBigEndian16(data + 2));
}

uint32_t PacketAnalyser::rtpHeaderLength(const unsigned char* data, unsigned length)
{
    if (length < 12)
        return 0;
    uint32_t csrc = 4 * (data[0] & 0x0F);
    uint32_t n = 12 + csrc;
    if (data[0] & 0x10) {
        if (16 + csrc > length)
            return 0;
        n = 16 + csrc + 4 * analyserBigEndian16(data + 14 + csrc);
    }
    return n <= length ? n : 0;
}

uint32_t PacketAnalyser::rtpHeaderExtensionPresent(const unsigned char* data, unsigned length,
                                                   unsigned id, unsigned char* out,
                                                   unsigned outSize)
{
    if (length < 12 || (data[0] & 0x10) == 0)
        return kExtensionAbsent;
    uint32_t csrc = 4 * (data[0] & 0x0F);
    if (16 + csrc > length)
        return kExtensionAbsent;
    uint32_t words = analyserBigEndian16(data + 14 + csrc);
    if (16 + csrc + 4 * words > length)
        return kExtensionAbsent;
    uint32_t profile = analyserBigEndian16(data + 12 + csrc);
    const unsigned char* at = data + 16 + csrc;
    uint32_t remaining = 4 * words;

    if (profile == 0xBEDE) {
        // RFC 5285 4.2: padding bytes (0) may stand between elements; they are skipped, so an
        // element after padding is still found.
        while (remaining > 0) {
            unsigned char e = *at;
            if (e == 0) {
                ++at;
                --remaining;
                continue;
            }
            unsigned elementId = e >> 4;
            if (elementId == 0 || elementId == 15)
                return kExtensionAbsent;
            uint32_t size = (e & 0x0F) + 2;
            if (size > remaining)
                return kExtensionAbsent;
            if (elementId == id)
                return analyserCopyElement(at + 1, size - 1, out, outSize);
            at += size;
            remaining -= size;
        }
        return kExtensionAbsent;
    }
    if ((profile & 0xFFF0) == 0x1000) {
        // RFC 5285 4.3: two-byte form.
        if (remaining < 2)
            return kExtensionAbsent;
        while (remaining > 1) {
            unsigned elementId = at[0];
            if (elementId == 0)
                return kExtensionAbsent;
            uint32_t elementLength = at[1];
            uint32_t size = elementLength + 2;
            if (size > remaining)
                return kExtensionAbsent;
            remaining -= size;
            if (elementId == id)
                return analyserCopyElement(at + 2, elementLength, out, outSize);
            at += size;
        }
        return kExtensionAbsent;
    }
    return kExtensionAbsent;
}

bool PacketAnalyser::getFecMultiplexId(uint32_t* out, const unsigned char* data, unsigned length)
{
    if (length < 5)
        return false;
    *out =
        (uint32_t(data[1]) << 24) | (uint32_t(data[2]) << 16) | (uint32_t(data[3]) << 8) | data[4];
    return true;
}
