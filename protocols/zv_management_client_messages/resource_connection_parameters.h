// ZvManagementClientMessages: the media parameters of a connection between two resources (which
// layout, whether video is the main stream, presentation, mutes), embedded by the connection
// create and configure requests and the connection list.
//
// How to use:
// 1. writeResourceConnectionParameters writes the `connectionParameters` element.
// 2. To read one, give a ResourceConnectionParametersParser the record to fill (setParameters)
//    and hand it the element when canHandleElement says it is one.
// Runs on the thread that feeds it; nothing here can refuse a message.
#pragma once

#include "common/xml/xml_parser_client.h"

#include <cstdint>

template <typename T> class TextBuffer;

namespace ZvManagementClientMessages {

struct ResourceConnectionParameters
{
    int32_t m_layout; // a ZvMessages::Layout value, 0 for none
    bool m_mainVideo;
    bool m_presentation;
    bool m_audioMute;
    bool m_videoMute;
    bool m_alwaysCombineStreams;
};

// Never fails (overflow shows in the buffer's counts).
void writeResourceConnectionParameters(TextBuffer<char>* out,
                                       const ResourceConnectionParameters* parameters);

class ResourceConnectionParametersParser : public Xml::XmlParserClient
{
public:
    ResourceConnectionParametersParser();

    // The record to fill (not owned) and the enclosing reader's malformed flag, kept with it;
    // nothing in these parameters can be malformed, so the flag is left alone.
    void setParameters(ResourceConnectionParameters* parameters, bool* malformed);
    // True for exactly `connectionParameters`.
    static bool canHandleElement(const char* name, unsigned long nameLength);

    // `connectionParameters` clears the record; `video` and `audio` fill it; any other element
    // is reported and skipped.
    void elementStart(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                      unsigned long nameLength, const ElementAttribute* attributes,
                      unsigned int attributeCount) override;
    void payloadComplete() override {}
    void payloadAborted() override {}

private:
    ResourceConnectionParameters m_unset; // filled until setParameters names a record
    ResourceConnectionParameters* m_parameters;
    bool* m_malformed;
};

} // namespace ZvManagementClientMessages
