// ZvMessages: the video layouts a composed stream can take, their names on the wire, and the
// description of one stream that a party can send. Shared by the media, media v2 and control
// message sets and by the published call-participation state.
//
// How to use:
// 1. A layout travels as its name: layoutToString writes it, layoutFromString reads it back
//    (exact bytes; an unknown name gives LAYOUT_NONE).
// 2. A set of layouts is a 32-bit word with bit n set for layout n (layoutSetWith,
//    layoutSetHas); writeLayoutElements writes one <layout type="..."/> per member.
// 3. writeMediaStreamDetails writes one <media> element for a stream a party offers.
// Plain functions over plain values; any thread.
#pragma once

#include "common/zv_random/zv_guid.h"

#include <cstdint>

class TextWriter;
template <typename T> class TextBuffer;

namespace ZvMessages {

enum Layout : uint32_t {
    LAYOUT_NONE = 0,
    LAYOUT_ALL_EQUAL = 1,
    LAYOUT_SPEAKER_ONLY = 2,
    LAYOUT_OVERLAID = 3,
    LAYOUT_STACKED = 4,
    LAYOUT_PRESENTATION = 5,
    LAYOUT_COMBINED = 6,
};

// The highest layout with a name; values above it have none.
const Layout LAYOUT_LAST = LAYOUT_COMBINED;

// The name of a layout ("All equal" ...), or "" for LAYOUT_NONE and values without a name.
const char* layoutName(Layout layout);

// The layout whose name is exactly the counted text (bytes and length, case matters), or
// LAYOUT_NONE when no name matches.
Layout layoutFromString(const char* text, unsigned long length);

// Writes the name of layouts 1 to 6 and returns true; writes nothing for any other value and
// returns false.
bool layoutToString(TextWriter* out, Layout layout);

// A set of layouts: bit n stands for layout n. Layouts above 31 cannot be members.
// The members that have names (bits 1 to 6).
const uint32_t LAYOUT_SET_NAMED = 0x7E;
inline uint32_t layoutSetWith(uint32_t set, Layout layout)
{
    return layout < 32 ? set | (1u << layout) : set;
}
inline bool layoutSetHas(uint32_t set, Layout layout)
{
    return layout < 32 && (set & (1u << layout)) != 0;
}

// Writes <layout type="name"/> for each member 1 to 6 of the set, in layout order; other bits
// are not written.
void writeLayoutElements(TextWriter* out, uint32_t layouts);

// One stream that a party can send.
struct MediaStreamDetails
{
    ZvGuid m_streamGuid; // null: no such stream
    bool m_controlMuxIdPresent;
    uint32_t m_controlMuxId;
    uint32_t m_layouts; // layout set
};

// The kinds of stream a <media> element's type names.
enum MEDIA_STREAM_TYPE {
    MEDIA_STREAM_TYPE_NONE = 0,
    MEDIA_STREAM_TYPE_MAIN_AUDIO = 1,
    MEDIA_STREAM_TYPE_MAIN_VIDEO = 2,
    MEDIA_STREAM_TYPE_EXTENDED_VIDEO = 3,
};

// "mainAudio", "mainVideo", "extendedVideo"; "" for MEDIA_STREAM_TYPE_NONE and other values.
const char* mediaStreamTypeName(MEDIA_STREAM_TYPE type);
// The type whose word is exactly the counted text, or MEDIA_STREAM_TYPE_NONE.
MEDIA_STREAM_TYPE mediaStreamTypeFromString(const char* text, unsigned long length);

// Writes <media type="..." guid="..." controlMuxId="..."> (controlMuxId only when present)
// holding one <layout> per member of the layout set, or an empty element when the set is 0.
// The type text is escaped.
void writeMediaStreamDetails(TextBuffer<char>* out, const char* type,
                             const MediaStreamDetails* details);

} // namespace ZvMessages
