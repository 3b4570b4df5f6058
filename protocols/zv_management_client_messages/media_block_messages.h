// ZvManagementClientMessages: requests that act on a running conference instance. Blocking and
// unblocking the media that one participant, oneself, or everybody but oneself receives (three
// requests sharing one attribute block), starting and stopping its recording, and presenting a
// whiteboard in it and stopping that.
//
// How to use (the pattern of protocols/zv_messages_common/message_set.h):
// 1. Fill a request record, write it with writeXxxRequest and send it as an IQ set.
// 2. The answers carry nothing the client reads: their handlers (conference_action_response_
//    handlers.h) only give the condition.
#pragma once

#include "common/zv_random/zv_guid.h"
#include "protocols/zv_messages_common/required_message_reader.h"
#include "protocols/zv_namespace.h"

#include <cstdint>

template <typename T> class TextBuffer;

namespace ZvManagementClientMessages {

// The attribute block of the three media-block requests: which conference, and what to do with
// the received audio and video.
struct ParticipantMediaBlockRequest
{
    enum Action : int32_t {
        ACTION_NOTHING = 0,
        ACTION_MUTE = 1,
        ACTION_UNMUTE = 2,
    };

    ZvGuid m_conferenceGuid;
    Action m_audio;
    Action m_video;

    // ` conferenceGuid="%G" audio="word" video="word"`.
    void write_attributes(TextBuffer<char>* out) const;
    // The word of the action; "nothing" for a value outside the enumeration.
    static const char* action_to_string(Action action);
    // Compared ignoring case: "mute" 1, "unmute" 2, anything else 0.
    static Action action_from_string(const char* text, unsigned length);
};

struct ParticipantRxMediaBlockOtherRequest : ParticipantMediaBlockRequest
{
    ZvGuid m_participantGuid;
};

struct ParticipantRxMediaBlockSelfRequest : ParticipantMediaBlockRequest
{
};

struct ParticipantRxMediaBlockAllExceptSelfRequest : ParticipantMediaBlockRequest
{
};

struct StartRecordingRequest
{
    ZvGuid m_instanceGuid;
};

struct StartRecordingResponse
{
};

struct StopRecordingRequest
{
    ZvGuid m_instanceGuid;
};

struct StopRecordingResponse
{
};

struct PresentWhiteboardRequest
{
    ZvGuid m_instanceGuid;
    ZvGuid m_whiteboardGuid;
};

struct PresentWhiteboardResponse
{
};

struct StopPresentingWhiteboardRequest
{
    ZvGuid m_instanceGuid;
    ZvGuid m_whiteboardGuid;
};

struct StopPresentingWhiteboardResponse
{
};

// Writers: they never fail (overflow shows in the buffer's counts).

void writeParticipantRxMediaBlockOtherRequest(TextBuffer<char>* out,
                                              const ParticipantRxMediaBlockOtherRequest* request);
void writeParticipantRxMediaBlockSelfRequest(TextBuffer<char>* out,
                                             const ParticipantRxMediaBlockSelfRequest* request);
void writeParticipantRxMediaBlockAllExceptSelfRequest(
    TextBuffer<char>* out, const ParticipantRxMediaBlockAllExceptSelfRequest* request);
void writeStartRecordingRequest(TextBuffer<char>* out, const StartRecordingRequest* request);
void writeStartRecordingResponse(TextBuffer<char>* out, const StartRecordingResponse* response);
void writeStopRecordingRequest(TextBuffer<char>* out, const StopRecordingRequest* request);
void writeStopRecordingResponse(TextBuffer<char>* out, const StopRecordingResponse* response);
void writePresentWhiteboardRequest(TextBuffer<char>* out, const PresentWhiteboardRequest* request);
void writePresentWhiteboardResponse(TextBuffer<char>* out,
                                    const PresentWhiteboardResponse* response);
void writeStopPresentingWhiteboardRequest(TextBuffer<char>* out,
                                          const StopPresentingWhiteboardRequest* request);
void writeStopPresentingWhiteboardResponse(TextBuffer<char>* out,
                                           const StopPresentingWhiteboardResponse* response);

// Readers of the requests (the server side of the conversation, built with the set). The
// pattern of every reader is in protocols/zv_messages_common/message_reader.h.

// The media-block requests are refused when a GUID is missing (each missing one is named) or
// does not parse; action words are matched ignoring case, anything else reads as "nothing".
class ParticipantRxMediaBlockOtherRequestReader
    : public ZvMessageSet::RequiredMessageReader<ParticipantRxMediaBlockOtherRequestReader,
                                                 ParticipantRxMediaBlockOtherRequest>
{
public:
    static constexpr const char* MESSAGE_NAMESPACE = ZV_NAMESPACE_MANAGEMENT_CLIENT;
    static constexpr const char* MESSAGE_NAME = "participantRxMediaBlockOther";
    static constexpr const char* FOREIGN_ROOT_TEXT =
        "Unexpected element when parsing participantRxMediaBlockOther request\n";

private:
    void readRoot(const ElementAttribute* attributes, unsigned attributeCount) override;
};

class ParticipantRxMediaBlockSelfRequestReader
    : public ZvMessageSet::RequiredMessageReader<ParticipantRxMediaBlockSelfRequestReader,
                                                 ParticipantRxMediaBlockSelfRequest>
{
public:
    static constexpr const char* MESSAGE_NAMESPACE = ZV_NAMESPACE_MANAGEMENT_CLIENT;
    static constexpr const char* MESSAGE_NAME = "participantRxMediaBlockSelf";
    static constexpr const char* FOREIGN_ROOT_TEXT =
        "Unexpected element when parsing participantRxMediaBlockSelf request\n";

private:
    void readRoot(const ElementAttribute* attributes, unsigned attributeCount) override;
};

class ParticipantRxMediaBlockAllExceptSelfRequestReader
    : public ZvMessageSet::RequiredMessageReader<ParticipantRxMediaBlockAllExceptSelfRequestReader,
                                                 ParticipantRxMediaBlockAllExceptSelfRequest>
{
public:
    static constexpr const char* MESSAGE_NAMESPACE = ZV_NAMESPACE_MANAGEMENT_CLIENT;
    static constexpr const char* MESSAGE_NAME = "participantRxMediaBlockAllExceptSelf";
    static constexpr const char* FOREIGN_ROOT_TEXT =
        "Unexpected element when parsing participantRxMediaBlockAllExceptSelf request\n";

private:
    void readRoot(const ElementAttribute* attributes, unsigned attributeCount) override;
};

// The recording and presenting readers refuse a foreign root silently.
class StartRecordingRequestReader
    : public ZvMessageSet::RequiredMessageReader<StartRecordingRequestReader, StartRecordingRequest>
{
public:
    static constexpr const char* MESSAGE_NAMESPACE = ZV_NAMESPACE_MANAGEMENT_CLIENT;
    static constexpr const char* MESSAGE_NAME = "startRecording";
    static constexpr const char* FOREIGN_ROOT_TEXT = nullptr;

private:
    void readRoot(const ElementAttribute* attributes, unsigned attributeCount) override;
};

class StopRecordingRequestReader
    : public ZvMessageSet::RequiredMessageReader<StopRecordingRequestReader, StopRecordingRequest>
{
public:
    static constexpr const char* MESSAGE_NAMESPACE = ZV_NAMESPACE_MANAGEMENT_CLIENT;
    static constexpr const char* MESSAGE_NAME = "stopRecording";
    static constexpr const char* FOREIGN_ROOT_TEXT = nullptr;

private:
    void readRoot(const ElementAttribute* attributes, unsigned attributeCount) override;
};

class PresentWhiteboardRequestReader
    : public ZvMessageSet::RequiredMessageReader<PresentWhiteboardRequestReader,
                                                 PresentWhiteboardRequest>
{
public:
    static constexpr const char* MESSAGE_NAMESPACE = ZV_NAMESPACE_MANAGEMENT_CLIENT;
    static constexpr const char* MESSAGE_NAME = "presentWhiteboard";
    static constexpr const char* FOREIGN_ROOT_TEXT = nullptr;

private:
    void readRoot(const ElementAttribute* attributes, unsigned attributeCount) override;
};

class StopPresentingWhiteboardRequestReader
    : public ZvMessageSet::RequiredMessageReader<StopPresentingWhiteboardRequestReader,
                                                 StopPresentingWhiteboardRequest>
{
public:
    static constexpr const char* MESSAGE_NAMESPACE = ZV_NAMESPACE_MANAGEMENT_CLIENT;
    static constexpr const char* MESSAGE_NAME = "stopPresentingWhiteboard";
    static constexpr const char* FOREIGN_ROOT_TEXT = nullptr;

private:
    void readRoot(const ElementAttribute* attributes, unsigned attributeCount) override;
};

} // namespace ZvManagementClientMessages
