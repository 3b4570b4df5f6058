// ZvMediaMessages::SelectedStreamConfiguration: how one received stream is to be shaped (the size
// and aspect ratio of the area that shows it, its layout, media flags), written as a
// <configuration> element inside the stream messages of both media message sets.
//
// How to use:
// 1. writeSelectedStreamConfiguration appends the element; parts whose values are 0 are left out.
// 2. An embedding reader owns a SelectedStreamConfigurationReader: at the <configuration> start it
//    calls reset(), passes that start and every start and end inside it, and at its end takes
//    the record with getConfiguration (false when a number did not parse).
// Runs on the caller's thread; no shared state.
#pragma once

#include "common/xml/xml_parser_client.h"
#include "protocols/zv_media_messages/media_stream_layout.h"

#include <cstdint>

namespace ZvMediaMessages {

struct SelectedStreamConfiguration
{
    // The area that shows the stream; a 0 in either value means no size is given.
    uint32_t m_displayWidth;
    uint32_t m_displayHeight;
    // The display aspect ratio; a 0 in either value means none is given.
    uint32_t m_aspectWidth;
    uint32_t m_aspectHeight;
    ZvMessages::Layout m_layout;
    uint32_t m_mediaFlags; // 0: no media information (the layout version is then not sent)
    uint8_t m_layoutVersion;
};

// Writes <configuration> with, each only when given: displaySize, displayAspectRatio, layout
// (a layout without a name is written as "BAAAAAAD"), mediaInfo.
void writeSelectedStreamConfiguration(TextBuffer<char>* out,
                                      const SelectedStreamConfiguration* configuration);

class SelectedStreamConfigurationReader : public Xml::XmlParserClient
{
public:
    SelectedStreamConfigurationReader();

    // Clears the record and the malformed flag: call at each <configuration> start.
    void reset();

    // Reads displaySize and displayAspectRatio (width, height), layout (type, by name; an
    // unknown name gives LAYOUT_NONE and is no error) and mediaInfo (flags, layoutVersion 0 to
    // 255) from whichever element it is given; other elements and attributes are ignored. A
    // number that does not parse prints one line and marks the configuration malformed.
    void elementStart(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                      unsigned long nameLength, const ElementAttribute* attributes,
                      unsigned int attributeCount) override;
    void payloadComplete() override {}
    void payloadAborted() override {}

    // Copies the record out (whether or not it was malformed); false when it was.
    bool getConfiguration(SelectedStreamConfiguration* configuration) const;

private:
    bool readNumber(const ElementAttribute& attribute, uint32_t* out, uint32_t maximum);

    SelectedStreamConfiguration m_configuration;
    bool m_malformed;
};

} // namespace ZvMediaMessages
