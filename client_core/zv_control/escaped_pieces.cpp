#include "client_core/zv_control/escaped_pieces.h"

namespace ClientCore {
namespace ZvControl {

namespace {

// The most bytes that the escaper may write for one input byte: "&quot;" for a quote; a byte
// of a broken UTF-8 sequence becomes U+FFFD (3 bytes); the rest stay or shrink.
unsigned escapedCost(unsigned char c)
{
    switch (c) {
    case '"':
    case '\'':
        return 6;
    case '&':
    case '\t':
    case '\n':
    case '\r':
        return 5;
    case '<':
    case '>':
        return 4;
    default:
        return c < 0x20 ? 0 : c < 0x80 ? 1 : 3;
    }
}

} // namespace

// A broken sequence longer than a character is cut anyway.
unsigned long escapedPieceEnd(const char* text, unsigned long from, unsigned long length,
                              unsigned budget)
{
    unsigned long end = from;
    unsigned used = 0;
    while (end < length) {
        const unsigned cost = escapedCost(static_cast<unsigned char>(text[end]));
        if (used + cost > budget)
            break;
        used += cost;
        ++end;
    }
    unsigned long cut = end;
    for (int back = 0; back < 3 && cut > from && cut < length &&
                       (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80;
         ++back)
        --cut;
    if (cut < length && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        cut = end; // not a character boundary within reach: not UTF-8 anyway
    return cut > from ? cut : end;
}

} // namespace ZvControl
} // namespace ClientCore
