#include "protocols/zv_media_messages/selected_stream_configuration.h"

#include "common/text_utils/text_writer.h"
#include "protocols/zv_media_messages/media_message_values.h"
#include "protocols/zv_messages_common/message_set.h"

namespace ZvMediaMessages {

using namespace ZvMessageSet;

void writeSelectedStreamConfiguration(TextBuffer<char>* out,
                                      const SelectedStreamConfiguration* configuration)
{
    const SelectedStreamConfiguration& c = *configuration;
    out->printf("<configuration>");
    if (c.m_displayWidth != 0 && c.m_displayHeight != 0) {
        out->printf("<displaySize width=\"%u\" height=\"%u\"/>", c.m_displayWidth,
                    c.m_displayHeight);
    }
    if (c.m_aspectWidth != 0 && c.m_aspectHeight != 0) {
        out->printf("<displayAspectRatio width=\"%u\" height=\"%u\"/>", c.m_aspectWidth,
                    c.m_aspectHeight);
    }
    if (c.m_layout != ZvMessages::LAYOUT_NONE) {
        out->printf("<layout type=\"");
        if (!ZvMessages::layoutToString(out, c.m_layout)) {
            out->printf("BAAAAAAD");
        }
        out->printf("\"/>");
    }
    if (c.m_mediaFlags != 0) {
        out->printf("<mediaInfo flags=\"%u\" layoutVersion=\"%u\"/>", c.m_mediaFlags,
                    unsigned(c.m_layoutVersion));
    }
    out->printf("</configuration>");
}

SelectedStreamConfigurationReader::SelectedStreamConfigurationReader()
    : m_configuration(), m_malformed(false)
{
}

void SelectedStreamConfigurationReader::reset()
{
    m_configuration = SelectedStreamConfiguration();
    m_malformed = false;
}

bool SelectedStreamConfigurationReader::readNumber(const ElementAttribute& attribute, uint32_t* out,
                                                   uint32_t maximum)
{
    uint32_t value = 0;
    if (!readNumberValue(attribute, &value, "stream configuration")) {
        m_malformed = true;
        return false;
    }
    if (value > maximum) {
        printNamed("Failed to parse attribute %*.*s as a number in stream configuration\n",
                   attribute.m_name, attribute.m_nameLength);
        m_malformed = true;
        return false;
    }
    *out = value;
    return true;
}

void SelectedStreamConfigurationReader::elementStart(const char* nameSpace,
                                                     unsigned long nameSpaceLength,
                                                     const char* name, unsigned long nameLength,
                                                     const ElementAttribute* attributes,
                                                     unsigned int attributeCount)
{
    SelectedStreamConfiguration& c = m_configuration;
    bool size = textIs(name, nameLength, "displaySize");
    if (size || textIs(name, nameLength, "displayAspectRatio")) {
        for (unsigned i = 0; i < attributeCount; ++i) {
            if (attributeIs(attributes[i], "width")) {
                readNumber(attributes[i], size ? &c.m_displayWidth : &c.m_aspectWidth, UINT32_MAX);
            } else if (attributeIs(attributes[i], "height")) {
                readNumber(attributes[i], size ? &c.m_displayHeight : &c.m_aspectHeight,
                           UINT32_MAX);
            }
        }
    } else if (textIs(name, nameLength, "layout")) {
        for (unsigned i = 0; i < attributeCount; ++i) {
            if (attributeIs(attributes[i], "type")) {
                c.m_layout = ZvMessages::layoutFromString(attributes[i].m_value,
                                                          attributes[i].m_valueLength);
            }
        }
    } else if (textIs(name, nameLength, "mediaInfo")) {
        for (unsigned i = 0; i < attributeCount; ++i) {
            uint32_t version = 0;
            if (attributeIs(attributes[i], "flags")) {
                readNumber(attributes[i], &c.m_mediaFlags, UINT32_MAX);
            } else if (attributeIs(attributes[i], "layoutVersion") &&
                       readNumber(attributes[i], &version, UINT8_MAX)) {
                c.m_layoutVersion = uint8_t(version);
            }
        }
    }
}

bool SelectedStreamConfigurationReader::getConfiguration(
    SelectedStreamConfiguration* configuration) const
{
    *configuration = m_configuration;
    return !m_malformed;
}

} // namespace ZvMediaMessages
