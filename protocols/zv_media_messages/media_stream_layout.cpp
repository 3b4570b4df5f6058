#include "protocols/zv_media_messages/media_stream_layout.h"

#include "common/text_utils/text_writer.h"
#include "protocols/zv_messages_common/message_set.h"

#include <cstring>

namespace ZvMessages {

namespace {

// Indexed by the layout value.
const char* const layoutNames[] = {
    "", "All equal", "Speaker only", "Overlaid", "Stacked", "Presentation", "Combined",
};
static_assert(sizeof(layoutNames) / sizeof(layoutNames[0]) == LAYOUT_LAST + 1,
              "one name per layout");

// Indexed by MEDIA_STREAM_TYPE.
const char* const mediaStreamTypeWords[] = {"", "mainAudio", "mainVideo", "extendedVideo"};

} // namespace

const char* layoutName(Layout layout)
{
    return layout <= LAYOUT_LAST ? layoutNames[layout] : "";
}

Layout layoutFromString(const char* text, unsigned long length)
{
    int index = ZvMessageSet::wordIndex(layoutNames, LAYOUT_LAST + 1, text, length);
    return index > 0 ? Layout(index) : LAYOUT_NONE;
}

bool layoutToString(TextWriter* out, Layout layout)
{
    if (layout == LAYOUT_NONE || layout > LAYOUT_LAST) {
        return false;
    }
    out->stringCopyTerminated(layoutNames[layout]);
    return true;
}

void writeLayoutElements(TextWriter* out, uint32_t layouts)
{
    for (uint32_t value = LAYOUT_ALL_EQUAL; value <= LAYOUT_LAST; ++value) {
        if (layoutSetHas(layouts, Layout(value))) {
            out->printf("<layout type=\"%s\"/>", layoutNames[value]);
        }
    }
}

const char* mediaStreamTypeName(MEDIA_STREAM_TYPE type)
{
    return type >= MEDIA_STREAM_TYPE_NONE && type <= MEDIA_STREAM_TYPE_EXTENDED_VIDEO
               ? mediaStreamTypeWords[type]
               : "";
}

MEDIA_STREAM_TYPE mediaStreamTypeFromString(const char* text, unsigned long length)
{
    int index = ZvMessageSet::wordIndex(mediaStreamTypeWords, 4, text, length);
    return index > 0 ? MEDIA_STREAM_TYPE(index) : MEDIA_STREAM_TYPE_NONE;
}

void writeMediaStreamDetails(TextBuffer<char>* out, const char* type,
                             const MediaStreamDetails* details)
{
    out->printf("<media");
    ZvMessageSet::writeAttribute(out, "type", type);
    ZvMessageSet::writeGuidAttribute(out, "guid", &details->m_streamGuid);
    if (details->m_controlMuxIdPresent) {
        out->printf(" controlMuxId=\"%u\"", details->m_controlMuxId);
    }
    if ((details->m_layouts & LAYOUT_SET_NAMED) == 0) {
        out->printf("/>");
        return;
    }
    out->write('>');
    writeLayoutElements(out, details->m_layouts);
    out->printf("</media>");
}

} // namespace ZvMessages
