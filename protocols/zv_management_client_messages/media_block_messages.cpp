#include "protocols/zv_management_client_messages/media_block_messages.h"

#include "common/text_utils/text_writer.h"
#include "protocols/zv_messages_common/message_set.h"
#include "protocols/zv_messages_common/required_guids.h"

namespace ZvManagementClientMessages {

using namespace ZvMessageSet;

namespace {

const char* const actionWords[] = {"nothing", "mute", "unmute"};

// The texts of one media-block request.
struct MediaBlockForm
{
    const char* missingParticipantText; // null: the request names no participant
    const char* missingConferenceText;
    const char* unknownAttributeText;
};

const MediaBlockForm otherForm = {
    "Missing participantGuid in participantRxMediaBlockOther message\n",
    "Missing conferenceGuid in participantRxMediaBlockOther message\n",
    "Unknown attribute %*.*s in participantRxMediaBlockOther request\n"};
const MediaBlockForm selfForm = {
    nullptr, "Missing conferenceGuid in participantRxMediaBlockSelf message\n",
    "Unknown attribute %*.*s in participantRxMediaBlockSelf request\n"};
const MediaBlockForm allExceptSelfForm = {
    nullptr, "Missing conferenceGuid in participantRxMediaBlockAllExceptSelf message\n",
    "Unknown attribute %*.*s in participantRxMediaBlockAllExceptSelf request\n"};

// Reads the attribute block (and the participant GUID when participant is given); false when a
// required GUID is missing or does not parse.
bool readMediaBlock(const Attribute* attributes, unsigned attributeCount,
                    ParticipantMediaBlockRequest* block, ZvGuid* participant,
                    const MediaBlockForm& form)
{
    RequiredGuid guids[2] = {
        {"participantGuid", participant, form.missingParticipantText},
        {"conferenceGuid", &block->m_conferenceGuid, form.missingConferenceText}};
    RequiredGuid* required = participant != nullptr ? guids : guids + 1;
    unsigned requiredCount = participant != nullptr ? 2 : 1;
    for (unsigned i = 0; i < attributeCount; ++i) {
        const Attribute& a = attributes[i];
        if (readRequiredGuid(a, required, requiredCount)) {
            continue;
        }
        if (attributeIs(a, "audio")) {
            block->m_audio = ParticipantMediaBlockRequest::action_from_string(
                a.m_value, unsigned(a.m_valueLength));
        } else if (attributeIs(a, "video")) {
            block->m_video = ParticipantMediaBlockRequest::action_from_string(
                a.m_value, unsigned(a.m_valueLength));
        } else {
            printNamed(form.unknownAttributeText, a.m_name, a.m_nameLength);
        }
    }
    return requiredGuidsValid(required, requiredCount);
}

// Reads the two GUIDs of a presenting request; false when one is missing or does not parse.
bool readPresenting(const Attribute* attributes, unsigned attributeCount, ZvGuid* instance,
                    ZvGuid* whiteboard, const char* unknownText)
{
    RequiredGuid guids[2] = {{"instanceGuid", instance}, {"whiteboardGuid", whiteboard}};
    for (unsigned i = 0; i < attributeCount; ++i) {
        if (!readRequiredGuid(attributes[i], guids, 2)) {
            printNamed(unknownText, attributes[i].m_name, attributes[i].m_nameLength);
        }
    }
    return requiredGuidsValid(guids, 2);
}

} // namespace

// The attribute block.

const char* ParticipantMediaBlockRequest::action_to_string(Action action)
{
    unsigned index = unsigned(action);
    return index < sizeof(actionWords) / sizeof(actionWords[0]) ? actionWords[index]
                                                                : actionWords[0];
}

ParticipantMediaBlockRequest::Action
ParticipantMediaBlockRequest::action_from_string(const char* text, unsigned length)
{
    int index = wordIndexIgnoringCase(actionWords, 3, text, length);
    return index > 0 ? Action(index) : ACTION_NOTHING;
}

void ParticipantMediaBlockRequest::write_attributes(TextBuffer<char>* out) const
{
    out->printf(" conferenceGuid=\"%G\" audio=\"%s\" video=\"%s\"", &m_conferenceGuid,
                action_to_string(m_audio), action_to_string(m_video));
}

// Writers.

void writeParticipantRxMediaBlockOtherRequest(TextBuffer<char>* out,
                                              const ParticipantRxMediaBlockOtherRequest* request)
{
    out->printf("<participantRxMediaBlockOther xmlns=\"%s\" participantGuid=\"%G\"",
                ZV_NAMESPACE_MANAGEMENT_CLIENT, &request->m_participantGuid);
    request->write_attributes(out);
    out->printf("/>");
}

void writeParticipantRxMediaBlockSelfRequest(TextBuffer<char>* out,
                                             const ParticipantRxMediaBlockSelfRequest* request)
{
    out->printf("<participantRxMediaBlockSelf xmlns=\"%s\"", ZV_NAMESPACE_MANAGEMENT_CLIENT);
    request->write_attributes(out);
    out->printf("/>");
}

void writeParticipantRxMediaBlockAllExceptSelfRequest(
    TextBuffer<char>* out, const ParticipantRxMediaBlockAllExceptSelfRequest* request)
{
    out->printf("<participantRxMediaBlockAllExceptSelf xmlns=\"%s\"",
                ZV_NAMESPACE_MANAGEMENT_CLIENT);
    request->write_attributes(out);
    out->printf("/>");
}

void writeStartRecordingRequest(TextBuffer<char>* out, const StartRecordingRequest* request)
{
    out->printf("<startRecording xmlns=\"%s\" instanceGuid=\"%G\"/>",
                ZV_NAMESPACE_MANAGEMENT_CLIENT, &request->m_instanceGuid);
}

void writeStartRecordingResponse(TextBuffer<char>* out, const StartRecordingResponse* response)
{
    out->printf("<recording xmlns=\"%s\" />", ZV_NAMESPACE_MANAGEMENT_CLIENT);
}

void writeStopRecordingRequest(TextBuffer<char>* out, const StopRecordingRequest* request)
{
    out->printf("<stopRecording xmlns=\"%s\" instanceGuid=\"%G\"/>", ZV_NAMESPACE_MANAGEMENT_CLIENT,
                &request->m_instanceGuid);
}

void writeStopRecordingResponse(TextBuffer<char>* out, const StopRecordingResponse* response)
{
    out->printf("<stopping xmlns=\"%s\" />", ZV_NAMESPACE_MANAGEMENT_CLIENT);
}

void writePresentWhiteboardRequest(TextBuffer<char>* out, const PresentWhiteboardRequest* request)
{
    out->printf("<presentWhiteboard xmlns=\"%s\" instanceGuid=\"%G\" whiteboardGuid=\"%G\" />",
                ZV_NAMESPACE_MANAGEMENT_CLIENT, &request->m_instanceGuid,
                &request->m_whiteboardGuid);
}

void writePresentWhiteboardResponse(TextBuffer<char>* out,
                                    const PresentWhiteboardResponse* response)
{
    out->printf("<presenting xmlns=\"%s\" />", ZV_NAMESPACE_MANAGEMENT_CLIENT);
}

void writeStopPresentingWhiteboardRequest(TextBuffer<char>* out,
                                          const StopPresentingWhiteboardRequest* request)
{
    out->printf(
        "<stopPresentingWhiteboard xmlns=\"%s\" instanceGuid=\"%G\" whiteboardGuid=\"%G\" />",
        ZV_NAMESPACE_MANAGEMENT_CLIENT, &request->m_instanceGuid, &request->m_whiteboardGuid);
}

void writeStopPresentingWhiteboardResponse(TextBuffer<char>* out,
                                           const StopPresentingWhiteboardResponse* response)
{
    out->printf("<stoppingPresenting xmlns=\"%s\" />", ZV_NAMESPACE_MANAGEMENT_CLIENT);
}

// Readers.

void ParticipantRxMediaBlockOtherRequestReader::readRoot(const ElementAttribute* attributes,
                                                         unsigned attributeCount)
{
    if (!readMediaBlock(attributes, attributeCount, &m_record, &m_record.m_participantGuid,
                        otherForm)) {
        refuse();
    }
}

void ParticipantRxMediaBlockSelfRequestReader::readRoot(const ElementAttribute* attributes,
                                                        unsigned attributeCount)
{
    if (!readMediaBlock(attributes, attributeCount, &m_record, nullptr, selfForm)) {
        refuse();
    }
}

void ParticipantRxMediaBlockAllExceptSelfRequestReader::readRoot(const ElementAttribute* attributes,
                                                                 unsigned attributeCount)
{
    if (!readMediaBlock(attributes, attributeCount, &m_record, nullptr, allExceptSelfForm)) {
        refuse();
    }
}

void StartRecordingRequestReader::readRoot(const ElementAttribute* attributes,
                                           unsigned attributeCount)
{
    if (!readGuidRequest(attributes, attributeCount, "instanceGuid", &m_record.m_instanceGuid,
                         "Unknown attribute %*.*s in start recording request\n")) {
        refuse();
    }
}

void StopRecordingRequestReader::readRoot(const ElementAttribute* attributes,
                                          unsigned attributeCount)
{
    if (!readGuidRequest(attributes, attributeCount, "instanceGuid", &m_record.m_instanceGuid,
                         "Unknown attribute %*.*s in stop recording request\n")) {
        refuse();
    }
}

void PresentWhiteboardRequestReader::readRoot(const ElementAttribute* attributes,
                                              unsigned attributeCount)
{
    if (!readPresenting(attributes, attributeCount, &m_record.m_instanceGuid,
                        &m_record.m_whiteboardGuid,
                        "Unknown attribute %*.*s in present whiteboard request\n")) {
        refuse();
    }
}

void StopPresentingWhiteboardRequestReader::readRoot(const ElementAttribute* attributes,
                                                     unsigned attributeCount)
{
    if (!readPresenting(attributes, attributeCount, &m_record.m_instanceGuid,
                        &m_record.m_whiteboardGuid,
                        "Unknown attribute %*.*s in stop presenting whiteboard request\n")) {
        refuse();
    }
}

} // namespace ZvManagementClientMessages
