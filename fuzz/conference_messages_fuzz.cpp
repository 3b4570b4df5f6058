// Feeds arbitrary bytes as one payload to every reader, item receiver and response handler of
// the conference messages (conference requests and list entries, conference node items, media
// block, recording, presenting, schedules, recent calls, whiteboard creation); whatever a reader
// accepts is written again, and the writer's output must be well-formed XML.
#include "fuzz/message_fuzz_support.h"
#include "protocols/zv_management_client_messages/conference_action_response_handlers.h"
#include "protocols/zv_management_client_messages/conference_item_receivers.h"
#include "protocols/zv_management_client_messages/conference_response_handlers.h"
#include "protocols/zv_whiteboard_messages/whiteboard_response_handlers.h"

using namespace ZvManagementClientMessages;

namespace {

using zvfuzz::checkWritten;
using zvfuzz::feed;
using zvfuzz::rewrite;
using zvfuzz::tryEntry;
using zvfuzz::tryRequest;

template <typename Handler> class Ended : public Handler
{
public:
    void gotResponse() override {}
};

template <typename Handler> Ended<Handler>* answer(const uint8_t* data, size_t size)
{
    Ended<Handler>* handler = new Ended<Handler>();
    handler->resultReceived(nullptr);
    feed(handler, data, size);
    return handler;
}

template <typename Handler, typename Record> void tryResponse(const uint8_t* data, size_t size)
{
    Ended<Handler>* handler = answer<Handler>(data, size);
    Record record{};
    handler->getResponse(&record);
    delete handler;
}

const ZvGuid CONFERENCE = {};

class Participants : public ConferenceParticipantListReceiver
{
public:
    Participants() : ConferenceParticipantListReceiver(&CONFERENCE, nullptr, "", true) {}
    void participantAdded(const ConferenceParticipantListEntry* entry) override
    {
        checkWritten(
            [&](TextBuffer<char>* out) { writeConferenceParticipantListEntry(out, entry, true); });
    }
    void participantRemoved(const ZvGuid*) override {}
    void allParticipantsReceived() override {}
};

class Wall : public ConferenceWallReceiver
{
public:
    Wall() : ConferenceWallReceiver(&CONFERENCE, nullptr, "", true) {}
    void messageStarted(const ZvGuid*, const char*, long) override {}
    void messageData(const char*, unsigned long) override {}
    void messageEnd() override {}
};

void writeSpeakerEntry(TextBuffer<char>* out, const ConferenceActiveSpeaker* entry)
{
    writeConferenceActiveSpeakerListHeader(out, "s");
    writeConferenceActiveSpeakerListEntry(out, entry);
    writeConferenceActiveSpeakerListFooter(out);
}

void writePresenterEntry(TextBuffer<char>* out, const ConferenceActivePresenter* entry)
{
    writeConferenceActivePresenterListHeader(out, "s");
    writeConferenceActivePresenterListEntry(out, entry);
    writeConferenceActivePresenterListFooter(out);
}

void writeFocusEntry(TextBuffer<char>* out, const ConferenceFocussedParticipant* entry)
{
    writeConferenceFocussedParticipantListHeader(out, "s");
    writeConferenceFocussedParticipantListEntry(out, entry);
    writeConferenceFocussedParticipantListFooter(out);
}

void writeListEntry(TextBuffer<char>* out, const ConferenceListEntry* entry)
{
    writeConferenceListEntryHeader(out, entry->m_pubsub);
    writeConferenceListEntry(out, entry);
    writeConferenceListEntryFooter(out);
}

void writeWhiteboardRequest(TextBuffer<char>* out,
                            const ZvWhiteboardMessages::WhiteboardCreateRequest* request)
{
    ZvWhiteboardMessages::writeWhiteboardCreateRequest(out, request);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    tryRequest<ConferenceCreateRequestReader>(data, size, writeConferenceCreateRequest);
    tryRequest<InstantiateConferenceRequestReader>(data, size, writeInstantiateConferenceRequest);
    tryRequest<DeinstantiateConferenceRequestReader>(data, size,
                                                     writeDeinstantiateConferenceRequest);
    tryRequest<ConferenceDestroyRequestReader>(data, size, writeConferenceDestroyRequest);
    tryRequest<ConferenceInviteRequestReader>(data, size, writeConferenceInviteRequest);
    tryRequest<AddConferenceParticipantRequestReader>(data, size,
                                                      writeAddConferenceParticipantRequest);
    tryRequest<ParticipantRxMediaBlockOtherRequestReader>(data, size,
                                                          writeParticipantRxMediaBlockOtherRequest);
    tryRequest<ParticipantRxMediaBlockSelfRequestReader>(data, size,
                                                         writeParticipantRxMediaBlockSelfRequest);
    tryRequest<ParticipantRxMediaBlockAllExceptSelfRequestReader>(
        data, size, writeParticipantRxMediaBlockAllExceptSelfRequest);
    tryRequest<StartRecordingRequestReader>(data, size, writeStartRecordingRequest);
    tryRequest<StopRecordingRequestReader>(data, size, writeStopRecordingRequest);
    tryRequest<PresentWhiteboardRequestReader>(data, size, writePresentWhiteboardRequest);
    tryRequest<StopPresentingWhiteboardRequestReader>(data, size,
                                                      writeStopPresentingWhiteboardRequest);
    tryRequest<ZvWhiteboardMessages::WhiteboardCreateRequestReader>(data, size,
                                                                    writeWhiteboardRequest);
    tryEntry<ConferenceListEntryReader>(data, size, writeListEntry);
    tryEntry<RecentInvitationListEntryReader>(data, size, writeRecentInvitationListEntry);
    tryEntry<ConferenceActiveSpeakerReader>(data, size, writeSpeakerEntry);
    tryEntry<ConferenceActivePresenterReader>(data, size, writePresenterEntry);
    tryEntry<ConferenceFocussedParticipantReader>(data, size, writeFocusEntry);

    tryResponse<ConferenceCreateResponseHandler, ConferenceCreateResponse>(data, size);
    tryResponse<InstantiateConferenceResponseHandler, InstantiateConferenceResponse>(data, size);
    tryResponse<AddConferenceParticipantResponseHandler, AddConferenceParticipantResponse>(data,
                                                                                           size);
    tryResponse<CreateScheduleResponseHandler, CreateScheduleResponse>(data, size);
    tryResponse<AddScheduledParticipantResponseHandler, AddScheduledParticipantResponse>(data,
                                                                                         size);
    tryResponse<ZvWhiteboardMessages::WhiteboardCreateResponseHandler,
                ZvWhiteboardMessages::WhiteboardCreateResponse>(data, size);
    {
        Ended<ConferenceInviteResponseHandler>* handler =
            answer<ConferenceInviteResponseHandler>(data, size);
        ConferenceInviteResponse response;
        handler->getResponse(&response);
        delete handler;
        rewrite(writeConferenceInviteResponse, response);
    }
    {
        Participants participants;
        participants.itemReceived(nullptr, "", 0, "i", 1);
        feed(&participants, data, size);
    }
    {
        Wall wall;
        wall.itemReceived(nullptr, "", 0, "i", 1);
        feed(&wall, data, size);
    }
    return 0;
}
