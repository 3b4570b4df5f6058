#include "protocols/zv_media_messages_v2/media_v2_stream_messages.h"

#include "common/text_utils/text_writer.h"
#include "common/text_utils/zv_printf.h"
#include "protocols/zv_media_messages/media_message_values.h"
#include "protocols/zv_messages_common/message_set.h"

#include <cassert>

namespace ZvMediaMessagesV2 {

using namespace ZvMessageSet;
using ZvMediaMessages::findAttribute;
using ZvMediaMessages::readGuidValue;
using ZvMediaMessages::readNumberValue;
using ZvMediaMessages::readRequiredGuid;

namespace {

const char* const STREAM_ADVERTISEMENT = "streamAdvertisement";
const char* const STREAM_SELECTION = "streamSelection";
const char* const BACK_CHANNEL_ADVERTISEMENT = "backChannelStreamAdvertisement";
const char* const BACK_CHANNEL_SELECTION = "backChannelStreamSelection";

// The media kinds in record order (kinds 4 to 7 on the stack).
const char* const mediaNames[] = {"audio", "video", "whiteboard", "annotatedVideo"};
const char* const backChannelNames[] = {"annotation", "control"};

unsigned bounded(uint32_t count, unsigned maximum)
{
    return count < maximum ? count : maximum;
}

void writeRoot(TextBuffer<char>* out, const char* name, const ZvGuid* call)
{
    out->printf("<%s xmlns=\"%s\" call=\"%G\">", name, ZV_NAMESPACE_MEDIA_V2, call);
}

void writeMultiplexed(TextBuffer<char>* out, const char* name, const MediaSlot& slot)
{
    if (slot.m_present) {
        out->printf("<%s multiplexId=\"%u\"/>", name, slot.m_multiplexId);
    }
}

// Reads the multiplexId attributes of a media element into its slot.
bool readSlot(const Xml::XmlParserClient::ElementAttribute* attributes, unsigned count,
              MediaSlot* slot, const char* message)
{
    for (unsigned i = 0; i < count; ++i) {
        if (attributeIs(attributes[i], "multiplexId")) {
            if (!readNumberValue(attributes[i], &slot->m_multiplexId, message)) {
                return false;
            }
            slot->m_present = true;
        }
    }
    return true;
}

bool isRoot(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
            unsigned long nameLength, const char* messageName)
{
    return elementIs(nameSpace, nameSpaceLength, name, nameLength, ZV_NAMESPACE_MEDIA_V2,
                     messageName);
}

} // namespace

StreamSelection::StreamSelection() : m_call(), m_streams(), m_count(0) {}

// Writers.

void writeStreamAdvertisement(TextBuffer<char>* out, const StreamAdvertisement* advertisement)
{
    writeRoot(out, STREAM_ADVERTISEMENT, &advertisement->m_call);
    unsigned count = bounded(advertisement->m_count, StreamAdvertisement::MAX_STREAMS);
    for (unsigned i = 0; i < count; ++i) {
        const MediaStreamDetails& s = advertisement->m_streams[i];
        if (zv_guid_null(&s.m_streamGuid)) {
            continue;
        }
        assert(s.m_type == STREAM_TYPE_MAIN || s.m_type == STREAM_TYPE_EXTENDED);
        out->printf("<stream type=\"%s\" guid=\"%G\"",
                    s.m_type == STREAM_TYPE_EXTENDED ? "extended" : "main", &s.m_streamGuid);
        writeBooleanAttribute(out, "controllable", s.m_controllable);
        writeBooleanAttribute(out, "annotatable", s.m_annotatable);
        out->printf("><media>");
        const bool flags[] = {s.m_audio, s.m_video, s.m_whiteboard, s.m_annotatedVideo};
        for (unsigned m = 0; m < 4; ++m) {
            if (flags[m]) {
                out->printf("<%s/>", mediaNames[m]);
            }
        }
        out->printf("</media>");
        if (s.m_layouts != 0) {
            out->printf("<layouts>");
            ZvMessages::writeLayoutElements(out, s.m_layouts);
            out->printf("</layouts>");
        }
        out->printf("</stream>");
    }
    out->printf("</%s>", STREAM_ADVERTISEMENT);
}

void writeStreamSelection(TextBuffer<char>* out, const StreamSelection* selection)
{
    writeRoot(out, STREAM_SELECTION, &selection->m_call);
    unsigned count = bounded(selection->m_count, StreamSelection::MAX_STREAMS);
    for (unsigned i = 0; i < count; ++i) {
        const SelectedStream& s = selection->m_streams[i];
        if (zv_guid_null(&s.m_streamGuid)) {
            continue;
        }
        out->printf("<stream guid=\"%G\"><media>", &s.m_streamGuid);
        writeMultiplexed(out, "annotatedVideo", s.m_annotatedVideo);
        writeMultiplexed(out, "video", s.m_video);
        writeMultiplexed(out, "whiteboard", s.m_whiteboard);
        writeMultiplexed(out, "audio", s.m_audio);
        out->printf("</media>");
        ZvMediaMessages::writeSelectedStreamConfiguration(out, &s.m_configuration);
        out->printf("</stream>");
    }
    out->printf("</%s>", STREAM_SELECTION);
}

void writeBackChannelStreamAdvertisement(TextBuffer<char>* out,
                                         const BackChannelStreamAdvertisement* advertisement)
{
    writeRoot(out, BACK_CHANNEL_ADVERTISEMENT, &advertisement->m_call);
    unsigned count = bounded(advertisement->m_count, BackChannelStreamAdvertisement::MAX_STREAMS);
    for (unsigned i = 0; i < count; ++i) {
        const BackChannelStreamDetails& s = advertisement->m_streams[i];
        if (zv_guid_null(&s.m_referredGuid)) {
            continue;
        }
        out->printf("<stream referred=\"%G\"><media>", &s.m_referredGuid);
        if (s.m_annotation) {
            out->printf("<annotation/>");
        }
        if (s.m_control) {
            out->printf("<control/>");
        }
        out->printf("</media></stream>");
    }
    out->printf("</%s>", BACK_CHANNEL_ADVERTISEMENT);
}

void writeBackChannelStreamSelection(TextBuffer<char>* out,
                                     const BackChannelStreamSelection* selection)
{
    writeRoot(out, BACK_CHANNEL_SELECTION, &selection->m_call);
    unsigned count = bounded(selection->m_count, BackChannelStreamSelection::MAX_STREAMS);
    for (unsigned i = 0; i < count; ++i) {
        const SelectedBackChannelStream& s = selection->m_streams[i];
        if (zv_guid_null(&s.m_referredGuid)) {
            continue;
        }
        out->printf("<stream referred=\"%G\"><media>", &s.m_referredGuid);
        writeMultiplexed(out, "annotation", s.m_annotation);
        writeMultiplexed(out, "control", s.m_control);
        out->printf("</media></stream>");
    }
    out->printf("</%s>", BACK_CHANNEL_SELECTION);
}

void writeStreamAdvertisementResponse(TextBuffer<char>* out,
                                      const StreamAdvertisementResponse* response)
{
}
void writeStreamSelectionResponse(TextBuffer<char>* out, const StreamSelectionResponse* response) {}
void writeBackChannelStreamAdvertisementResponse(
    TextBuffer<char>* out, const BackChannelStreamAdvertisementResponse* response)
{
}

// NestingReader.

NestingReader::NestingReader(const char* messageName, const char* messageText)
    : m_messageText(messageText), m_malformed(true), m_messageName(messageName), m_stack(),
      m_tooDeep(0)
{
}

void NestingReader::elementStart(const char* nameSpace, unsigned long nameSpaceLength,
                                 const char* name, unsigned long nameLength,
                                 const ElementAttribute* attributes, unsigned int attributeCount)
{
    if (m_tooDeep > 0 || m_stack.isFull()) {
        if (m_tooDeep++ == 0) {
            zv_printf("Elements nested too deeply in %s\n", m_messageText);
        }
        m_malformed = true;
        return;
    }
    if (m_stack.count() == 0) {
        if (isRoot(nameSpace, nameSpaceLength, name, nameLength, m_messageName)) {
            m_stack.push(ELEMENT_KIND_ROOT);
            m_malformed = false;
            readRoot(attributes, attributeCount);
        } else {
            zv_printf("Unexpected element when parsing %s\n", m_messageText);
            m_stack.push(ELEMENT_KIND_UNUSED);
            m_malformed = true;
        }
        return;
    }
    int32_t top = m_stack.peek();
    int32_t kind = ELEMENT_KIND_UNUSED;
    // Only the root's own subtree is read: below an unused element everything is unused.
    if (top != ELEMENT_KIND_UNUSED) {
        kind = readChild(top, nameSpace, nameSpaceLength, name, nameLength, attributes,
                         attributeCount);
    }
    m_stack.push(kind);
}

void NestingReader::elementEnd(const char* nameSpace, unsigned long nameSpaceLength,
                               const char* name, unsigned long nameLength)
{
    if (m_tooDeep > 0) {
        --m_tooDeep;
        return;
    }
    if (m_stack.count() == 0) {
        m_malformed = true; // only a broken feeder ends more than it started
        return;
    }
    int32_t kind = m_stack.peek();
    if (m_stack.count() > 1) {
        childEnd(kind, name, nameLength);
    }
    m_stack.pop();
}

void NestingReader::payloadComplete()
{
    if (m_stack.count() != 0 || m_tooDeep != 0) {
        m_malformed = true;
    }
    m_stack.clear();
    m_tooDeep = 0;
}

void NestingReader::payloadAborted()
{
    payloadComplete();
}

void NestingReader::readCall(const ElementAttribute* attributes, unsigned attributeCount,
                             ZvGuid* call)
{
    readGuid(attributes, attributeCount, "call", call);
}

void NestingReader::readGuid(const ElementAttribute* attributes, unsigned attributeCount,
                             const char* name, ZvGuid* guid)
{
    if (!readRequiredGuid(attributes, attributeCount, name, guid, m_messageText)) {
        refuse();
    }
}

void NestingReader::readGuidIfValid(const ElementAttribute* attributes, unsigned attributeCount,
                                    const char* name, ZvGuid* guid)
{
    const Attribute* attribute = findAttribute(attributes, attributeCount, name);
    ZvGuid value;
    if (attribute && ZvMediaMessages::readGuidValue(*attribute, &value, m_messageText))
        *guid = value;
}

bool NestingReader::roomForEntry(uint32_t count, uint32_t maximum)
{
    if (count < maximum) {
        return true;
    }
    zv_printf("Too many streams in %s\n", m_messageText);
    refuse();
    return false;
}

// StreamAdvertisementReader.

StreamAdvertisementReader::StreamAdvertisementReader()
    : StreamListReader(STREAM_ADVERTISEMENT, "media v2 stream advertisement")
{
}

bool StreamAdvertisementReader::canHandleMessage(const char* nameSpace,
                                                 unsigned long nameSpaceLength, const char* name,
                                                 unsigned long nameLength)
{
    return isRoot(nameSpace, nameSpaceLength, name, nameLength, STREAM_ADVERTISEMENT);
}

bool StreamAdvertisementReader::getAdvertisement(StreamAdvertisement* advertisement) const
{
    return copyRecord(advertisement);
}

int32_t StreamAdvertisementReader::readChild(int32_t top, const char* nameSpace,
                                             unsigned long nameSpaceLength, const char* name,
                                             unsigned long nameLength,
                                             const ElementAttribute* attributes,
                                             unsigned attributeCount)
{
    if (top == ELEMENT_KIND_ROOT && textIs(name, nameLength, "stream")) {
        if (!openEntry(attributes, attributeCount, "guid", &Entry::m_streamGuid,
                       GUID_FAILURE_IGNORED)) {
            return ELEMENT_KIND_UNUSED;
        }
        for (unsigned i = 0; i < attributeCount; ++i) {
            const Attribute& a = attributes[i];
            if (attributeIs(a, "type")) {
                if (textIs(a.m_value, a.m_valueLength, "extended")) {
                    m_entry->m_type = STREAM_TYPE_EXTENDED;
                } else if (!textIs(a.m_value, a.m_valueLength, "main")) {
                    // A type of a newer server: the stream is taken as the main one.
                    ZvMediaMessages::reportUnknownWord("stream type", a, m_messageText);
                }
            } else if (attributeIs(a, "controllable")) {
                m_entry->m_controllable = isTrue(a.m_value, a.m_valueLength);
            } else if (attributeIs(a, "annotatable")) {
                m_entry->m_annotatable = isTrue(a.m_value, a.m_valueLength);
            }
        }
        return ELEMENT_KIND_STREAM;
    }
    if (top == ELEMENT_KIND_STREAM && textIs(name, nameLength, "media")) {
        return ELEMENT_KIND_MEDIA;
    }
    if (top == ELEMENT_KIND_STREAM && textIs(name, nameLength, "layouts")) {
        return ELEMENT_KIND_GROUP;
    }
    if (top == ELEMENT_KIND_MEDIA) {
        bool* flags[] = {&m_entry->m_audio, &m_entry->m_video, &m_entry->m_whiteboard,
                         &m_entry->m_annotatedVideo};
        int index = wordIndex(mediaNames, 4, name, nameLength);
        if (index >= 0) {
            *flags[index] = true;
            return ELEMENT_KIND_MEDIA_FIRST + index;
        }
    }
    if (top == ELEMENT_KIND_GROUP && textIs(name, nameLength, "layout")) {
        for (unsigned i = 0; i < attributeCount; ++i) {
            if (attributeIs(attributes[i], "type")) {
                m_entry->m_layouts = ZvMessages::layoutSetWith(
                    m_entry->m_layouts, ZvMessages::layoutFromString(attributes[i].m_value,
                                                                     attributes[i].m_valueLength));
            }
        }
        return ELEMENT_KIND_INNER;
    }
    return ELEMENT_KIND_UNUSED;
}

// StreamSelectionReader.

StreamSelectionReader::StreamSelectionReader()
    : StreamListReader(STREAM_SELECTION, "media v2 stream selection"), m_configurationReader()
{
}

bool StreamSelectionReader::canHandleMessage(const char* nameSpace, unsigned long nameSpaceLength,
                                             const char* name, unsigned long nameLength)
{
    return isRoot(nameSpace, nameSpaceLength, name, nameLength, STREAM_SELECTION);
}

bool StreamSelectionReader::getSelection(StreamSelection* selection) const
{
    return copyRecord(selection);
}

int32_t StreamSelectionReader::readChild(int32_t top, const char* nameSpace,
                                         unsigned long nameSpaceLength, const char* name,
                                         unsigned long nameLength,
                                         const ElementAttribute* attributes,
                                         unsigned attributeCount)
{
    if (top == ELEMENT_KIND_ROOT && textIs(name, nameLength, "stream")) {
        if (!openEntry(attributes, attributeCount, "guid", &Entry::m_streamGuid,
                       GUID_FAILURE_IGNORED)) {
            return ELEMENT_KIND_UNUSED;
        }
        return ELEMENT_KIND_STREAM;
    }
    if (top == ELEMENT_KIND_STREAM && textIs(name, nameLength, "media")) {
        return ELEMENT_KIND_MEDIA;
    }
    if (top == ELEMENT_KIND_STREAM && textIs(name, nameLength, "configuration")) {
        m_configurationReader.reset();
        return ELEMENT_KIND_GROUP;
    }
    if (top == ELEMENT_KIND_MEDIA) {
        MediaSlot* slots[] = {&m_entry->m_audio, &m_entry->m_video, &m_entry->m_whiteboard,
                              &m_entry->m_annotatedVideo};
        int index = wordIndex(mediaNames, 4, name, nameLength);
        if (index >= 0) {
            if (!readSlot(attributes, attributeCount, slots[index], m_messageText)) {
                refuse();
            }
            return ELEMENT_KIND_MEDIA_FIRST + index;
        }
    }
    if (top == ELEMENT_KIND_GROUP || top == ELEMENT_KIND_INNER) {
        m_configurationReader.elementStart(nameSpace, nameSpaceLength, name, nameLength, attributes,
                                           attributeCount);
        return ELEMENT_KIND_INNER;
    }
    return ELEMENT_KIND_UNUSED;
}

void StreamSelectionReader::childEnd(int32_t kind, const char* name, unsigned long nameLength)
{
    if (kind == ELEMENT_KIND_STREAM) {
        StreamListReader::childEnd(kind, name, nameLength);
    } else if (kind == ELEMENT_KIND_GROUP) {
        if (!m_configurationReader.getConfiguration(&m_entry->m_configuration)) {
            refuse();
        }
    } else if (kind == ELEMENT_KIND_INNER) {
        m_configurationReader.elementEnd(nullptr, 0, name, nameLength);
    }
}

// BackChannelStreamAdvertisementReader.

BackChannelStreamAdvertisementReader::BackChannelStreamAdvertisementReader()
    : StreamListReader(BACK_CHANNEL_ADVERTISEMENT, "media v2 back channel stream advertisement")
{
}

bool BackChannelStreamAdvertisementReader::canHandleMessage(const char* nameSpace,
                                                            unsigned long nameSpaceLength,
                                                            const char* name,
                                                            unsigned long nameLength)
{
    return isRoot(nameSpace, nameSpaceLength, name, nameLength, BACK_CHANNEL_ADVERTISEMENT);
}

bool BackChannelStreamAdvertisementReader::get(BackChannelStreamAdvertisement* advertisement) const
{
    return copyRecord(advertisement);
}

int32_t BackChannelStreamAdvertisementReader::readChild(int32_t top, const char* nameSpace,
                                                        unsigned long nameSpaceLength,
                                                        const char* name, unsigned long nameLength,
                                                        const ElementAttribute* attributes,
                                                        unsigned attributeCount)
{
    if (top == ELEMENT_KIND_ROOT && textIs(name, nameLength, "stream")) {
        if (!openEntry(attributes, attributeCount, "referred", &Entry::m_referredGuid,
                       GUID_FAILURE_REFUSES)) {
            return ELEMENT_KIND_UNUSED;
        }
        return ELEMENT_KIND_STREAM;
    }
    if (top == ELEMENT_KIND_STREAM && textIs(name, nameLength, "media")) {
        return ELEMENT_KIND_MEDIA;
    }
    if (top == ELEMENT_KIND_MEDIA) {
        bool* flags[] = {&m_entry->m_annotation, &m_entry->m_control};
        int index = wordIndex(backChannelNames, 2, name, nameLength);
        if (index >= 0) {
            *flags[index] = true;
            return ELEMENT_KIND_MEDIA_FIRST + index;
        }
    }
    return ELEMENT_KIND_UNUSED;
}

// BackChannelStreamSelectionReader.

BackChannelStreamSelectionReader::BackChannelStreamSelectionReader()
    : StreamListReader(BACK_CHANNEL_SELECTION, "media v2 back channel stream selection")
{
}

bool BackChannelStreamSelectionReader::canHandleMessage(const char* nameSpace,
                                                        unsigned long nameSpaceLength,
                                                        const char* name, unsigned long nameLength)
{
    return isRoot(nameSpace, nameSpaceLength, name, nameLength, BACK_CHANNEL_SELECTION);
}

bool BackChannelStreamSelectionReader::get(BackChannelStreamSelection* selection) const
{
    return copyRecord(selection);
}

int32_t BackChannelStreamSelectionReader::readChild(int32_t top, const char* nameSpace,
                                                    unsigned long nameSpaceLength, const char* name,
                                                    unsigned long nameLength,
                                                    const ElementAttribute* attributes,
                                                    unsigned attributeCount)
{
    if (top == ELEMENT_KIND_ROOT && textIs(name, nameLength, "stream")) {
        if (!openEntry(attributes, attributeCount, "referred", &Entry::m_referredGuid,
                       GUID_FAILURE_IGNORED)) {
            return ELEMENT_KIND_UNUSED;
        }
        return ELEMENT_KIND_STREAM;
    }
    if (top == ELEMENT_KIND_STREAM && textIs(name, nameLength, "media")) {
        return ELEMENT_KIND_MEDIA;
    }
    if (top == ELEMENT_KIND_MEDIA) {
        MediaSlot* slots[] = {&m_entry->m_annotation, &m_entry->m_control};
        int index = wordIndex(backChannelNames, 2, name, nameLength);
        if (index >= 0) {
            if (!readSlot(attributes, attributeCount, slots[index], m_messageText)) {
                refuse();
            }
            return ELEMENT_KIND_MEDIA_FIRST + index;
        }
    }
    return ELEMENT_KIND_UNUSED;
}

} // namespace ZvMediaMessagesV2
