#include "protocols/zv_management_client_messages/resource_connection_parameters.h"

#include "common/text_utils/text_writer.h"
#include "protocols/zv_media_messages/media_stream_layout.h"
#include "protocols/zv_messages_common/message_set.h"

namespace ZvManagementClientMessages {

using namespace ZvMessageSet;

namespace {

// Booleans of these parameters are true for "true" in any letter case.
bool isTrueIgnoringCase(const Xml::XmlParserClient::ElementAttribute& a)
{
    return textIsIgnoringCase(a.m_value, a.m_valueLength, "true");
}

} // namespace

void writeResourceConnectionParameters(TextBuffer<char>* out,
                                       const ResourceConnectionParameters* parameters)
{
    out->printf("<connectionParameters><video");
    writeBooleanAttribute(out, "mute", parameters->m_videoMute);
    writeBooleanAttribute(out, "main", parameters->m_mainVideo);
    if (parameters->m_mainVideo && parameters->m_layout != 0) {
        // Layout names are fixed words of our own; a value without one writes an empty name.
        out->printf(" layout=\"");
        ZvMessages::layoutToString(out, ZvMessages::Layout(parameters->m_layout));
        out->write('"');
    }
    writeBooleanAttribute(out, "presentation", parameters->m_presentation);
    writeBooleanAttribute(out, "alwaysCombineStreams", parameters->m_alwaysCombineStreams);
    out->printf("/><audio");
    writeBooleanAttribute(out, "mute", parameters->m_audioMute);
    out->printf("/></connectionParameters>");
}

ResourceConnectionParametersParser::ResourceConnectionParametersParser()
    : m_unset(), m_parameters(&m_unset), m_malformed(nullptr)
{
}

void ResourceConnectionParametersParser::setParameters(ResourceConnectionParameters* parameters,
                                                       bool* malformed)
{
    m_parameters = parameters != nullptr ? parameters : &m_unset;
    m_malformed = malformed;
}

bool ResourceConnectionParametersParser::canHandleElement(const char* name,
                                                          unsigned long nameLength)
{
    return textIs(name, nameLength, "connectionParameters");
}

void ResourceConnectionParametersParser::elementStart(const char* nameSpace,
                                                      unsigned long nameSpaceLength,
                                                      const char* name, unsigned long nameLength,
                                                      const ElementAttribute* attributes,
                                                      unsigned int attributeCount)
{
    if (canHandleElement(name, nameLength)) {
        *m_parameters = ResourceConnectionParameters();
        return;
    }
    bool video = textIs(name, nameLength, "video");
    if (!video && !textIs(name, nameLength, "audio")) {
        printNamed("ResourceConnectionParametersParser: failed to handle element %*.*s\n", name,
                   nameLength);
        return;
    }
    for (unsigned i = 0; i < attributeCount; ++i) {
        const ElementAttribute& a = attributes[i];
        if (attributeIs(a, "mute")) {
            (video ? m_parameters->m_videoMute : m_parameters->m_audioMute) = isTrueIgnoringCase(a);
        } else if (!video) {
            continue;
        } else if (attributeIs(a, "main")) {
            m_parameters->m_mainVideo = isTrueIgnoringCase(a);
        } else if (attributeIs(a, "layout")) {
            m_parameters->m_layout =
                int32_t(ZvMessages::layoutFromString(a.m_value, a.m_valueLength));
        } else if (attributeIs(a, "presentation")) {
            m_parameters->m_presentation = isTrueIgnoringCase(a);
        } else if (attributeIs(a, "alwaysCombineStreams")) {
            m_parameters->m_alwaysCombineStreams = isTrueIgnoringCase(a);
        }
    }
}

} // namespace ZvManagementClientMessages
