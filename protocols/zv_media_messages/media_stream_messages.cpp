#include "protocols/zv_media_messages/media_stream_messages.h"

#include "common/text_utils/text_writer.h"
#include "common/text_utils/zv_printf.h"
#include "protocols/zv_media_messages/media_message_values.h"
#include "protocols/zv_messages_common/message_set.h"

#include <cstring>

namespace ZvMediaMessages {

using namespace ZvMessageSet;

namespace {

const char* const ADVERTISEMENT = "stream advertisement";
const char* const SELECTION = "stream selection";
const char* const CONFIGURATION = "stream configuration";
const char* const STATUS = "session status";
const char* const DTMF = "dtmf data";

// Indexed by SESSION_STATUS_TYPE.
const char* const statusTypeWords[] = {"full", "screenshare"};

unsigned bounded(uint32_t count, unsigned maximum)
{
    return count < maximum ? count : maximum;
}

} // namespace

void StreamSelection::clear(StreamSelection* selection)
{
    selection->m_count = 0;
    for (StreamSelectionEntry& entry : selection->m_streams) {
        entry.m_multiplexId = 0;
        entry.m_configuration = SelectedStreamConfiguration();
        zv_guid_clear(&entry.m_streamGuid);
    }
    zv_guid_clear(&selection->m_source);
}

void StreamConfiguration::clear(StreamConfiguration* configuration)
{
    for (StreamConfigurationEntry& entry : configuration->m_streams) {
        entry.m_configuration = SelectedStreamConfiguration();
        zv_guid_clear(&entry.m_streamGuid);
    }
    zv_guid_clear(&configuration->m_source);
    configuration->m_count = 0;
}

// Writers.

void writeClientStreamAdvertisement(TextBuffer<char>* out,
                                    const ClientStreamAdvertisement* advertisement)
{
    out->printf("<streamAdvertisement xmlns=\"%s\"", ZV_NAMESPACE_MEDIA);
    writeGuidAttribute(out, "destination", &advertisement->m_destination);
    out->write('>');
    const ZvMessages::MediaStreamDetails* slots[] = {
        &advertisement->m_mainAudio, &advertisement->m_mainVideo, &advertisement->m_extendedVideo};
    for (int i = 0; i < 3; ++i) {
        if (!zv_guid_null(&slots[i]->m_streamGuid)) {
            ZvMessages::writeMediaStreamDetails(
                out, ZvMessages::mediaStreamTypeName(ZvMessages::MEDIA_STREAM_TYPE(i + 1)),
                slots[i]);
        }
    }
    out->printf("</streamAdvertisement>");
}

void writeStreamSelection(TextBuffer<char>* out, const StreamSelection* selection)
{
    out->printf("<streamSelection xmlns=\"%s\"", ZV_NAMESPACE_MEDIA);
    writeGuidAttribute(out, "source", &selection->m_source);
    out->write('>');
    unsigned count = bounded(selection->m_count, StreamSelection::MAX_STREAMS);
    if (count != 0) {
        out->printf("<streams>");
        for (unsigned i = 0; i < count; ++i) {
            const StreamSelectionEntry& entry = selection->m_streams[i];
            out->printf("<stream guid=\"%G\" multiplexId=\"%u\">", &entry.m_streamGuid,
                        entry.m_multiplexId);
            writeSelectedStreamConfiguration(out, &entry.m_configuration);
            out->printf("</stream>");
        }
        out->printf("</streams>");
    }
    out->printf("</streamSelection>");
}

void writeStreamConfiguration(TextBuffer<char>* out, const StreamConfiguration* configuration)
{
    out->printf("<streamConfiguration xmlns=\"%s\"", ZV_NAMESPACE_MEDIA);
    writeGuidAttribute(out, "source", &configuration->m_source);
    out->write('>');
    unsigned count = bounded(configuration->m_count, StreamConfiguration::MAX_STREAMS);
    if (count != 0) {
        out->printf("<streams>");
        for (unsigned i = 0; i < count; ++i) {
            const StreamConfigurationEntry& entry = configuration->m_streams[i];
            out->printf("<stream guid=\"%G\">", &entry.m_streamGuid);
            writeSelectedStreamConfiguration(out, &entry.m_configuration);
            out->printf("</stream>");
        }
        out->printf("</streams>");
    }
    out->printf("</streamConfiguration>");
}

void writeMediaSessionStatusRequest(TextBuffer<char>* out, const MediaSessionStatusRequest* status)
{
    out->printf("<sessionStatus xmlns=\"%s\"", ZV_NAMESPACE_MEDIA);
    writeGuidAttribute(out, "guid", &status->m_guid);
    out->printf(" type=\"%s\">", status->m_type <= SESSION_STATUS_TYPE_SCREEN_SHARE
                                     ? statusTypeWords[status->m_type]
                                     : "");
    if (status->m_audioEcho) {
        out->printf("<audioEcho/>");
    }
    if (status->m_audioMuted) {
        out->printf("<audioMuted/>");
    }
    if (status->m_videoMuted) {
        out->printf("<videoMuted/>");
    }
    out->printf("</sessionStatus>");
}

void writeDtmfData(TextBuffer<char>* out, const DtmfData* dtmf)
{
    out->printf("<dtmfData xmlns=\"%s\"", ZV_NAMESPACE_MEDIA);
    writeGuidAttribute(out, "guid", &dtmf->m_guid);
    out->write('>');
    writeEscaped(out, dtmf->m_digits);
    out->printf("</dtmfData>");
}

void writeClientStreamAdvertisementResponse(TextBuffer<char>* out,
                                            const ClientStreamAdvertisementResponse* response)
{
}
void writeStreamSelectionResponse(TextBuffer<char>* out, const StreamSelectionResponse* response) {}
void writeStreamConfigurationResponse(TextBuffer<char>* out,
                                      const StreamConfigurationResponse* response)
{
}
void writeMediaSessionStatusResponse(TextBuffer<char>* out,
                                     const MediaSessionStatusResponse* response)
{
}
void writeDtmfDataResponse(TextBuffer<char>* out, const DtmfDataResponse* response) {}

// ClientStreamAdvertisementReader.

ClientStreamAdvertisementReader::ClientStreamAdvertisementReader() : m_slot(nullptr)
{
    m_error = true; // nothing read yet
}

void ClientStreamAdvertisementReader::readRoot(const ElementAttribute* attributes,
                                               unsigned attributeCount)
{
    m_slot = nullptr;
    if (!readRequiredGuid(attributes, attributeCount, "destination", &m_record.m_destination,
                          ADVERTISEMENT)) {
        refuse();
    }
}

void ClientStreamAdvertisementReader::readChild(unsigned depth, const char* nameSpace,
                                                unsigned long nameSpaceLength, const char* name,
                                                unsigned long nameLength,
                                                const ElementAttribute* attributes,
                                                unsigned attributeCount)
{
    if (depth == 2 && m_slot != nullptr && textIs(name, nameLength, "layout")) {
        const Attribute* type = findAttribute(attributes, attributeCount, "type");
        if (type != nullptr) {
            m_slot->m_layouts = ZvMessages::layoutSetWith(
                m_slot->m_layouts,
                ZvMessages::layoutFromString(type->m_value, type->m_valueLength));
        }
        return;
    }
    if (depth != 1 || !textIs(name, nameLength, "media")) {
        return;
    }
    const Attribute* type = findAttribute(attributes, attributeCount, "type");
    if (type == nullptr) {
        reportMissingAttribute("type", ADVERTISEMENT);
        refuse();
        return;
    }
    ZvMessages::MediaStreamDetails* slots[] = {nullptr, &m_record.m_mainAudio,
                                               &m_record.m_mainVideo, &m_record.m_extendedVideo};
    ZvMessages::MEDIA_STREAM_TYPE kind =
        ZvMessages::mediaStreamTypeFromString(type->m_value, type->m_valueLength);
    if (kind == ZvMessages::MEDIA_STREAM_TYPE_NONE) {
        reportUnknownWord("media type", *type, ADVERTISEMENT);
        refuse();
        return;
    }
    ZvMessages::MediaStreamDetails details = ZvMessages::MediaStreamDetails();
    if (!readRequiredGuid(attributes, attributeCount, "guid", &details.m_streamGuid,
                          ADVERTISEMENT)) {
        refuse();
        return;
    }
    const Attribute* muxId = findAttribute(attributes, attributeCount, "controlMuxId");
    if (muxId != nullptr) {
        if (!readNumberValue(*muxId, &details.m_controlMuxId, ADVERTISEMENT)) {
            refuse();
            return;
        }
        details.m_controlMuxIdPresent = true;
    }
    m_slot = slots[kind];
    *m_slot = details;
}

void ClientStreamAdvertisementReader::childEnd(unsigned depth, const char* name,
                                               unsigned long nameLength)
{
    if (depth == 1) {
        m_slot = nullptr;
    }
}

// StreamSelectionReader.

StreamSelectionReader::StreamSelectionReader(SelectedStreamConfigurationReader* configurationReader)
    : m_configurationReader(configurationReader), m_inStreams(false), m_inStream(false),
      m_inConfiguration(false)
{
    m_error = true; // nothing read yet
}

void StreamSelectionReader::readRoot(const ElementAttribute* attributes, unsigned attributeCount)
{
    StreamSelection::clear(&m_record);
    m_inStreams = m_inStream = m_inConfiguration = false;
    if (!readRequiredGuid(attributes, attributeCount, "source", &m_record.m_source, SELECTION)) {
        refuse();
    }
}

void StreamSelectionReader::readChild(unsigned depth, const char* nameSpace,
                                      unsigned long nameSpaceLength, const char* name,
                                      unsigned long nameLength, const ElementAttribute* attributes,
                                      unsigned attributeCount)
{
    if (m_inConfiguration) {
        m_configurationReader->elementStart(nameSpace, nameSpaceLength, name, nameLength,
                                            attributes, attributeCount);
    } else if (depth == 1 && textIs(name, nameLength, "streams")) {
        m_inStreams = true;
    } else if (depth == 2 && m_inStreams && textIs(name, nameLength, "stream")) {
        if (m_record.m_count == StreamSelection::MAX_STREAMS) {
            zv_printf("Rx too many streams in stream selection\n");
            return;
        }
        StreamSelectionEntry& entry = m_record.m_streams[m_record.m_count];
        if (!readRequiredGuid(attributes, attributeCount, "guid", &entry.m_streamGuid, SELECTION) ||
            !readRequiredNumber(attributes, attributeCount, "multiplexId", &entry.m_multiplexId,
                                SELECTION)) {
            refuse();
        }
        m_inStream = true;
    } else if (depth == 3 && m_inStream && textIs(name, nameLength, "configuration")) {
        m_inConfiguration = true;
        m_configurationReader->reset();
        m_configurationReader->elementStart(nameSpace, nameSpaceLength, name, nameLength,
                                            attributes, attributeCount);
    }
}

void StreamSelectionReader::childEnd(unsigned depth, const char* name, unsigned long nameLength)
{
    if (m_inConfiguration) {
        m_configurationReader->elementEnd(nullptr, 0, name, nameLength);
        if (depth == 3) {
            m_inConfiguration = false;
            if (!m_configurationReader->getConfiguration(
                    &m_record.m_streams[m_record.m_count].m_configuration)) {
                refuse();
            }
        }
    } else if (depth == 2 && m_inStream) {
        m_inStream = false;
        ++m_record.m_count;
    } else if (depth == 1) {
        m_inStreams = false;
    }
}

// StreamConfigurationReader.

StreamConfigurationReader::StreamConfigurationReader(
    SelectedStreamConfigurationReader* configurationReader)
    : m_configurationReader(configurationReader), m_inStreams(false), m_inStream(false),
      m_inConfiguration(false)
{
    m_error = true; // nothing read yet
}

void StreamConfigurationReader::readRoot(const ElementAttribute* attributes,
                                         unsigned attributeCount)
{
    StreamConfiguration::clear(&m_record);
    m_configurationReader->reset();
    m_inStreams = m_inStream = m_inConfiguration = false;
    if (!readRequiredGuid(attributes, attributeCount, "source", &m_record.m_source,
                          CONFIGURATION)) {
        refuse();
    }
}

void StreamConfigurationReader::readChild(unsigned depth, const char* nameSpace,
                                          unsigned long nameSpaceLength, const char* name,
                                          unsigned long nameLength,
                                          const ElementAttribute* attributes,
                                          unsigned attributeCount)
{
    if (m_inConfiguration) {
        m_configurationReader->elementStart(nameSpace, nameSpaceLength, name, nameLength,
                                            attributes, attributeCount);
    } else if (depth == 1 && textIs(name, nameLength, "streams")) {
        m_inStreams = true;
    } else if (depth == 2 && m_inStreams && textIs(name, nameLength, "stream")) {
        if (m_record.m_count == StreamConfiguration::MAX_STREAMS) {
            zv_printf("Rx too many streams in stream configuration\n");
            return;
        }
        if (!readRequiredGuid(attributes, attributeCount, "guid",
                              &m_record.m_streams[m_record.m_count].m_streamGuid, CONFIGURATION)) {
            refuse();
        }
        m_inStream = true;
    } else if (depth == 3 && m_inStream && textIs(name, nameLength, "configuration")) {
        m_inConfiguration = true;
        m_configurationReader->reset();
        m_configurationReader->elementStart(nameSpace, nameSpaceLength, name, nameLength,
                                            attributes, attributeCount);
    }
}

void StreamConfigurationReader::childEnd(unsigned depth, const char* name, unsigned long nameLength)
{
    if (m_inConfiguration) {
        m_configurationReader->elementEnd(nullptr, 0, name, nameLength);
        if (depth == 3) {
            m_inConfiguration = false;
            m_configurationReader->payloadComplete();
            if (!m_configurationReader->getConfiguration(
                    &m_record.m_streams[m_record.m_count].m_configuration)) {
                refuse();
            }
        }
    } else if (depth == 2 && m_inStream) {
        m_inStream = false;
        ++m_record.m_count;
    } else if (depth == 1) {
        m_inStreams = false;
    }
}

// MediaSessionStatusReader.

void MediaSessionStatusReader::readRoot(const ElementAttribute* attributes, unsigned attributeCount)
{
    if (!readRequiredGuid(attributes, attributeCount, "guid", &m_record.m_guid, STATUS)) {
        refuse();
    }
    const Attribute* type = findAttribute(attributes, attributeCount, "type");
    if (type != nullptr) {
        int index = wordIndex(statusTypeWords, 2, type->m_value, type->m_valueLength);
        if (index < 0) {
            reportUnknownWord("status type", *type, STATUS);
            refuse();
        } else {
            m_record.m_type = uint32_t(index);
        }
    }
}

void MediaSessionStatusReader::readChild(unsigned depth, const char* nameSpace,
                                         unsigned long nameSpaceLength, const char* name,
                                         unsigned long nameLength,
                                         const ElementAttribute* attributes,
                                         unsigned attributeCount)
{
    if (textIs(name, nameLength, "audioEcho")) {
        m_record.m_audioEcho = true;
    } else if (textIs(name, nameLength, "audioMuted")) {
        m_record.m_audioMuted = true;
    } else if (textIs(name, nameLength, "videoMuted")) {
        m_record.m_videoMuted = true;
    }
}

// DtmfDataReader.

void DtmfDataReader::readRoot(const ElementAttribute* attributes, unsigned attributeCount)
{
    if (!readRequiredGuid(attributes, attributeCount, "guid", &m_record.m_guid, DTMF)) {
        refuse();
    }
}

void DtmfDataReader::readText(unsigned depth, const char* text, unsigned long length)
{
    if (depth == 0) {
        appendText(m_record.m_digits, sizeof(m_record.m_digits), text, length);
    }
}

} // namespace ZvMediaMessages
